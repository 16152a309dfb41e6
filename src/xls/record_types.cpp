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
        return QStringLiteral("На листе есть таблицы или другие свойства ячеек (FEAT), которые при вставке и "
                              "удалении строк не переносятся");
    case NotCarried::PhoneticCells:
        return QStringLiteral("На листе есть ячейки с фонетическим текстом (PHONETICINFO), который при вставке и "
                              "удалении строк не переносится");
    case NotCarried::FixedDrawing:
        return QStringLiteral(
            "На листе есть рисунок или объект, который не перемещается вместе с ячейками, ниже изменяемых строк");
    case NotCarried::CutDrawing: return QStringLiteral("Рисунок или объект на листе занимает изменяемые строки");
    case NotCarried::LinkedObject:
        return QStringLiteral(
            "На листе есть объект, связанный с ячейками, а его связь при вставке и удалении строк не переносится");
    case NotCarried::DeletedComment: return QStringLiteral("В удаляемых строках есть комментарий");
    }
    return {};
}

std::optional<RowUse> rowUse(const Record& r)
{
    const RecordType* type = recordType(r.type());
    if (!type) return std::nullopt;
    // PHONETICINFO: ifnt, phs, then the cells (a count of ranges and the ranges).
    constexpr std::uint16_t PhoneticInfo = record_types::numberOf("PHONETICINFO");
    if (r.type() == PhoneticInfo && r.continueRecords().isEmpty() && r.data().size() == 6 && get16(r.data(), 4) == 0)
        return RowUse::NoRows;
    return type->rows;
}

}  // namespace kpi::xls
