// kpi-mdbwrite <description.txt> <out.mdb> [--jet3]: writes the database a text description holds.
#include "jetwriter/jetwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <cstdio>
#include <exception>

// Exits with 2 for a wrong command line and 1 when reading, decoding, parsing or writing fails.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    kpi::jet::Format format = kpi::jet::Format::Jet4;
    // Taking the flag out wherever it stands leaves only the paths to count below.
    if (args.removeAll(QStringLiteral("--jet3")) > 0) format = kpi::jet::Format::Jet3;
    // The dash test stops an unknown option from passing as a path: "--jet4 a.txt" also counts
    // two.
    if (args.size() != 2 || args[0].startsWith(u'-') || args[1].startsWith(u'-')) {
        std::fputs("Использование: kpi-mdbwrite <описание.txt> <файл.mdb> [--jet3]\n", stderr);
        return 2;
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Не удаётся открыть %s: %s\n", qPrintable(args[0]), qPrintable(in.errorString()));
        return 1;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding happens on conversion to QString; with auto here, hasError() would be asked before
    // any byte was decoded.
    const QString text = utf8(in.readAll());
    if (utf8.hasError()) {
        std::fprintf(stderr, "%s: описание должно быть в кодировке UTF-8\n", qPrintable(args[0]));
        return 1;
    }
    try {
        // Parsing finishes before writing starts, so a bad line leaves the output file untouched.
        const auto tables = kpi::jet::parseDescription(text);
        kpi::jet::writeDatabase(args[1], tables, format);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(args[0]), e.what());
        return 1;
    }
    return 0;
}
