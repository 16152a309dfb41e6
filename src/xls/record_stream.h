#pragma once
// The records of a BIFF8 Workbook stream: each record with the CONTINUE records that carry the
// rest of its data, in stream order. A record is a view of the bytes it was read from, which
// the stream keeps, so that a stream whose records nobody changed is written back byte for
// byte and a big sheet costs a few bytes a record.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

namespace kpi::xls {

namespace rt {  // record types the engine refers to by name
constexpr std::uint16_t Eof = 0x000A;
constexpr std::uint16_t FilePass = 0x002F;
constexpr std::uint16_t Continue = 0x003C;
constexpr std::uint16_t Bof = 0x0809;
}  // namespace rt

class Record {
public:
    explicit Record(QByteArrayView bytes) : bytes_(bytes) {}
    std::uint16_t type() const;
    QByteArrayView data() const;                    // the record's own body
    std::vector<QByteArrayView> continues() const;  // the bodies of the CONTINUE records after it
    QByteArrayView bytes() const { return bytes_; }  // headers and bodies, as in the stream

private:
    QByteArrayView bytes_;
};

class RecordStream {
public:
    // Throws Error with the reason: a stream that does not start with a BIFF8 BOF (Excel 5.0/95
    // and older are told as such), a workbook protected by a password (FILEPASS), a record that
    // runs past the stream's end, a stream that ends inside a substream.
    static RecordStream read(QByteArray stream);
    QByteArray write() const;

    const std::vector<Record>& records() const { return records_; }
    // Where a record of this stream starts in the stream it was read from.
    qsizetype offsetOf(const Record& r) const { return r.bytes().data() - stream_.constData(); }
    // What follows the last substream's EOF: some writers pad the stream.
    QByteArrayView tail() const { return QByteArrayView(stream_).sliced(tailAt_); }

private:
    QByteArray stream_;  // the bytes the records are views of
    std::vector<Record> records_;
    qsizetype tailAt_ = 0;
};

}  // namespace kpi::xls
