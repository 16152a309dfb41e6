#include "xls/formulas/formula_evaluator.h"

#include "common/error.h"
#include "xls/bytes.h"
#include "xls/formula_tokens.h"
#include "xls/formulas/excel_numbers.h"
#include "xls/formulas/formula_functions.h"
#include "xls/rows/formula_rows.h"

#include <cmath>

namespace kpi::xls::formulas {

namespace {

constexpr std::uint16_t RowRelative = 0x8000, ColumnRelative = 0x4000;
constexpr std::uint32_t LastRow = 65535;
constexpr std::uint16_t LastColumn = 255;
constexpr std::uint8_t AttrVolatile = 0x01, AttrSum = 0x10, AttrChoose = 0x04;

std::uint8_t byteAt(QByteArrayView b, qsizetype at)
{
    if (at >= b.size()) throw Unknown{};  // a token cut off: nothing to evaluate
    return static_cast<std::uint8_t>(b[at]);
}

std::uint16_t word(QByteArrayView b, qsizetype at)
{
    if (at + 2 > b.size()) throw Unknown{};
    return get16(b, at);
}

// The sum of two numbers of opposite signs that differ only beyond their precision is 0 where it
// is the formula's last operation, as Excel makes it: =0.5-0.4-0.1 is 0, =1*(0.5-0.4-0.1) -2.8E-17.
double approxSum(double a, double b, bool last)
{
    const double sum = a + b;
    if (last && (a < 0) != (b < 0) && a != 0 && b != 0 && std::fabs(sum) < std::fabs(a) * 0x1p-48) return 0;
    return sum;
}

Value arithmetic(std::uint8_t op, const Value& left, const Value& right, bool last)
{
    const Value a = numberOf(left);
    if (a.is(Value::Kind::Error)) return a;
    const Value b = numberOf(right);
    if (b.is(Value::Kind::Error)) return b;
    double r = 0;
    switch (op) {
    case ptg::Add: r = approxSum(a.number, b.number, last); break;
    case ptg::Sub: r = approxSum(a.number, -b.number, last); break;
    case ptg::Mul: r = a.number * b.number; break;
    case ptg::Div:
        if (b.number == 0) return Value::errorOf(errors::Div0);
        r = a.number / b.number;
        break;
    default:  // power
        if (a.number == 0 && b.number == 0) return Value::errorOf(errors::Num);
        if (a.number == 0 && b.number < 0) return Value::errorOf(errors::Div0);
        r = std::pow(a.number, b.number);
    }
    if (!std::isfinite(r)) return Value::errorOf(errors::Num);
    return Value::numberOf(r);
}

Value comparison(std::uint8_t op, const Value& a, const Value& b)
{
    if (a.is(Value::Kind::Error)) return a;
    if (b.is(Value::Kind::Error)) return b;
    const int c = compareValues(a, b);
    switch (op) {
    case ptg::Lt: return Value::booleanOf(c < 0);
    case ptg::Le: return Value::booleanOf(c <= 0);
    case ptg::Eq: return Value::booleanOf(c == 0);
    case ptg::Ge: return Value::booleanOf(c >= 0);
    case ptg::Gt: return Value::booleanOf(c > 0);
    default: return Value::booleanOf(c != 0);
    }
}

class Machine {
public:
    Machine(const Site& site, Cells& cells) : site_(site), cells_(cells) {}

    Value run(QByteArrayView rgce)
    {
        // The formula's last operation: the last token but parentheses and spaces.
        for (qsizetype at = 0; at < rgce.size();) {
            const auto token = static_cast<std::uint8_t>(rgce[at]);
            const bool space = token == ptg::Attr && at + 1 < rgce.size() && rgce[at + 1] == 0x40;
            if (token != ptg::Paren && !space) last_ = at;
            try {
                at += tokenSize(rgce, at, QString());
            } catch (const kpi::Error&) {
                throw Unknown{};
            }
        }
        for (qsizetype at = 0; at < rgce.size();) at = step(rgce, at);
        if (stack_.size() != 1) throw Unknown{};
        return std::move(stack_.back());
    }

private:
    Value pop()
    {
        if (stack_.empty()) throw Unknown{};
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return v;
    }
    void push(Value v) { stack_.push_back(std::move(v)); }
    Value scalar(const Value& v) { return scalarOf(v, site_, cells_); }

