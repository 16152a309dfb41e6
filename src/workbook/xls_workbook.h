#pragma once
// A workbook that our Excel 97-2003 engine edits, as a Workbook. Private to the workbook module.
//
// A save is checked before it counts: the written file is read back with the engine, and its
// directory and every stream in it must be, byte for byte, what was meant to be written; the
// Workbook stream is made by the engine a second time and compared with the file's as it comes,
// a chunk at a time, so that neither is held whole. Otherwise the save fails (kpi::Error 1004)
// and a file the save made is removed. That the stream meant reads as a workbook is the
// engine's own concern, which its tests read back. (The report run saves a copy, which it then
// moves into place: a failed check leaves the user's workbook as it was.)
#include "workbook/spreadsheet.h"
#include "workbook/xls_sheet.h"
#include "xls/workbook_file.h"

#include <functional>

namespace kpi::workbook {

// Writes the file at path with `fill`, which writes its bytes to the device it is given (false
// when the device took less than all of them). The file is made where it does not exist (with
// the permissions the user's umask gives) and replaced where it does. kpi::Error 1004 with the
// reason on failure.
using FileFill = std::function<bool(QIODevice&)>;
using FileWrite = std::function<void(const QString& path, const FileFill& fill)>;
void writeFile(const QString& path, const FileFill& fill);

class XlsWorkbook : public Workbook {
public:
    // file: read by the engine; path: where it was read from, empty for a new workbook. The
    // engine's refusal when it has no first worksheet it can model.
    XlsWorkbook(xls::EditableWorkbookFile file, QString path, FileWrite write = writeFile);

    Sheet& firstSheet() override;
    void save() override;
    void saveAs(const QString& path) override;
    void storeCopy(const QString& path) override;
    void close() override;  // the file was read whole: nothing of it is held open
    QString editedBy() const override;

private:
    void store(const QString& path);

    xls::EditableWorkbookFile file_;
    QString path_;
    FileWrite write_;
    XlsSheet first_;
};

}  // namespace kpi::workbook
