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
#include <unordered_map>

namespace kpi::xls::formulas {

namespace {

constexpr int MaxDepth = 128;  // formulas and names waiting on one another's results
// Formula cells looked at to find what depends on what: past it nothing is worked out anew, as
// before there was an evaluator.
constexpr std::uint64_t ScanBudget = 50'000'000;
constexpr qsizetype FormulaTokensAt = RecordHeaderSize + 22;  // FORMULA: cell, XF, result, flags, chn, cce
constexpr qsizetype ResultAt = RecordHeaderSize + 6;
constexpr std::uint16_t ShrFmla = 0x04BC, DateMode = 0x0022;

std::uint64_t keyOf(int sheet, std::uint32_t row, std::uint16_t column)
{
    return (std::uint64_t(sheet) << 32) | (std::uint64_t(row) << 8) | column;
}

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
    case 255:  // a function of an add-in or a later Excel
        return true;
    default: return false;
    }
}

struct Formula {
    int sheet = 0;
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    QByteArray rgce;
    bool evaluable = true;
    std::optional<std::size_t> record;  // another sheet's FORMULA record in the stream
    CellContent stored;
    std::vector<Area> precedents;
    bool always = false;  // worked out anew whatever changed: its references are not all in its tokens
    bool subtotal = false;
    enum class Dirty : std::uint8_t { NotYet, Visiting, No, Yes } dirty = Dirty::NotYet;
    enum class Eval : std::uint8_t { NotYet, Running, Done, Unknown } eval = Eval::NotYet;
    Value result;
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
    explicit Book(WorkbookParts& parts) : parts_(parts)
    {
        const RecordList records = parts.records;
        for (std::size_t i = 0; i < records.size() && (i == 0 || records[i].type() != rt::Bof); ++i)
            if (records[i].type() == DateMode && records[i].data().size() >= 2)
                date1904_ = get16(records[i].data(), 0) == 1;
        for (std::size_t k = 0; k < parts.sheets.size(); ++k) {
            if (k == 0) {
                sheets_.push_back(&parts.first);
                continue;
            }
            std::unique_ptr<SheetModel> model;
            if (parts.globals.sheets()[k].kind == 0) {
                try {
                    const auto [first, end] = parts.sheets[k];
                    model =
                        std::make_unique<SheetModel>(SheetModel::read(records.sub(first, end), parts.globals, int(k)));
                } catch (const kpi::Error&) {
                    // A sheet the model does not carry: what refers to it is not known.
                }
            }
            sheets_.push_back(model.get());
            owned_.push_back(std::move(model));
        }
        collect();
    }

    std::vector<Formula>& formulas() { return formulas_; }

    // Whether the formula's result can differ from the one stored: what it refers to changed.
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

    // The formula's result worked out anew, or Unknown.
    Value evaluate(std::size_t k)
    {
        Formula& f = formulas_[k];
        switch (f.eval) {
        case Formula::Eval::Done: return f.result;
        case Formula::Eval::Unknown:
        case Formula::Eval::Running: throw Unknown{};  // a cycle keeps its stored results
        case Formula::Eval::NotYet: break;
        }
        if (!f.evaluable) {
            f.eval = Formula::Eval::Unknown;
            throw Unknown{};
        }
        if (depth_ >= MaxDepth) {
            tooDeep_ = true;
            throw Unknown{};
        }
        f.eval = Formula::Eval::Running;
        ++depth_;
        try {
            f.result = formulaResult(f.rgce, {f.sheet, f.row, f.column, false}, *this);
            f.eval = Formula::Eval::Done;
        } catch (const Unknown&) {
            // Nesting too deep is no property of the formula: it may be worked out from nearer.
            f.eval = tooDeep_ ? Formula::Eval::NotYet : Formula::Eval::Unknown;
            --depth_;
            throw;
        }
        --depth_;
        return f.result;
    }
    void endEvaluation() { tooDeep_ = false; }