    // The sheet a reference token names: the site's, or through EXTERNSHEET one sheet of this
    // workbook (several sheets, another workbook's: not known).
    int sheetOf(QByteArrayView rgce, qsizetype at, bool threeD)
    {
        if (!threeD) {
            if (site_.name) throw Unknown{};
            return site_.sheet;
        }
        const std::optional<std::pair<int, int>> sheets = cells_.sheetsOf(word(rgce, at));
        if (!sheets || sheets->first != sheets->second) throw Unknown{};
        return sheets->first;
    }

    Value area(int sheet, std::uint32_t r1, std::uint32_t r2, std::uint16_t c1, std::uint16_t c2, bool arrayClass)
    {
        if (r1 > r2) std::swap(r1, r2);
        if (c1 > c2) std::swap(c1, c2);
        if (r2 > LastRow || c2 > LastColumn) return Value::errorOf(errors::Ref);
        Value v = Value::referenceOf({sheet, r1, r2, c1, c2});
        v.arrayClass = arrayClass;
        return v;
    }

    // The cell or area of a reference token's fields at `at` (rows, then columns). A cell's
    // formula holds its rows and columns as they are, the relative flags only telling how a copy
    // would move; in a name a relative one is an offset from the cell the name is used in, which
    // is not known here.
    Value reference(QByteArrayView rgce, qsizetype at, bool isArea, int sheet, bool arrayClass)
    {
        const int ends = isArea ? 2 : 1;
        std::uint32_t rows[2];
        std::uint16_t columns[2];
        for (int k = 0; k < ends; ++k) {
            rows[k] = word(rgce, at + 2 * k);
            const std::uint16_t field = word(rgce, at + 2 * ends + 2 * k);
            if (site_.name && (field & (RowRelative | ColumnRelative))) throw Unknown{};
            columns[k] = field & 0x00FF;
        }
        return area(sheet, rows[0], rows[ends - 1], columns[0], columns[ends - 1], arrayClass);
    }

