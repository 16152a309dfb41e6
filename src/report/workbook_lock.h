#pragma once
// The lock files that spreadsheet applications keep beside a workbook while they have it open:
// LibreOffice's ".~lock.<name>#" and Excel's owner file "~$<name>". A run never changes a
// workbook that another program holds.
#include <QByteArray>
#include <QString>
#include <optional>

namespace kpi::report {

// A LibreOffice lock file, as LibreOffice 7.4 writes it: one line in UTF-8,
// "<LibreOffice user name>,<system user>,<host>,<dd.mm.yyyy hh:mm>,<profile URL>;", where "\"
// escapes a ",", ";" or "\" inside a field. The LibreOffice user name (Tools > Options > User
// Data) is often empty. LibreOffice holds no fcntl lock on the workbook itself.
struct OfficeLock {
    QString userName;
    QString systemUser;
    QString host;
    QString time;
    QString profileUrl;  // the owner's profile, "file:///home/ivan/.config/libreoffice/4"
};
// nullopt when content is not of that form.
std::optional<OfficeLock> parseOfficeLock(const QByteArray& content);

// The user an Excel owner file names: the first byte is the length of the name in the Windows
// 8-bit code page that follows; the name is repeated in UTF-16LE after a 16-bit length at offset
// 54 (55 in some versions). Empty when the file is too short or names no one.
QString excelOwner(const QByteArray& content);

// Stops the run before anything is opened (Error PermissionDenied, naming who holds the workbook
// and the lock file) when another program holds the workbook at path: a LibreOffice lock written
// by another user or on another host, or by our user on this host while a LibreOffice of that
// profile still runs; a lock that cannot be read; an Excel owner file, which can say neither
// whether Excel still runs nor where. A LibreOffice lock of our user on this host whose
// LibreOffice no longer runs is stale: it is removed, so that it outlives neither the workbook
// moved to its dated name nor the run (the user's own LibreOffice would ask about it).
void checkNotHeld(const QString& workbookPath);

}  // namespace kpi::report
