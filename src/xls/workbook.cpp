#include "xls/workbook.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/formulas/recalculation.h"
#include "xls/rows/linked_formulas.h"
#include "xls/sheet_index.h"
#include "xls/sheet_model.h"

#include <QBuffer>

#include <algorithm>

namespace kpi::xls {

namespace {

constexpr std::uint16_t GlobalsSubstream = 0x0005;
constexpr std::uint16_t WorksheetSubstream = 0x0010;
constexpr int LabelSstSize = 10;

std::uint16_t bofKind(const Record& bof)
{
    return bof.data().size() >= 4 ? get16(bof.data(), 2) : 0;
}

}  // namespace

Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::read(RecordStream stream)
{
    Workbook book;
    book.stream_ = std::move(stream);
    const RecordList records = book.stream_.records();
    // The substreams: each BOF at the outer level to its EOF, charts inside a sheet included.
    std::vector<Substream> all;
    int depth = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].type() == rt::Bof && depth++ == 0) all.push_back({i, i});
        if (records[i].type() == rt::Eof && --depth == 0) all.back().end = i + 1;
    }
    if (all.empty() || bofKind(records[0]) != GlobalsSubstream)
        throw damaged(QStringLiteral("поток книги не начинается с глобальных записей"));
    book.globals_ = std::make_unique<Globals>(Globals::read(book.recordsOf(all.front())));
    book.substreams_.assign(all.begin() + 1, all.end());

    const std::uint32_t strings = book.globals_->strings().size();
    for (const Substream& s : book.substreams_) {
        for (std::size_t i = s.first; i < s.end; ++i) {
            const Record r = records[i];
            book.formulas_ = book.formulas_ || r.type() == rt::Formula;
            if (r.type() != rt::LabelSst) continue;
            if (r.data().size() < LabelSstSize) throw damaged(QStringLiteral("запись LABELSST короче своих полей"));
            if (get32(r.data(), 6) >= strings)
                throw damaged(QStringLiteral("ячейка ссылается на строку %1, а в таблице строк их %2")
                                  .arg(get32(r.data(), 6))
                                  .arg(strings));
        }
    }
    // Each BOUNDSHEET names the position of its sheet's BOF. The substreams are in stream order:
    // each is found by halving, so that a workbook of many sheets is not searched sheet by sheet.
    auto position = [&](const Substream& s) { return book.stream_.offsetOf(records[s.first]); };
    std::vector<bool> named(book.substreams_.size(), false);
    for (const SheetEntry& sheet : book.globals_->sheets()) {
        const auto it = std::lower_bound(book.substreams_.begin(), book.substreams_.end(), qsizetype(sheet.position),
                                         [&](const Substream& s, qsizetype at) { return position(s) < at; });
        if (it == book.substreams_.end() || position(*it) != qsizetype(sheet.position))
            throw damaged(QStringLiteral("лист «%1» указывает на положение %2, где не начинается лист")
                              .arg(sheet.name)
                              .arg(sheet.position));
        const std::size_t index = std::size_t(it - book.substreams_.begin());
        if (named[index]) throw damaged(QStringLiteral("два листа указывают на одно положение %1").arg(sheet.position));
        named[index] = true;
        book.sheetSubstream_.push_back(index);
    }
    return book;
}

std::vector<Record> Workbook::recordsOf(const Substream& s) const
{
    const RecordList records = stream_.records();
    return {records.begin() + qsizetype(s.first), records.begin() + qsizetype(s.end)};
}

SheetModel& Workbook::firstSheet()
{
    if (model_) return *model_;
    if (globals_->sheets().empty()) throw declined(QStringLiteral("В книге нет листов"));
    const Substream& s = substreams_[sheetSubstream_[0]];
    if (globals_->sheets()[0].kind != 0 || bofKind(stream_.records()[s.first]) != WorksheetSubstream)
        throw declined(QStringLiteral("Первый лист книги «%1» — не лист с ячейками").arg(globals_->sheets()[0].name));
    model_ = std::make_unique<SheetModel>(SheetModel::read(stream_.records().sub(s.first, s.end), *globals_, 0));
    std::vector<LinkedFormulas::Substream> others;
    for (const Substream& other : substreams_)
        if (&other != &s) others.push_back({other.first, other.end});
    linked_ = std::make_unique<LinkedFormulas>(stream_.records(), std::move(others), *globals_);
    model_->setLinkedFormulas(linked_.get());
    return *model_;
}

bool Workbook::modelChanged() const
{
    return model_ && model_->changed();
}

StringsPlan Workbook::planStrings() const
{
    StringsPlan plan;
    plan.keepAsRead = !modelChanged() && !globals_->grown();
    if (plan.keepAsRead) return plan;
    const StringTable& table = globals_->strings();
    // Each string's uses are counted where its new index goes, which then replaces them.
    std::vector<std::uint32_t>& uses = plan.newIndex;
    uses.assign(table.size(), 0);
    for (std::size_t k = 0; k < substreams_.size(); ++k) {
        if (modelChanged() && k == sheetSubstream_[0]) {
            model_->countStrings(uses);
            continue;
        }
        for (std::size_t i = substreams_[k].first; i < substreams_[k].end; ++i) {
            const Record r = stream_.records()[i];
            if (r.type() == rt::LabelSst) ++uses[get32(r.data(), 6)];
        }
    }
    for (std::uint32_t& index : plan.newIndex) {
        plan.total += index;
        index = index == 0 ? Dropped : plan.written++;
    }
    return plan;
}

