#include "report/report_run.h"

#include "common/error.h"
#include "common/version.h"
#include "report/open_for_user.h"
#include "report/row_values.h"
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
    : RootDir(store::RootDir(programDir)),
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

void ReportRun::Command1_Click()
{
    // Whatever way the run ends, nothing of it stays open: on a failure the private
    // application is ended before the failure is shown.
    const auto cleanup = qScopeGuard([this] { release(); });
    if (!PrepareRun())
        return;
    WriteTripRows();
    FinishRun();
}

void ReportRun::release() noexcept
{
    XlSheet = nullptr;
    XlBook.reset();
    XlApp.reset();  // ends the application and waits for it
    Rs = {};
    Rs1 = {};
    RsAzs = {};
    if (Db.isOpen())
        Db.Close();
}

store::Recordset ReportRun::query(const Statement& statement)
{
    SqlText = statement.sqlText();
    return Db.openRecordset(statement);
}

bool ReportRun::PrepareRun()
{
    checkFolderText(window_.T1Text());  // before anything is done
    std::int16_t WarnMode = 1;
    guard_.FUCXEL(WarnMode);

    if (findWorkbook(window_.T1Text()).isEmpty()) {
        messages_.information(caption(), NotFound);
        window_.hideCombo1();
        window_.setT1Text(RootDir);
        if (findWorkbook(RootDir).isEmpty()) {
            if (!messages_.question(caption(), CreateNew))
                return false;
            workbook::NEWKPI(RootDir, guard_);
        }
    }

    window_.lock();

    Db = store::Database::open(store::databasePath(RootDir));
    Rs = query(Statement::nast(QStringLiteral("Data")));
    for (; !Rs.EOF_(); Rs.MoveNext()) {
        const Value& value = Rs.field(1);
        if (value.isNull()) {
            Rs.Close();
            Rs = {};
            Db.Close();
            messages_.warning(caption(), DatabaseFault);
            return false;
        }
        ReportDate = value.toDate();
    }
    Rs.Close();
    Rs = {};

    const QString folder = window_.T1Text();
    const QString name = findWorkbook(folder);
    if (name.isEmpty())
        throw Error(err::FileNotFound, QStringLiteral("Формуляр не найден в папке «%1».").arg(folder));
    BookFile = inFolder(folder, name);
    // A workbook the user may not replace, or that another program holds, is left alone before
    // anything is opened; the save later checks that no one saved it while the report was
    // being made.
    checkCanReplace(BookFile);
    checkNotHeld(BookFile);
    XlApp = startApplication_();
    BookIdentity = fileIdentity(BookFile);
    XlBook = XlApp->open(BookFile);
    XlSheet = &XlBook->firstSheet();

    // Both scans work on column 1 as read in one call; beyond the used rows every cell is blank.
    const int lastUsed = std::min(XlSheet->lastUsedRow(), LastSheetRow);
    std::vector<Cell> column;
    if (lastUsed >= layout::FirstDataRow)
        column = XlSheet->column(1, layout::FirstDataRow, lastUsed);
    deleteReportDateRows(column);
    findInsRow(column);
    return true;
}

// Deletes the rows from row 3 on, up to the first blank one, whose column 1 is exactly
// ReportDate; column becomes the column as it then stands.
void ReportRun::deleteReportDateRows(std::vector<Cell>& column)
{
    std::vector<Cell> remaining;
    remaining.reserve(column.size());
    // The runs of adjacent rows of the date, each as the row where it then starts and its
    // length: deleting a run in one call leaves the sheet as deleting its rows one by one.
    std::vector<std::pair<int, int>> deletions;
    RowNo = layout::FirstDataRow;
    std::size_t i = 0;
    for (; i < column.size() && RowNo <= LastScannedRow; ++i) {
        const Cell& c = column[i];
        if (c.isBlank())
            break;
        if (isDateOrNumber(c) && c.number == ReportDate) {
            if (!deletions.empty() && deletions.back().first == RowNo)
                ++deletions.back().second;
            else
                deletions.emplace_back(RowNo, 1);
            continue;  // the row that moves up is examined next
        }
        remaining.push_back(c);
        ++RowNo;
    }
    remaining.insert(remaining.end(), column.begin() + static_cast<std::ptrdiff_t>(i), column.end());
    for (const auto& [row, count] : deletions)
        XlSheet->deleteRows(row, count);
    column = std::move(remaining);
}

