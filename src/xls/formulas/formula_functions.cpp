// The worksheet functions the evaluator knows. Each follows Excel's rules for its arguments: what
// a reference's cells give (numbers only, for SUM; every value, for COUNTA), what a value given
// directly gives (a boolean or a text that reads as a number counts, for SUM), and which errors
// pass through. Where Excel's result depends on more than the values (the order an approximate
// lookup's binary search happens to meet, hidden rows, the locale's formats), the function does
// not guess: Unknown.
#include "xls/formulas/formula_functions.h"

#include "xls/formulas/excel_numbers.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace kpi::xls::formulas {

namespace {

using Kind = Value::Kind;

enum Function : std::uint16_t {
    Count = 0,
    If = 1,
    IsNa = 2,
    IsError = 3,
    Sum = 4,
    Average = 5,
    Min = 6,
    Max = 7,
    Na = 10,
    Abs = 24,
    Int = 25,
    Round = 27,
    Index = 29,
    Mid = 31,
    Len = 32,
    True = 34,
    False = 35,
    And = 36,
    Or = 37,
    Not = 38,
    Text = 48,
    Match = 64,
    Date = 65,
    Day = 67,
    Month = 68,
    Year = 69,
    HLookup = 101,
    VLookup = 102,
    Left = 115,
    Right = 116,
    IsErr = 126,
    IsText = 127,
    IsNumber = 128,
    IsBlank = 129,
    CountA = 169,
    RoundUp = 212,
    RoundDown = 213,
    Concatenate = 336,
    Subtotal = 344,
    SumIf = 345,
    CountIf = 346,
    CountBlank = 347,
    Later = 255,  // a function of a later Excel, by its name
};

class Call {
public:
    Call(std::vector<Value>& args, const Site& site, Cells& cells) : args_(args), site_(site), cells_(cells) {}

    std::size_t count() const { return args_.size(); }
    bool given(std::size_t k) const { return k < args_.size() && !args_[k].is(Kind::Blank); }
    Value& raw(std::size_t k) { return args_.at(k); }
    const std::vector<Value>& args() const { return args_; }
    Value scalar(std::size_t k) { return scalarOf(args_.at(k), site_, cells_); }
    Cells& cells() { return cells_; }
    const Site& site() const { return site_; }

