// Reading and writing the records of a Workbook stream.
#include "xls/record_stream.h"

#include "xls/bytes.h"
#include "xls/declined.h"

namespace kpi::xls {

namespace {

constexpr std::uint16_t Biff8 = 0x0600;

RefusedFile olderFormat()
{
    return unreadable(QStringLiteral("Книга сохранена в формате Excel 5.0/95 или более раннем; "
                                     "читаются только книги Excel 97-2003"));
}

// The first record says which BIFF version the stream is written in.
void checkFirstRecord(const QByteArray& stream)
{
    if (stream.size() < RecordHeaderSize) throw damaged(QStringLiteral("поток книги пуст"));
    const std::uint16_t type = get16(stream, 0);
    if (type == 0x0009 || type == 0x0209 || type == 0x0409) throw olderFormat();  // BIFF2, 3, 4
    if (type != rt::Bof) throw damaged(QStringLiteral("поток книги не начинается с записи BOF"));
    if (get16(stream, 2) < 2 || RecordHeaderSize + 2 > stream.size())
        throw damaged(QStringLiteral("запись BOF короче своих полей"));
    if (get16(stream, RecordHeaderSize) != Biff8) throw olderFormat();
}

}  // namespace

std::vector<QByteArrayView> Record::continues() const
{
    std::vector<QByteArrayView> parts;
    for (qsizetype at = RecordHeaderSize + get16(bytes_, 2); at < bytes_.size();
         at += RecordHeaderSize + parts.back().size())
        parts.push_back(bytes_.sliced(at + RecordHeaderSize, get16(bytes_, at + 2)));
    return parts;
}

QByteArrayView Record::continueRecords() const
{
    return bytes_.sliced(RecordHeaderSize + get16(bytes_, 2));
}

RecordStream RecordStream::read(QByteArray stream)
{
    checkFirstRecord(stream);
    if (stream.size() > qsizetype(UINT32_MAX))
        throw unreadable(QStringLiteral("Поток книги длиннее 4 ГБ: такие книги не читаются"));
    RecordStream result;
    result.stream_ = std::move(stream);
    const QByteArray& s = result.stream_;
    // At most one record for each header that is no CONTINUE: the list is made that long at
    // once, so that the records of a big sheet are not copied over and over as it grows.
    qsizetype headers = 0;
    for (qsizetype at = 0; s.size() - at >= RecordHeaderSize; at += RecordHeaderSize + get16(s, at + 2))
        headers += get16(s, at) != rt::Continue;
    result.starts_.reserve(std::size_t(headers) + 1);
    result.starts_.clear();
    int depth = 0;  // substreams open: the globals or a sheet, and a chart inside a sheet
    qsizetype at = 0;
    qsizetype recordAt = 0;  // where the record that CONTINUE records extend starts
    auto closeRecord = [&] {
        if (at > recordAt) result.starts_.push_back(std::uint32_t(recordAt));
        recordAt = at;
    };
    while (at < s.size()) {
        const bool continues = at > 0 && s.size() - at >= RecordHeaderSize && get16(s, at) == rt::Continue;
        if (!continues) closeRecord();
        // After the last substream some writers pad the stream: that is kept as it is.
        if (depth == 0 && (s.size() - at < RecordHeaderSize || get16(s, at) != rt::Bof)) break;
        if (s.size() - at < RecordHeaderSize)
            throw damaged(QStringLiteral("поток книги обрывается на заголовке записи по смещению %1").arg(at));
        const std::uint16_t type = get16(s, at);
        const qsizetype length = get16(s, at + 2);
        if (at + RecordHeaderSize + length > s.size())
            throw damaged(QStringLiteral("запись 0x%1 по смещению %2 выходит за конец потока")
                              .arg(type, 4, 16, QLatin1Char('0'))
                              .arg(at));
        if (type == rt::FilePass) throw unreadable(QStringLiteral("Книга защищена паролем: её содержимое зашифровано"));
        if (type == rt::Bof)
            ++depth;
        else if (type == rt::Eof)
            --depth;
        at += RecordHeaderSize + length;
    }
    closeRecord();
    result.starts_.push_back(std::uint32_t(recordAt));
    if (depth > 0) throw damaged(QStringLiteral("поток книги обрывается, не дойдя до конца листа"));
    result.tailAt_ = at;
    return result;
}

QByteArray recordBytes(std::uint16_t type, QByteArrayView body)
{
    QByteArray r;
    r.reserve(RecordHeaderSize + body.size());
    append16(r, type);
    append16(r, std::uint16_t(body.size()));
    r.append(body);
    return r;
}

QByteArray RecordStream::write() const
{
    QByteArray out;
    out.reserve(stream_.size());
    for (const Record& r : records()) out.append(r.bytes());
    out.append(tail());
    return out;
}

}  // namespace kpi::xls