// InsRow: the first blank row from row 3 on, or the first whose date is later than ReportDate.
void ReportRun::findInsRow(const std::vector<Cell>& column)
{
    for (RowNo = layout::FirstDataRow; RowNo <= LastScannedRow; ++RowNo) {
        const std::size_t i = static_cast<std::size_t>(RowNo - layout::FirstDataRow);
        const Cell c = i < column.size() ? column[i] : Cell::empty();
        if (c.isBlank()) {
            InsRow = RowNo;
            return;
        }
        double date = c.number;
        if (c.kind == Cell::Kind::Text && !store::dateFromText(c.text, date))
            throw Error(err::TypeMismatch,
                        QStringLiteral("Несоответствие типа: в строке %1 столбца «Дата» не дата, а текст «%2».")
                            .arg(RowNo)
                            .arg(c.text));
        if (date > ReportDate) {
            InsRow = RowNo;
            return;
        }
    }
    throw Error(err::Overflow, QStringLiteral("Лист Формуляра заполнен до строки %1: для строк новой даты нет места. "
                                              "Формуляр не сохранён.")
                                   .arg(LastScannedRow));
}

void ReportRun::WriteTripRows()
{
    RecSum.assign(1, 0.0f);
    Rs = query(Statement::bdosById());
    Rs1 = query(Statement::bdos1ById());

    // Every record pushes the rows below InsRow down by one: the sheet must have room for all.
    int records = 0;
    for (store::Recordset count = Rs; !count.EOF_(); count.MoveNext())
        ++records;
    if (records > 0 && std::max(XlSheet->lastUsedRow(), InsRow - 1) + records > LastSheetRow)
        throw Error(err::Overflow,
                    QStringLiteral("В листе Формуляра нет места для %1 новых строк: лист файла .xls вмещает не более "
                                   "%2 строк. Формуляр не сохранён.")
                        .arg(records)
                        .arg(LastSheetRow));

    // A report date with a time of day is shown with it.
    const Cell date = ReportDate == std::trunc(ReportDate) ? Cell::date(ReportDate) : Cell::dateTime(ReportDate);
    const Cell weekday = Cell::str(weekdayAbbreviation(ReportDate));
    const Cell week = Cell::num(weekNumber(ReportDate));
    const Cell month = Cell::num(monthNumber(ReportDate));

    // The block's rows, all inserted first in one call and cleared of the format they take from
    // the row above. Each record's row then goes where inserting it at InsRow would have put it:
    // the last record on top.
    if (records > 0) {
        XlSheet->insertRows(InsRow, records);
        XlSheet->clearRows(InsRow, records);
    }
    std::vector<std::vector<Cell>> block(static_cast<std::size_t>(records));

    while (!Rs.EOF_()) {
        const long p = Rs.AbsolutePosition();
        std::vector<Cell>& row = block[static_cast<std::size_t>(records - 1 - p)];
        row.resize(layout::ColumnCount);
        const auto at = [&row](int col) -> Cell& { return row[static_cast<std::size_t>(col - 1)]; };
        at(ColDate) = date;
        at(ColWeekday) = weekday;
        at(ColWeek) = week;
        at(ColMonth) = month;
        at(ColTanker) = cellOf(Rs.field(0));
        at(ColTime) = timeCellOf(Rs.field(5));
        at(ColShift) = cellOf(Rs.field(1));

        // The tank type code belongs to this record alone: a tanker without one gets none.
        TmpStr.clear();
        bool hasTankType = false;
        RsAzs = query(Statement::benzBySokr(Rs.field(0)));
        for (; !RsAzs.EOF_(); RsAzs.MoveNext())
            if (const Value& code = RsAzs.field(3); !code.isNull()) {
                TmpStr = code.toText();
                hasTankType = true;
            }
        RsAzs.Close();
        RsAzs = {};

        const std::size_t sum = static_cast<std::size_t>(p) + 1;
        if (RecSum.size() < sum + 1)
            RecSum.resize(sum + 1, 0.0f);

        if (hasTankType) {
            RsAzs = query(Statement::bbochByBochka(Value::text(TmpStr)));
            for (; !RsAzs.EOF_(); RsAzs.MoveNext())
                for (int c = 1; c <= Compartments; ++c) {
                    const Value& station = Rs.field(c + 6);
                    if (!station.isNull())
                        at(c + ColFirstStation - 1) = cellOf(station);
                    if (const Value& product = Rs1.field(c + 1); !product.isNull())
                        at(c + ColFirstProduct - 1) = product.kind() == Value::Kind::Text
                                                          ? typedInput(productName(product.textValue()))
                                                          : cellOf(product);
                    if (const Value& capacity = RsAzs.field(c + 2); !capacity.isNull() && !station.isNull()) {
                        const double litres = capacity.toNumber();
                        at(c + ColFirstVolume - 1) = Cell::num(litres);
                        RecSum[sum] = static_cast<float>(static_cast<double>(RecSum[sum]) + litres);
                    }
                }
            RsAzs.Close();
            RsAzs = {};
        }

        RsAzs = query(Statement::azsByNaim(Rs.field(4)));
        for (; !RsAzs.EOF_(); RsAzs.MoveNext())
            at(ColMileage) = cellOf(RsAzs.field(5));
        RsAzs.Close();
        RsAzs = {};

        at(ColTotal) = Cell::num(RecSum[sum]);

        // The figures come from the values the row is about to hold.
        TripRow trip;
        trip.total = RecSum[sum];
        trip.mileage = numberIn(at(ColMileage));
        for (int c = 0; c < Compartments; ++c) {
            trip.volumes[c] = numberIn(at(c + ColFirstVolume));
            trip.stations[c] = textIn(at(c + ColFirstStation));
        }
        const Value& drops = Rs.field(6);
        trip.severalStops = !drops.isNull() && drops.toNumber() > 1;
        const TripResult figures = TripFigures(trip);
        RecSum.assign(static_cast<std::size_t>(StCount) + 1, 0.0f);
        at(ColDrops) = Cell::num(figures.drops);
        at(ColTonneKm) = Cell::num(figures.tonneKm);
        at(ColKmPerM3) = figures.kmPerM3 ? Cell::num(*figures.kmPerM3) : Cell::empty();

        RowNo = InsRow + static_cast<std::int32_t>(p);
        Rs1.MoveNext();
        Rs.MoveNext();
    }
    if (records > 0)
        XlSheet->setBlock(InsRow, 1, block);
    Rs1.Close();
    Rs1 = {};
    Rs.Close();
    Rs = {};
}