    // The argument as a number; an error is thrown as its value, for the caller to return.
    double number(std::size_t k)
    {
        const Value v = numberOf(scalar(k));
        if (v.is(Kind::Error)) throw v;
        return v.number;
    }
    // The argument as a whole number, truncated towards zero as Excel truncates counts and places.
    double whole(std::size_t k) { return std::trunc(number(k)); }
    QString text(std::size_t k)
    {
        const Value v = textOf(scalar(k));
        if (v.is(Kind::Error)) throw v;
        return v.text;
    }
    // The single area a reference argument names; Unknown for anything else.
    const Area& area(std::size_t k)
    {
        const Value& v = args_.at(k);
        if (!v.is(Kind::Reference) || v.areas.size() != 1) throw Unknown{};
        return v.areas[0];
    }

private:
    std::vector<Value>& args_;
    const Site& site_;
    Cells& cells_;
};

// Every value of the arguments: a reference's cells (`direct` false), or the argument itself.
template <class Visit>
void forEachValue(Call& call, std::size_t from, Visit&& visit)
{
    for (std::size_t k = from; k < call.count(); ++k) {
        const Value& v = call.raw(k);
        if (v.is(Kind::Reference)) {
            for (const Area& a : v.areas)
                call.cells().forEachValue(a,
                                          [&](std::uint32_t, std::uint16_t, const Value& cell) { visit(cell, false); });
        } else {
            if (v.is(Kind::Blank)) throw Unknown{};  // a missing argument
            visit(v, true);
        }
    }
}

struct Tally {
    double sum = 0, count = 0, values = 0;
    double min = std::numeric_limits<double>::infinity(), max = -std::numeric_limits<double>::infinity();
    std::optional<Value> error;
    void add(double v)
    {
        sum += v;
        ++count;
        min = std::min(min, v);
        max = std::max(max, v);
    }
};

// The numbers of the arguments as SUM, AVERAGE, MIN, MAX and COUNT take them: a reference's
// numbers; values given directly that are or read as numbers (COUNT passes over the others, the
// rest give #VALUE!).
void tally(Tally& t, const Value& v, bool direct, bool counting)
{
    if (!v.is(Kind::Blank)) ++t.values;  // COUNTA's: errors and empty texts count too
    if (v.is(Kind::Error)) {
        if (!counting && !t.error) t.error = v;
        return;
    }
    if (v.is(Kind::Number)) {
        t.add(v.number);
    } else if (direct) {
        const Value n = numberOf(v);
        if (n.is(Kind::Number))
            t.add(n.number);
        else if (!counting && !t.error)
            t.error = n;
    }
}

Value aggregate(std::uint16_t function, Tally& t)
{
    if (function == Count) return Value::numberOf(t.count);
    if (function == CountA) return Value::numberOf(t.values);
    if (t.error) return *t.error;
    switch (function) {
    case Sum: return Value::numberOf(t.sum);
    case Average: return t.count == 0 ? Value::errorOf(errors::Div0) : Value::numberOf(t.sum / t.count);
    case Min: return Value::numberOf(t.count == 0 ? 0 : t.min);
    default: return Value::numberOf(t.count == 0 ? 0 : t.max);
    }
}

Value aggregateOf(std::uint16_t function, Call& call)
{
    Tally t;
    const bool counting = function == Count || function == CountA;
    forEachValue(call, 0, [&](const Value& v, bool direct) { tally(t, v, direct, counting); });
    return aggregate(function, t);
}

Value subtotal(Call& call)
{
    static const std::map<int, std::uint16_t> functions{{1, Average}, {2, Count}, {3, CountA},
                                                        {4, Max},     {5, Min},   {9, Sum}};
    const auto found = functions.find(int(call.whole(0)));
    if (found == functions.end()) throw Unknown{};  // the others, and those that pass over hidden rows
    Tally t;
    const bool counting = found->second == Count || found->second == CountA;
    for (std::size_t k = 1; k < call.count(); ++k) {
        const Value& v = call.raw(k);
        if (!v.is(Kind::Reference)) throw Unknown{};
        for (const Area& a : v.areas)
            call.cells().forEachValue(a, [&](std::uint32_t row, std::uint16_t column, const Value& cell) {
                if (!call.cells().holdsSubtotal(a.sheet, row, column)) tally(t, cell, false, counting);
            });
    }
    return aggregate(found->second, t);
}

// A text that spells a boolean, "TRUE" or "FALSE" in any letter case, as the boolean.
std::optional<bool> booleanText(const QString& text)
{
    if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

// AND and OR: the booleans and numbers of the arguments, a reference's texts passed over; none of
// either is #VALUE!. A text given directly counts where it spells a boolean; any other (Excel's
// files pass over it, LibreOffice gives #VALUE!, Excel's documents say neither) is not known.
Value logical(Call& call, bool all)
{
    bool result = all, any = false;
    std::optional<Value> error;
    forEachValue(call, 0, [&](const Value& v, bool direct) {
        if (error) return;
        if (v.is(Kind::Error)) {
            error = v;
            return;
        }
        if (v.is(Kind::Blank)) return;
        std::optional<bool> b;
        if (!v.is(Kind::Text))
            b = v.number != 0;
        else if (direct && !(b = booleanText(v.text)))
            throw Unknown{};
        if (!b) return;
        any = true;
        result = all ? result && *b : result || *b;
    });
    if (error) return *error;
    return any ? Value::booleanOf(result) : Value::errorOf(errors::Value);
}

// A condition (IF, NOT, a lookup's range_lookup): a number or boolean, or a text given directly
// that spells a boolean; any other text, and every text of a cell, is #VALUE!.
bool truth(Call& call, std::size_t k)
{
    const Value v = call.scalar(k);
    if (v.is(Kind::Error)) throw v;
    if (v.is(Kind::Text)) {
        const std::optional<bool> b = call.raw(k).is(Kind::Reference) ? std::nullopt : booleanText(v.text);
        if (!b) throw Value::errorOf(errors::Value);
        return *b;
    }
    return v.number != 0;
}

Value rounding(Call& call, Rounding how)
{
    return Value::numberOf(roundedTo(call.number(0), int(std::clamp(call.whole(1), -400.0, 400.0)), how));
}

// Excel's wildcards (* any characters, ? one, ~ the next literally) as a pattern matching whole texts.
QRegularExpression wildcardPattern(const QString& pattern)
{
    QString re;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        const QChar c = pattern[k];
        if (c == u'~' && k + 1 < pattern.size())
            re += QRegularExpression::escape(QString(pattern[++k]));
        else if (c == u'*')
            re += QStringLiteral(".*");
        else if (c == u'?')
            re += u'.';
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

bool hasWildcards(const QString& s)
{
    return s.contains(u'*') || s.contains(u'?') || s.contains(u'~');
}

// Whether a cell's value equals what is looked up, as MATCH, VLOOKUP and HLOOKUP's exact match
// compare: of the same kind, texts without regard to case and with wildcards.
bool sameValue(const Value& cell, const Value& wanted, const std::optional<QRegularExpression>& pattern)
{
    if (cell.kind != wanted.kind) return false;
    if (cell.is(Kind::Text)) return pattern ? pattern->match(cell.text).hasMatch() : compareValues(cell, wanted) == 0;
    return compareValues(cell, wanted) == 0;
}

// The position (from 0) of `wanted` among values: exact (0), the last not greater in ascending
// values (1) or the last not smaller in descending ones (-1). Values out of order for an
// approximate match: Excel's binary search finds what it happens to meet, not known here.
std::optional<std::size_t> lookup(const std::vector<Value>& values, const Value& wanted, int type)
{
    std::optional<QRegularExpression> pattern;
    if (type == 0 && wanted.is(Kind::Text) && hasWildcards(wanted.text)) pattern = wildcardPattern(wanted.text);
    if (type == 0) {
        for (std::size_t k = 0; k < values.size(); ++k)
            if (sameValue(values[k], wanted, pattern)) return k;
        return std::nullopt;
    }
    std::optional<std::size_t> found;
    const Value* previous = nullptr;
    for (std::size_t k = 0; k < values.size(); ++k) {
        const Value& v = values[k];
        if (v.kind != wanted.kind) {
            if (!v.is(Kind::Blank)) throw Unknown{};  // mixed kinds: the search's path decides
            continue;
        }
        if (previous && compareValues(*previous, v) * type > 0) throw Unknown{};
        previous = &v;
        if (compareValues(v, wanted) * type <= 0) found = k;
    }
    return found;
}

std::vector<Value> lineOf(Cells& cells, const Area& a, bool column, std::uint32_t at)
{
    std::vector<Value> out;
    if (column)
        for (std::uint32_t r = a.firstRow; r <= a.lastRow; ++r)
            out.push_back(cells.valueAt(a.sheet, r, std::uint16_t(at)));
    else
        for (std::uint32_t c = a.firstColumn; c <= a.lastColumn; ++c)
            out.push_back(cells.valueAt(a.sheet, at, std::uint16_t(c)));
    return out;
}

Value lookupValue(Call& call)
{
    const Value v = call.scalar(0);
    if (v.is(Kind::Error)) throw v;
    if (v.is(Kind::Blank)) throw Unknown{};
    return v;
}

constexpr std::uint64_t LookupLimit = 1u << 20;  // the cells a lookup reads one by one

Value tableLookup(Call& call, bool vertical)
{
    const Value wanted = lookupValue(call);
    const Area& table = call.area(1);
    // A column number that is an error, or a cell's text: the files Excel computed give #REF!
    // where #VALUE! or the error itself would be expected, and Excel's rule is not documented.
    const Value given = call.scalar(2);
    if (given.is(Kind::Error) || (given.is(Kind::Text) && call.raw(2).is(Kind::Reference))) throw Unknown{};
    const double index = call.whole(2);
    // An argument left empty (VLOOKUP(x, t, 2, )) is FALSE, one left out TRUE.
    const bool approximate = call.count() < 4 || truth(call, 3);
    if (index < 1) return Value::errorOf(errors::Value);
    const std::uint32_t width =
        vertical ? table.lastColumn - table.firstColumn + 1u : table.lastRow - table.firstRow + 1u;
    if (index > width) return Value::errorOf(errors::Ref);
    if ((vertical ? table.lastRow - table.firstRow : table.lastColumn - table.firstColumn) >= LookupLimit)
        throw Unknown{};
    const std::vector<Value> keys =
        lineOf(call.cells(), table, vertical, vertical ? table.firstColumn : table.firstRow);
    const std::optional<std::size_t> at = lookup(keys, wanted, approximate ? 1 : 0);
    if (!at) return Value::errorOf(errors::NA);
    if (vertical)
        return call.cells().valueAt(table.sheet, table.firstRow + std::uint32_t(*at),
                                    std::uint16_t(table.firstColumn + index - 1));
    return call.cells().valueAt(table.sheet, table.firstRow + std::uint32_t(index - 1),
                                std::uint16_t(table.firstColumn + *at));
}

Value match(Call& call)
{
    const Value wanted = lookupValue(call);
    const Area& range = call.area(1);
    const int type = call.count() > 2 ? int(std::clamp(call.whole(2), -1.0, 1.0)) : 1;
    const bool column = range.firstColumn == range.lastColumn;
    if (!column && range.firstRow != range.lastRow) return Value::errorOf(errors::NA);
    if (range.cells() > LookupLimit) throw Unknown{};
    const std::optional<std::size_t> at =
        lookup(lineOf(call.cells(), range, column, column ? range.firstColumn : range.firstRow), wanted, type);
    return at ? Value::numberOf(double(*at + 1)) : Value::errorOf(errors::NA);
}

Value index(Call& call)
{
    const Area a = call.area(0);
    if (call.count() > 3 && !(call.given(3) && call.whole(3) == 1)) throw Unknown{};
    const std::uint32_t rows = a.lastRow - a.firstRow + 1, columns = a.lastColumn - a.firstColumn + 1u;
    double row = call.given(1) ? call.whole(1) : 0, column = call.count() > 2 && call.given(2) ? call.whole(2) : 0;
    if (call.count() <= 2 && rows == 1 && columns > 1) std::swap(row, column);  // one row: the number is a column
    if (row < 0 || column < 0) return Value::errorOf(errors::Value);
    // A whole row of a table in a cell: #REF! in Excel's files, the row's intersection with the
    // formula's column in LibreOffice, undocumented.
    if (call.count() <= 2 && rows > 1 && columns > 1) throw Unknown{};
    if (row > rows || column > columns) return Value::errorOf(errors::Ref);
    Area out = a;
    if (row > 0) out.firstRow = out.lastRow = a.firstRow + std::uint32_t(row - 1);
    if (column > 0) out.firstColumn = out.lastColumn = std::uint16_t(a.firstColumn + column - 1);
    return Value::referenceOf(out);
}

// A criterion of SUMIF and COUNTIF: an operator and a number or text, as Excel reads "<>5" or "a*".
class Criterion {
public:
    explicit Criterion(const Value& c)
    {
        // An error as the criterion: Excel's files count the cells of that error, LibreOffice
        // gives the error; Excel's documents say neither.
        if (c.is(Kind::Error)) throw Unknown{};
        if (c.is(Kind::Number)) {
            number_ = c.number;
            return;
        }
        if (!c.is(Kind::Text)) throw Unknown{};  // booleans and empty cells as criteria
        QString rest = c.text;
        bool spelt = false;  // the operator is written out
        for (const auto& [prefix, op] :
             {std::pair{"<=", Op::Le}, {">=", Op::Ge}, {"<>", Op::Ne}, {"<", Op::Lt}, {">", Op::Gt}, {"=", Op::Eq}}) {
            if (rest.startsWith(QLatin1String(prefix))) {
                op_ = op;
                spelt = true;
                rest = rest.mid(qsizetype(std::strlen(prefix)));
                break;
            }
        }
        const QString upper = rest.toUpper();
        if (upper == QLatin1String("TRUE") || upper == QLatin1String("FALSE") || rest.startsWith(u'#')) throw Unknown{};
        if (rest.isEmpty()) {
            empty_ = spelt ? (op_ == Op::Eq   ? Empty::Blank
                              : op_ == Op::Ne ? Empty::Filled
                                              : Empty::Nothing)
                           : Empty::BlankOrEmptyText;
            return;
        }
        number_ = numberFromText(rest);
        if (!number_) {
            text_ = rest;
            if ((op_ == Op::Eq || op_ == Op::Ne) && hasWildcards(rest)) pattern_ = wildcardPattern(rest);
        }
    }

    bool matches(const Value& v) const
    {
        switch (empty_) {
        case Empty::No: break;
        case Empty::BlankOrEmptyText: return v.is(Kind::Blank) || (v.is(Kind::Text) && v.text.isEmpty());
        case Empty::Blank: return v.is(Kind::Blank);
        case Empty::Filled: return !v.is(Kind::Blank);
        case Empty::Nothing: return false;
        }
        if (v.is(Kind::Error)) return op_ == Op::Ne;
        if (number_) {
            if (v.is(Kind::Text) && numberFromText(v.text)) throw Unknown{};  // a number kept as text
            if (!v.is(Kind::Number)) return op_ == Op::Ne;
            return holds(compareValues(v, Value::numberOf(*number_)));
        }
        if (!v.is(Kind::Text)) return op_ == Op::Ne;
        if (pattern_) return pattern_->match(v.text).hasMatch() == (op_ == Op::Eq);
        return holds(compareValues(v, Value::textOf(text_)));
    }

private:
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    bool holds(int c) const
    {
        switch (op_) {
        case Op::Eq: return c == 0;
        case Op::Ne: return c != 0;
        case Op::Lt: return c < 0;
        case Op::Le: return c <= 0;
        case Op::Gt: return c > 0;
        default: return c >= 0;
        }
    }
    Op op_ = Op::Eq;
    std::optional<double> number_;
    QString text_;
    std::optional<QRegularExpression> pattern_;
    // A criterion of an operator alone: "" matches empty cells and empty texts, "=" empty cells
    // only, "<>" every cell that is not empty, "<" and the others nothing.
    enum class Empty { No, BlankOrEmptyText, Blank, Filled, Nothing } empty_ = Empty::No;
};

Value countIf(Call& call)
{
    const Area& range = call.area(0);
    const Criterion criterion(call.scalar(1));
    double count = 0, seen = 0;
    call.cells().forEachValue(range, [&](std::uint32_t, std::uint16_t, const Value& v) {
        if (!v.is(Kind::Blank)) ++seen;
        if (!v.is(Kind::Blank) && criterion.matches(v)) ++count;
    });
    if (criterion.matches(Value{})) count += double(range.cells()) - seen;
    return Value::numberOf(count);
}

struct Condition {
    Area range;
    Criterion criterion;
};

// The sum (or average) of the numbers of `summed` whose cells at the same place of every
// condition's range meet its criterion; an error among them is the result.
Value conditionalSum(Call& call, const Area& summed, const std::vector<Condition>& conditions, bool average)
{
    double sum = 0, count = 0;
    std::optional<Value> error;
    call.cells().forEachValue(summed, [&](std::uint32_t row, std::uint16_t column, const Value& v) {
        if (!v.is(Kind::Number) && !v.is(Kind::Error)) return;
        for (const Condition& c : conditions) {
            const Value key = call.cells().valueAt(c.range.sheet, c.range.firstRow + (row - summed.firstRow),
                                                   std::uint16_t(c.range.firstColumn + (column - summed.firstColumn)));
            if (!c.criterion.matches(key)) return;
        }
        if (v.is(Kind::Error)) {
            if (!error) error = v;
        } else {
            sum += v.number;
            ++count;
        }
    });
    if (error) return *error;
    if (average) return count == 0 ? Value::errorOf(errors::Div0) : Value::numberOf(sum / count);
    return Value::numberOf(sum);
}

// SUMIF and AVERAGEIF: the cells summed are sum_range's first cell on, as big as range.
Value sumIf(Call& call, bool average)
{
    const Area& range = call.area(0);
    Area summed = range;
    if (call.count() > 2) {
        const Area& s = call.area(2);
        summed = {s.sheet, s.firstRow, s.firstRow + (range.lastRow - range.firstRow), s.firstColumn,
                  std::uint16_t(s.firstColumn + (range.lastColumn - range.firstColumn))};
        if (summed.lastRow > 65535 || summed.lastColumn > 255) throw Unknown{};
    }
    return conditionalSum(call, summed, {{range, Criterion(call.scalar(1))}}, average);
}

bool sameShape(const Area& a, const Area& b)
{
    return a.lastRow - a.firstRow == b.lastRow - b.firstRow &&
           a.lastColumn - a.firstColumn == b.lastColumn - b.firstColumn;
}

// The ranges and criteria of SUMIFS and COUNTIFS from argument `from` on, in pairs of ranges
// of the shape of `shape`; none for ranges of other shapes (#VALUE!).
std::optional<std::vector<Condition>> conditionsOf(Call& call, std::size_t from, const Area& shape)
{
    if ((call.count() - from) % 2 != 0 || call.count() <= from) throw Unknown{};
    std::vector<Condition> out;
    for (std::size_t k = from; k < call.count(); k += 2) {
        const Area& range = call.area(k);
        if (!sameShape(range, shape)) return std::nullopt;
        out.push_back({range, Criterion(call.scalar(k + 1))});
    }
    return out;
}

Value sumIfs(Call& call)
{
    const Area& summed = call.area(0);
    const std::optional<std::vector<Condition>> conditions = conditionsOf(call, 1, summed);
    return conditions ? conditionalSum(call, summed, *conditions, false) : Value::errorOf(errors::Value);
}

// COUNTIFS: every place of the ranges, empty cells among them, where every criterion is met.
Value countIfs(Call& call)
{
    const Area& first = call.area(0);
    const std::optional<std::vector<Condition>> conditions = conditionsOf(call, 0, first);
    if (!conditions) return Value::errorOf(errors::Value);
    if (first.cells() > LookupLimit) throw Unknown{};
    double count = 0;
    for (std::uint32_t r = 0; r <= first.lastRow - first.firstRow; ++r)
        for (std::uint32_t c = 0; c <= std::uint32_t(first.lastColumn - first.firstColumn); ++c) {
            bool all = true;
            for (const Condition& k : *conditions)
                all = all && k.criterion.matches(call.cells().valueAt(k.range.sheet, k.range.firstRow + r,
                                                                      std::uint16_t(k.range.firstColumn + c)));
            count += all;
        }
    return Value::numberOf(count);
}

// The functions of later Excel versions, which an .xls file calls through ptgFuncVar 255 with
// the function's name (a defined name "_xlfn.IFERROR" LibreOffice writes) as the first argument.
Value laterFunction(Call& call)
{
    if (call.count() == 0 || !call.raw(0).is(Kind::Function)) throw Unknown{};
    const QString name = call.raw(0).text;
    std::vector<Value> rest(std::next(call.args().begin()), call.args().end());
    Call c(rest, call.site(), call.cells());
    if (name == QLatin1String("IFERROR") && rest.size() == 2) return c.scalar(0).is(Kind::Error) ? c.raw(1) : c.raw(0);
    if (name == QLatin1String("SUMIFS") && rest.size() >= 3) return sumIfs(c);
    if (name == QLatin1String("COUNTIFS") && rest.size() >= 2) return countIfs(c);
    if (name == QLatin1String("AVERAGEIF") && (rest.size() == 2 || rest.size() == 3)) return sumIf(c, true);
    throw Unknown{};
}

Value countBlank(Call& call)
{
    const Area& range = call.area(0);
    double filled = 0;
    call.cells().forEachValue(range, [&](std::uint32_t, std::uint16_t, const Value& v) {
        if (!v.is(Kind::Blank) && !(v.is(Kind::Text) && v.text.isEmpty())) ++filled;
    });
    return Value::numberOf(double(range.cells()) - filled);
}

Value textPart(Call& call, std::uint16_t function)
{
    const QString s = call.text(0);
    if (function == Mid) {
        const double start = call.whole(1), n = call.whole(2);
        if (start < 1 || n < 0) return Value::errorOf(errors::Value);
        return Value::textOf(start > s.size() ? QString()
                                              : s.mid(qsizetype(start - 1), qsizetype(std::min(n, 32767.0))));
    }
    const double n = call.count() > 1 ? (call.given(1) ? call.whole(1) : 0) : 1;
    if (n < 0) return Value::errorOf(errors::Value);
    const qsizetype k = qsizetype(std::min(n, 32767.0));
    return Value::textOf(function == Left ? s.left(k) : s.right(k));
}

// TEXT with the formats that read the same in every locale: a whole number ("0", "00") and dates
// of day, month and year parts between dots, dashes or spaces ("dd.mm.yyyy"). Decimal and
// thousands separators, "/" and names of months are the locale's: not known here.
Value text(Call& call)
{
    const Value v = numberOf(call.scalar(0));
    const QString format = call.text(1);
    if (v.is(Kind::Error)) {
        if (call.scalar(0).is(Kind::Text)) throw Unknown{};  // a text through the format's text section
        return v;
    }
    static const QRegularExpression whole(QStringLiteral("^0+$"));
    static const QRegularExpression date(
        QStringLiteral("^(d{1,2}|m{1,2}|yy|yyyy)([.\\- ](d{1,2}|m{1,2}|yy|yyyy)){0,2}$"),
        QRegularExpression::CaseInsensitiveOption);
    if (whole.match(format).hasMatch()) {
        const double r = roundedTo(v.number, 0, Rounding::HalfAway);
        const QString digits = numberText(std::fabs(r));
        if (digits.contains(u'E')) throw Unknown{};
        return Value::textOf((r < 0 ? QStringLiteral("-") : QString()) + digits.rightJustified(format.size(), u'0'));
    }
    if (!date.match(format).hasMatch()) throw Unknown{};
    const std::optional<CivilDate> d = dateOf(v.number, call.cells().date1904());
    if (!d) return Value::errorOf(errors::Value);
    QString out;
    for (qsizetype k = 0; k < format.size();) {
        const QChar c = format[k].toLower();
        qsizetype n = 1;
        while (k + n < format.size() && format[k + n].toLower() == c) ++n;
        if (c == u'd')
            out += QString::number(d->day).rightJustified(n, u'0');
        else if (c == u'm')
            out += QString::number(d->month).rightJustified(n, u'0');
        else if (c == u'y')
            out += n == 2 ? QString::number(d->year % 100).rightJustified(2, u'0') : QString::number(d->year);
        else
            out += format.mid(k, n);
        k += n;
    }
    return Value::textOf(out);
}

Value dateParts(Call& call, std::uint16_t function)
{
    const std::optional<CivilDate> d = dateOf(call.number(0), call.cells().date1904());
    if (!d) return Value::errorOf(errors::Num);
    return Value::numberOf(function == Year ? d->year : function == Month ? d->month : d->day);
}

Value call(std::uint16_t function, Call& c)
{
    switch (function) {
    case Count:
    case CountA:
    case Sum:
    case Average:
    case Min:
    case Max: return aggregateOf(function, c);
    case Subtotal: return subtotal(c);
    case If: {
        const bool yes = truth(c, 0);
        if (yes) return c.count() > 1 ? c.raw(1) : Value::booleanOf(true);
        return c.count() > 2 ? c.raw(2) : Value::booleanOf(false);
    }
    case And: return logical(c, true);
    case Or: return logical(c, false);
    case Not: return Value::booleanOf(!truth(c, 0));
    case True: return Value::booleanOf(true);
    case False: return Value::booleanOf(false);
    case Na: return Value::errorOf(errors::NA);
    case IsBlank: return Value::booleanOf(c.scalar(0).is(Kind::Blank) && c.raw(0).is(Kind::Reference));
    case IsNumber: return Value::booleanOf(c.scalar(0).is(Kind::Number));
    case IsText: return Value::booleanOf(c.scalar(0).is(Kind::Text));
    case IsError: return Value::booleanOf(c.scalar(0).is(Kind::Error));
    case IsErr: {
        const Value v = c.scalar(0);
        return Value::booleanOf(v.is(Kind::Error) && v.error != errors::NA);
    }
    case IsNa: {
        const Value v = c.scalar(0);
        return Value::booleanOf(v.is(Kind::Error) && v.error == errors::NA);
    }
    case Abs: return Value::numberOf(std::fabs(c.number(0)));
    case Int: return Value::numberOf(std::floor(c.number(0)));
    case Round: return rounding(c, Rounding::HalfAway);
    case RoundUp: return rounding(c, Rounding::Up);
    case RoundDown: return rounding(c, Rounding::Down);
    case SumIf: return sumIf(c, false);
    case Later: return laterFunction(c);
    case CountIf: return countIf(c);
    case CountBlank: return countBlank(c);
    case VLookup: return tableLookup(c, true);
    case HLookup: return tableLookup(c, false);
    case Match: return match(c);
    case Index: return index(c);
    case Left:
    case Right:
    case Mid: return textPart(c, function);
    case Len: return Value::numberOf(double(c.text(0).size()));
    case Concatenate: {
        QString out;
        for (std::size_t k = 0; k < c.count(); ++k) out += c.text(k);
        if (out.size() > 32767) return Value::errorOf(errors::Value);
        return Value::textOf(out);
    }
    case Date: {
        const double y = c.whole(0), m = c.whole(1), d = c.whole(2);
        if (std::fabs(m) > 1e6 || std::fabs(d) > 1e8 || y < 0 || y > 9999) return Value::errorOf(errors::Num);
        const std::optional<double> serial = dateSerial(int(y), int(m), int(d), c.cells().date1904());
        return serial ? Value::numberOf(*serial) : Value::errorOf(errors::Num);
    }
    case Year:
    case Month:
    case Day: return dateParts(c, function);
    case Text: return text(c);
    default: throw Unknown{};
    }
}

}  // namespace

Value callFunction(std::uint16_t iftab, std::vector<Value>& args, const Site& site, Cells& cells)
{
    Call c(args, site, cells);
    try {
        Value v = call(iftab, c);
        if (v.is(Kind::Number) && !std::isfinite(v.number)) return Value::errorOf(errors::Num);
        return v;
    } catch (const Value& error) {
        return error;
    }
}

Value numberOf(const Value& v)
{
    switch (v.kind) {
    case Kind::Blank: return Value::numberOf(0);
    case Kind::Number:
    case Kind::Error: return v;
    case Kind::Boolean: return Value::numberOf(v.number);
    case Kind::Text: {
        const std::optional<double> n = numberFromText(v.text);
        return n ? Value::numberOf(*n) : Value::errorOf(errors::Value);
    }
    default: throw Unknown{};
    }
}

Value textOf(const Value& v)
{
    switch (v.kind) {
    case Kind::Blank: return Value::textOf({});
    case Kind::Number: return Value::textOf(numberText(v.number));
    case Kind::Boolean: return Value::textOf(v.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    case Kind::Text:
    case Kind::Error: return v;
    default: throw Unknown{};
    }
}

int compareValues(const Value& a, const Value& b)
{
    if (a.is(Kind::Blank) && b.is(Kind::Blank)) return 0;
    const auto rank = [](Kind k) { return k == Kind::Number ? 0 : k == Kind::Text ? 1 : 2; };
    // An empty cell compares as 0, "" or FALSE, whichever the other operand is.
    const Kind ka = a.is(Kind::Blank) ? b.kind : a.kind, kb = b.is(Kind::Blank) ? a.kind : b.kind;
    if (ka == Kind::Reference || kb == Kind::Reference || ka == Kind::Error || kb == Kind::Error) throw Unknown{};
    if (ka != kb) return rank(ka) < rank(kb) ? -1 : 1;
    if (ka == Kind::Text) {
        const QString& x = a.is(Kind::Blank) ? QString() : a.text;
        const QString& y = b.is(Kind::Blank) ? QString() : b.text;
        const int c = x.compare(y, Qt::CaseInsensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const double x = a.is(Kind::Blank) ? 0 : atFifteenDigits(a.number),
                 y = b.is(Kind::Blank) ? 0 : atFifteenDigits(b.number);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace kpi::xls::formulas
