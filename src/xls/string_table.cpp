#include "xls/string_table.h"

#include "xls/bytes.h"
#include "xls/declined.h"
#include "xls/record_reader.h"
#include "xls/unicode_string.h"

#include <algorithm>

namespace kpi::xls {

namespace {

constexpr std::uint8_t Wide = 0x01;
constexpr std::uint8_t HasPhonetic = 0x04;
constexpr std::uint8_t HasRuns = 0x08;
constexpr int RunSize = 4;

// XLUnicodeRichExtendedString: the count, the flags, the runs' count and the phonetic block's
// size as the flags say, the characters, the runs, the phonetic block.
SharedString readString(RecordReader& in)
{
    const std::uint16_t count = in.u16();
    const std::uint8_t flags = in.u8();
    const std::uint16_t runs = flags & HasRuns ? in.u16() : 0;
    const std::uint32_t phonetic = flags & HasPhonetic ? in.u32() : 0;
    SharedString s;
    s.text = in.characters(count, flags & Wide);
    s.runs = in.bytes(qsizetype(runs) * RunSize);
    if (phonetic > std::uint32_t(in.remaining()))
        throw damaged(QStringLiteral("фонетические данные строки длиннее таблицы строк"));
    s.phonetic = in.bytes(phonetic);
    return s;
}

// A record written part by part: when the next piece does not fit, the record is closed and a
// CONTINUE record started. The length fields are set as each record closes.
class ContinuedRecord {
public:
    explicit ContinuedRecord(std::uint16_t type) { start(type); }

    qsizetype room() const { return MaxRecordData - (out_.size() - recordStart_ - RecordHeaderSize); }
    qsizetype offset() const { return out_.size(); }
    qsizetype offsetInRecord() const { return out_.size() - recordStart_; }

    // Starts a CONTINUE record unless `bytes` still fit in this one.
    void ensureRoom(qsizetype bytes)
    {
        if (room() < bytes) start(rt::Continue);
    }
    void startContinue() { start(rt::Continue); }
    QByteArray& data() { return out_; }

    QByteArray finish()
    {
        close();
        return std::move(out_);
    }

private:
    void start(std::uint16_t type)
    {
        if (!out_.isEmpty()) close();
        recordStart_ = out_.size();
        append16(out_, type);
        append16(out_, 0);
    }
    void close() { put16(out_, recordStart_ + 2, std::uint16_t(out_.size() - recordStart_ - RecordHeaderSize)); }

    QByteArray out_;
    qsizetype recordStart_ = 0;
};

// Bytes that may be split between records only at multiples of `unit` (the last unit may be
// shorter).
void appendSplittable(ContinuedRecord& r, QByteArrayView bytes, qsizetype unit)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype left = bytes.size() - at;
        qsizetype n = std::min(left, r.room() / unit * unit);
        if (n == 0 && left < unit && r.room() >= left) n = left;
        if (n == 0) {
            r.startContinue();
            continue;
        }
        r.data().append(bytes.sliced(at, n));
        at += n;
    }
}

// One string: its fixed fields never split; its characters split between records with the
// flags byte repeated at the start of the next; runs whole; the phonetic block by 2 bytes.
void appendString(ContinuedRecord& r, const SharedString& s)
{
    const bool wide = needsTwoBytes(s.text);
    const qsizetype runs = s.runs.size() / RunSize;
    const std::uint8_t flags = (wide ? Wide : 0) | (runs ? HasRuns : 0) | (s.phonetic.isEmpty() ? 0 : HasPhonetic);
    QByteArray& out = r.data();
    append16(out, std::uint16_t(s.text.size()));
    out.append(char(flags));
    if (runs) append16(out, std::uint16_t(runs));
    if (!s.phonetic.isEmpty()) append32(out, std::uint32_t(s.phonetic.size()));
    const qsizetype width = wide ? 2 : 1;
    for (qsizetype at = 0; at < s.text.size();) {
        const qsizetype n = std::min(s.text.size() - at, r.room() / width);
        if (n == 0) {
            r.startContinue();
            r.data().append(char(wide ? Wide : 0));
            continue;
        }
        appendCharacters(r.data(), QStringView(s.text).sliced(at, n), wide);
        at += n;
    }
    appendSplittable(r, s.runs, RunSize);
    appendSplittable(r, s.phonetic, 2);
}

qsizetype fixedFieldsSize(const SharedString& s)
{
    return 3 + (s.runs.isEmpty() ? 0 : 2) + (s.phonetic.isEmpty() ? 0 : 4);
}

}  // namespace

size_t qHash(const SharedString& s, size_t seed)
{
    return qHashMulti(seed, s.text, s.runs, s.phonetic);
}

StringTable StringTable::read(const Record& sst)
{
    RecordReader in(sst);
    StringTable table;
    table.total_ = in.u32();
    const std::uint32_t unique = in.u32();
    // Each string takes at least 3 bytes: a count larger than that allows is the file's fault.
    if (unique > std::uint32_t(in.remaining() / 3))
        throw damaged(QStringLiteral("таблица строк короче числа строк в ней (%1)").arg(unique));
    table.strings_.reserve(unique);
    for (std::uint32_t i = 0; i < unique; ++i) table.strings_.push_back(readString(in));
    return table;
}

std::uint32_t StringTable::add(const SharedString& s)
{
    // The index is made at the first addition: a table that is only read (a copy) needs none.
    if (index_.isEmpty())
        for (std::uint32_t i = 0; i < size(); ++i)
            if (!index_.contains(strings_[i])) index_.insert(strings_[i], i);  // the first of equal strings
    if (const auto it = index_.constFind(s); it != index_.constEnd()) return it.value();
    strings_.push_back(s);
    index_.insert(s, size() - 1);
    return size() - 1;
}

WrittenStrings writeStrings(const std::vector<const SharedString*>& strings, std::uint32_t total)
{
    WrittenStrings written;
    written.stringsPerSet = std::uint16_t(std::max<std::size_t>(strings.size() / 128 + 1, 8));
    ContinuedRecord r(rt::Sst);
    append32(r.data(), total);
    append32(r.data(), std::uint32_t(strings.size()));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const SharedString& s = *strings[i];
        const qsizetype characterSize = needsTwoBytes(s.text) ? 2 : 1;
        r.ensureRoom(fixedFieldsSize(s) + (s.text.isEmpty() ? 0 : characterSize));
        if (i % written.stringsPerSet == 0) written.sets.push_back({r.offset(), std::uint16_t(r.offsetInRecord())});
        appendString(r, s);
    }
    written.records = r.finish();
    return written;
}

QByteArray extSstRecord(const WrittenStrings& written, qsizetype sstPosition)
{
    QByteArray body;
    append16(body, written.stringsPerSet);
    for (const WrittenStrings::SetStart& set : written.sets) {
        append32(body, std::uint32_t(sstPosition + set.offset));
        append16(body, set.inRecord);
        append16(body, 0);
    }
    return recordBytes(rt::ExtSst, body);
}

}  // namespace kpi::xls