    qsizetype step(QByteArrayView rgce, qsizetype at)
    {
        const std::uint8_t token = byteAt(rgce, at);
        const std::uint8_t base = ptg::baseOf(token);
        const bool arrayClass = token >= 0x20 && (token & 0x60) == 0x60;
        switch (base) {
        case ptg::Add:
        case ptg::Sub:
        case ptg::Mul:
        case ptg::Div:
        case ptg::Power: {
            const Value b = scalar(pop()), a = scalar(pop());
            push(arithmetic(token, a, b, at == last_));
            return at + 1;
        }
        case ptg::Concat: {
            const Value b = textOf(scalar(pop())), a = textOf(scalar(pop()));
            if (a.is(Value::Kind::Error))
                push(a);
            else if (b.is(Value::Kind::Error))
                push(b);
            else if (a.text.size() + b.text.size() > 32767)
                push(Value::errorOf(errors::Value));
            else
                push(Value::textOf(a.text + b.text));
            return at + 1;
        }
        case ptg::Lt:
        case ptg::Le:
        case ptg::Eq:
        case ptg::Ge:
        case ptg::Gt:
        case ptg::Ne: {
            const Value b = scalar(pop()), a = scalar(pop());
            push(comparison(token, a, b));
            return at + 1;
        }
        case ptg::Isect: {  // intersection of two single areas
            const Value b = pop(), a = pop();
            if (!a.is(Value::Kind::Reference) || !b.is(Value::Kind::Reference) || a.areas.size() != 1 ||
                b.areas.size() != 1 || a.areas[0].sheet != b.areas[0].sheet)
                throw Unknown{};
            const Area &x = a.areas[0], &y = b.areas[0];
            const std::uint32_t r1 = std::max(x.firstRow, y.firstRow), r2 = std::min(x.lastRow, y.lastRow);
            const std::uint16_t c1 = std::max(x.firstColumn, y.firstColumn), c2 = std::min(x.lastColumn, y.lastColumn);
            push(r1 > r2 || c1 > c2 ? Value::errorOf(errors::Null) : area(x.sheet, r1, r2, c1, c2, false));
            return at + 1;
        }
        case ptg::Union: {  // union
            Value b = pop(), a = pop();
            if (!a.is(Value::Kind::Reference) || !b.is(Value::Kind::Reference)) throw Unknown{};
            a.areas.insert(a.areas.end(), b.areas.begin(), b.areas.end());
            push(std::move(a));
            return at + 1;
        }
        case ptg::Range: {  // range: the smallest area holding both
            const Value b = pop(), a = pop();
            if (!a.is(Value::Kind::Reference) || !b.is(Value::Kind::Reference)) throw Unknown{};
            Area out = a.areas[0];
            for (const Value* v : {&a, &b})
                for (const Area& x : v->areas) {
                    if (x.sheet != out.sheet) throw Unknown{};
                    out.firstRow = std::min(out.firstRow, x.firstRow);
                    out.lastRow = std::max(out.lastRow, x.lastRow);
                    out.firstColumn = std::min(out.firstColumn, x.firstColumn);
                    out.lastColumn = std::max(out.lastColumn, x.lastColumn);
                }
            push(Value::referenceOf(out));
            return at + 1;
        }
        case ptg::Uplus: return at + 1;  // unary plus leaves its operand as it is
        case ptg::Uminus: {
            const Value v = numberOf(scalar(pop()));
            push(v.is(Value::Kind::Error) ? v : Value::numberOf(-v.number));
            return at + 1;
        }
        case ptg::Percent: {
            const Value v = numberOf(scalar(pop()));
            push(v.is(Value::Kind::Error) ? v : Value::numberOf(v.number / 100));
            return at + 1;
        }
        case ptg::Paren: return at + 1;  // parentheses
        case ptg::MissArg: push(Value{}); return at + 1;
        case ptg::Str: {
            const qsizetype chars = byteAt(rgce, at + 1);
            const bool wide = byteAt(rgce, at + 2) & 1;
            const qsizetype size = 3 + chars * (wide ? 2 : 1);
            if (at + size > rgce.size()) throw Unknown{};
            QString text;
            for (qsizetype k = 0; k < chars; ++k)
                text += wide ? QChar(get16(rgce, at + 3 + 2 * k)) : QChar(byteAt(rgce, at + 3 + k));
            push(Value::textOf(text));
            return at + size;
        }
        case ptg::Attr: {
            const std::uint8_t flags = byteAt(rgce, at + 1);
            if (flags & AttrVolatile) throw Unknown{};  // TODAY, NOW, RAND...: kept as stored
            if (flags & AttrSum) {
                std::vector<Value> args{pop()};
                push(callFunction(4, args, site_, cells_));
            }
            if (flags & AttrChoose) return at + 4 + 2 * (qsizetype(word(rgce, at + 2)) + 1);
            return at + 4;
        }
        case ptg::Err: push(Value::errorOf(byteAt(rgce, at + 1))); return at + 2;
        case ptg::Bool: push(Value::booleanOf(byteAt(rgce, at + 1) != 0)); return at + 2;
        case ptg::Int: push(Value::numberOf(word(rgce, at + 1))); return at + 3;
        case ptg::Num: {
            if (at + 9 > rgce.size()) throw Unknown{};
            push(Value::numberOf(getDouble(rgce, at + 1)));
            return at + 9;
        }
        case ptg::Func:
        case ptg::FuncVar: {
            const bool var = base == ptg::FuncVar;
            std::uint16_t iftab = word(rgce, at + (var ? 2 : 1));
            if (var && (iftab & 0x8000)) throw Unknown{};  // a command's prompt form
            int argc = var ? (byteAt(rgce, at + 1) & 0x7F) : fixedArguments(iftab);
            if (argc < 0 || std::size_t(argc) > stack_.size()) throw Unknown{};
            std::vector<Value> args(stack_.end() - argc, stack_.end());
            stack_.resize(stack_.size() - std::size_t(argc));
            push(callFunction(iftab, args, site_, cells_));
            return at + (var ? 4 : 3);
        }
        case ptg::Name: push(cells_.nameValue(word(rgce, at + 1), site_)); return at + 5;
        case ptg::Ref: push(reference(rgce, at + 1, false, sheetOf(rgce, at, false), arrayClass)); return at + 5;
        case ptg::Area: push(reference(rgce, at + 1, true, sheetOf(rgce, at, false), arrayClass)); return at + 9;
        case ptg::MemArea:  // a remembered area, its expression following
        case ptg::MemErr:
        case ptg::MemNoMem: return at + 7;
        case ptg::MemFunc: return at + 3;
        case ptg::RefErr: push(Value::errorOf(errors::Ref)); return at + 5;
        case ptg::AreaErr: push(Value::errorOf(errors::Ref)); return at + 9;
        case ptg::Ref3d: push(reference(rgce, at + 3, false, sheetOf(rgce, at + 1, true), arrayClass)); return at + 7;
        case ptg::Area3d: push(reference(rgce, at + 3, true, sheetOf(rgce, at + 1, true), arrayClass)); return at + 11;
        case ptg::RefErr3d: push(Value::errorOf(errors::Ref)); return at + 7;
        case ptg::AreaErr3d: push(Value::errorOf(errors::Ref)); return at + 11;
        default: throw Unknown{};  // arrays, names of other workbooks and add-ins, shared and table parts
        }
    }

