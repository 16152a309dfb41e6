#pragma once
// What the engine's tests share: the workbooks made by real programs (make_fixtures.py, run
// once as the tests' fixture), files in and out, the reason of a refusal, and the independent
// readers (cfb_tree.py over python3-olefile, xls_dump.py over python3-xlrd).
#include "common/error.h"
#include "command_run.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>
#include <functional>

namespace xls_test {

// The small workbooks (also the fuzzer's seeds) and the large one.
inline QString fixture(const QString& name) { return QStringLiteral(KPI_XLS_FIXTURES "/") + name; }
inline QString largeFixture(const QString& name) { return QStringLiteral(KPI_XLS_LARGE_FIXTURES "/") + name; }

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The text of the Error that `read` throws; empty when it throws none (a test then fails).
inline QString refusal(const std::function<void()>& read)
{
    try {
        read();
    } catch (const kpi::Error& e) {
        if (e.number() != kpi::err::SpreadsheetFailure) return QStringLiteral("error %1: %2").arg(e.number()).arg(e.text());
        return e.text();
    }
    return {};
}

// A Python helper's JSON output; an empty object when it failed (its reason is printed).
inline QJsonObject pythonJson(const QString& script, const QStringList& args)
{
    const kpi::test::Run r = kpi::test::run(QStringLiteral(KPI_PYTHON3), QStringList{script} + args);
    if (r.exitCode != 0) {
        qWarning().noquote() << script << args << "failed:" << r.err;
        return {};
    }
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// The compound file's tree as python3-olefile reads it (cfb_tree.py).
inline QJsonObject olefileTree(const QString& path)
{
    return pythonJson(QStringLiteral(KPI_XLS_TESTS "/cfb_tree.py"), {path});
}

}  // namespace xls_test
