#include "store/database.h"

#include "common/error.h"
#include "store/jet_reader.h"

#include <QHash>
#include <algorithm>
#include <map>
#include <numeric>

namespace kpi::store {

namespace {

const QStringList TripTables{QStringLiteral("Bdos"), QStringLiteral("Bdos1"), QStringLiteral("BENZ"),
                             QStringLiteral("BBOCH"), QStringLiteral("AZS")};

Error closed()
{
    return Error(err::ObjectClosed, QStringLiteral("Объект недопустим или больше не задан."));
}

Error noCurrentRecord()
{
    return Error(err::NoCurrentRecord, QStringLiteral("Текущая запись отсутствует."));
}

Error missingColumn(const Table& table, const QString& column)
{
    return Error(
        err::ItemNotFound,
        QStringLiteral("Элемент не найден в этой коллекции: в таблице %1 нет поля %2.").arg(table.name, column));
}

// The first match wins. A missing column throws, so openRecordset can use -1 for "no key" without
// confusing the two.
int columnIndex(const Table& table, const QString& name)
{
    for (qsizetype i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    throw missingColumn(table, name);
}

// Jet's ascending order: Null first, numbers by value, text ignoring letter case.
bool idLess(const Value& a, const Value& b)
{
    // Two Nulls are not less than each other, as a sort predicate requires.
    if (a.isNull() || b.isNull()) return a.isNull() && !b.isNull();
    // By value 9 comes before 10; the text comparison below would put "10" first. A number against
    // a text is compared as text.
    if (a.isNumeric() && b.isNumeric()) return a.toNumber() < b.toNumber();
    return a.toText().compare(b.toText(), Qt::CaseInsensitive) < 0;
}

}  // namespace

// ---- Statement ----

Statement Statement::nast(const QString& param)
{
    Statement s;
    s.table_ = QStringLiteral("NAST");
    s.key_ = QStringLiteral("Param");
    s.value_ = param;
    return s;
}

Statement Statement::bdosById()
{
    Statement s;
    s.table_ = QStringLiteral("Bdos");
    s.orderById_ = true;
    return s;
}

Statement Statement::bdos1ById()
{
    Statement s;
    s.table_ = QStringLiteral("Bdos1");
    s.orderById_ = true;
    return s;
}

Statement Statement::lookup(const QString& table, const QString& key, const Value& value)
{
    Statement s;
    s.table_ = table;
    s.key_ = key;
    // Held as text because openRecordset compares texts. A Null value, looked up as "", finds rows
    // with an empty text but not rows whose key is Null.
    s.value_ = value.toText();
    return s;
}

Statement Statement::benzBySokr(const Value& value)
{
    return lookup(QStringLiteral("BENZ"), QStringLiteral("Sokr"), value);
}

Statement Statement::bbochByBochka(const Value& value)
{
    return lookup(QStringLiteral("BBOCH"), QStringLiteral("Bochka"), value);
}

Statement Statement::azsByNaim(const Value& value)
{
    return lookup(QStringLiteral("AZS"), QStringLiteral("Naim"), value);
}

// ---- Recordset ----

bool Recordset::atEnd() const
{
    return !open_ || pos_ >= rows_.size();
}

void Recordset::moveNext()
{
    // This test must come first: atEnd is also true for a closed recordset, which would then
    // report a missing record instead.
    if (!open_) throw closed();
    if (atEnd()) throw noCurrentRecord();
    ++pos_;
}

const Value& Recordset::field(int index) const
{
    if (!open_) throw closed();
    // Checked before the position, so a wrong index is reported even when no row matched. The open
    // check above has to precede it, since table_ is null in a closed recordset.
    if (index < 0 || index >= table_->columns.size())
        throw Error(err::ItemNotFound, QStringLiteral("Элемент не найден в этой коллекции."));
    if (atEnd()) throw noCurrentRecord();
    // Two steps: with rows_ holding {4, 1} and pos_ at 1, this reads row 1 of the table. The
    // reference points into the shared table, so it lasts only as long as something still owns
    // that table.
    return table_->rows[std::size_t(rows_[pos_])][std::size_t(index)];
}

void Recordset::close()
{
    table_.reset();
    rows_.clear();
    pos_ = 0;
    open_ = false;
}

// ---- Database ----

struct Database::Cache {
    QStringList catalog;
    std::map<QString, std::shared_ptr<const Table>> tables;  // by catalog name
    // For each table and key column looked up: the rows by their key's text case-folded (two
    // texts are the same ignoring letter case exactly when their case-folded texts are equal),
    // each list in stored order. Made on the first lookup, so that a lookup costs the same
    // whatever the size of the table.
    std::map<std::pair<QString, int>, QHash<QString, std::vector<int>>> keys;