    // The number of arguments of a function of fixed arguments (ptgFunc); -1 for one not known.
    static int fixedArguments(std::uint16_t iftab)
    {
        switch (iftab) {
        case 10:  // NA
        case 34:  // TRUE
        case 35:  // FALSE
            return 0;
        case 2:    // ISNA
        case 3:    // ISERROR
        case 24:   // ABS
        case 25:   // INT
        case 32:   // LEN
        case 38:   // NOT
        case 67:   // DAY
        case 68:   // MONTH
        case 69:   // YEAR
        case 126:  // ISERR
        case 127:  // ISTEXT
        case 128:  // ISNUMBER
        case 129:  // ISBLANK
        case 347:  // COUNTBLANK
            return 1;
        case 27:   // ROUND
        case 48:   // TEXT
        case 212:  // ROUNDUP
        case 213:  // ROUNDDOWN
        case 346:  // COUNTIF
            return 2;
        case 31:  // MID
        case 65:  // DATE
            return 3;
        default: return -1;
        }
    }

    const Site& site_;
    Cells& cells_;
    std::vector<Value> stack_;
    qsizetype last_ = -1;  // where the formula's last operation stands
};

}  // namespace

Value evaluateTokens(QByteArrayView rgce, const Site& site, Cells& cells)
{
    return Machine(site, cells).run(rgce);
}

Value scalarOf(const Value& v, const Site& site, Cells& cells)
{
    if (!v.is(Value::Kind::Reference)) return v;
    if (v.areas.size() != 1) return Value::errorOf(errors::Value);
    const Area& a = v.areas[0];
    if (a.firstRow == a.lastRow && a.firstColumn == a.lastColumn)
        return cells.valueAt(a.sheet, a.firstRow, a.firstColumn);
    if (v.arrayClass || site.name) throw Unknown{};
    // Implicit intersection: the cell of the area in the site's row (one column), column (one row)
    // or both, on whichever sheet the area lies.
    const bool inRows = a.firstRow <= site.row && site.row <= a.lastRow;
    const bool inColumns = a.firstColumn <= site.column && site.column <= a.lastColumn;
    if (a.firstColumn == a.lastColumn && inRows) return cells.valueAt(a.sheet, site.row, a.firstColumn);
    if (a.firstRow == a.lastRow && inColumns) return cells.valueAt(a.sheet, a.firstRow, site.column);
    if (inRows && inColumns) return cells.valueAt(a.sheet, site.row, site.column);
    return Value::errorOf(errors::Value);
}

Value formulaResult(QByteArrayView rgce, const Site& site, Cells& cells)
{
    Value v = scalarOf(evaluateTokens(rgce, site, cells), site, cells);
    if (v.is(Value::Kind::Blank)) return Value::numberOf(0);
    if (v.is(Value::Kind::Number)) {
        if (!std::isfinite(v.number)) return Value::errorOf(errors::Num);
        if (v.number == 0) v.number = 0;  // no negative zero
    }
    return v;
}

}  // namespace kpi::xls::formulas
