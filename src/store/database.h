#pragma once
// The planning program's Jet database, read only. The file is read by an isolated child
// process, so that a damaged file cannot bring the program down; each table is read once per
// open database and every statement is answered from the rows read.
#include "store/value.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kpi::store {

struct Table {
    QString name;
    QStringList columns;                   // in position order
    std::vector<std::vector<Value>> rows;  // in stored order
};

// One of the statements the program sends, as a typed query, not SQL: a looked-up value never
// becomes part of any statement text.
class Statement {
public:
    // SELECT * FROM NAST Where [Param] Like '<param>' (param is one of URM, Formul, Data)
    static Statement nast(const QString& param);
    // SELECT * FROM Bdos ORDER BY ID / SELECT * FROM Bdos1 ORDER BY ID
    static Statement bdosById();
    static Statement bdos1ById();
    // The three lookups: rows whose key equals the value as text, ignoring letter case (a Null
    // value is looked up as ""; wildcard characters and apostrophes are plain text), as
    // "SELECT * FROM BENZ Where [Sokr] Like [Значение]" and the like with the value kept apart.
    static Statement benzBySokr(const Value& value);
    static Statement bbochByBochka(const Value& value);
    static Statement azsByNaim(const Value& value);

    const QString& table() const { return table_; }
    const QString& keyColumn() const { return key_; }  // empty: every row
    const QString& keyValue() const { return value_; }
    bool orderById() const { return orderById_; }

private:
    static Statement lookup(const QString& table, const QString& key, const Value& value);
    QString table_, key_, value_;
    bool orderById_ = false;
};

class Recordset {
public:
    Recordset() = default;
    bool atEnd() const;  // true once there is no current row (also when closed)
    void moveNext();     // Error (no current record) at the end
    // The field at that position of the table's column order. Error: index beyond the columns,
    // no current record; a closed recordset (also for moveNext).
    const Value& field(int index) const;
    void close();

private:
    friend class Database;
    std::shared_ptr<const Table> table_;
    std::vector<int> rows_;  // indexes into table_->rows, in the statement's order
    std::size_t pos_ = 0;
    bool open_ = false;
};

class Database {
public:
    // Opens the file read only. Error: missing file, not a Jet file, empty or damaged file.
    static Database open(const QString& path);
    Database() = default;

    // Stands on the first matching row. Error: a missing table, a missing key or ID column,
    // a closed database. Reads the table on first use.
    Recordset openRecordset(const Statement& statement);
    // Reads these tables, those not read yet, in one go (names that are no table are left for
    // openRecordset to report). Error: the file cannot be read.
    void preload(const QStringList& tables);
    void close();
    bool isOpen() const { return open_; }

private:
    struct Cache;
    QString path_;
    std::shared_ptr<Cache> cache_;
    bool open_ = false;
};

}  // namespace kpi::store
