#pragma once
// The databases the Jet fuzzers start from, written by our Jet writer, and the damaged copies of
// them that once broke the reader (replayed by every run and by the regression tests) or that
// crash libmdb itself.
#include "jetwriter/jetwriter.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace fuzz {

// The tables a report run reads, a few rows each, with every kind of value; longMemos makes the
// memos long enough for long-value pages.
std::vector<kpi::jet::TableSpec> runTables(bool longMemos);
// One table, Bdos, whose memo needs a chain of long-value pages.
std::vector<kpi::jet::TableSpec> memoChain();

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// Each makes a damaged copy at path of a file written by writeDatabase; false when the sound file
// is not laid out as the damage expects (the writer changed) or the copy cannot be written.

// From runTables(false) in Jet 4: a variable field's offset 1024 bytes too far, so that the
// field seems to lie beyond its page.
bool damageFieldBeyondPage(const QString& sound, const QString& path);
// From memoChain() in Jet 4: a column of the catalog's definition retyped, so that libmdb
// complains about the tables' property blocks, with a hex dump on stdout, yet reads every table.
bool damageCatalogColumnType(const QString& sound, const QString& path);
// From runTables(false) in Jet 4: Bdos1's usage-map pointer led to an empty row (of BENZ's TDEF
// page), so that libmdb finds no usage map for the table.
bool damageUsageMapPointer(const QString& sound, const QString& path);
// From runTables(false) in Jet 4: a fixed column of Bdos1 retyped, keeping its place in the row,
// to a type our writer never makes (MDB_NUMERIC, 17 bytes, or MDB_REPID, 16 bytes), so that the
// reader's code for those types is fuzzed too.
bool retypeFixedColumn(const QString& sound, const QString& path, int type);
// From a file in that format: the row byte of the usage-map pointer in the catalog's
// definition set to 0xff, on which libmdb 1.0 itself crashes.
bool damageCatalogMapPointer(const QString& sound, const QString& path, kpi::jet::Format format);

}  // namespace fuzz
