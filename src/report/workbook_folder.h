#pragma once
// The KPI workbook in its folder: checking the folder, finding the workbook files there, the date
// text of its dated name, the checks before it is replaced, and writing it so that a crash at
// any moment leaves the old file or the new one complete. (An .xls file as the engine reads it is
// xls/workbook_file.h.)
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kpi::workbook {
class Workbook;
}

namespace kpi::report {

// The bare names of the ordinary, not hidden files of folder (or links to one) that match the
// workbook pattern; empty when nothing matches. The first is the one a run takes: the latest date
// in its name in the dated name's form (dd.mm.yyyy), a name without one after every dated name;
// among equal dates, or names without one, the latest written; then by name. The others follow
// in the same order. When only entries that are no file match (a folder, a FIFO, a device, a
// link that leads nowhere or round in a loop), the first by name is told for what it is, never
// opened (Error PathFileAccess). An empty folder is the root folder.
QStringList findWorkbooks(const QString& folder);
// folder + "/" + name, with an empty folder meaning the root folder.
QString inFolder(const QString& folder, const QString& name);

// Refuses a folder text that names no folder here (Error PathFileAccess, the text shown): one
// holding a NUL character, which a folder list can hold but no file name (shown as "\0"); one
// that does not exist, cannot be reached or is no folder (a Windows path among them, told as
// such). An empty text is the root folder.
void checkFolderText(const QString& folder);

// Stops the run before anything is opened (Error PermissionDenied, "нет доступа" and the path)
// when this user cannot read the workbook at path or may not replace it: no write access to its
// folder, a folder with the sticky bit where the workbook is another user's, or a workbook that
// is read only for this user.
void checkCanReplace(const QString& path);

// What tells one state of a file from another: another program that saves the workbook (in
// place, or by putting a new file under its name) changes at least one of these.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;  // the modification time, nanoseconds since 1970
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at path; Error PathFileAccess when it cannot be read.
FileIdentity fileIdentity(const QString& path);

// The report date as text in the user's short date format (with the time when it has one),
// every character a file name cannot hold on Linux or on a Windows share replaced by ".".
QString dateTextForFileName(double serial);

// Writes book, opened from the file current when it had the identity loaded, to target (in
// current's folder) through a temporary file in a hidden folder of its own there, made durable,
// then moved into place with current's group (where this user may give it), access ACL and
// permission bits (never a set-id or sticky bit). When current is no longer as loaded (another program
// saved it meanwhile, or put another file under its name), nothing is saved and current is left
// as that program made it (Error PathFileAccess); a current deleted meanwhile is no change.
// When target is current, current takes the new content in one exchange of names. Otherwise the
// workbook moves from current to target and current is gone: current takes the new content in
// one exchange, then is renamed to target, so that a kill at any moment leaves exactly one
// workbook in the folder, the old one or the new one. An existing target is never touched
// (Error FileExists, nothing changed). Where the file system cannot exchange names, the new file
// is renamed to target and, when that is not current, current deleted after it (a kill in
// between leaves both; a delete that fails is told as PathFileAccess, the new workbook saved).
// The temporary folder, which ends holding the old content, is removed at the end, and one left
// by a save cut short at the next save: a folder ".kpi-save-*" of this user (never a link), with
// the marker of a save made on this host inside, that no save in progress holds locked. Other
// users' entries of that name, links and folders without the marker are left alone.
// Errors: FileExists, PermissionDenied, PathFileAccess, DiskFull, or the spreadsheet's own.
void writeWorkbook(workbook::Workbook& book, const QString& current, const FileIdentity& loaded, const QString& target);

}  // namespace kpi::report
