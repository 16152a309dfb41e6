#include "workbook/new_workbook.h"

#include "common/error.h"
#include "workbook/layout.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kpi::workbook {
namespace {

// A step of the silent tail: a failure is skipped and the next step runs.
template <class F>
void silently(F&& step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

void writeHeader(Sheet& sheet)
{
    using namespace layout;
    // Texts in row 1, compartment numbers in row 2, in one call.
    std::vector<std::vector<Cell>> rows(HeaderRows, std::vector<Cell>(ColumnCount));
    for (const auto& e : Header) {
        rows[0][e.firstCol - 1] = Cell::str(QString::fromUtf8(e.text));
        if (e.isGroup())
            for (int col = e.firstCol; col <= e.lastCol; ++col) rows[1][col - 1] = Cell::num(col - e.firstCol + 1);
    }
    sheet.setBlock(1, 1, rows);

    for (const auto& e : Header) {
        sheet.merge(e.merged());
        sheet.setColumnWidth(e.firstCol, e.lastCol, e.width);
        sheet.setFill({1, e.firstCol, e.fillRows(), e.lastCol}, e.fill);
        if (e.bold) sheet.setBold({1, e.firstCol, 1, e.lastCol});
    }

    const Range header{1, 1, HeaderRows, ColumnCount};
    for (Edge edge : {Edge::Bottom, Edge::Left, Edge::Right, Edge::Top}) sheet.setBorder(header, edge);
    sheet.centerVertically(header);
    sheet.centerHorizontally(header);
    sheet.wrapText(header);
}

void createWorkbook(Application& application, const QString& rootDir, const QDate& today)
{
    std::unique_ptr<Workbook> book = application.addWorkbook();
    Sheet& sheet = book->firstSheet();
    sheet.setName(QString::number(today.year()));
    writeHeader(sheet);
    sheet.autoFilter({1, 1, 1, layout::FilterLastColumn});
    sheet.freezePanes(layout::FirstDataRow, 1);

    // From here on a failing step is skipped without a word.
    silently([&] { sheet.pageSetup(PageSetup{}); });
    silently([&] {
        const QString path = QDir(rootDir).filePath(layout::newFileName());
        if (QFileInfo::exists(path)) return;  // never over a workbook that stands there
        try {
            book->saveAs(path);
        } catch (...) {
            QFile::remove(path);  // a failed save leaves no workbook behind
            throw;
        }
    });
    silently([&] { book->close(); });
}

}  // namespace kpi::workbook