    Value valueAt(int sheet, std::uint32_t row, std::uint16_t column) override
    {
        const SheetModel* model = sheetAt(sheet);
        const auto found = byCell_.find(keyOf(sheet, row, column));
        if (found != byCell_.end()) {
            Formula& f = formulas_[found->second];
            return f.dirty == Formula::Dirty::Yes ? evaluate(found->second) : valueOf(f.stored);
        }
        const std::optional<CellContent> c = model->cell(row, column);
        return c ? valueOf(*c) : Value{};
    }

    void forEachValue(const Area& area,
                      const std::function<void(std::uint32_t, std::uint16_t, const Value&)>& visit) override
    {
        const SheetModel* model = sheetAt(area.sheet);
        model->forEachCellIn({area.firstRow, area.lastRow, area.firstColumn, area.lastColumn},
                             [&](std::uint32_t row, std::uint16_t column, const CellContent& c) {
                                 if (c.kind == CellKind::Formula)
                                     visit(row, column, valueAt(area.sheet, row, column));
                                 else if (c.kind != CellKind::Blank)
                                     visit(row, column, valueOf(c));
                             });
    }

    bool holdsSubtotal(int sheet, std::uint32_t row, std::uint16_t column) override
    {
        const auto found = byCell_.find(keyOf(sheet, row, column));
        return found != byCell_.end() && formulas_[found->second].subtotal;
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
    const SheetModel* sheetAt(int sheet) const
    {
        if (sheet < 0 || std::size_t(sheet) >= sheets_.size() || !sheets_[std::size_t(sheet)]) throw Unknown{};
        return sheets_[std::size_t(sheet)];
    }

    void collect()
    {
        for (std::size_t k = 0; k < sheets_.size(); ++k) {
            if (!sheets_[k]) continue;
            std::unordered_map<std::uint64_t, std::size_t> records;  // another sheet's FORMULA records by cell
            if (k > 0) {
                const auto [first, end] = parts_.sheets[k];
                int depth = 0;
                for (std::size_t i = first; i < end; ++i) {
                    const Record r = parts_.records[i];
                    depth += r.type() == rt::Bof;
                    if (depth == 1 && r.type() == rt::Formula && r.data().size() >= 4)
                        records[keyOf(int(k), get16(r.data(), 0), get16(r.data(), 2))] = i;
                    depth -= r.type() == rt::Eof;
                }
            }
            sheets_[k]->forEachCell([&](std::uint32_t row, std::uint16_t column, const CellContent& c) {
                if (c.kind != CellKind::Formula) return;
                Formula f;
                f.sheet = int(k);
                f.row = row;
                f.column = column;
                f.stored = c;
                QByteArrayView record;
                if (k == 0) {
                    record = sheets_[0]->formulaRecords(row, column)->first;
                } else if (const auto found = records.find(keyOf(int(k), row, column)); found != records.end()) {
                    f.record = found->second;
                    record = parts_.linked.bytes(found->second);
                }
                tokensOf(f, record);
                byCell_[keyOf(f.sheet, row, column)] = formulas_.size();
                formulas_.push_back(std::move(f));
            });
        }
        for (const Formula& f : formulas_) bySheet_[f.sheet].push_back(f.row << 8 | f.column);
        for (auto& [sheet, keys] : bySheet_) std::sort(keys.begin(), keys.end());
    }

    // The formula's tokens from its record, a shared formula's from its first cell; what it refers to.
    void tokensOf(Formula& f, QByteArrayView record)
    {
        if (record.size() < FormulaTokensAt || record.size() != RecordHeaderSize + get16(record, 2)) {
            f.evaluable = false;  // no record found, or one continued
            f.always = true;
            return;
        }
        const qsizetype cce = get16(record, FormulaTokensAt - 2);
        if (FormulaTokensAt + cce > record.size()) {
            f.evaluable = false;
            f.always = true;
            return;
        }
        f.rgce = record.sliced(FormulaTokensAt, cce).toByteArray();
        if (f.rgce.size() == 5 && f.rgce[0] == 0x01) {
            f.rgce = sharedTokens(f);
            if (f.rgce.isEmpty()) {
                f.evaluable = false;
                f.always = true;
                return;
            }
        }
        int names = 0;
        walk(f, f.rgce, false, names);
    }

    // A shared formula's tokens as the cell's own; none for an array or a data table's part,
    // and on the sheets the model does not write, whose shared formulas row edits do not move.
    QByteArray sharedTokens(const Formula& f) const
    {
        if (f.sheet != 0) return {};
        const auto master = sheets_[0]->formulaRecords(get16(f.rgce, 1), get16(f.rgce, 3));
        if (!master) return {};
        const QByteArrayView following = master->second;
        for (qsizetype at = 0; at + RecordHeaderSize <= following.size();) {
            const qsizetype size = get16(following, at + 2);
            if (at + RecordHeaderSize + size > following.size()) return {};
            if (get16(following, at) == ShrFmla && size >= 10) {
                const QByteArrayView body = following.sliced(at + RecordHeaderSize, size);
                const qsizetype cce = get16(body, 8);
                if (10 + cce > body.size()) return {};
                try {
                    return sharedFormulaAt(body.sliced(10, cce), f.row, f.column, QString());
                } catch (const kpi::Error&) {
                    return {};
                }
            }
            at += RecordHeaderSize + size;
        }
        return {};
    }

    // The areas the tokens refer to (a name's through its own tokens), into f.precedents.
    void walk(Formula& f, QByteArrayView rgce, bool name, int& names)
    {
        for (qsizetype at = 0; at < rgce.size();) {
            qsizetype size = 0;
            try {
                size = tokenSize(rgce, at, QString());
            } catch (const kpi::Error&) {
                f.always = true;
                f.evaluable = false;
                return;
            }
            const auto ptg = static_cast<std::uint8_t>(rgce[at]);
            const std::uint8_t base = ptg < 0x20 ? ptg : std::uint8_t((ptg & 0x1F) | 0x20);
            switch (base) {
            case 0x01:
            case 0x02:
            case 0x2A:
            case 0x2B:
            case 0x2C:
            case 0x2D:
            case 0x39:
            case 0x3C:
            case 0x3D: f.always = true; break;
            case 0x19:
                if (rgce[at + 1] & 0x01) f.always = true;  // volatile
                break;
            case 0x21:
            case 0x22: {
                const std::uint16_t iftab = get16(rgce, at + (base == 0x22 ? 2 : 1)) & 0x7FFF;
                f.always = f.always || dynamicFunction(iftab);
                f.subtotal = f.subtotal || iftab == 344;
                break;
            }
            case 0x23: {
                const std::uint16_t index = get16(rgce, at + 1);
                const std::vector<DefinedName>& all = parts_.globals.names();
                if (index == 0 || index > all.size() || ++names > MaxDepth) {
                    f.always = true;
                    break;
                }
                walk(f, all[index - 1].formula, true, names);
                break;
            }
            case 0x24:
            case 0x25:
                if (name)
                    f.always = true;
                else
                    addArea(f, f.sheet, rgce, at + 1, base == 0x25);
                break;
            case 0x3A:
            case 0x3B: {
                std::optional<std::pair<int, int>> sheets;
                try {
                    sheets = parts_.globals.sheetsOf(get16(rgce, at + 1));
                } catch (const kpi::Error&) {
                    f.always = true;
                    break;
                }
                if (!sheets) break;  // another workbook's cells: nothing of this run changes them
                for (int s = sheets->first; s <= sheets->second; ++s) addArea(f, s, rgce, at + 3, base == 0x3B);
                break;
            }
            default: break;
            }
            at += size;
        }
    }

    static void addArea(Formula& f, int sheet, QByteArrayView rgce, qsizetype at, bool area)
    {
        const int ends = area ? 2 : 1;
        Area a{sheet, get16(rgce, at), get16(rgce, at + 2 * (ends - 1)),
               std::uint16_t(get16(rgce, at + 2 * ends) & 0xFF),
               std::uint16_t(get16(rgce, at + 2 * ends + 2 * (ends - 1)) & 0xFF)};
        if (a.firstRow > a.lastRow) std::swap(a.firstRow, a.lastRow);
        if (a.firstColumn > a.lastColumn) std::swap(a.firstColumn, a.lastColumn);
        f.precedents.push_back(a);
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
                formulas_[*it].evaluable = false;
                if (*it == k) break;
            }
            return true;
        }
        if (stack_.size() >= std::size_t(MaxDepth)) return true;  // worked out, as far as it can be
        f.dirty = Formula::Dirty::Visiting;
        stack_.push_back(k);
        bool d = f.always;
        for (std::size_t p = 0; !d && p < f.precedents.size(); ++p) {
            const Area a = f.precedents[p];
            if (touchesChange(a)) {
                d = true;
                break;
            }
            const auto keys = bySheet_.find(a.sheet);
            if (keys == bySheet_.end()) continue;
            const std::vector<std::uint32_t>& cells = keys->second;
            auto at = std::lower_bound(cells.begin(), cells.end(), a.firstRow << 8 | a.firstColumn);
            for (; at != cells.end() && (*at >> 8) <= a.lastRow; ++at) {
                if (++scanned_ > ScanBudget) throw Unknown{};
                const std::uint16_t column = *at & 0xFF;
                if (column < a.firstColumn || column > a.lastColumn) continue;
                if (dirty(byCell_.at(keyOf(a.sheet, *at >> 8, column)))) {
                    d = true;
                    break;
                }
            }
        }
        stack_.pop_back();
        // A cycle found below may have made this one's evaluable false: it is dirty then.
        if (!f.evaluable) d = true;
        f.dirty = d ? Formula::Dirty::Yes : Formula::Dirty::No;
        return d;
    }

    WorkbookParts& parts_;
    std::vector<const SheetModel*> sheets_;
    std::vector<std::unique_ptr<SheetModel>> owned_;
    std::vector<Formula> formulas_;
    std::unordered_map<std::uint64_t, std::size_t> byCell_;
    std::map<int, std::vector<std::uint32_t>> bySheet_;  // each sheet's formula cells, row << 8 | column, in order
    std::vector<CellRange> changed_;
    std::vector<std::size_t> stack_;
    std::uint64_t scanned_ = 0;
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

