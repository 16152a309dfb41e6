/*
 * Measures one load and .xls save by LibreOffice in two ways: driven through our office interface,
 * and as a separate soffice process that converts the file by itself. Both start the same
 * executable, so their times can be set side by side. OfficeConvert keeps one profile for its
 * lifetime, and its constructor sends the warm-up file through the same run that later conversions
 * use.
 */
#include "bench_report/office_spans.h"

#include "bench_report/figures.h"
#include "office/office_process.h"
#include "office/start_application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

namespace kpi::bench {

double ownStartLoadSaveEnd(const QString& file, const QString& copy)
{
    QElapsedTimer t;
    t.start();
    auto app = workbook::startOffice(workbook::OfficeProcess::defaultExecutable(), {});
    auto book = app->open(file);
    book->storeCopy(copy);
    book.reset();
    app->quit();
    // Taken after the application has ended but before the copy is deleted, so the deletion is not
    // counted.
    const double s = seconds(t);
    QFile::remove(copy);
    return s;
}

OfficeConvert::OfficeConvert(const QString& warmUpFile)
{
    // The one setting of our office's profile that changes the time of a start.
    QDir(profile_.path()).mkpath(QStringLiteral("user"));
    QFile registry(profile_.filePath(QStringLiteral("user/registrymodifications.xcu")));
    if (!registry.open(QIODevice::WriteOnly) ||
        registry.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\">"
            "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
            "oor:op=\"fuse\"><value>7.4</value></prop></item></oor:items>\n") < 0)
        throw std::runtime_error("cannot write the profile of soffice --convert-to");
    // QFile buffers its writes: closing hands the settings over before soffice starts and reads
    // them.
    registry.close();
    run(warmUpFile);
}

ChildSpan OfficeConvert::run(const QString& file)
{
    const QString result = QDir(out_.path()).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".xls"));
    // A file left from an earlier conversion would otherwise pass the size check below.
    QFile::remove(result);
    // As our office runs: Cyrillic names save.
    const ChildSpan span =
        runChild(workbook::OfficeProcess::defaultExecutable(),
                 {"--headless", "--norestore", "--nologo", "--nolockcheck",
                  "-env:UserInstallation=" + QUrl::fromLocalFile(profile_.path()).toString(QUrl::FullyEncoded),
                  "--convert-to", "xls", "--outdir", out_.path(), file},
                 {QStringLiteral("LC_ALL="), QStringLiteral("LC_CTYPE=C.UTF-8")});
    // The size is 0 for a missing file too, so this also catches a soffice that ends with exit
    // code 0 without writing.
    if (QFileInfo(result).size() == 0)
        throw std::runtime_error("soffice --convert-to xls wrote nothing: " + span.err.toStdString());
    QFile::remove(result);
    return span;
}

}  // namespace kpi::bench
