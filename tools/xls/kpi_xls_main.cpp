// kpi-xls copy IN OUT   reads IN through our engine and writes it to OUT, changing nothing
// kpi-xls dump IN       prints the records of IN's Workbook stream, one a line
// Exit 0; 2 with the reason on stderr when the engine declines the file; 1 when a file cannot
// be read or written, or the command is wrong.
#include "common/error.h"
#include "xls/record_dump.h"
#include "xls/workbook_file.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

int fail(const QString& text, int code)
{
    QTextStream(stderr) << "kpi-xls: " << text << '\n';
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!((command == "copy" && argc == 4) || (command == "dump" && argc == 3)))
        return fail(QStringLiteral("использование: kpi-xls copy ВХОД ВЫХОД | kpi-xls dump ВХОД"), 1);
    const QString in = QString::fromLocal8Bit(argv[2]);
    std::optional<kpi::xls::WorkbookFile> book;
    {
        QFile file(in);
        if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("%1: %2").arg(in, file.errorString()), 1);
        const QByteArray bytes = file.readAll();
        if (file.error() != QFile::NoError) return fail(QStringLiteral("%1: %2").arg(in, file.errorString()), 1);
        try {
            book.emplace(kpi::xls::WorkbookFile::read(bytes));
        } catch (const kpi::Error& e) {
            return fail(QStringLiteral("%1: %2").arg(in, e.text()), 2);
        }
    }
    if (command == "dump") {
        QTextStream out(stdout);
        kpi::xls::dumpRecords(book->workbook, out);
        out.flush();
        return out.status() == QTextStream::Ok ? 0 : fail(QStringLiteral("вывод не записан"), 1);
    }
    const QString outPath = QString::fromLocal8Bit(argv[3]);
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) return fail(QStringLiteral("%1: %2").arg(outPath, out.errorString()), 1);
    const QByteArray bytes = book->write();
    book.reset();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return fail(QStringLiteral("%1: %2").arg(outPath, out.errorString()), 1);
    return 0;
}
