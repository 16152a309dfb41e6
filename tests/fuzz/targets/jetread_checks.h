#pragma once
// What must hold of the program's reading of kpi-jetread's output, shared by the fuzzers of the
// parser and of the reader.
#include "store/jet_reader.h"

#include <QByteArray>
#include <QStringList>

namespace fuzz {

enum class Outcome {
    Either,  // any bytes: taken in, or refused with an error
    Read,    // the reader said it read everything: the output must be taken in
    Failed,  // the reader reported a failure: the output must give that failure's error
};

// Parses output with kpi::store::parseJetOutput and aborts, printing why, when what it gives
// breaks the rules: an error other than the reader's four (3024, 70, 3343, 3049), a row whose
// field count is not its table's column count, or an outcome other than the one expected.
// Returns what was taken in (nothing when it was refused).
kpi::store::JetContents checkParsed(const QByteArray& output, Outcome expected);

// Aborts unless the tables read are those of the request that the catalog holds (names ignore
// letter case), in the request's order: the program takes a missing one for a damaged file.
void checkTables(const kpi::store::JetContents& contents, const QStringList& requested, const QByteArray& output);

}  // namespace fuzz
