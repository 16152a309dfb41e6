#pragma once
// Where the program finds the planning program's files. programDir is the folder of the
// executable (no trailing separator); the root is that path less its last 7 characters.
#include <QString>

namespace kpi::store {

QString RootDir(const QString& programDir);
QString databasePath(const QString& rootDir);  // <root>/DATA/baza.mdb
QString systemDir(const QString& rootDir);     // <root>/SYSTEM
QString executableDir();                       // the folder of the running executable

}  // namespace kpi::store
