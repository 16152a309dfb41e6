#pragma once
// What LibreOffice and Gnumeric read of a workbook, for comparing two workbooks through them:
// each sheet as CSV, and the whole workbook in the program's own format (LibreOffice's flat
// .fods, Gnumeric's XML), which holds what the program made of every part it read: formats,
// names, merges, comments, links, conditional formats, validations, charts.
#include "command_run.h"
#include "xls_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace xls_test {

// LibreOffice converts the files into the folder, with a private profile there: `filter` as
// --convert-to takes it. The folder is made.
inline void officeConvert(const QStringList& paths, const QString& filter, const QString& folder)
{
    QDir().mkpath(folder);
    const kpi::test::Run r = kpi::test::run(
        QStringLiteral("soffice"),
        QStringList{QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
                    QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
                    QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), folder} +
            paths);
    if (r.exitCode != 0) qWarning().noquote() << "soffice:" << r.err;
}

// LibreOffice's CSV of every sheet of a workbook, sheet by sheet.
inline QStringList officeCsv(const QString& path, const QString& folder)
{
    officeConvert({path},
                  QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
                  folder);
    QStringList sheets;
    QDir dir(folder);
    for (const QString& name :
         dir.entryList({QFileInfo(path).completeBaseName() + QStringLiteral("-*.csv")}, QDir::Files, QDir::Name))
        sheets << QString::fromUtf8(readFile(dir.filePath(name)));
    return sheets;
}

// Gnumeric's CSV of every sheet.
inline QStringList gnumericCsv(const QString& path, const QString& folder)
{
    QDir().mkpath(folder);
    const kpi::test::Run r = kpi::test::run(QStringLiteral("ssconvert"),
                                            {QStringLiteral("-S"), path, folder + QStringLiteral("/sheet%n.csv")});
    if (r.exitCode != 0) qWarning().noquote() << "ssconvert:" << r.err;
    QStringList sheets;
    QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("sheet*.csv")}, QDir::Files);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    for (const QString& name : names) sheets << QString::fromUtf8(readFile(dir.filePath(name)));
    return sheets;
}

// Gnumeric's own file of the workbook, uncompressed; empty when ssconvert fails.
inline QString gnumericXml(const QString& path, const QString& folder)
{
    QDir().mkpath(folder);
    const QString out = folder + u'/' + QFileInfo(path).completeBaseName() + QStringLiteral(".gnumeric");
    const kpi::test::Run r = kpi::test::run(QStringLiteral("ssconvert"), {path, out});
    if (r.exitCode != 0) qWarning().noquote() << "ssconvert:" << r.err;
    return r.exitCode == 0 ? kpi::test::run(QStringLiteral("gzip"), {QStringLiteral("-dc"), out}).out : QString();
}

}  // namespace xls_test
