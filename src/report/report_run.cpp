#include "report/report_run.h"

#include "common/error.h"
#include "common/version.h"
#include "report/open_for_user.h"
#include "report/row_values.h"
#include "report/trip_figures.h"
#include "report/typed_input.h"
#include "report/workbook_file.h"
#include "report/workbook_lock.h"
#include "store/paths.h"
#include "workbook/layout.h"
#include "workbook/new_workbook.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <utility>

namespace kpi::report {

using store::Recordset;
using store::Statement;
using store::Value;
using workbook::Cell;
using workbook::Edge;
using workbook::Range;
namespace layout = workbook::layout;

namespace {

const QString NotFound = QStringLiteral("По указанному пути Формуляр не найден!");
const QString CreateNew = QStringLiteral("Создать новый файл Формуляра в папке программы?");
const QString DatabaseFault = QStringLiteral("Ошибка в базе данных!");

// Columns of a trip row.
constexpr int ColDate = 1, ColWeekday = 2, ColWeek = 3, ColMonth = 4, ColTanker = 5;
constexpr int ColFirstVolume = 6, ColTotal = 21, ColFirstStation = 22, ColMileage = 37, ColTime = 38;
constexpr int ColDrops = 39, ColFirstProduct = 40, ColShift = 55, ColTonneKm = 56, ColKmPerM3 = 57;

// A field's value as the cell gets it: a number a number, a date a date, a text as typed input.
Cell cellOf(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Null: return Cell::empty();
    case Value::Kind::Text: return typedInput(v.textValue());
    case Value::Kind::Date: return Cell::date(v.doubleValue());
    case Value::Kind::Integer:
    case Value::Kind::Double:
    case Value::Kind::Boolean: return Cell::num(v.toNumber());
    }
    return Cell::empty();
}

// The delivery time as the "hh:mm" text gives it once typed into a cell: that time of day.
Cell timeCellOf(const Value& v)
{
    if (v.isNull())
        return Cell::empty();
    double serial = 0;
    if (v.isNumeric())
        serial = v.toNumber();
    else if (!store::dateFromText(v.textValue(), serial))
        return Cell::str(v.textValue());
    return Cell::time(minutesOfDay(serial) / 1440.0);
}

// A number read from a row cell: empty counts as 0.
double numberIn(const Cell& c)
{
    if (c.isBlank())
        return 0;
    if (c.kind == Cell::Kind::Text)
        return Value::text(c.text).toNumber();
    return c.number;
}

QString textIn(const Cell& c)
{
    return c.kind == Cell::Kind::Text ? c.text : c.isBlank() ? QString() : Value::real(c.number).toText();
}

bool isDateOrNumber(const Cell& c)
{
    return c.kind == Cell::Kind::Number || c.kind == Cell::Kind::Date || c.kind == Cell::Kind::Time;
}

}  // namespace

ReportRun::ReportRun(QString programDir, Messages& messages, WindowGuard& guard, RunWindow& window,
                     StartApplication startApplication)
    : rootDir_(store::RootDir(programDir)),
      messages_(messages),
      guard_(guard),
      window_(window),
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
    if (!prepare())
        return;
    writeTripRows();
    finish();
}

void ReportRun::release() noexcept
{
    sheet_ = nullptr;
    book_.reset();
    application_.reset();  // ends the application and waits for it
    if (database_.isOpen())
        database_.Close();
}