Figures run(WorkbookParts& parts, bool check)
{
    Figures figures;
    if (!check && parts.first.changedCells().empty()) return figures;
    Book book(parts);
    std::vector<Formula>& formulas = book.formulas();
    figures.formulas = formulas.size();
    if (check) {
        for (Formula& f : formulas) f.dirty = Formula::Dirty::No;
    } else if (!book.findDirty(compacted(parts.first.changedCells()))) {
        figures.unknown = formulas.size();
        return figures;
    }
    for (std::size_t k = 0; k < formulas.size(); ++k) {
        Formula& f = formulas[k];
        if (!check && f.dirty != Formula::Dirty::Yes) continue;
        CellContent result;
        try {
            result = contentOf(book.evaluate(k));
        } catch (const Unknown&) {
            book.endEvaluation();
            ++figures.unknown;
            continue;
        }
        ++figures.evaluated;
        if (sameResult(result, f.stored)) {
            ++figures.equal;
            continue;
        }
        if (check) {
            figures.differing.push_back(
                QStringLiteral("%1: %2 → %3").arg(where(parts, f), resultText(f.stored), resultText(result)));
            continue;
        }
        if (f.sheet == 0) {
            if (!parts.first.setFormulaResult(f.row, f.column, result)) ++figures.unknown;
            continue;
        }
        // Another sheet's records keep their sizes: a text that has or needs a STRING record stays as stored.
        const auto stringRecord = [](const CellContent& c) { return c.result == CellKind::Text && !c.text.isEmpty(); };
        if (!f.record || stringRecord(result) || stringRecord(f.stored)) {
            ++figures.unknown;
            continue;
        }
        QByteArray record = parts.linked.bytes(*f.record).toByteArray();
        record.replace(ResultAt, 8, formulaResultField(result));
        parts.linked.setRecord(*f.record, std::move(record));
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
