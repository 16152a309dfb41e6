#pragma once
// What must hold of the program's reading of kpi-jetread's output, shared by the fuzzers of the
// parser and of the reader.
#include <QByteArray>

namespace fuzz {

enum class Outcome {
    Either,  // any bytes: taken in, or refused with an error
    Read,    // the reader said it read everything: the output must be taken in
    Failed,  // the reader reported a failure: the output must give that failure's error
};

// Parses output with kpi::store::parseJetOutput and aborts, printing why, when what it gives
// breaks the rules: an error other than the reader's four (3024, 70, 3343, 3049), a row whose
// field count is not its table's column count, or an outcome other than the one expected.
void checkParsed(const QByteArray& output, Outcome expected);

}  // namespace fuzz
