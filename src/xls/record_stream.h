#pragma once
// The records of a BIFF8 Workbook stream: each record with the CONTINUE records that carry the
// rest of its data, in stream order. A record is a view of the bytes it was read from, which
// the stream keeps, so that a stream whose records nobody changed is written back byte for
// byte and a big sheet costs a few bytes a record.
#include "xls/bytes.h"
#include "xls/record_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace kpi::xls {

namespace rt {  // the record types the engine refers to most, from the table by name
constexpr std::uint16_t Formula = record_types::numberOf("FORMULA");
constexpr std::uint16_t Eof = record_types::numberOf("EOF");
constexpr std::uint16_t ExternSheet = record_types::numberOf("EXTERNSHEET");
constexpr std::uint16_t Name = record_types::numberOf("NAME");
constexpr std::uint16_t FilePass = record_types::numberOf("FILEPASS");
constexpr std::uint16_t Font = record_types::numberOf("FONT");
constexpr std::uint16_t Uncalced = record_types::numberOf("UNCALCED");
constexpr std::uint16_t Continue = record_types::numberOf("CONTINUE");
constexpr std::uint16_t DefColWidth = record_types::numberOf("DEFCOLWIDTH");
constexpr std::uint16_t ColInfo = record_types::numberOf("COLINFO");
constexpr std::uint16_t BoundSheet = record_types::numberOf("BOUNDSHEET");
constexpr std::uint16_t MulRk = record_types::numberOf("MULRK");
constexpr std::uint16_t MulBlank = record_types::numberOf("MULBLANK");
constexpr std::uint16_t RString = record_types::numberOf("RSTRING");
constexpr std::uint16_t DbCell = record_types::numberOf("DBCELL");
constexpr std::uint16_t Xf = record_types::numberOf("XF");
constexpr std::uint16_t MergeCells = record_types::numberOf("MERGECELLS");
constexpr std::uint16_t Sst = record_types::numberOf("SST");
constexpr std::uint16_t LabelSst = record_types::numberOf("LABELSST");
constexpr std::uint16_t ExtSst = record_types::numberOf("EXTSST");
constexpr std::uint16_t SupBook = record_types::numberOf("SUPBOOK");
constexpr std::uint16_t Dimensions = record_types::numberOf("DIMENSIONS");
constexpr std::uint16_t Blank = record_types::numberOf("BLANK");
constexpr std::uint16_t Number = record_types::numberOf("NUMBER");
constexpr std::uint16_t Label = record_types::numberOf("LABEL");
constexpr std::uint16_t BoolErr = record_types::numberOf("BOOLERR");
constexpr std::uint16_t String = record_types::numberOf("STRING");
constexpr std::uint16_t Row = record_types::numberOf("ROW");
constexpr std::uint16_t Index = record_types::numberOf("INDEX");
constexpr std::uint16_t Array = record_types::numberOf("ARRAY");
constexpr std::uint16_t DefaultRowHeight = record_types::numberOf("DEFAULTROWHEIGHT");
constexpr std::uint16_t Table = record_types::numberOf("TABLE");
constexpr std::uint16_t Rk = record_types::numberOf("RK");
constexpr std::uint16_t Format = record_types::numberOf("FORMAT");
constexpr std::uint16_t ShrFmla = record_types::numberOf("SHRFMLA");
constexpr std::uint16_t Bof = record_types::numberOf("BOF");
// the sheet's view
constexpr std::uint16_t Selection = record_types::numberOf("SELECTION");
constexpr std::uint16_t Pane = record_types::numberOf("PANE");
constexpr std::uint16_t Scl = record_types::numberOf("SCL");
constexpr std::uint16_t Window2 = record_types::numberOf("WINDOW2");
constexpr std::uint16_t Plv = record_types::numberOf("PLV");
}  // namespace rt

// A record's header: its type and the length of its body, 2 bytes each.
constexpr qsizetype RecordHeaderSize = 4;
// The most data one record carries; longer data goes on in CONTINUE records.
constexpr qsizetype MaxRecordData = 8224;

// A record's header and body, the body no longer than MaxRecordData.
QByteArray recordBytes(std::uint16_t type, QByteArrayView body);

class Record {
public:
    explicit Record(QByteArrayView bytes) : bytes_(bytes) {}
    std::uint16_t type() const { return get16(bytes_, 0); }
    QByteArrayView data() const { return bytes_.sliced(RecordHeaderSize, get16(bytes_, 2)); }  // the record's own body
    std::vector<QByteArrayView> continues() const;   // the bodies of the CONTINUE records after it
    QByteArrayView continueRecords() const;          // those CONTINUE records, headers and all
    QByteArrayView bytes() const { return bytes_; }  // headers and bodies, as in the stream

private:
    QByteArrayView bytes_;
};

