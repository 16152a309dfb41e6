#pragma once
// A local account made for a test (useradd, so the test must run as root), to act as a
// dispatcher or as another user of the machine; removed with its home and its processes at the
// end. become() takes on its identity in a child process. A local group made for a test, such as
// the dispatchers who share a folder.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kpi::test {

// The exit code of the command (its errors shown when it fails), -1 when it did not end.
inline int runCommand(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    const int rc = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (rc != 0) qWarning("%s: %s", qPrintable(program), p.readAllStandardError().constData());
    return rc;
}

// A group made for a test (groupadd), removed at the end; gid stays 0 when groupadd fails.
struct LocalGroup {
    QString name;
    gid_t gid = 0;

    explicit LocalGroup(const QString& groupName) : name(groupName)
    {
        remove();  // left by a run that was killed
        if (runCommand("/usr/sbin/groupadd", {name}) != 0) return;
        if (const group* g = getgrnam(qPrintable(name))) gid = g->gr_gid;
    }
    ~LocalGroup() { remove(); }
    LocalGroup(const LocalGroup&) = delete;
    LocalGroup& operator=(const LocalGroup&) = delete;

private:
    void remove()
    {
        if (getgrnam(qPrintable(name))) runCommand("/usr/sbin/groupdel", {name});
    }
};

struct LocalAccount {
    QString name, home;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    // An account with a group of its own and a home under homes; options go to useradd
    // ("-G", "group" for more groups). uid stays 0 when useradd fails.
    LocalAccount(const QString& accountName, const QString& homes, const QStringList& options)
        : name(accountName), home(homes + u'/' + accountName)
    {
        remove();  // left by a run that was killed
        if (runCommand("/usr/sbin/useradd",
                       QStringList{"-m", "-d", home, "-s", "/bin/sh", "-U"} + options + QStringList{name}) != 0)
            return;
        const passwd* pw = getpwnam(qPrintable(name));
        if (!pw) return;
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        int count = 0;
        getgrouplist(pw->pw_name, gid, nullptr, &count);
        groups.resize(count);
        getgrouplist(pw->pw_name, gid, groups.data(), &count);
    }
    ~LocalAccount() { remove(); }
    LocalAccount(const LocalAccount&) = delete;
    LocalAccount& operator=(const LocalAccount&) = delete;

    // Takes on this account's identity; in a child after fork(), system calls only.
    bool become() const
    {
        return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
               setresuid(uid, uid, uid) == 0;
    }

    // Runs what in a child process as this account: its result (0 or an errno value), or -1.
    int as(const std::function<int()>& what) const
    {
        const pid_t child = fork();
        if (child == 0) _exit(become() ? what() : 255);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
    }

private:
    void remove()
    {
        if (const passwd* pw = getpwnam(qPrintable(name)); pw && pw->pw_uid != 0) {
            uid = pw->pw_uid;
            // Every process of the account, until none is left (userdel refuses while one runs).
            for (int i = 0; i < 100 && as([] { return kill(-1, SIGKILL) == 0 ? 0 : errno; }) != ESRCH; ++i)
                usleep(100000);
            runCommand("/usr/sbin/userdel", {"-r", name});
        }
        if (getgrnam(qPrintable(name))) runCommand("/usr/sbin/groupdel", {name});
    }
};

}  // namespace kpi::test
