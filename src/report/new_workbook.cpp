#include "report/new_workbook.h"

#include "common/error.h"
#include "common/file_failures.h"
#include "report/sheet_layout.h"
#include "workbook/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kpi::report {

using namespace workbook;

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

// Why this user cannot make a file in folder, as an errno value; 0 when they can.
int cannotWriteIn(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return ::faccessat(AT_FDCWD, name.constData(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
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

    // The print setup and the closing are skipped without a word when they fail. A failed save
    // is told: the run that goes on could only report the workbook as missing. A folder that
    // cannot be written is told as such, with the system's reason.
    silently([&] { sheet.pageSetup(PageSetup{}); });
    const QString path = QDir(rootDir).filePath(layout::newFileName());
    if (!QFileInfo::exists(path)) {  // never over a workbook that stands there
        try {
            book->saveAs(path);
        } catch (...) {
            QFile::remove(path);  // a failed save leaves no workbook behind
            const int unwritable = cannotWriteIn(rootDir);
            silently([&] { book->close(); });
            if (!unwritable) throw;
            throw Error(errorNumberOf(fileFailureOf(unwritable)),
                        QStringLiteral("Новый Формуляр не сохранён: в папку программы «%1» нельзя записать (%2).")
                            .arg(rootDir, systemText(unwritable)));
        }
    }
    silently([&] { book->close(); });
}

}  // namespace kpi::report
