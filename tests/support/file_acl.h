#pragma once
// The ACL of a file as getfacl (Debian's acl) prints it, for tests that share files with other
// users.
#include <QProcess>
#include <QString>

namespace kpi::test {

// getfacl's entries of the file at path ("user::rw-", "user:ivan:rw-", …), without its header;
// empty when getfacl fails.
inline QString aclOf(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("getfacl"), {QStringLiteral("--omit-header"), QStringLiteral("--absolute-names"), path});
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

}  // namespace kpi::test
