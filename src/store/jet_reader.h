#pragma once
// Runs kpi-jetread on a database file and takes in what it writes. Every failure of the child
// (a crash, a non-zero exit, output that does not parse) comes back as an Error.
#include "common/error.h"
#include "store/database.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kpi::store {

struct JetContents {
    QStringList catalog;                        // the user tables, in catalog order
    std::vector<std::shared_ptr<Table>> tables;  // the tables asked for that the file holds, in that order
};

// Throws Error.
JetContents readJet(const QString& path, const QStringList& tables);

// Takes in the reader's whole output (the form of jetread_format.h). Throws the Error for a
// failure the reader reported, 3049 for output that is incomplete or does not parse.
JetContents parseJetOutput(const QByteArray& output, const QString& path);

// 3049: the file is damaged or the reader failed on it.
Error damagedDatabase(const QString& path);

// The reader program, beside the running executable.
QString jetReaderProgram();

}  // namespace kpi::store
