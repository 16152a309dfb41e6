#include "report/workbook_lock.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <netdb.h>
#include <pwd.h>
#include <unistd.h>

namespace kpi::report {

namespace {

// LibreOffice's profile when it is started without -env:UserInstallation.
constexpr char DefaultProfile[] = "/libreoffice/4";

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ourUserName()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// The names LibreOffice may give this host in its lock files: the host name, or, when that has
// no domain, the name the resolver gives it (as LibreOffice itself does).
QStringList ourHostNames()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    QStringList names{QString::fromLocal8Bit(host)};
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (!names.first().contains(u'.') && ::getaddrinfo(host, nullptr, &hints, &found) == 0) {
        if (found->ai_canonname) names << QString::fromLocal8Bit(found->ai_canonname);
        ::freeaddrinfo(found);
    }
    return names;
}

// A profile URL as the folder it names, so that spellings of one folder compare equal.
QString profileFolder(const QString& url)
{
    return QDir::cleanPath(QUrl(url).toLocalFile());
}

// The profile of a running soffice.bin: its -env:UserInstallation, or the default one under its
// own XDG_CONFIG_HOME or HOME.
QString profileOf(const QString& process)
{
    const QByteArray prefix = "-env:UserInstallation=";
    for (const QByteArray& arg : readFile(process + QStringLiteral("/cmdline")).split('\0'))
        if (arg.startsWith(prefix)) return profileFolder(QString::fromUtf8(arg.mid(prefix.size())));
    QString config, home;
    for (const QByteArray& var : readFile(process + QStringLiteral("/environ")).split('\0')) {
        if (var.startsWith("XDG_CONFIG_HOME="))
            config = QFile::decodeName(var.mid(16));
        else if (var.startsWith("HOME="))
            home = QFile::decodeName(var.mid(5));
    }
    if (config.isEmpty()) config = home + QStringLiteral("/.config");
    return QDir::cleanPath(config + QLatin1String(DefaultProfile));
}

// True while a LibreOffice of this user runs on the profile folder.
bool officeRunsOn(const QString& profile)
{
    const QByteArray ourUid = QByteArray::number(::getuid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString process = QStringLiteral("/proc/") + pid;
        if (readFile(process + QStringLiteral("/comm")).trimmed() != "soffice.bin") continue;
        // "Uid:\t<real>\t<effective>\t…"
        bool ours = false;
        for (const QByteArray& line : readFile(process + QStringLiteral("/status")).split('\n'))
            if (line.startsWith("Uid:")) ours = line.mid(4).simplified().split(' ').value(0) == ourUid;
        if (ours && profileOf(process) == profile) return true;
    }
    return false;
}

Error held(const QString& text)
{
    return Error(err::PermissionDenied, text + QStringLiteral(" Формуляр не изменён."));
}

// The workbook against the LibreOffice lock beside it, if there is one.
void checkOfficeLock(const QString& workbookPath)
{
    // LibreOffice keeps its lock beside the file a link points to.
    const QFileInfo workbook(QFileInfo(workbookPath).canonicalFilePath());
    const QString lockPath = workbook.absolutePath() + QStringLiteral("/.~lock.") + workbook.fileName() + u'#';
    if (!QFileInfo::exists(lockPath)) return;
    const std::optional<OfficeLock> lock = parseOfficeLock(readFile(lockPath));
    if (!lock)
        throw held(QStringLiteral("Формуляр «%1» занят: рядом с ним лежит файл блокировки LibreOffice «%2», из "
                                  "которого не видно, кто его открыл. Закройте формуляр там, где он открыт, и "
                                  "повторите; если он нигде не открыт, удалите этот файл.")
                       .arg(workbookPath, lockPath));
    const bool ours = lock->systemUser == ourUserName() && ourHostNames().contains(lock->host, Qt::CaseInsensitive);
    if (ours && !officeRunsOn(profileFolder(lock->profileUrl))) {
        QFile::remove(lockPath);
        return;
    }
    const QString user =
        lock->userName.isEmpty() ? lock->systemUser : QStringLiteral("%1 (%2)").arg(lock->userName, lock->systemUser);
    const QString since = lock->time.isEmpty() ? QString() : QStringLiteral(" с %1").arg(lock->time);
    throw held(QStringLiteral("Формуляр «%1» открыт в LibreOffice пользователем %2 на компьютере %3%4 (файл "
                              "блокировки «%5»). Закройте его там и повторите.")
                   .arg(workbookPath, user, lock->host, since, lockPath));
}

// The workbook against an Excel owner file beside it. Excel names it "~$" and the workbook's
// name; for long names Office puts "~$" in place of the name's first two characters instead.
void checkExcelOwner(const QString& workbookPath)
{
    const QFileInfo workbook(workbookPath);
    const QString name = workbook.fileName();
    for (const QString& ownerName : {name, name.mid(2)}) {
        const QString ownerPath = workbook.absolutePath() + QStringLiteral("/~$") + ownerName;
        if (!QFileInfo::exists(ownerPath)) continue;
        const QString user = excelOwner(readFile(ownerPath));
        const QString who = user.isEmpty()
                                ? QStringLiteral("(имя пользователя в файле владельца «%1» не записано)").arg(ownerPath)
                                : QStringLiteral("пользователем %1 (файл владельца «%2»)").arg(user, ownerPath);
        throw held(QStringLiteral("Формуляр «%1» открыт в Excel %2. Закройте его в Excel и повторите; если Excel "
                                  "там уже закрыт, удалите файл «%3».")
                       .arg(workbookPath, who, ownerPath));
    }
}

}  // namespace

std::optional<OfficeLock> parseOfficeLock(const QByteArray& content)
{
    QStringList fields;
    QByteArray field;
    bool ended = false;
    for (qsizetype i = 0; i < content.size() && !ended; ++i) {
        const char c = content[i];
        if (c == '\\') {
            if (++i == content.size() || !QByteArrayView(",;\\").contains(content[i])) return std::nullopt;
            field += content[i];
        } else if (c == ',' || c == ';') {
            fields << QString::fromUtf8(field);
            field.clear();
            ended = c == ';';
        } else {
            field += c;
        }
    }
    if (!ended || fields.size() != 5) return std::nullopt;
    return OfficeLock{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

QString excelOwner(const QByteArray& content)
{
    if (content.isEmpty()) return {};
    const int length = static_cast<unsigned char>(content[0]);
    if (length == 0) return {};
    // The UTF-16 copy where its length is the 8-bit name's.
    for (const qsizetype at : {54, 55}) {
        if (content.size() < at + 2 + 2 * length) continue;
        const int utf16Length = static_cast<unsigned char>(content[at]) | static_cast<unsigned char>(content[at + 1])
                                                                              << 8;
        if (utf16Length != length) continue;
        QString name;
        for (int i = 0; i < length; ++i) {
            const qsizetype p = at + 2 + 2 * i;
            name += QChar(static_cast<char16_t>(static_cast<unsigned char>(content[p]) |
                                                static_cast<unsigned char>(content[p + 1]) << 8));
        }
        return name.trimmed();
    }
    if (content.size() < 1 + length) return {};
    QStringDecoder cp1251("windows-1251");
    return QString(cp1251(content.mid(1, length))).trimmed();
}

void checkNotHeld(const QString& workbookPath)
{
    checkOfficeLock(workbookPath);
    checkExcelOwner(workbookPath);
}

}  // namespace kpi::report