TripResult ReportRun::TripFigures(const TripRow& row)
{
    TripResult result = tripFigures(row, [this](const QString& station) { return CZAP(station); });
    StCount = static_cast<std::int16_t>(result.drops);
    if (row.severalStops) {
        StName.clear();
        StDist.clear();
        StLoad.clear();
        for (const Station& s : result.stations) {
            StName.push_back(s.name);
            StDist.push_back(s.dist);
            StLoad.push_back(s.load);
        }
        TnKm = result.route.tnKm;
        LoadLeft = result.route.loadLeft;
    }
    return result;
}

float ReportRun::CZAP(const QString& station)
{
    float dist = 0;
    RsAzs = query(Statement::azsByNaim(Value::text(station)));
    for (; !RsAzs.EOF_(); RsAzs.MoveNext())
        if (const Value& mileage = RsAzs.field(5); !mileage.isNull())
            dist = static_cast<float>(mileage.toNumber() / 2);
    RsAzs.Close();
    RsAzs = {};
    return dist;
}

void ReportRun::formatBlock()
{
    workbook::Sheet& sheet = *XlSheet;
    const auto block = [this](int col1, int col2) { return Range{InsRow, col1, RowNo, col2}; };
    sheet.setBorder(Range{RowNo, 1, RowNo, layout::ColumnCount}, Edge::Bottom);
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

void ReportRun::FinishRun()
{
    formatBlock();
    XlSheet->selectCell(InsRow, 1);  // the workbook opens at the date's block

    const QString folder = window_.T1Text();
    const QString dateText = dateTextForFileName(ReportDate);
    TmpStr = QFileInfo(BookFile).fileName();
    QString saved = BookFile;
    if (TmpStr.contains(dateText)) {
        writeWorkbook(*XlBook, BookFile, BookIdentity, BookFile);
    } else {
        saved = inFolder(folder, layout::datedFileName(dateText));
        // The workbook moves: the old file is gone with the save.
        writeWorkbook(*XlBook, BookFile, BookIdentity, saved);
    }

    // Our private application ends; the user gets the workbook in their own one.
    XlSheet = nullptr;
    XlBook.reset();
    XlApp->quit();
    XlApp.reset();
    openForUser(saved, messages_);

    Db.Close();
    messages_.beep();
}

}  // namespace kpi::report
