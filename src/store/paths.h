#pragma once
// Where the program finds the planning program's files. programDir is the folder of the
// executable (no trailing separator); the root is that path less its last 7 characters.
#include <QString>

namespace kpi::store {

QString rootDir(const QString& programDir);

// <root>/DATA/baza.mdb and <root>/SYSTEM, each name below the root found without regard to
// letter case, as on Windows (a tree copied from there may hold Data/BAZA.MDB): a folder for
// DATA and SYSTEM, a file for baza.mdb. Where several entries match, the one in the exact case
// comes first, then the others by name. A name that nothing matches stays as written.
QString databasePath(const QString& rootDir);
QString systemDir(const QString& rootDir);

QString executableDir();  // the folder of the running executable

}  // namespace kpi::store