bool ReportRun::prepare()
{
    checkFolderText(window_.folderText());  // before anything is done
    guard_.closeSpreadsheetWindows(Warn::First);

    if (findWorkbook(window_.folderText()).isEmpty()) {
        messages_.information(caption(), NotFound);
        window_.hideFolderList();
        window_.setFolderText(rootDir_);
        if (findWorkbook(rootDir_).isEmpty()) {
            if (!messages_.question(caption(), CreateNew))
                return false;
            workbook::NEWKPI(rootDir_, guard_);
        }
    }

    window_.lock();

    database_ = store::Database::open(store::databasePath(rootDir_));
    // The last 'Data' row's value; a Null one ends the run.
    for (Recordset settings = database_.openRecordset(Statement::nast(QStringLiteral("Data"))); !settings.EOF_();
         settings.MoveNext()) {
        const Value& value = settings.field(1);
        if (value.isNull()) {
            database_.Close();
            messages_.warning(caption(), DatabaseFault);
            return false;
        }
        reportDate_ = value.toDate();
    }

    const QString folder = window_.folderText();
    const QString name = findWorkbook(folder);
    if (name.isEmpty())
        throw Error(err::FileNotFound, QStringLiteral("Формуляр не найден в папке «%1».").arg(folder));
    bookPath_ = inFolder(folder, name);
    // A workbook the user may not replace, or that another program holds, is left alone before
    // anything is opened; the save later checks that no one saved it while the report was
    // being made.
    checkCanReplace(bookPath_);
    checkNotHeld(bookPath_);
    application_ = startApplication_();
    bookIdentity_ = fileIdentity(bookPath_);
    book_ = application_->open(bookPath_);
    sheet_ = &book_->firstSheet();

    // Both scans work on column 1 as read in one call; beyond the used rows every cell is blank.
    const int lastUsed = std::min(sheet_->lastUsedRow(), LastSheetRow);
    std::vector<Cell> column;
    if (lastUsed >= layout::FirstDataRow)
        column = sheet_->column(1, layout::FirstDataRow, lastUsed);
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
        if (c.isBlank())
            break;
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
    for (const auto& [first, count] : deletions)
        sheet_->deleteRows(first, count);
    column = std::move(remaining);
}

// The first blank row from row 3 on, or the first whose date is later than the report date.
std::int32_t ReportRun::findBlockRow(const std::vector<Cell>& column) const
{
    for (std::int32_t row = layout::FirstDataRow; row <= LastScannedRow; ++row) {
        const std::size_t i = static_cast<std::size_t>(row - layout::FirstDataRow);
        const Cell c = i < column.size() ? column[i] : Cell::empty();
        if (c.isBlank())
            return row;
        double date = c.number;
        if (c.kind == Cell::Kind::Text && !store::dateFromText(c.text, date))
            throw Error(err::TypeMismatch,
                        QStringLiteral("Несоответствие типа: в строке %1 столбца «Дата» не дата, а текст «%2».")
                            .arg(row)
                            .arg(c.text));
        if (date > reportDate_)
            return row;
    }
    throw Error(err::Overflow, QStringLiteral("Лист Формуляра заполнен до строки %1: для строк новой даты нет места. "
                                              "Формуляр не сохранён.")
                                   .arg(LastScannedRow));
}

