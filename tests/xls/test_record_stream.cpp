// The records of real Workbook streams (made by LibreOffice, Gnumeric and xlwt): written back
// byte for byte, offsets where the sheets' BOUNDSHEET records say their substreams start, the
// CONTINUE records with the record they carry on; streams the engine cannot read refused.
#include "xls/bytes.h"
#include "xls/compound_file.h"
#include "xls/record_stream.h"
#include "xls_test_support.h"

using kpi::xls::CompoundFile;
using kpi::xls::Record;
using kpi::xls::RecordStream;
using namespace xls_test;

namespace {

// Gives an empty array when the file has no stream of that name, so a caller that needs one checks
// for it. The bytes are returned by value because the CompoundFile ends with this function.
QByteArray stream(const QString& path, const QString& name = QStringLiteral("Workbook"))
{
    const CompoundFile file = CompoundFile::read(readFile(path));
    const QByteArray* s = file.stream(name);
    return s ? *s : QByteArray();
}

QByteArray record(std::uint16_t type, const QByteArray& body)
{
    // The four header bytes are the type and then the length of the body alone: a 54-byte body
    // makes a 58-byte record. The length has 16 bits and nothing is split here, so a body must fit
    // in 65535 bytes.
    QByteArray r(4, '\0');
    kpi::xls::put16(r, 0, type);
    kpi::xls::put16(r, 2, std::uint16_t(body.size()));
    return r + body;
}

// Where the n-th record starts.
qsizetype recordStart(const QByteArray& s, int n)
{
    // Goes from header to header, so CONTINUE records count here as records of their own, unlike
    // in RecordStream::records(). With n = 1 and a first body of 16 bytes the result is 20. The
    // stream must hold at least n whole records.
    qsizetype at = 0;
    for (int i = 0; i < n; ++i) at += 4 + kpi::xls::get16(s, at + 2);
    return at;
}

// The FILEPASS of RC4 encryption, as Excel writes it after the globals' BOF.
QByteArray filePass()
{
    // The three words set below take bytes 0 to 5; the other 48 keep the fill byte.
    QByteArray body(54, '\x5A');
    kpi::xls::put16(body, 0, 1);  // RC4
    kpi::xls::put16(body, 2, 1);
    kpi::xls::put16(body, 4, 1);
    return record(kpi::xls::rt::FilePass, body);
}

}  // namespace

class TestRecordStream : public QObject {
    Q_OBJECT

private slots:
    void writtenBackByteForByte_data()
    {
        QTest::addColumn<QString>("path");
        for (const char* name : {"lo_sheets.xls", "gnumeric.xls", "gnumeric_dual.xls", "xlwt.xls"})
            QTest::newRow(name) << fixture(QString::fromLatin1(name));
        QTest::newRow("lo_large.xls") << largeFixture(QStringLiteral("lo_large.xls"));
    }
    void writtenBackByteForByte()
    {
        QFETCH(QString, path);
        const QByteArray original = stream(path);
        // An empty stream is refused by read, so a missing one is reported here first.
        QVERIFY(!original.isEmpty());
        const RecordStream records = RecordStream::read(original);
        QCOMPARE(records.write(), original);

        // Each BOUNDSHEET names the offset of its sheet's BOF.
        std::vector<std::uint32_t> sheets;
        std::vector<qsizetype> bofs;
        for (const Record& r : records.records()) {
            if (r.type() == 0x0085) sheets.push_back(kpi::xls::get32(r.data(), 0));
            // The globals' own BOF is at offset 0 and is no sheet's, so a BOUNDSHEET offset of 0
            // must find no match.
            if (r.type() == kpi::xls::rt::Bof && records.offsetOf(r) > 0) bofs.push_back(records.offsetOf(r));
        }
        QVERIFY(!sheets.empty());
        // Checked one way only: a BOF that no BOUNDSHEET names, such as that of a chart inside a
        // sheet, is no failure.
        for (std::uint32_t at : sheets)
            QVERIFY2(std::find(bofs.begin(), bofs.end(), at) != bofs.end(), qPrintable(QString::number(at)));
    }

    // LibreOffice's string table of 600 texts goes on in CONTINUE records, which stay with it.
    void continueRecordsStayWithTheirRecord()
    {
        const RecordStream records = RecordStream::read(stream(fixture(QStringLiteral("lo_sheets.xls"))));
        auto sst = std::find_if(records.records().begin(), records.records().end(),
                                [](const Record& r) { return r.type() == 0x00FC; });
        QVERIFY(sst != records.records().end());
        const auto parts = sst->continues();
        QVERIFY(parts.size() >= 3);
        // Each part brings its own four-byte header: a body of 8000 bytes with one part of 100
        // would make 8004 + 104 = 8108.
        qsizetype bytes = 4 + sst->data().size();
        for (QByteArrayView p : parts) bytes += 4 + p.size();
        QCOMPARE(bytes, sst->bytes().size());
        // Right after the record's own body comes the header of the first CONTINUE, kept in
        // bytes() though data() leaves it out.
        QCOMPARE(kpi::xls::get16(sst->bytes(), 4 + sst->data().size()), kpi::xls::rt::Continue);
        for (const Record& r : records.records()) QVERIFY(r.type() != kpi::xls::rt::Continue);
    }

    // xlwt pads the stream to 4096 bytes after the last EOF; padding of any length is kept.
    void paddingAfterTheLastEofKept()
    {
        const QByteArray xlwt = stream(fixture(QStringLiteral("xlwt.xls")));
        const qsizetype padding = RecordStream::read(xlwt).tail().size();
        QVERIFY(padding > 0);
        // Three bytes are too few for a record header, so they can be kept only as tail.
        const QByteArray padded = xlwt + QByteArray(3, '\0');
        const RecordStream records = RecordStream::read(padded);
        QCOMPARE(records.tail().size(), padding + 3);
        // Zeros could also be read as empty records of type 0; the last record must still be the
        // EOF.
        QCOMPARE(records.records().back().type(), kpi::xls::rt::Eof);
        QCOMPARE(records.write(), padded);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray lo = stream(fixture(QStringLiteral("lo_sheets.xls")));
        const qsizetype second = recordStart(lo, 1);
        QTest::newRow("FILEPASS after the BOF")
            << lo.left(second) + filePass() + lo.mid(second) << "Книга защищена паролем";
        QTest::newRow("Excel 95 (Gnumeric's Book stream)")
            << stream(fixture(QStringLiteral("gnumeric_excel95.xls")), "Book") << "Excel 5.0/95 или более раннем";
        QTest::newRow("Excel 4.0 BOF") << record(0x0409, QByteArray::fromHex("00001000")) + record(0x000A, {})
                                       << "Excel 5.0/95 или более раннем";
        const qsizetype sheetRecord = recordStart(lo, 400);
        // Leaves the whole header and three bytes of the body, so record 400 must have a longer
        // body than that.
        QTest::newRow("cut inside a record") << lo.left(sheetRecord + 7) << "выходит за конец потока";
        QTest::newRow("cut inside a record header") << lo.left(sheetRecord + 2) << "обрывается на заголовке записи";
        // Every record left is whole here; only the sheet's EOF is missing.
        QTest::newRow("cut between records of a sheet") << lo.left(sheetRecord) << "не дойдя до конца листа";
        QTest::newRow("no BOF first") << lo.mid(second) << "не начинается с записи BOF";
        QTest::newRow("empty") << QByteArray() << "поток книги пуст";
    }
    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString text = refusal([&] { RecordStream::read(bytes); });
        QVERIFY2(text.contains(reason), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestRecordStream)
#include "test_record_stream.moc"
