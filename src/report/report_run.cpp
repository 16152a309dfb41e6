#include "report/report_run.h"

#include "common/error.h"
#include "common/version.h"
#include "report/open_for_user.h"
#include "report/row_values.h"
#include "report/workbook_folder.h"
#include "report/workbook_lock.h"
#include "store/paths.h"
#include "store/trip_records.h"
#include "report/sheet_layout.h"
#include "report/new_workbook.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <optional>
#include <utility>

namespace kpi::report {

using store::Value;
using workbook::Cell;
using workbook::Edge;
using workbook::Range;
namespace layout = report::layout;

namespace {

const QString NotFound = QStringLiteral("По указанному пути Формуляр не найден!");
const QString CreateNew = QStringLiteral("Создать новый файл Формуляра в папке программы?");
const QString DatabaseFault = QStringLiteral("Ошибка в базе данных!");

// Names shown in the question about several workbooks; the rest are counted.
constexpr int ListedWorkbooks = 10;

// The question when several workbooks match in folder: names as findWorkbooks orders them, the
// one the run takes first.
QString severalWorkbooks(const QString& folder, const QStringList& names)
{
    QString list;
    for (const QString& name : names.mid(0, ListedWorkbooks)) list += QStringLiteral("\n    ") + name;
    if (names.size() > ListedWorkbooks) list += QStringLiteral("\n    … и ещё %1").arg(names.size() - ListedWorkbooks);
    return QStringLiteral("В папке «%1» несколько файлов Формуляра:%2\n\n"
                          "Отчёт будет сформирован в файле «%3»: из всех берётся файл с самой поздней датой в имени, "
                          "а при равных датах или без даты — записанный последним. Остальные файлы не изменятся.\n\n"
                          "Продолжить?")
        .arg(folder, list, names.first());
}

bool isDateOrNumber(const Cell& c)
{
    return c.kind == Cell::Kind::Number || c.kind == Cell::Kind::Date || c.kind == Cell::Kind::Time;
}

}  // namespace

ReportRun::ReportRun(QString programDir, Messages& messages, WindowGuard& guard, RunWindow& window,
                     StartApplication startApplication)
    : rootDir_(store::rootDir(programDir)), messages_(messages), guard_(guard), window_(window),
      startApplication_(std::move(startApplication))
{
}

ReportRun::~ReportRun()
{
    release();
}

void ReportRun::run()
{
    // Whatever way the run ends, nothing of it stays open: on a failure the private
    // application is ended before the failure is shown.
    const auto cleanup = qScopeGuard([this] { release(); });
    summary_ = RunSummary{};
    summary_.folder = window_.folderText();
    if (!prepare()) return;
    writeTripRows();
    finish();
}

void ReportRun::release() noexcept
{
    sheet_ = nullptr;
    book_.reset();
    application_.reset();  // ends the application and waits for it
    if (database_.isOpen()) database_.close();
}

bool ReportRun::prepare()
{
    checkFolderText(window_.folderText());  // before anything is done
    if (guard_.closeSpreadsheetWindows(Warn::First, window_.folderText()) == Guarded::Stopped) {
        summary_.ended = RunSummary::Ended::StoppedByUser;
        return false;
    }

    QStringList found = findWorkbooks(window_.folderText());
    if (found.isEmpty()) {
        messages_.information(caption(), NotFound);
        window_.hideFolderList();
        window_.setFolderText(rootDir_);
        found = findWorkbooks(rootDir_);
        if (found.isEmpty()) {
            if (!messages_.question(caption(), CreateNew)) {
                summary_.ended = RunSummary::Ended::NoNewWorkbook;
                return false;
            }
            // The run's own application makes it, and opens it below.
            application_ = startApplication_();
            report::createWorkbook(*application_, rootDir_);
            if (guard_.closeSpreadsheetWindows(Warn::IfLeft, rootDir_) == Guarded::Stopped) {
                summary_.ended = RunSummary::Ended::StoppedByUser;
                return false;
            }
        }
    }
    // Of several workbooks the run takes one, and the others miss its rows: the user decides.
    if (found.size() > 1 && !messages_.question(caption(), severalWorkbooks(window_.folderText(), found))) {
        summary_.ended = RunSummary::Ended::SeveralWorkbooks;
        return false;
    }

    window_.lock();

    database_ = store::Database::open(store::databasePath(rootDir_));
    // The last 'Data' row's value; a Null one ends the run.
    for (const Value& value : store::settings(database_, QStringLiteral("Data"))) {
        if (value.isNull()) {
            database_.close();
            messages_.warning(caption(), DatabaseFault);
            summary_.ended = RunSummary::Ended::NullReportDate;
            return false;
        }
        reportDate_ = value.toDate();
        summary_.reportDate = reportDate_;
    }

    const QString folder = window_.folderText();
    if (found.isEmpty()) found = findWorkbooks(folder);  // the new workbook
    if (found.isEmpty()) throw Error(err::FileNotFound, QStringLiteral("Формуляр не найден в папке «%1».").arg(folder));
    bookPath_ = inFolder(folder, found.first());
    // A workbook the user may not replace, or that another program holds, is left alone before
    // anything is opened; the save later checks that no one saved it while the report was
    // being made.
    checkCanReplace(bookPath_);
    checkNotHeld(bookPath_);
    if (!application_) application_ = startApplication_();
    bookIdentity_ = fileIdentity(bookPath_);
    summary_.workbook = bookPath_;
    book_ = application_->open(bookPath_);
    summary_.editedBy = book_->editedBy();
    sheet_ = &book_->firstSheet();

    // Both scans work on column 1 as read in one call; beyond the used rows every cell is blank.
    const int lastUsed = std::min(sheet_->lastUsedRow(), LastSheetRow);
    std::vector<Cell> column;
    if (lastUsed >= layout::FirstDataRow) column = sheet_->column(1, layout::FirstDataRow, lastUsed);
    deleteReportDateRows(column);
    blockFirstRow_ = findBlockRow(column);
    blockLastRow_ = blockFirstRow_;
    return true;
}

// Deletes the rows from row 3 on, up to the first blank one, whose column 1 is exactly the
// report date; column becomes the column as it then stands.
void ReportRun::deleteReportDateRows(std::vector<Cell>& column)
{
    std::vector<Cell> remaining;
    remaining.reserve(column.size());
    // The runs of adjacent rows of the date, each as the row where it then starts and its
    // length: deleting a run in one call leaves the sheet as deleting its rows one by one.
    std::vector<std::pair<int, int>> deletions;
    std::int32_t row = layout::FirstDataRow;
    std::size_t i = 0;
    for (; i < column.size() && row <= LastScannedRow; ++i) {
        const Cell& c = column[i];
        if (c.isBlank()) break;
        if (isDateOrNumber(c) && c.number == reportDate_) {
            if (!deletions.empty() && deletions.back().first == row)
                ++deletions.back().second;
            else
                deletions.emplace_back(row, 1);
            continue;  // the row that moves up is examined next
        }
        remaining.push_back(c);
        ++row;
    }
    remaining.insert(remaining.end(), column.begin() + static_cast<std::ptrdiff_t>(i), column.end());
    for (const auto& [first, count] : deletions) sheet_->deleteRows(first, count);
    column = std::move(remaining);
}

// The first blank row from row 3 on, or the first whose date is later than the report date.
std::int32_t ReportRun::findBlockRow(const std::vector<Cell>& column) const
{
    for (std::int32_t row = layout::FirstDataRow; row <= LastScannedRow; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - layout::FirstDataRow);
        const Cell c = i < column.size() ? column[i] : Cell::empty();
        if (c.isBlank()) return row;
        double date = c.number;
        if (c.kind == Cell::Kind::Text && !store::dateFromText(c.text, date))
            throw Error(err::TypeMismatch,
                        QStringLiteral("Несоответствие типа: в строке %1 столбца «Дата» не дата, а текст «%2».")
                            .arg(row)
                            .arg(c.text));
        if (date > reportDate_) return row;
    }
    throw Error(err::Overflow, QStringLiteral("Лист Формуляра заполнен до строки %1: для строк новой даты нет места. "
                                              "Формуляр не сохранён.")
                                   .arg(LastScannedRow));
}

