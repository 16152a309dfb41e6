#include "sample_workbook.h"

#include "office/start_application.h"
#include "common/error.h"
#include "common/messages.h"
#include "common/window_guard.h"
#include "report/report_run.h"
#include "report/run_window.h"
#include "report/workbook_folder.h"
#include "report/new_workbook.h"

#include <QDir>
#include <QStringList>

namespace kpi::sample {

namespace {

// The window of a run: the workbook folder, nothing shown.
class FolderOnly : public report::RunWindow {
public:
    explicit FolderOnly(QString folder) : folder_(std::move(folder)) {}
    QString folderText() const override { return folder_; }
    void setFolderText(const QString& text) override { folder_ = text; }
    void hideFolderList() override {}
    void lock() override {}

private:
    QString folder_;
};

// The sample is made without touching the spreadsheet windows of anyone's desktop.
class NoWindows : public WindowGuard {
public:
    Guarded closeSpreadsheetWindows(Warn, const QString&) override { return Guarded::Done; }
};

// A run on the sample ends with one box: the saved workbook could not be shown, as no display
// is used. A warning or a question means the run went another way.
class RunMessages : public Messages {
public:
    void information(const QString&, const QString&) override {}
    void warning(const QString&, const QString& text) override { unexpected(text); }
    bool question(const QString&, const QString& text) override { unexpected(text); }
    void error(const QString&, int, const QString& text) override { unexpected(text); }
    void beep() override {}

private:
    [[noreturn]] static void unexpected(const QString& text)
    {
        throw Error(err::Internal, QStringLiteral("отчёт показал «%1»").arg(text));
    }
};

std::vector<jet::TableSpec> withReportDate(std::vector<jet::TableSpec> tables, const QDate& date)
{
    for (jet::TableSpec& t : tables)
        if (t.name == QLatin1String("NAST"))
            for (std::vector<jet::Field>& row : t.rows)
                if (const auto* name = std::get_if<QString>(&row.at(0)); name && *name == QLatin1String("Data"))
                    row.at(1) = date.toString(QStringLiteral("dd.MM.yyyy"));
    return tables;
}

}  // namespace

QString makeSampleWorkbook(const std::vector<jet::TableSpec>& tables, const QDate& reportDate, int days,
                           const QString& workDir)
{
    // Without a display the saved workbook is opened on nobody's screen.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const QDir work(workDir);
    const QString folder = work.filePath(QStringLiteral("КПЭ"));
    if (!work.mkpath(QStringLiteral("DATA")) || !work.mkpath(folder))
        throw Error(err::PathFileAccess, QStringLiteral("Не удаётся создать папки в %1").arg(workDir));

    NoWindows guard;
    {
        const auto app = workbook::startApplication();
        report::createWorkbook(*app, folder, reportDate.addDays(-days));
        app->quit();
    }
    for (int day = days; day >= 1; --day) {
        jet::writeDatabase(work.filePath(QStringLiteral("DATA/baza.mdb")),
                           withReportDate(tables, reportDate.addDays(-day)));
        RunMessages messages;
        FolderOnly window(folder);
        report::ReportRun run(work.filePath(QStringLiteral("KPI_15")), messages, guard, window);
        run.run();
    }
    const QStringList names = report::findWorkbooks(folder);
    if (names.isEmpty())
        throw Error(err::FileNotFound, QStringLiteral("отчёты не оставили Формуляра в %1").arg(folder));
    return QDir(folder).filePath(names.first());
}

}  // namespace kpi::sample
