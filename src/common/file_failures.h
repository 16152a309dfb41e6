#pragma once
// How the program sorts a failed file operation's system error (errno): into the error number
// the users know (no access, a full disk, any other failure) and a short Russian reason. The one
// place that does; every module reports file failures through it.
#include "common/error.h"

#include <QString>
#include <cerrno>
#include <cstring>

namespace kpi {

enum class FileFailure {
    NoAccess,    // the user may not, or the file system is read only
    DiskFull,    // no room, or the user's quota is used up
    NotFound,    // the file or a folder on its path is not there
    NotAFolder,  // a name on the path is a file, not a folder
    Other,       // any other failure of the file system or the device
};

inline FileFailure fileFailureOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return FileFailure::NoAccess;
    case ENOSPC:
    case EDQUOT: return FileFailure::DiskFull;
    case ENOENT: return FileFailure::NotFound;
    case ENOTDIR: return FileFailure::NotAFolder;
    default: return FileFailure::Other;
    }
}

// The error's number: 70 for no access, 61 for a full disk, 75 for any other failure.
inline int errorNumberOf(FileFailure failure)
{
    switch (failure) {
    case FileFailure::NoAccess: return err::PermissionDenied;
    case FileFailure::DiskFull: return err::DiskFull;
    default: return err::PathFileAccess;
    }
}

// A short reason, for a failure that comes without the system's own text (as LibreOffice's
// error classes do).
inline QString reasonOf(FileFailure failure)
{
    switch (failure) {
    case FileFailure::NoAccess: return QStringLiteral("нет доступа к файлу");
    case FileFailure::DiskFull: return QStringLiteral("на диске нет места");
    case FileFailure::NotFound: return QStringLiteral("файл или папка не найдены");
    case FileFailure::NotAFolder: return QStringLiteral("папка не найдена");
    case FileFailure::Other: break;
    }
    return QStringLiteral("ошибка ввода-вывода");
}

inline QString reasonOfSystemError(int error)
{
    return reasonOf(fileFailureOf(error));
}

// The system's own text of the error.
inline QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// "what: the system's text.", numbered as fileFailureOf sorts it.
inline Error fileError(int error, const QString& what)
{
    return Error(errorNumberOf(fileFailureOf(error)), QStringLiteral("%1: %2.").arg(what, systemText(error)));
}

}  // namespace kpi