void ReportRun::writeTripRows()
{
    const std::vector<store::TripRecord> trips = store::trips(database_);

    // Every record pushes the rows below the block's first row down by one: the sheet must have
    // room for all.
    const int records = static_cast<int>(trips.size());
    if (records == 0) return;
    if (std::max(sheet_->lastUsedRow(), blockFirstRow_ - 1) + records > LastSheetRow)
        throw Error(err::Overflow,
                    QStringLiteral("В листе Формуляра нет места для %1 новых строк: лист файла .xls вмещает не более "
                                   "%2 строк. Формуляр не сохранён.")
                        .arg(records)
                        .arg(LastSheetRow));

    // The block's rows, all inserted first in one call and cleared of the format they take from
    // the row above. Each record's row then goes where inserting it at the block's first row
    // would have put it: the last record on top.
    sheet_->insertRows(blockFirstRow_, records);
    sheet_->clearRows(blockFirstRow_, records);
    blockLastRow_ = blockFirstRow_ + records - 1;

    const auto distanceOf = [this](const QString& station) {
        return stationDistance(store::stations(database_, Value::text(station)));
    };
    std::vector<std::vector<Cell>> block(trips.size());
    for (std::size_t i = 0; i < trips.size(); ++i) {
        const store::TripRecord& trip = trips[i];
        TripSources sources{trip, {}, {}};
        // The tank type code belongs to this record alone: a tanker without one gets none.
        if (const std::optional<QString> code = store::tankTypeCode(database_, trip.tanker))
            sources.tankTypes = store::tankTypes(database_, *code);
        sources.stations = store::stations(database_, trip.station);
        block[trips.size() - 1 - i] = tripRow(reportDate_, sources, distanceOf);
    }
    sheet_->setBlock(blockFirstRow_, 1, block);
}

