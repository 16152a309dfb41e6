#pragma once
// Runs kpi-jetread on a database file and takes in what it writes. Every failure of the child
// (a crash, a non-zero exit, output that does not parse, more output than the file can give,
// no end in a time in proportion to the file) comes back as an Error.
#include "common/error.h"
#include "store/database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace kpi::store {

struct JetContents {
    QStringList catalog;                         // the user tables, in catalog order
    std::vector<std::shared_ptr<Table>> tables;  // the tables asked for that the file holds, in that order
};

// Throws Error.
JetContents readJet(const QString& path, const QStringList& tables);

// Takes in the reader's whole output (the form of jetread_format.h). Throws the Error for a
// failure the reader reported, 3049 for output that is incomplete or does not parse.
JetContents parseJetOutput(const QByteArray& output, const QString& path);

// The most a sound file of that size makes the reader write. Every stored value is written at
// most once, and none grows more than a Yes/No field: one bit of its row, two bytes of output.
// (A text at most triples, as UTF-8 of code page 1251; a Byte field takes nine bytes for its
// byte and bit.) The constant holds the stream's frame: its mark, the catalog, the table heads.
std::int64_t outputLimit(std::int64_t fileSize);

// 3049: the file is damaged or the reader failed on it.
Error damagedDatabase(const QString& path);

// The reader program, beside the running executable.
QString jetReaderProgram();

}  // namespace kpi::store