    void keep(std::vector<std::shared_ptr<Table>>& read)
    {
        // Keyed by the catalog's spelling because the map, unlike Jet, distinguishes letter case;
        // lookups must pass through catalogName too.
        for (auto& t : read) tables[catalogName(t->name)] = std::move(t);
    }

    // The rows of table (catalog name `name`) whose key column holds the value, in stored order.
    const std::vector<int>* rowsWithKey(const QString& name, const Table& table, int key, const QString& value)
    {
        const auto [at, made] = keys.try_emplace({name, key});
        QHash<QString, std::vector<int>>& rows = at->second;
        if (made) {
            // Like without wildcards: the same text, ignoring letter case. A Null key matches nothing.
            for (std::size_t r = 0; r < table.rows.size(); ++r)
                if (const Value& v = table.rows[r][std::size_t(key)]; !v.isNull())
                    rows[v.toText().toCaseFolded()].push_back(int(r));
        }
        const auto found = rows.constFind(value.toCaseFolded());
        return found == rows.cend() ? nullptr : &*found;
    }

    // The catalog's spelling of a table name (Jet names ignore letter case); empty if none.
    QString catalogName(const QString& name) const
    {
        for (const QString& c : catalog)
            if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
        return QString();
    }
};

Database Database::open(const QString& path)
{
    Database db;
    db.path_ = path;
    db.cache_ = std::make_shared<Cache>();
    // Start-up reads nothing but the settings: they come with the catalog, in the same run.
    JetContents contents = readJet(path, {QStringLiteral("NAST")});
    // The catalog has to be in place before keep, which looks names up in it; with an empty
    // catalog each table would land under an empty key.
    db.cache_->catalog = std::move(contents.catalog);
    db.cache_->keep(contents.tables);
    db.open_ = true;
    return db;
}

void Database::preload(const QStringList& tables)
{
    if (!open_) throw closed();
    QStringList wanted;
    for (const QString& t : tables) {
        const QString name = cache_->catalogName(t);
        // With BENZ already cached and no AZS in the catalog, the trip tables shrink to Bdos,
        // Bdos1 and BBOCH. Names differing only in letter case count once.
        if (!name.isEmpty() && !cache_->tables.count(name) && !wanted.contains(name)) wanted << name;
    }
    if (wanted.isEmpty()) return;
    JetContents contents = readJet(path_, wanted);
    // Every table asked for is in the catalog: one that did not come back is a reader fault.
    if (contents.tables.size() != std::size_t(wanted.size())) throw damagedDatabase(path_);
    cache_->keep(contents.tables);
}

Recordset Database::openRecordset(const Statement& statement)
{
    if (!open_) throw closed();
    const QString name = cache_->catalogName(statement.table());
    if (name.isEmpty())
        throw Error(err::TableNotFound,
                    QStringLiteral("Не удается найти входную таблицу или запрос '%1'.").arg(statement.table()));
    // The trip loop's tables are read together, in one run of the reader, on the first use of one.
    if (!cache_->tables.count(name))
        preload(TripTables.contains(name, Qt::CaseInsensitive) ? TripTables : QStringList{name});
    Recordset rs;
    rs.table_ = cache_->tables.at(name);  // preload read it or failed
    const Table& table = *rs.table_;
    if (statement.keyColumn().isEmpty()) {
        rs.rows_.resize(table.rows.size());
        std::iota(rs.rows_.begin(), rs.rows_.end(), 0);
    } else if (const std::vector<int>* rows =
                   cache_->rowsWithKey(name, table, columnIndex(table, statement.keyColumn()), statement.keyValue())) {
        rs.rows_ = *rows;
    }
    if (statement.orderById()) {
        const int id = columnIndex(table, QStringLiteral("ID"));
        std::stable_sort(rs.rows_.begin(), rs.rows_.end(), [&](int a, int b) {
            return idLess(table.rows[std::size_t(a)][std::size_t(id)], table.rows[std::size_t(b)][std::size_t(id)]);
        });
    }
    rs.open_ = true;
    return rs;
}

void Database::close()
{
    // Drops only this object's share: a copy of the Database keeps the cache and stays open.
    cache_.reset();
    open_ = false;
}

}  // namespace kpi::store
