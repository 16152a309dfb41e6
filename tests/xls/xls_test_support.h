#pragma once
// What the engine's tests share: the workbooks made by real programs (make_fixtures.py, run
// once as the tests' fixture), files in and out, the reason of a refusal, and the independent
// readers (cfb_tree.py over python3-olefile, xls_dump.py over python3-xlrd).
#include "common/error.h"
#include "command_run.h"
#include "xls/bytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>
#include <functional>

namespace xls_test {

// The small workbooks (also the fuzzer's seeds) and the large one.
inline QString fixture(const QString& name)
{
    return QStringLiteral(KPI_XLS_FIXTURES "/") + name;
}
inline QString largeFixture(const QString& name)
{
    return QStringLiteral(KPI_XLS_LARGE_FIXTURES "/") + name;
}

// Every workbook the engine reads, small and large.
inline QStringList readableFixtures()
{
    QStringList paths;
    for (const char* name : {"lo_sheets.xls", "gnumeric.xls", "gnumeric_dual.xls", "xlwt.xls", "lo_rows.xls",
                             "gnumeric_rows.xls", "xlwt_rows.xls"})
        paths << fixture(QString::fromLatin1(name));
    return paths << largeFixture(QStringLiteral("lo_large.xls"));
}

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
        if (e.number() != kpi::err::SpreadsheetFailure)
            return QStringLiteral("error %1: %2").arg(e.number()).arg(e.text());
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

// Where two JSON values first differ ("cells.B2.value: 1 / 2"), empty when they are equal: a
// failing comparison of two readers' output then names the cell instead of printing both.
inline QString jsonDifference(const QJsonValue& a, const QJsonValue& b, const QString& path = QString())
{
    if (a.isObject() && b.isObject()) {
        const QJsonObject x = a.toObject(), y = b.toObject();
        QStringList keys = x.keys() + y.keys();
        keys.removeDuplicates();
        for (const QString& k : keys) {
            const QString d = jsonDifference(x.value(k), y.value(k), path.isEmpty() ? k : path + u'.' + k);
            if (!d.isEmpty()) return d;
        }
        return {};
    }
    if (a.isArray() && b.isArray() && a.toArray().size() == b.toArray().size()) {
        for (qsizetype i = 0; i < a.toArray().size(); ++i) {
            const QString d = jsonDifference(a.toArray()[i], b.toArray()[i], QStringLiteral("%1[%2]").arg(path).arg(i));
            if (!d.isEmpty()) return d;
        }
        return {};
    }
    if (a == b) return {};
    auto shown = [](const QJsonValue& v) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    return QStringLiteral("%1: %2 / %3").arg(path, shown(a), shown(b));
}

// The compound file's tree as python3-olefile reads it (cfb_tree.py).
inline QJsonObject olefileTree(const QString& path)
{
    return pythonJson(QStringLiteral(KPI_XLS_TESTS "/cfb_tree.py"), {path});
}

// The places in a compound file of 512-byte sectors that tests damage, found as the format
// lays them out: the header, the FAT (in the sectors the header lists), the directory's chain.
struct Layout {
    QByteArray file;

    static qsizetype offset(std::uint32_t sector) { return (qsizetype(sector) + 1) * 512; }
    qsizetype fatOffset(std::uint32_t i) const
    {
        return offset(kpi::xls::get32(file, 76 + 4 * (i / 128))) + 4 * (i % 128);
    }
    std::uint32_t fat(std::uint32_t i) const { return kpi::xls::get32(file, fatOffset(i)); }
    void setFat(std::uint32_t i, std::uint32_t v) { kpi::xls::put32(file, fatOffset(i), v); }

    // Directory entry `id`, four to a sector; -1 past the directory's end.
    qsizetype entryOffset(std::uint32_t id) const
    {
        std::uint32_t sector = kpi::xls::get32(file, 48);
        for (std::uint32_t k = 0; k < id / 4 && sector < 0xFFFFFFFA; ++k) sector = fat(sector);
        return sector < 0xFFFFFFFA ? offset(sector) + (id % 4) * 128 : -1;
    }
    QString name(std::uint32_t id) const
    {
        const qsizetype at = entryOffset(id);
        QString n;
        for (int i = 0; i < kpi::xls::get16(file, at + 64) / 2 - 1; ++i)
            n.append(QChar(kpi::xls::get16(file, at + 2 * i)));
        return n;
    }
    std::uint32_t id(const QString& entryName) const
    {
        std::uint32_t i = 0;
        while (entryOffset(i) >= 0 && name(i) != entryName) ++i;
        return i;
    }
    qsizetype entry(const QString& entryName) const { return entryOffset(id(entryName)); }
    std::uint32_t start(const QString& entryName) const { return kpi::xls::get32(file, entry(entryName) + 116); }
};

}  // namespace xls_test
