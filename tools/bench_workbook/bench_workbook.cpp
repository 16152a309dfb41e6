// Benchmark of the spreadsheet boundary: start and connect, a new workbook, and a report run's
// work on a 60 000-row × 57-column workbook, beside LibreOffice converting the same file itself.
// Prints figures; asserts nothing.
#include "common/error.h"
#include "workbook/layout.h"
#include "workbook/new_workbook.h"
#include "workbook/spreadsheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

using namespace kpi::workbook;

namespace {

constexpr int Rows = 60000;
constexpr int Columns = 57;

struct NoGuard : kpi::WindowGuard {
    void FUCXEL(std::int16_t&) override {}
};

double seconds(QElapsedTimer& t)
{
    double s = t.nsecsElapsed() / 1e9;
    t.restart();
    return s;
}

std::vector<Cell> tripRow(int i)
{
    std::vector<Cell> row(Columns);
    row[0] = Cell::date(43000 + i / 40);
    row[1] = Cell::str("ср");
    row[2] = Cell::num(i % 53 + 1);
    row[3] = Cell::num(i % 12 + 1);
    row[4] = Cell::str(QStringLiteral("А %1 ВС").arg(i % 300));
    for (int k = 0; k < 15; ++k) {
        row[5 + k] = Cell::num(1000 + k);
        row[21 + k] = Cell::str(QStringLiteral("АЗС №%1").arg((i + k) % 90));
        row[39 + k] = Cell::str(QStringLiteral("АИ-95"));
    }
    row[20] = Cell::num(16500);
    row[36] = Cell::num(120 + i % 50);
    row[37] = Cell::time((i % 1440) / 1440.0);
    row[38] = Cell::num(2);
    row[54] = Cell::num(1);
    row[55] = Cell::num(480.5);
    row[56] = Cell::num(12.1);
    return row;
}

// LibreOffice loading and saving the file by itself, with a profile of its own (run twice:
// the first run sets the profile up).
double officeConvert(const QString& file, const QString& outDir)
{
    QTemporaryDir profile;
    double last = -1;
    for (int run = 0; run < 2; ++run) {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("/usr/lib/libreoffice/program/soffice"),
                {"--headless", "--norestore", "--nologo", "--nolockcheck",
                 "-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--convert-to", "xls",
                 "--outdir", outDir, file});
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        last = seconds(t);
    }
    return last;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    QTemporaryDir dir;
    try {
        QElapsedTimer t;
        t.start();
        auto app = startApplication();
        std::printf("start and connect:                 %7.3f s\n", seconds(t));
        app->quit();
        app.reset();
        seconds(t);

        NoGuard guard;
        NEWKPI(dir.path(), guard);
        std::printf("NEWKPI (start, header, save, end): %7.3f s\n", seconds(t));

        // The big workbook: the new header plus 60 000 trip rows, written in blocks.
        app = startApplication();
        const QString big = QDir(dir.path()).filePath(layout::datedFileName("01.01.2026"));
        {
            auto book = app->open(QDir(dir.path()).filePath(layout::newFileName()));
            std::vector<std::vector<Cell>> block;
            for (int first = 0; first < Rows; first += 5000) {
                block.clear();
                for (int i = first; i < first + 5000; ++i)
                    block.push_back(tripRow(i));
                book->firstSheet().setBlock(layout::FirstDataRow + first, 1, block);
            }
            book->saveAs(big);
            book->close();
        }
        std::printf("fixture: %d rows x %d columns, %.1f MB, made in %.3f s\n", Rows, Columns,
                    QFileInfo(big).size() / 1e6, seconds(t));

        auto book = app->open(big);
        const double load = seconds(t);
        Sheet& sheet = book->firstSheet();
        std::vector<Cell> dates = sheet.column(1, layout::FirstDataRow, 65000);
        const double scan = seconds(t);
        const int insRow = layout::FirstDataRow + Rows / 2;
        double inserting = 0, clearing = 0, writing = 0;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer part;
            part.start();
            sheet.insertRow(insRow);
            inserting += seconds(part);
            sheet.clearRow(insRow);
            clearing += seconds(part);
            sheet.setBlock(insRow, 1, {tripRow(i)});
            writing += seconds(part);
        }
        const double insert = seconds(t);
        book->save();
        const double save = seconds(t);
        book->close();
        app->quit();
        std::printf("load:                              %7.3f s\n", load);
        std::printf("scan column 1 (%zu cells, 1 call): %7.3f s\n", dates.size(), scan);
        std::printf("insert 50 rows, 57 cells each:     %7.3f s (%.1f ms a row)\n", insert, insert * 20);
        std::printf("  of which insertRow %.3f s, clearRow %.3f s, setBlock %.3f s\n", inserting, clearing, writing);
        std::printf("save:                              %7.3f s\n", save);
        const double ours = load + scan + insert + save;
        std::printf("ours, load to save:                %7.3f s\n", ours);

        QDir(dir.path()).mkpath("out");
        const double office = officeConvert(big, QDir(dir.path()).filePath("out"));
        if (office < 0) {
            std::printf("soffice --convert-to xls: failed\n");
        } else {
            std::printf("soffice --convert-to xls (start, load, save, end): %7.3f s\n", office);
            std::printf("ratio ours / LibreOffice alone:    %7.2f\n", ours / office);
        }
    } catch (const kpi::Error& e) {
        std::fprintf(stderr, "%d %s\n", e.number(), e.what());
        return 1;
    }
    return 0;
}
