#pragma once
// The user's own LibreOffice, visible on a test's X server, as a user starts it: with the default
// profile (~/.config/libreoffice/4) of a home of its own. It runs in a process group of its own,
// which kill() ends at once, as a crash would; so does the object's end.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace kpi::test {

class UsersOffice {
public:
    ~UsersOffice() { kill(); }
    QString home() const { return home_.path(); }
    QString profile() const { return home() + QStringLiteral("/.config/libreoffice/4"); }

    // Starts LibreOffice on the workbook at path, in env (the X server's); false when it does not start.
    bool open(QProcessEnvironment env, const QString& path)
    {
        env.insert(QStringLiteral("HOME"), home());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process_.setProcessEnvironment(env);
        process_.setChildProcessModifier([] { ::setpgid(0, 0); });
        process_.start(QStringLiteral("soffice"), {QStringLiteral("--norestore"), QStringLiteral("--nologo"), path});
        return process_.waitForStarted(20000);
    }

    void kill()
    {
        if (process_.processId() > 0) ::kill(-pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(20000);
    }

private:
    QTemporaryDir home_;
    QProcess process_;
};

}  // namespace kpi::test