QByteArray Workbook::copiedUncalced(const Substream& s) const
{
    // A sheet whose formulas moved asks for them to be worked out again, as a sheet written anew does.
    const RecordList records = stream_.records();
    if (!linked_ || !linked_->changed({s.first, s.end})) return {};
    for (std::size_t i = s.first; i < s.end; ++i)
        if (records[i].type() == rt::Uncalced) return {};
    return recordBytes(rt::Uncalced, QByteArray(2, '\0'));
}

SheetIndex Workbook::copiedLayout(const Substream& s, qsizetype start, qsizetype* end) const
{
    const RecordList records = stream_.records();
    SheetIndex index;
    std::size_t dbCells = 0;
    for (std::size_t i = s.first; i < s.end; ++i) dbCells += records[i].type() == rt::DbCell;
    qsizetype at = start + copiedUncalced(s).size();
    int depth = 0;
    for (std::size_t i = s.first; i < s.end; ++i) {
        const Record r = records[i];
        depth += r.type() == rt::Bof;
        if (depth == 1 && r.type() == rt::DbCell) index.dbCells.push_back(std::uint32_t(at));
        if (depth == 1 && r.type() == rt::DefColWidth) index.defColWidth = std::uint32_t(at);
        at += depth == 1 && r.type() == rt::Index ? indexRecordSize(dbCells) + r.continueRecords().size()
                                                  : r.bytes().size();
        depth -= r.type() == rt::Eof;
    }
    if (end) *end = at;
    return index;
}

void Workbook::writeCopied(const Substream& s, qsizetype start, const StringsPlan& strings, StreamSink& out) const
{
    const RecordList records = stream_.records();
    const SheetIndex index = copiedLayout(s, start);
    constexpr std::uint16_t SelectedShown = 0x0600;
    int depth = 0;
    for (std::size_t i = s.first; i < s.end; ++i) {
        const Record r = records[i];
        depth += r.type() == rt::Bof;
        if (depth == 1 && r.type() == rt::Index) {
            SheetIndex written = index;
            written.firstRow = r.data().size() >= 12 ? get32(r.data(), 4) : 0;
            written.pastLastRow = r.data().size() >= 12 ? get32(r.data(), 8) : 0;
            if (r.data().size() < 16 || get32(r.data(), 12) == 0) written.defColWidth = 0;
            out.append(indexRecord(written));
            out.append(r.continueRecords());
        } else if (depth == 1 && r.type() == rt::Window2 && globals_->activatedSheet() && r.data().size() >= 2) {
            // Another sheet was made the active one: this one is neither selected nor shown.
            QByteArray body = r.data().toByteArray();
            put16(body, 0, get16(body, 0) & ~SelectedShown);
            out.append(recordBytes(rt::Window2, body));
            out.append(r.continueRecords());
        } else if (r.type() == rt::LabelSst && !strings.keepAsRead) {
            QByteArray body = r.data().toByteArray();
            put32(body, 6, strings.newIndex[get32(body, 6)]);
            out.append(recordBytes(rt::LabelSst, body));
            out.append(r.continueRecords());
        } else {
            out.append(linked_ ? linked_->bytes(i) : r.bytes());
        }
        if (i == s.first) out.append(copiedUncalced(s));  // right after the sheet's BOF
        depth -= r.type() == rt::Eof;
    }
}

formulas::WorkbookParts Workbook::formulaParts()
{
    SheetModel& first = firstSheet();
    std::vector<std::pair<std::size_t, std::size_t>> sheets;
    for (std::size_t index : sheetSubstream_) sheets.emplace_back(substreams_[index].first, substreams_[index].end);
    return {*globals_, first, *linked_, stream_.records(), std::move(sheets)};
}

QByteArray Workbook::write()
{
    const Layout l = layout();
    QByteArray out;
    out.reserve(l.size);
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    write(l, buffer);
    return out;
}

Workbook::Layout Workbook::layout()
{
    if (formulas_ && modelChanged()) formulas::updateResults(formulaParts());
    Layout l;
    l.strings = planStrings();
    const std::vector<std::uint32_t> noPositions(globals_->sheets().size(), 0);
    qsizetype at = globals_->write(noPositions, l.strings).size();
    // Only the modelled sheet is written before the stream is, once: the copied ones are laid out.
    for (std::size_t k = 0; k < substreams_.size(); ++k) {
        l.starts.push_back(std::uint32_t(at));
        if (modelChanged() && k == sheetSubstream_[0]) {
            l.modelled = model_->write(at, l.strings, formulas_);
            at += l.modelled.size;
        } else {
            copiedLayout(substreams_[k], at, &at);
        }
    }
    std::vector<std::uint32_t> positions;
    for (std::size_t k : sheetSubstream_) positions.push_back(l.starts[k]);
    l.globals = globals_->write(positions, l.strings);
    l.size = at + stream_.tail().size();
    return l;
}

bool Workbook::write(const Layout& l, QIODevice& device) const
{
    StreamSink out(device);
    out.append(l.globals);
    for (std::size_t k = 0; k < substreams_.size(); ++k) {
        if (modelChanged() && k == sheetSubstream_[0])
            for (const QByteArrayView part : l.modelled.parts) out.append(part);
        else
            writeCopied(substreams_[k], l.starts[k], l.strings, out);
    }
    out.append(stream_.tail());
    return out.flush();
}

}  // namespace kpi::xls
