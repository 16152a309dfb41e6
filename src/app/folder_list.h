#pragma once
// The lists of workbook folders kept per workstation in the SYSTEM folder: finding the list
// file of a workstation and reading its items.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kpi::app {

// The bytes of a list file as text: UTF-8 when they are valid UTF-8 (a byte order mark is
// dropped), otherwise windows-1251, the code page of the Windows workstations; UTF-16 or UTF-32
// when a byte order mark says so.
QString decodeListText(const QByteArray& bytes);

// The items of a list, one after another: an item ends at a comma or at the end of a line
// (LF, CR LF or CR); leading blanks are skipped; an item that begins with a double quote runs
// to the next double quote on its line (or to the line's end) and is taken without the quotes
// (what follows the closing quote up to the comma or line end is dropped); no item holds a line
// break; an empty line gives an empty item. Items are read until the text's end: neither the
// line break that ends the last line nor a comma that ends the text adds an item.
QStringList parseFolderList(const QString& text);

// The bare name of the first list file of the workstation code in folder: an ordinary file
// (no folder, no hidden file) whose name begins with code and ends with ".txt", both compared
// without regard to letter case, as on the workstations; names are taken in name order. The
// code is plain text, never a pattern. Empty when nothing matches or the folder is missing.
QString firstListFile(const QString& folder, const QString& code);

// Reads and parses the list file at path. Throws kpi::Error when it cannot be read.
QStringList readFolderList(const QString& path);

}  // namespace kpi::app
