// A report run whose LibreOffice stops answering (its processes stopped with SIGSTOP) once the
// workbook is loaded, or as the workbook is to be saved: the run ends at the call's deadline with
// error 1004 that says so, the workbook folder is as it was, and nothing of LibreOffice is left.
// The run is made in this process, through the real report run and the real LibreOffice, with
// deadlines of a few seconds.
#include "fault_fixture.h"
#include "run_fixture.h"

#include "common/error.h"
#include "report/report_run.h"
#include "office/office_process.h"
#include "office/start_application.h"

#include <QDir>
#include <QTest>

using namespace kpi;
using namespace kpi::test;

namespace {

constexpr workbook::OfficeDeadlines Short{.start = 60, .loadOrSave = 6, .call = 3};

enum class StopAt { AfterLoad, BeforeSave };

// The run's workbook, its office stopped just before it writes the copy; stopped counts the
// processes stopped.
class StoppedBeforeSave : public workbook::Workbook {
public:
    StoppedBeforeSave(std::unique_ptr<workbook::Workbook> real, const OfficeSandbox& sandbox, int& stopped)
        : real_(std::move(real)), sandbox_(sandbox), stopped_(stopped)
    {
    }
    workbook::Sheet& firstSheet() override { return real_->firstSheet(); }
    void save() override { real_->save(); }
    void saveAs(const QString& path) override { real_->saveAs(path); }
    void storeCopy(const QString& path) override
    {
        stopped_ += sandbox_.stopOffices();
        real_->storeCopy(path);
    }
    void close() override { real_->close(); }
    QString editedBy() const override { return real_->editedBy(); }

private:
    std::unique_ptr<workbook::Workbook> real_;
    const OfficeSandbox& sandbox_;
    int& stopped_;
};

// The real application with short deadlines, its office stopped at one point of the run.
class StoppingApplication : public workbook::Application {
public:
    StoppingApplication(StopAt at, const OfficeSandbox& sandbox, int& stopped)
        : real_(workbook::startApplicationWith(workbook::OfficeProcess::defaultExecutable(), Short)), at_(at),
          sandbox_(sandbox), stopped_(stopped)
    {
    }
    std::unique_ptr<workbook::Workbook> addWorkbook() override { return real_->addWorkbook(); }
    std::unique_ptr<workbook::Workbook> open(const QString& path) override
    {
        auto book = real_->open(path);
        if (at_ == StopAt::BeforeSave) return std::make_unique<StoppedBeforeSave>(std::move(book), sandbox_, stopped_);
        stopped_ += sandbox_.stopOffices();
        return book;
    }
    void quit() override { real_->quit(); }

private:
    std::unique_ptr<workbook::Application> real_;
    StopAt at_;
    const OfficeSandbox& sandbox_;
    int& stopped_;
};

}  // namespace

Q_DECLARE_METATYPE(StopAt)

class TestOfficeStopped : public QObject {
    Q_OBJECT

    OfficeSandbox sandbox;

private slots:
    void stoppedOffice_data()
    {
        QTest::addColumn<StopAt>("at");
        QTest::addColumn<int>("seconds");  // the deadline of the call that waits
        QTest::newRow("after the load") << StopAt::AfterLoad << Short.call;
        QTest::newRow("as the workbook is saved") << StopAt::BeforeSave << Short.loadOrSave;
    }
    void stoppedOffice()
    {
        QFETCH(StopAt, at);
        QFETCH(int, seconds);
        Installation inst;
        jet::writeDatabase(inst.databasePath(), planning(inst.kpiDir(), 3));
        makeWorkbook(inst.kpiDir() + u'/' + olderName(), earlierRows(50));
        const FolderSnapshot before(inst.kpiDir());

        int stopped = 0;
        report::ReportRun run(inst.programDir(), inst.messages, inst.guard, inst.window,
                              [&] { return std::make_unique<StoppingApplication>(at, sandbox, stopped); });
        int number = 0;
        QString text;
        try {
            run.run();
        } catch (const Error& e) {
            number = e.number();
            text = e.text();
        }
        QVERIFY2(stopped > 0, qPrintable(text));
        QCOMPARE(number, err::SpreadsheetFailure);
        QVERIFY2(text.endsWith(QStringLiteral(": LibreOffice не ответил за %1 с и был остановлен.").arg(seconds)),
                 qPrintable(text));
        QVERIFY2(before.unchanged(), qPrintable(before.changes()));
        QCOMPARE(QDir(inst.kpiDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        QCOMPARE(sandbox.waitForNoLeftovers(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestOfficeStopped)
#include "test_office_stopped.moc"