void ReportRun::formatBlock()
{
    namespace column = layout::column;
    workbook::Sheet& sheet = *sheet_;
    const auto block = [this](int col1, int col2) { return Range{blockFirstRow_, col1, blockLastRow_, col2}; };
    sheet.setBorder(Range{blockLastRow_, 1, blockLastRow_, layout::ColumnCount}, Edge::Bottom);
    sheet.centerHorizontally(block(column::Date, column::Month));
    sheet.setBorder(block(column::Date, column::Tanker), Edge::InsideVertical);
    sheet.setBorder(block(column::Date, column::Date), Edge::Left);
    sheet.setBorder(block(column::Tanker, column::Tanker), Edge::Right);
    sheet.centerHorizontally(block(column::FirstVolume, column::Total));
    sheet.centerHorizontally(block(column::Mileage, column::KmPerM3));
    sheet.setBorder(block(column::Total, column::Total), Edge::Left);
    sheet.setBorder(block(column::Total, column::Total), Edge::Right);
    sheet.setBorder(block(column::Mileage, column::Drops), Edge::InsideVertical);
    sheet.setBorder(block(column::Mileage, column::Mileage), Edge::Left);
    sheet.setBorder(block(column::Drops, column::Drops), Edge::Right);
    sheet.setBorder(block(column::Shift, column::KmPerM3), Edge::Left);
    sheet.setBorder(block(column::Shift, column::KmPerM3), Edge::Right);
}

void ReportRun::finish()
{
    formatBlock();
    sheet_->selectCell(blockFirstRow_, 1);  // the workbook opens at the date's block

    const QString folder = window_.folderText();
    const QString dateText = dateTextForFileName(reportDate_);
    const QString oldName = QFileInfo(bookPath_).fileName();
    QString saved = bookPath_;
    if (oldName.contains(dateText)) {
        writeWorkbook(*book_, bookPath_, bookIdentity_, bookPath_);
    } else {
        saved = inFolder(folder, layout::datedFileName(dateText));
        // The workbook moves: the old file is gone with the save.
        writeWorkbook(*book_, bookPath_, bookIdentity_, saved);
    }

    summary_.saved = saved;
    summary_.ended = RunSummary::Ended::Saved;

    // Our private application ends; the user gets the workbook in their own one.
    sheet_ = nullptr;
    book_.reset();
    application_->quit();
    application_.reset();
    openForUser(saved, messages_);

    database_.close();
    messages_.beep();
}

}  // namespace kpi::report
