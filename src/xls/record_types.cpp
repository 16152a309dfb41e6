#include "xls/record_types.h"

#include "xls/bytes.h"
#include "xls/record_stream.h"

#include <algorithm>

namespace kpi::xls {

namespace {

constexpr bool byNumber()
{
    for (std::size_t i = 1; i < record_types::table.size(); ++i)
        if (record_types::table[i - 1].number >= record_types::table[i].number) return false;
    return true;
}
static_assert(byNumber(), "the record types are listed by number, each once");

}  // namespace

const RecordType* recordType(std::uint16_t number)
{
    const auto& table = record_types::table;
    const auto it = std::lower_bound(table.begin(), table.end(), number,
                                     [](const RecordType& t, std::uint16_t n) { return t.number < n; });
    return it != table.end() && it->number == number ? &*it : nullptr;
}

QString notCarriedReason(NotCarried what)
{
    switch (what) {
    case NotCarried::PivotTable:
        return QStringLiteral(
            "На листе есть сводная таблица: её место на листе при вставке и удалении строк не переносится");
    case NotCarried::PivotSource:
        return QStringLiteral(
            "На листе есть источник данных сводной таблицы, который при вставке и удалении строк не переносится");
    case NotCarried::Scenario:
        return QStringLiteral(
            "На листе есть сценарии: их изменяемые ячейки при вставке и удалении строк не переносятся");
    case NotCarried::ExternalData:
        return QStringLiteral(
            "На листе есть область внешних данных, которая при вставке и удалении строк не переносится");
    case NotCarried::NewConditionalFormat:
        return QStringLiteral(
            "На листе есть условные форматы Excel 2007 и новее, которые при вставке и удалении строк не переносятся");
    case NotCarried::CellFeatures:
        return QStringLiteral("На листе есть свойства ячеек (FEAT), которые при вставке и удалении строк не "
                              "переносятся");
    case NotCarried::DrawingTopDeleted:
        return QStringLiteral("В удаляемых строках верхний край рисунка или объекта, который не меняет размер "
                              "вместе с ячейками");
    case NotCarried::DrawingOnHiddenRows:
        return QStringLiteral("Рисунок или объект, который не меняет размер вместе с ячейками, начинается или "
                              "кончается на скрытой строке");
    case NotCarried::CutDrawing: return QStringLiteral("Рисунок или объект на листе занимает изменяемые строки");
    case NotCarried::LinkedObject:
        return QStringLiteral(
            "На листе есть объект, связанный с ячейками, а его связь при вставке и удалении строк не переносится");
    case NotCarried::DeletedComment: return QStringLiteral("В удаляемых строках есть комментарий");
    case NotCarried::CommentPushedOff:
        return QStringLiteral("После вставки строк комментарий ушёл бы за последнюю строку листа");
    case NotCarried::SortRange:
        return QStringLiteral("На листе есть сохранённые условия сортировки (SORTDATA), диапазоны которых при "
                              "вставке и удалении строк не переносятся");
    case NotCarried::NewAutoFilter:
        return QStringLiteral("На листе есть автофильтр Excel 2007 и новее (AUTOFILTER12), диапазон которого при "
                              "вставке и удалении строк не переносится");
    case NotCarried::NewRangeData:
        return QStringLiteral("На листе есть данные Excel 2007 и новее (CONTINUEFRT12), диапазон которых при "
                              "вставке и удалении строк не переносится");
    case NotCarried::Table:
        return QStringLiteral("На листе есть таблица Excel (FEATURE11, FEATURE12), диапазон которой при вставке и "
                              "удалении строк не переносится");
    case NotCarried::LabelRanges:
        return QStringLiteral(
            "На листе есть диапазоны подписей (LRNG), которые при вставке и удалении строк не переносятся");
    case NotCarried::WatchedCells:
        return QStringLiteral("На листе есть ячейки окна контрольного значения (CELLWATCH), которые при вставке и "
                              "удалении строк не переносятся");
    case NotCarried::WebPublishing:
        return QStringLiteral("На листе есть диапазон, публикуемый как веб-страница (WEBPUB), который при вставке и "
                              "удалении строк не переносится");
    }
    return {};
}

bool futureRecordOfNoRange(const Record& r)
{
    constexpr std::uint16_t FirstFutureType = record_types::numberOf("HLINKTOOLTIP");  // the first of them
    const QByteArrayView d = r.data();
    return r.type() >= FirstFutureType && d.size() >= 4 && get16(d, 0) == r.type() && get16(d, 2) == 0;
}

std::optional<RowUse> rowUse(const Record& r)
{
    const RecordType* type = recordType(r.type());
    if (!type) return futureRecordOfNoRange(r) ? std::optional(RowUse::NoRows) : std::nullopt;
    return type->rows;
}

}  // namespace kpi::xls