void ReportRun::writeTripRows()
{
    Recordset trips = database_.openRecordset(Statement::bdosById());
    Recordset products = database_.openRecordset(Statement::bdos1ById());

    // Every record pushes the rows below the block's first row down by one: the sheet must have
    // room for all.
    int records = 0;
    for (Recordset count = trips; !count.EOF_(); count.MoveNext())
        ++records;
    if (records > 0 && std::max(sheet_->lastUsedRow(), blockFirstRow_ - 1) + records > LastSheetRow)
        throw Error(err::Overflow,
                    QStringLiteral("В листе Формуляра нет места для %1 новых строк: лист файла .xls вмещает не более "
                                   "%2 строк. Формуляр не сохранён.")
                        .arg(records)
                        .arg(LastSheetRow));

    // A report date with a time of day is shown with it.
    const Cell date = reportDate_ == std::trunc(reportDate_) ? Cell::date(reportDate_) : Cell::dateTime(reportDate_);
    const Cell weekday = Cell::str(weekdayAbbreviation(reportDate_));
    const Cell week = Cell::num(weekNumber(reportDate_));
    const Cell month = Cell::num(monthNumber(reportDate_));

    // The block's rows, all inserted first in one call and cleared of the format they take from
    // the row above. Each record's row then goes where inserting it at the block's first row
    // would have put it: the last record on top.
    if (records > 0) {
        sheet_->insertRows(blockFirstRow_, records);
        sheet_->clearRows(blockFirstRow_, records);
        blockLastRow_ = blockFirstRow_ + records - 1;
    }
    std::vector<std::vector<Cell>> block(static_cast<std::size_t>(records));

    for (; !trips.EOF_(); trips.MoveNext(), products.MoveNext()) {
        const long p = trips.AbsolutePosition();
        std::vector<Cell>& row = block[static_cast<std::size_t>(records - 1 - p)];
        row.resize(layout::ColumnCount);
        const auto at = [&row](int col) -> Cell& { return row[static_cast<std::size_t>(col - 1)]; };
        at(ColDate) = date;
        at(ColWeekday) = weekday;
        at(ColWeek) = week;
        at(ColMonth) = month;
        at(ColTanker) = cellOf(trips.field(0));
        at(ColTime) = timeCellOf(trips.field(5));
        at(ColShift) = cellOf(trips.field(1));

        // The tank type code belongs to this record alone: a tanker without one gets none.
        QString tankTypeCode;
        bool hasTankType = false;
        for (Recordset tankers = database_.openRecordset(Statement::benzBySokr(trips.field(0))); !tankers.EOF_();
             tankers.MoveNext())
            if (const Value& code = tankers.field(3); !code.isNull()) {
                tankTypeCode = code.toText();
                hasTankType = true;
            }

        float total = 0;
        if (hasTankType)
            for (Recordset tankType = database_.openRecordset(Statement::bbochByBochka(Value::text(tankTypeCode)));
                 !tankType.EOF_(); tankType.MoveNext())
                for (int c = 1; c <= Compartments; ++c) {
                    const Value& station = trips.field(c + 6);
                    if (!station.isNull())
                        at(c + ColFirstStation - 1) = cellOf(station);
                    if (const Value& product = products.field(c + 1); !product.isNull())
                        at(c + ColFirstProduct - 1) = product.kind() == Value::Kind::Text
                                                          ? typedInput(productName(product.textValue()))
                                                          : cellOf(product);
                    if (const Value& capacity = tankType.field(c + 2); !capacity.isNull() && !station.isNull()) {
                        const double litres = capacity.toNumber();
                        at(c + ColFirstVolume - 1) = Cell::num(litres);
                        total = static_cast<float>(static_cast<double>(total) + litres);
                    }
                }

        for (Recordset stations = database_.openRecordset(Statement::azsByNaim(trips.field(4))); !stations.EOF_();
             stations.MoveNext())
            at(ColMileage) = cellOf(stations.field(5));

        at(ColTotal) = Cell::num(total);

        // The figures come from the values the row is about to hold.
        TripRow trip;
        trip.total = total;
        trip.mileage = numberIn(at(ColMileage));
        for (int c = 0; c < Compartments; ++c) {
            trip.volumes[c] = numberIn(at(c + ColFirstVolume));
            trip.stations[c] = textIn(at(c + ColFirstStation));
        }
        const Value& drops = trips.field(6);
        trip.severalStops = !drops.isNull() && drops.toNumber() > 1;
        const TripResult figures =
            tripFigures(trip, [this](const QString& station) { return stationDistance(station); });
        at(ColDrops) = Cell::num(figures.drops);
        at(ColTonneKm) = Cell::num(figures.tonneKm);
        at(ColKmPerM3) = figures.kmPerM3 ? Cell::num(*figures.kmPerM3) : Cell::empty();
    }
    if (records > 0)
        sheet_->setBlock(blockFirstRow_, 1, block);
}

float ReportRun::stationDistance(const QString& station)
{
    float distance = 0;
    for (Recordset stations = database_.openRecordset(Statement::azsByNaim(Value::text(station))); !stations.EOF_();
         stations.MoveNext())
        if (const Value& mileage = stations.field(5); !mileage.isNull())
            distance = static_cast<float>(mileage.toNumber() / 2);
    return distance;
}

void ReportRun::formatBlock()
{
    workbook::Sheet& sheet = *sheet_;
    const auto block = [this](int col1, int col2) { return Range{blockFirstRow_, col1, blockLastRow_, col2}; };
    sheet.setBorder(Range{blockLastRow_, 1, blockLastRow_, layout::ColumnCount}, Edge::Bottom);
    sheet.centerHorizontally(block(1, 4));
    sheet.setBorder(block(1, 5), Edge::InsideVertical);
    sheet.setBorder(block(1, 1), Edge::Left);
    sheet.setBorder(block(5, 5), Edge::Right);
    sheet.centerHorizontally(block(6, 21));
    sheet.centerHorizontally(block(37, 57));
    sheet.setBorder(block(21, 21), Edge::Left);
    sheet.setBorder(block(21, 21), Edge::Right);
    sheet.setBorder(block(37, 39), Edge::InsideVertical);
    sheet.setBorder(block(37, 37), Edge::Left);
    sheet.setBorder(block(39, 39), Edge::Right);
    sheet.setBorder(block(55, 57), Edge::Left);
    sheet.setBorder(block(55, 57), Edge::Right);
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

    // Our private application ends; the user gets the workbook in their own one.
    sheet_ = nullptr;
    book_.reset();
    application_->quit();
    application_.reset();
    openForUser(saved, messages_);

    database_.Close();
    messages_.beep();
}

}  // namespace kpi::report
