// kpi-xls copy IN OUT                              reads IN through our engine and writes it to OUT, changing nothing
// kpi-xls dump IN                                  prints the records of IN's Workbook stream, one a line
// kpi-xls cells IN                                 prints the cells of IN's first sheet, one a line
// kpi-xls rows IN OUT --insert|--delete ROW COUNT  inserts or deletes COUNT rows of the first sheet at ROW (from 1)
// kpi-xls formulas IN                              works out every formula of IN the engine's evaluator knows and
//                                                  compares it with its stored result: the figures, then each
//                                                  difference
// Exit 0; 2 with the reason on stderr when the engine declines the file or the edit; 1 when a
// file cannot be read or written, or the command is wrong.
#include "common/error.h"
#include "xls/error_values.h"
#include "xls/formulas/recalculation.h"
#include "xls/record_dump.h"
#include "xls/sheet_model.h"
#include "xls/workbook_file.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

const QString Usage =
    QStringLiteral("использование: kpi-xls copy ВХОД ВЫХОД | kpi-xls dump ВХОД | kpi-xls cells ВХОД | "
                   "kpi-xls rows ВХОД ВЫХОД --insert|--delete СТРОКА ЧИСЛО | kpi-xls formulas ВХОД");

struct Failure {
    QString text;
    int code;
};

int fail(const QString& text, int code)
{
    QTextStream(stderr) << "kpi-xls: " << text << '\n';
    return code;
}

// OUT is replaced only once it is complete; the container goes to it as it is laid out.
void writeOutput(const QString& path, kpi::xls::EditableWorkbookFile& book)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !book.write(out) || !out.commit())
        throw Failure{QStringLiteral("%1: %2").arg(path, out.errorString()), 1};
}

QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default: out += c;
        }
    }
    return out + u'"';
}

// A value of the given kind: numbers shortest, texts quoted, TRUE/FALSE, error names, "-" for none.
QString valueText(kpi::xls::CellKind kind, const kpi::xls::CellContent& c)
{
    using kpi::xls::CellKind;
    switch (kind) {
    case CellKind::Number: return QString::number(c.number, 'g', QLocale::FloatingPointShortest);
    case CellKind::Text: return quoted(c.text);
    case CellKind::Boolean: return c.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellKind::Error: {
        const QString name = kpi::xls::errorName(c.error);
        return name.isEmpty() ? QStringLiteral("#ERROR%1").arg(c.error) : name;
    }
    default: return QStringLiteral("-");
    }
}

QString kindName(kpi::xls::CellKind kind)
{
    static const char* const names[] = {"blank", "number", "text", "boolean", "error", "formula"};
    return QString::fromLatin1(names[int(kind)]);
}

// Every cell of the first sheet: name, kind, value (a formula's cached result), XF index.
void printCells(kpi::xls::SheetModel& sheet)
{
    QTextStream out(stdout);
    sheet.forEachCell([&](std::uint32_t row, std::uint16_t column, const kpi::xls::CellContent& c) {
        const auto shown = c.kind == kpi::xls::CellKind::Formula ? c.result : c.kind;
        out << kpi::xls::cellName(row, column) << ' ' << kindName(c.kind) << ' ' << valueText(shown, c) << ' ' << c.xf
            << '\n';
    });
    out.flush();
    if (out.status() != QTextStream::Ok) throw Failure{QStringLiteral("вывод не записан"), 1};
}

std::uint32_t number(const char* arg, std::uint32_t least)
{
    bool ok = false;
    const std::uint32_t n = QString::fromLocal8Bit(arg).toUInt(&ok);
    if (!ok || n < least) throw Failure{Usage, 1};
    return n;
}

int run(int argc, char** argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool known = (command == "copy" && argc == 4) || (command == "dump" && argc == 3) ||
                       (command == "cells" && argc == 3) || (command == "rows" && argc == 7) ||
                       (command == "formulas" && argc == 3);
    if (!known) throw Failure{Usage, 1};
    const QString in = QString::fromLocal8Bit(argv[2]);
    // The engine reads IN where it needs to and holds its streams, not the whole file; a pipe
    // is read whole first.
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly)) throw Failure{QStringLiteral("%1: %2").arg(in, file.errorString()), 1};
    QBuffer piped;
    if (file.isSequential()) {
        piped.setData(file.readAll());
        piped.open(QIODevice::ReadOnly);
    }
    QIODevice& input = file.isSequential() ? static_cast<QIODevice&>(piped) : file;
    try {
        if (command == "dump") {
            const kpi::xls::WorkbookFile book = kpi::xls::WorkbookFile::read(input);
            QTextStream out(stdout);
            kpi::xls::dumpRecords(book.workbook, out);
            out.flush();
            if (out.status() != QTextStream::Ok) throw Failure{QStringLiteral("вывод не записан"), 1};
            return 0;
        }
        kpi::xls::EditableWorkbookFile book = kpi::xls::EditableWorkbookFile::read(input);
        file.close();
        if (command == "cells") {
            printCells(book.workbook.firstSheet());
            return 0;
        }
        if (command == "formulas") {
            const kpi::xls::formulas::Figures f = kpi::xls::formulas::checkStoredResults(book.workbook.formulaParts());
            QTextStream out(stdout);
            out << "formulas " << f.formulas << " evaluated " << f.evaluated << " equal " << f.equal << " differing "
                << f.differing.size() << " unknown " << f.unknown << '\n';
            for (const QString& d : f.differing) out << d << '\n';
            return 0;
        }
        if (command == "rows") {
            const QString edit = QString::fromLocal8Bit(argv[4]);
            if (edit != "--insert" && edit != "--delete") throw Failure{Usage, 1};
            const std::uint32_t row = number(argv[5], 1) - 1;
            const std::uint32_t count = number(argv[6], 0);
            kpi::xls::SheetModel& sheet = book.workbook.firstSheet();
            if (edit == "--insert")
                sheet.insertRows(row, count);
            else
                sheet.deleteRows(row, count);
        }
        writeOutput(QString::fromLocal8Bit(argv[3]), book);
    } catch (const kpi::Error& e) {
        // The engine's refusal, or IN failing to read.
        throw Failure{QStringLiteral("%1: %2").arg(in, e.text()), e.number() == kpi::err::SpreadsheetFailure ? 2 : 1};
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        return fail(f.text, f.code);
    }
}
