/*
 * Turns a wrong reading of the reader's output into an abort, which a fuzzer records as a crash on
 * that input. checkParsed parses the bytes under one fixed path and judges either the error or the
 * tables; checkTables takes contents already read and compares them with the request, using the
 * bytes for its message alone. Both end in broken, which does not return, so code after a check
 * may rely on what was checked.
 */
#include "jetread_checks.h"

#include "common/error.h"
#include "store/jet_reader.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

[[noreturn]] void broken(const char* what, const QByteArray& output)
{
    // At most 256 bytes are shown, in hex because the output may hold any bytes.
    std::fprintf(stderr, "reader output: %s; the output was %s\n", what, output.left(256).toHex().constData());
    std::abort();
}

bool readerError(int number)
{
    return number == kpi::err::DatabaseNotFound || number == kpi::err::PermissionDenied ||
           number == kpi::err::NotADatabase || number == kpi::err::DatabaseDamaged;
}

}  // namespace

kpi::store::JetContents checkParsed(const QByteArray& output, Outcome expected)
{
    const QString path = QStringLiteral("/данные/baza.mdb");
    kpi::store::JetContents contents;
    try {
        contents = kpi::store::parseJetOutput(output, path);
    } catch (const kpi::Error& e) {
        // Only kpi::Error is caught: another exception leaves this function and ends the fuzzer
        // too.
        if (!readerError(e.number())) broken("refused with an error that is not the reader's", output);
        if (!e.text().contains(path)) broken("the error does not name the file", output);
        if (expected == Outcome::Read) broken("a complete read refused", output);
        return {};
    }
    if (expected == Outcome::Failed) broken("a reported failure taken in as a read", output);
    for (const auto& table : contents.tables) {
        for (const auto& row : table->rows) {
            if (row.size() != std::size_t(table->columns.size()))
                broken("a row whose field count is not the column count", output);
        }
    }
    return contents;
}

void checkTables(const kpi::store::JetContents& contents, const QStringList& requested, const QByteArray& output)
{
    QStringList expected;
    // With a catalog of NAST, a request for "nast" and "X" expects one table; a name asked for
    // twice is expected twice.
    for (const QString& name : requested) {
        if (contents.catalog.contains(name, Qt::CaseInsensitive)) expected << name;
    }
    if (contents.tables.size() != std::size_t(expected.size()))
        broken("the tables read are not those asked for that the catalog holds", output);
    // The sizes are equal by now, so the index fits both lists.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (contents.tables[std::size_t(i)]->name.compare(expected[i], Qt::CaseInsensitive) != 0)
            broken("the tables read are not in the order asked for", output);
    }
}

}  // namespace fuzz
