#include "xls/formulas/recalculation.h"

#include "common/error.h"
#include "xls/bytes.h"
#include "xls/formulas/excel_numbers.h"
#include "xls/formulas/formula_evaluator.h"
#include "xls/globals.h"
#include "xls/record_dump.h"
#include "xls/rows/formula_rows.h"
#include "xls/rows/linked_formulas.h"
#include "xls/sheet_model.h"

#include <algorithm>
#include <memory>

namespace kpi::xls::formulas {

namespace {

constexpr int MaxDepth = 128;  // formulas and names waiting on one another's results
// Formula cells looked at to find what depends on what: past it nothing is worked out anew, as
// before there was an evaluator.
constexpr std::uint64_t ScanBudget = 50'000'000;
// Cells all the formulas' evaluation may read: past it the rest keep their stored results, so that
// formulas over whole sheets of cells cannot hold a save up for long.
constexpr std::uint64_t EvaluationBudget = 200'000'000;
constexpr qsizetype FormulaTokensAt = RecordHeaderSize + 22;  // FORMULA: cell, XF, result, flags, chn, cce
constexpr qsizetype ResultAt = RecordHeaderSize + 6;
constexpr std::uint16_t ShrFmla = 0x04BC, DateMode = 0x0022;

// Functions whose result depends on more than their arguments' cells, or on when they are
// worked out: a formula that calls one is always worked out anew (and, as the evaluator does not
// know them, keeps its stored result).
bool dynamicFunction(std::uint16_t iftab)
{
    switch (iftab) {
    case 63:   // RAND
    case 74:   // NOW
    case 78:   // OFFSET
    case 125:  // CELL
    case 148:  // INDIRECT
    case 175:  // INFO
    case 221:  // TODAY
        return true;
    default: return false;
    }
}

// A formula cell of the workbook: where it is and how far it has been looked at. Its tokens are
// read from its record when needed, so that a workbook of a million formulas takes little more.
// The name of the function of a later Excel that a defined name stands for ("_xlfn.IFERROR", as
// LibreOffice writes them, its formula #NAME?); none for another name.
std::optional<QString> laterFunction(const DefinedName& name)
{
    static const QString prefix = QStringLiteral("_xlfn.");
    if (!name.name.startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
    return name.name.mid(prefix.size()).toUpper();
}

const QStringList KnownLaterFunctions{QStringLiteral("IFERROR"), QStringLiteral("SUMIFS"), QStringLiteral("COUNTIFS"),
                                      QStringLiteral("AVERAGEIF")};

struct Formula {
    static constexpr std::uint32_t NoRecord = ~std::uint32_t(0);
    std::uint32_t row = 0;
    std::uint32_t record = NoRecord;  // another sheet's FORMULA record in the stream
    std::uint16_t column = 0;
    std::uint16_t sheet = 0;
    enum class Dirty : std::uint8_t { NotYet, Visiting, No, Yes } dirty = Dirty::NotYet;
    enum class Eval : std::uint8_t { NotYet, Running, Done, Unknown } eval = Eval::NotYet;
    std::uint32_t key() const { return row << 8 | column; }
};

// What a formula's tokens tell: the tokens themselves (a shared formula's as the cell's own) and
// the areas they refer to, their names' included.
struct Tokens {
    QByteArray rgce;
    std::vector<Area> precedents;
    bool evaluable = true;
    bool always = false;  // worked out anew whatever changed: its references are not all in its tokens
    bool subtotal = false;
};

Value valueOf(const CellContent& c)
{
    const CellKind kind = c.kind == CellKind::Formula ? c.result : c.kind;
    switch (kind) {
    case CellKind::Number: return Value::numberOf(c.number);
    case CellKind::Text: return Value::textOf(c.text);
    case CellKind::Boolean: return Value::booleanOf(c.boolean);
    case CellKind::Error: return Value::errorOf(c.error);
    default: return {};
    }
}

CellContent contentOf(const Value& v)
{
    CellContent c;
    c.kind = CellKind::Formula;
    switch (v.kind) {
    case Value::Kind::Number:
        c.result = CellKind::Number;
        c.number = v.number;
        break;
    case Value::Kind::Text:
        c.result = CellKind::Text;
        c.text = v.text;
        break;
    case Value::Kind::Boolean:
        c.result = CellKind::Boolean;
        c.boolean = v.number != 0;
        break;
    case Value::Kind::Error:
        c.result = CellKind::Error;
        c.error = v.error;
        break;
    default: throw Unknown{};
    }
    return c;
}

bool sameResult(const CellContent& a, const CellContent& b)
{
    if (a.result != b.result) return false;
    switch (a.result) {
    case CellKind::Number: return atFifteenDigits(a.number) == atFifteenDigits(b.number);
    case CellKind::Text: return a.text == b.text;
    case CellKind::Boolean: return a.boolean == b.boolean;
    case CellKind::Error: return a.error == b.error;
    default: return true;
    }
}

QString resultText(const CellContent& c)
{
    switch (c.result) {
    case CellKind::Number: return numberText(c.number);
    case CellKind::Text: return u'"' + c.text + u'"';
    case CellKind::Boolean: return c.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Error: return QStringLiteral("#%1").arg(c.error, 2, 16, QLatin1Char('0'));
    default: return {};
    }
}

class Book final : public Cells {
public:
    explicit Book(WorkbookParts& parts) : parts_(parts), models_(parts.sheets.size())
    {
        const RecordList records = parts.records;
        for (std::size_t i = 0; i < records.size() && (i == 0 || records[i].type() != rt::Bof); ++i)
            if (records[i].type() == DateMode && records[i].data().size() >= 2)
                date1904_ = get16(records[i].data(), 0) == 1;
        collect();
    }

    std::vector<Formula>& formulas() { return formulas_; }

    // Marks each formula whose result can differ from the one stored: what it refers to changed.
    // False when the look would take too long (then nothing is worked out anew).
    bool findDirty(const std::vector<CellRange>& changed)
    {
        changed_ = changed;
        try {
            for (std::size_t k = 0; k < formulas_.size(); ++k) dirty(k);
        } catch (const Unknown&) {
            return false;
        }
        return true;
    }

    // The formula's stored result: another sheet's read from its record where it holds it whole
    // (any result but a text that a STRING record holds), so that its sheet's model is not needed.
    CellContent stored(const Formula& f)
    {
        if (f.sheet != 0) {
            const QByteArrayView record = parts_.linked.bytes(f.record);
            if (record.size() < ResultAt + 8) throw Unknown{};
            CellContent c;
            c.kind = CellKind::Formula;
            const QByteArrayView field = record.sliced(ResultAt, 8);
            if (get16(field, 6) != 0xFFFF) {
                c.result = CellKind::Number;
                c.number = getDouble(field, 0);
                return c;
            }
            const std::uint8_t type = static_cast<std::uint8_t>(field[0]);
            if (type != 0) {
                c.result = type == 1 ? CellKind::Boolean : type == 2 ? CellKind::Error : CellKind::Text;
                c.boolean = field[2] != 0;
                c.error = static_cast<std::uint8_t>(field[2]);
                return c;
            }
        }
        const std::optional<CellContent> c = model(f.sheet).cell(f.row, f.column);
        if (!c || c->kind != CellKind::Formula) throw Unknown{};
        return *c;
    }

    // The formula's result worked out anew, or Unknown.
    Value evaluate(std::size_t k)
    {
        Formula& f = formulas_[k];
        switch (f.eval) {
        case Formula::Eval::Done: return resultOf(k);
        case Formula::Eval::Unknown:
        case Formula::Eval::Running: throw Unknown{};  // a cycle keeps its stored results
        case Formula::Eval::NotYet: break;
        }
        if (depth_ >= MaxDepth) {
            tooDeep_ = true;
            throw Unknown{};
        }
        f.eval = Formula::Eval::Running;
        ++depth_;
        try {
            const Tokens t = tokensOf(f);
            if (!t.evaluable) throw Unknown{};
            Value v = formulaResult(t.rgce, {f.sheet, f.row, f.column, false}, *this);
            f.eval = Formula::Eval::Done;
            --depth_;
            keep(k, v);
            return v;
        } catch (const Unknown&) {
            // Nesting too deep is no property of the formula: it may be worked out from nearer.
            f.eval = tooDeep_ ? Formula::Eval::NotYet : Formula::Eval::Unknown;
            --depth_;
            throw;
        }
    }
    // Ends one formula's evaluation: whether it stopped on nesting too deep.
    bool endEvaluation()
    {
        const bool was = tooDeep_;
        tooDeep_ = false;
        return was;
    }

    Value valueAt(int sheet, std::uint32_t row, std::uint16_t column) override
    {
        if (++visited_ > EvaluationBudget) throw Unknown{};
        if (const std::optional<std::size_t> k = find(sheet, row, column)) {
            if (formulas_[*k].dirty == Formula::Dirty::Yes) return evaluate(*k);
        }
        const std::optional<CellContent> c = model(sheet).cell(row, column);
        return c ? valueOf(*c) : Value{};
    }

    void forEachValue(const Area& area,
                      const std::function<void(std::uint32_t, std::uint16_t, const Value&)>& visit) override
    {
        model(area.sheet)
            .forEachCellIn({area.firstRow, area.lastRow, area.firstColumn, area.lastColumn},
                           [&](std::uint32_t row, std::uint16_t column, const CellContent& c) {
                               if (c.kind == CellKind::Formula)
                                   visit(row, column, valueAt(area.sheet, row, column));
                               else if (c.kind != CellKind::Blank)
                                   visit(row, column, valueOf(c));
                           });
    }

    bool holdsSubtotal(int sheet, std::uint32_t row, std::uint16_t column) override
    {
        const std::optional<std::size_t> k = find(sheet, row, column);
        return k && tokensOf(formulas_[*k]).subtotal;
    }

    std::optional<std::pair<int, int>> sheetsOf(std::uint16_t index) override
    {
        try {
            return parts_.globals.sheetsOf(index);
        } catch (const kpi::Error&) {
            throw Unknown{};
        }
    }

    Value nameValue(std::uint16_t index, const Site&) override
    {
        const std::vector<DefinedName>& names = parts_.globals.names();
        if (index == 0 || index > names.size() || depth_ >= MaxDepth) throw Unknown{};
        if (const std::optional<QString> function = laterFunction(names[index - 1])) {
            Value v;
            v.kind = Value::Kind::Function;
            v.text = *function;
            return v;
        }
        ++depth_;
        try {
            Value v = evaluateTokens(names[index - 1].formula, {0, 0, 0, true}, *this);
            --depth_;
            return v;
        } catch (const Unknown&) {
            --depth_;
            throw;
        }
    }

    bool date1904() const override { return date1904_; }

private:
    // Whether sheet k (from 0) is a worksheet, by its BOUNDSHEET and its BOF.
    bool worksheet(std::size_t k) const
    {
        constexpr std::uint16_t WorksheetSubstream = 0x0010;
        const Record bof = parts_.records[parts_.sheets[k].first];
        return parts_.globals.sheets()[k].kind == 0 && bof.data().size() >= 4 &&
               get16(bof.data(), 2) == WorksheetSubstream;
    }

    // The sheet's model: the first sheet's, another worksheet's read when first needed.
    const SheetModel& model(int sheet)
    {
        if (sheet < 0 || std::size_t(sheet) >= models_.size()) throw Unknown{};
        if (sheet == 0) return parts_.first;
        Model& m = models_[std::size_t(sheet)];
        if (!m.tried) {
            m.tried = true;
            if (worksheet(std::size_t(sheet))) {
                try {
                    const auto [first, end] = parts_.sheets[std::size_t(sheet)];
                    m.model = std::make_unique<SheetModel>(
                        SheetModel::read(parts_.records.sub(first, end), parts_.globals, sheet));
                } catch (const kpi::Error&) {
                    // A sheet the model does not carry: what refers to it is not known.
                }
            }
        }
        if (!m.model) throw Unknown{};
        return *m.model;
    }

    // The formulas of every sheet, each sheet's in the order of their cells.
    void collect()
    {
        parts_.first.forEachCell([&](std::uint32_t row, std::uint16_t column, const CellContent& c) {
            if (c.kind == CellKind::Formula) formulas_.push_back({row, Formula::NoRecord, column, 0});
        });
        sheetStarts_.push_back(0);
        for (std::size_t k = 1; k < parts_.sheets.size(); ++k) {
            sheetStarts_.push_back(formulas_.size());
            if (!worksheet(k)) continue;  // a macro sheet's formulas mean other things; a chart has none
            const auto [first, end] = parts_.sheets[k];
            int depth = 0;
            for (std::size_t i = first; i < end; ++i) {
                const Record r = parts_.records[i];
                depth += r.type() == rt::Bof;
                if (depth == 1 && r.type() == rt::Formula && r.data().size() >= 4)
                    formulas_.push_back({get16(r.data(), 0), std::uint32_t(i), get16(r.data(), 2), std::uint16_t(k)});
                depth -= r.type() == rt::Eof;
            }
            std::sort(formulas_.begin() + qsizetype(sheetStarts_.back()), formulas_.end(),
                      [](const Formula& a, const Formula& b) { return a.key() < b.key(); });
        }
        sheetStarts_.push_back(formulas_.size());
    }

    std::optional<std::size_t> find(int sheet, std::uint32_t row, std::uint16_t column) const
    {
        if (sheet < 0 || std::size_t(sheet) + 1 >= sheetStarts_.size()) return std::nullopt;
        const auto begin = formulas_.begin() + qsizetype(sheetStarts_[std::size_t(sheet)]);
        const auto end = formulas_.begin() + qsizetype(sheetStarts_[std::size_t(sheet) + 1]);
        const std::uint32_t key = row << 8 | column;
        const auto at =
            std::lower_bound(begin, end, key, [](const Formula& f, std::uint32_t k) { return f.key() < k; });
        if (at == end || at->key() != key) return std::nullopt;
        return std::size_t(at - formulas_.begin());
    }

    // The formula's tokens from its record, a shared formula's from its first cell; what they refer to.
    Tokens tokensOf(const Formula& f)
    {
        Tokens t;
        const QByteArrayView record =
            f.sheet == 0 ? parts_.first.formulaRecords(f.row, f.column)->first : parts_.linked.bytes(f.record);
        const qsizetype cce = record.size() >= FormulaTokensAt ? get16(record, FormulaTokensAt - 2) : -1;
        if (cce < 0 || record.size() != RecordHeaderSize + get16(record, 2) || FormulaTokensAt + cce > record.size()) {
            t.evaluable = false;  // one continued
            t.always = true;
            return t;
        }
        t.rgce = record.sliced(FormulaTokensAt, cce).toByteArray();
        if (t.rgce.size() == 5 && t.rgce[0] == 0x01) {
            t.rgce = sharedTokens(f, t.rgce);
            if (t.rgce.isEmpty()) {
                t.evaluable = false;
                t.always = true;
                return t;
            }
        }
        int names = 0;
        walk(t, f.sheet, t.rgce, false, names);
        return t;
    }

    // A shared formula's tokens as the cell's own; none for an array or a data table's part. On
    // the sheets written record for record, whose SHRFMLA records row edits do not move, only a
    // shared formula of references to its own sheet (which no edit moves), none through
    // EXTERNSHEET.
    QByteArray sharedTokens(const Formula& f, QByteArrayView exp)
    {
        const std::uint16_t row = get16(exp, 1), column = get16(exp, 3);
        QByteArrayView following;
        if (f.sheet == 0) {
            const auto master = parts_.first.formulaRecords(row, column);
            if (!master) return {};
            following = master->second;
        } else {
            const std::optional<std::size_t> k = find(f.sheet, row, column);
            if (!k || formulas_[*k].record + 1 >= parts_.sheets[f.sheet].second) return {};
            following = parts_.records[formulas_[*k].record + 1].bytes();
        }
        for (qsizetype at = 0; at + RecordHeaderSize <= following.size();) {
            const qsizetype size = get16(following, at + 2);
            if (at + RecordHeaderSize + size > following.size()) return {};
            if (get16(following, at) == ShrFmla && size >= 10) {
                const QByteArrayView body = following.sliced(at + RecordHeaderSize, size);
                const qsizetype cce = get16(body, 8);
                if (10 + cce > body.size()) return {};
                const QByteArrayView tokens = body.sliced(10, cce);
                if (f.sheet != 0 && throughExternSheet(tokens)) return {};
                try {
                    return sharedFormulaAt(tokens, f.row, f.column, QString());
                } catch (const kpi::Error&) {
                    return {};
                }
            }
            at += RecordHeaderSize + size;
        }
        return {};
    }

    // Whether the tokens name cells or names through EXTERNSHEET (3-D references, ptgNameX).
    static bool throughExternSheet(QByteArrayView rgce)
    {
        for (qsizetype at = 0; at < rgce.size();) {
            const auto ptg = static_cast<std::uint8_t>(rgce[at]);
            const std::uint8_t base = ptg < 0x20 ? ptg : std::uint8_t((ptg & 0x1F) | 0x20);
            if (base == 0x39 || (base >= 0x3A && base <= 0x3D)) return true;
            try {
                at += tokenSize(rgce, at, QString());
            } catch (const kpi::Error&) {
                return true;
            }
        }
        return false;
    }

    // The areas the tokens refer to (a name's through its own tokens), into t.precedents.
    void walk(Tokens& t, int sheet, QByteArrayView rgce, bool name, int& names)
    {
        for (qsizetype at = 0; at < rgce.size();) {
            qsizetype size = 0;
            try {
                size = tokenSize(rgce, at, QString());
            } catch (const kpi::Error&) {
                t.always = true;
                t.evaluable = false;
                return;
            }
            const auto ptg = static_cast<std::uint8_t>(rgce[at]);
            const std::uint8_t base = ptg < 0x20 ? ptg : std::uint8_t((ptg & 0x1F) | 0x20);
            switch (base) {
            case 0x01:  // parts of formulas over several cells, of other workbooks, references gone
            case 0x02:
            case 0x2A:
            case 0x2B:
            case 0x2C:
            case 0x2D:
            case 0x39:
            case 0x3C:
            case 0x3D: t.always = true; break;
            case 0x19:
                if (rgce[at + 1] & 0x01) t.always = true;  // volatile
                break;
            case 0x21:
            case 0x22: {
                const std::uint16_t iftab = get16(rgce, at + (base == 0x22 ? 2 : 1)) & 0x7FFF;
                t.always = t.always || dynamicFunction(iftab);
                t.subtotal = t.subtotal || iftab == 344;
                break;
            }
            case 0x23: {
                const std::uint16_t index = get16(rgce, at + 1);
                const std::vector<DefinedName>& all = parts_.globals.names();
                if (index == 0 || index > all.size() || ++names > MaxDepth) {
                    t.always = true;
                    break;
                }
                // A function of a later Excel: one the evaluator does not know may be volatile.
                if (const std::optional<QString> function = laterFunction(all[index - 1])) {
                    t.always = t.always || !KnownLaterFunctions.contains(*function);
                    break;
                }
                walk(t, sheet, all[index - 1].formula, true, names);
                break;
            }
            case 0x24:
            case 0x25:
                if (name)
                    t.always = true;
                else
                    t.precedents.push_back(areaOf(sheet, rgce, at + 1, base == 0x25));
                break;
            case 0x3A:
            case 0x3B: {
                std::optional<std::pair<int, int>> sheets;
                try {
                    sheets = parts_.globals.sheetsOf(get16(rgce, at + 1));
                } catch (const kpi::Error&) {
                    t.always = true;
                    break;
                }
                if (!sheets) break;  // another workbook's cells: nothing of this run changes them
                for (int s = sheets->first; s <= sheets->second; ++s)
                    t.precedents.push_back(areaOf(s, rgce, at + 3, base == 0x3B));
                break;
            }
            default: break;
            }
            at += size;
        }
    }

    static Area areaOf(int sheet, QByteArrayView rgce, qsizetype at, bool area)
    {
        const int ends = area ? 2 : 1;
        Area a{sheet, get16(rgce, at), get16(rgce, at + 2 * (ends - 1)),
               std::uint16_t(get16(rgce, at + 2 * ends) & 0xFF),
               std::uint16_t(get16(rgce, at + 2 * ends + 2 * (ends - 1)) & 0xFF)};
        if (a.firstRow > a.lastRow) std::swap(a.firstRow, a.lastRow);
        if (a.firstColumn > a.lastColumn) std::swap(a.firstColumn, a.lastColumn);
        return a;
    }

    bool touchesChange(const Area& a) const
    {
        if (a.sheet != 0) return false;  // the program edits the first sheet only
        for (const CellRange& c : changed_)
            if (c.firstRow <= a.lastRow && a.firstRow <= c.lastRow && c.firstColumn <= a.lastColumn &&
                a.firstColumn <= c.lastColumn)
                return true;
        return false;
    }

    bool dirty(std::size_t k)
    {
        Formula& f = formulas_[k];
        if (f.dirty == Formula::Dirty::Yes) return true;
        if (f.dirty == Formula::Dirty::No) return false;
        if (f.dirty == Formula::Dirty::Visiting) {
            // A cycle: every formula in it keeps its stored result, and so does what depends on it.
            for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
                formulas_[*it].eval = Formula::Eval::Unknown;
                if (*it == k) break;
            }
            return true;
        }
        if (stack_.size() >= std::size_t(MaxDepth)) return true;  // worked out, as far as it can be
        f.dirty = Formula::Dirty::Visiting;
        stack_.push_back(k);
        const Tokens t = tokensOf(f);
        if (!t.evaluable) f.eval = Formula::Eval::Unknown;
        bool d = t.always;
        for (std::size_t p = 0; !d && p < t.precedents.size(); ++p) {
            const Area& a = t.precedents[p];
            if (touchesChange(a)) {
                d = true;
                break;
            }
            if (a.sheet < 0 || std::size_t(a.sheet) + 1 >= sheetStarts_.size()) continue;
            const auto end = formulas_.begin() + qsizetype(sheetStarts_[std::size_t(a.sheet) + 1]);
            auto at = std::lower_bound(formulas_.begin() + qsizetype(sheetStarts_[std::size_t(a.sheet)]), end,
                                       a.firstRow << 8 | a.firstColumn,
                                       [](const Formula& g, std::uint32_t key) { return g.key() < key; });
            for (; at != end && at->row <= a.lastRow; ++at) {
                if (++scanned_ > ScanBudget) throw Unknown{};
                if (at->column < a.firstColumn || at->column > a.lastColumn) continue;
                if (dirty(std::size_t(at - formulas_.begin()))) {
                    d = true;
                    break;
                }
            }
        }
        stack_.pop_back();
        // A cycle found below leaves this one's result unknown: what depends on it is dirty then.
        if (formulas_[k].eval == Formula::Eval::Unknown) d = true;
        formulas_[k].dirty = d ? Formula::Dirty::Yes : Formula::Dirty::No;
        return d;
    }

    void keep(std::size_t k, const Value& v)
    {
        if (results_.empty()) results_.resize(formulas_.size());
        Result& r = results_[k];
        r.kind = v.kind;
        r.number = v.number;
        r.error = v.error;
        if (v.is(Value::Kind::Text)) {
            r.text = std::uint32_t(texts_.size());
            texts_.push_back(v.text);
        }
    }
    Value resultOf(std::size_t k) const
    {
        const Result& r = results_[k];
        Value v;
        v.kind = r.kind;
        v.number = r.number;
        v.error = r.error;
        if (r.kind == Value::Kind::Text) v.text = texts_[r.text];
        return v;
    }

    struct Model {
        bool tried = false;
        std::unique_ptr<SheetModel> model;
    };

    WorkbookParts& parts_;
    std::vector<Model> models_;
    std::vector<Formula> formulas_;
    std::vector<std::size_t> sheetStarts_;  // where each sheet's formulas start in formulas_, and past the last
    // The results worked out, in 16 bytes each: a workbook of a million formulas may work them all out.
    struct Result {
        double number = 0;
        std::uint32_t text = 0;  // in texts_
        Value::Kind kind = Value::Kind::Blank;
        std::uint8_t error = 0;
    };
    std::vector<Result> results_;
    std::vector<QString> texts_;
    std::vector<CellRange> changed_;
    std::vector<std::size_t> stack_;
    std::uint64_t scanned_ = 0;
    std::uint64_t visited_ = 0;  // cells read by the evaluation
    int depth_ = 0;
    bool tooDeep_ = false;
    bool date1904_ = false;
};

QString where(const WorkbookParts& parts, const Formula& f)
{
    return QStringLiteral("%1!%2").arg(parts.globals.sheets()[std::size_t(f.sheet)].name, cellName(f.row, f.column));
}

// The changed cells with those inside a row edit's rows (which run to the sheet's end) left out.
std::vector<CellRange> compacted(const std::vector<CellRange>& changed)
{
    std::uint32_t from = SheetModel::RowLimit;
    for (const CellRange& c : changed)
        if (c.lastRow == SheetModel::RowLimit - 1 && c.firstColumn == 0 && c.lastColumn == SheetModel::ColumnLimit - 1)
            from = std::min(from, c.firstRow);
    std::vector<CellRange> out;
    for (const CellRange& c : changed)
        if (c.firstRow < from) out.push_back(c);
    if (from < SheetModel::RowLimit) out.push_back({from, SheetModel::RowLimit - 1, 0, SheetModel::ColumnLimit - 1});
    return out;
}

// Works out formula k and, where its result differs from the one stored, writes it (check: tells it).
void settle(WorkbookParts& parts, Book& book, std::size_t k, bool check, Figures& figures)
{
    const Formula& f = book.formulas()[k];
    CellContent result, stored;
    try {
        result = contentOf(book.evaluate(k));
        stored = book.stored(f);
    } catch (const Unknown&) {
        ++figures.unknown;
        return;
    }
    ++figures.evaluated;
    if (sameResult(result, stored)) {
        ++figures.equal;
        return;
    }
    if (check) {
        figures.differing.push_back(
            QStringLiteral("%1: %2 → %3").arg(where(parts, f), resultText(stored), resultText(result)));
        return;
    }
    if (f.sheet == 0) {
        if (!parts.first.setFormulaResult(f.row, f.column, result)) ++figures.unknown;
        return;
    }
    // Another sheet's records keep their sizes: a text that has or needs a STRING record stays as stored.
    const auto stringRecord = [](const CellContent& c) { return c.result == CellKind::Text && !c.text.isEmpty(); };
    if (stringRecord(result) || stringRecord(stored)) {
        ++figures.unknown;
        return;
    }
    QByteArray record = parts.linked.bytes(f.record).toByteArray();
    record.replace(ResultAt, 8, formulaResultField(result));
    parts.linked.setRecord(f.record, std::move(record));
}

Figures run(WorkbookParts& parts, bool check)
{
    Figures figures;
    if (!check && parts.first.changedCells().empty()) return figures;
    Book book(parts);
    std::vector<Formula>& formulas = book.formulas();
    figures.formulas = formulas.size();
    if (check) {
        // Every formula worked out from the others as worked out, so that cycles show.
        for (Formula& f : formulas) f.dirty = Formula::Dirty::Yes;
    } else if (!book.findDirty(compacted(parts.first.changedCells()))) {
        figures.unknown = formulas.size();
        return figures;
    }
    // In the order of the cells: a chain of formulas each waiting on the one above is worked out
    // link by link. Those that waited too deep on others (a chain the other way round) are tried
    // again last first, once what they wait on is known.
    std::vector<std::size_t> tooDeep;
    for (std::size_t k = 0; k < formulas.size(); ++k) {
        if (formulas[k].dirty != Formula::Dirty::Yes) continue;
        Figures one;
        settle(parts, book, k, check, one);
        if (book.endEvaluation()) {
            tooDeep.push_back(k);
            continue;
        }
        figures.evaluated += one.evaluated;
        figures.equal += one.equal;
        figures.unknown += one.unknown;
        figures.differing.insert(figures.differing.end(), one.differing.begin(), one.differing.end());
    }
    for (auto k = tooDeep.rbegin(); k != tooDeep.rend(); ++k) {
        settle(parts, book, *k, check, figures);
        book.endEvaluation();
    }
    return figures;
}

}  // namespace

Figures updateResults(WorkbookParts parts)
{
    return run(parts, false);
}

Figures checkStoredResults(WorkbookParts parts)
{
    return run(parts, true);
}

}  // namespace kpi::xls::formulas