// The records of a stream, each made from where it starts when it is asked for: a record costs
// four bytes, which matters for a sheet of a million cells. A view of the stream and of the
// starts, which the RecordStream holds. Its iterators are views of the same, not of the list:
// they stay valid as long as the stream, also where the list was a temporary
// (`stream.records().begin()`).
class RecordList {
public:
    RecordList() = default;
    // starts: count + 1 offsets into stream, the last one where the last record ends.
    RecordList(const char* stream, const std::uint32_t* starts, std::size_t count)
        : stream_(stream), starts_(starts), count_(count)
    {
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Record operator[](std::size_t i) const { return recordAt(stream_, starts_, i); }
    Record front() const { return (*this)[0]; }
    Record back() const { return (*this)[count_ - 1]; }
    // Records first to end - 1.
    RecordList sub(std::size_t first, std::size_t end) const { return {stream_, starts_ + first, end - first}; }

    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using reference = Record;
        struct Arrow {
            Record record;
            const Record* operator->() const { return &record; }
        };
        using pointer = Arrow;

        Iterator() = default;
        Iterator(const char* stream, const std::uint32_t* start) : stream_(stream), start_(start) {}
        Record operator*() const { return recordAt(stream_, start_, 0); }
        Arrow operator->() const { return {**this}; }
        Record operator[](difference_type n) const { return recordAt(stream_, start_ + n, 0); }
        Iterator& operator++() { return *this += 1; }
        Iterator operator++(int) { return std::exchange(*this, *this + 1); }
        Iterator& operator--() { return *this += -1; }
        Iterator operator--(int) { return std::exchange(*this, *this - 1); }
        Iterator& operator+=(difference_type n)
        {
            start_ += n;
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) { return a.start_ - b.start_; }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.start_ == b.start_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.start_ <=> b.start_; }

    private:
        const char* stream_ = nullptr;
        const std::uint32_t* start_ = nullptr;  // the record's start among the stream's starts
    };
    Iterator begin() const { return {stream_, starts_}; }
    Iterator end() const { return {stream_, starts_ + count_}; }

private:
    // The record that starts at starts[i] and ends where the next one starts.
    static Record recordAt(const char* stream, const std::uint32_t* starts, std::size_t i)
    {
        return Record(QByteArrayView(stream + starts[i], qsizetype(starts[i + 1] - starts[i])));
    }

    const char* stream_ = nullptr;
    const std::uint32_t* starts_ = nullptr;
    std::size_t count_ = 0;
};

// A stream on its way to a device, gathered a megabyte at a time, so that a big stream is never
// held in memory whole and a record costs no call into the device.
class StreamSink {
public:
    explicit StreamSink(QIODevice& device) : device_(device) { gathered_.reserve(2 * Gather); }
    void append(QByteArrayView bytes)
    {
        if (bytes.size() >= Gather) {
            flush();
            put(bytes);
            return;
        }
        gathered_.append(bytes);
        if (gathered_.size() >= Gather) flush();
    }
    // What is gathered goes to the device; false when the device took less than all of what
    // was appended so far.
    bool flush()
    {
        put(gathered_);
        gathered_.resize(0);  // keeps its room
        return ok_;
    }

private:
    static constexpr qsizetype Gather = 1 << 20;
    void put(QByteArrayView bytes) { ok_ = ok_ && device_.write(bytes.data(), bytes.size()) == bytes.size(); }

    QIODevice& device_;
    QByteArray gathered_;
    bool ok_ = true;
};

class RecordStream {
public:
    // Throws Error with the reason: a stream that does not start with a BIFF8 BOF (Excel 5.0/95
    // and older are told as such), a workbook protected by a password (FILEPASS), a record that
    // runs past the stream's end, a stream that ends inside a substream.
    static RecordStream read(QByteArray stream);
    QByteArray write() const;

    RecordList records() const { return {stream_.constData(), starts_.data(), starts_.size() - 1}; }
    // Where a record of this stream starts in the stream it was read from.
    qsizetype offsetOf(const Record& r) const { return r.bytes().data() - stream_.constData(); }
    // What follows the last substream's EOF: some writers pad the stream.
    QByteArrayView tail() const { return QByteArrayView(stream_).sliced(tailAt_); }

private:
    QByteArray stream_;                     // the bytes the records are views of
    std::vector<std::uint32_t> starts_{0};  // where each record starts, then where the last one ends
    qsizetype tailAt_ = 0;
};

}  // namespace kpi::xls
