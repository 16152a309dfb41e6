// The line-based text description of a database (see README.md).
#include "jetwriter/jetwriter.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <stdexcept>

namespace kpi::jet {
namespace {

struct Token {
    QString text;
    bool quoted = false;
};

[[noreturn]] void failAt(int line, const QString& text)
{
    throw std::runtime_error(QStringLiteral("строка %1: %2").arg(line).arg(text).toStdString());
}

// Splits a line into words; "..." is one word, "" inside it a quote.
std::vector<Token> tokenize(const QString& line, int lineNo)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line[i].isSpace()) {
            ++i;
            continue;
        }
        Token t;
        if (line[i] == u'"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        t.text += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                t.text += line[i++];
            }
            if (!closed) failAt(lineNo, QStringLiteral("нет закрывающей кавычки"));
            if (i < n && !line[i].isSpace()) failAt(lineNo, QStringLiteral("после кавычки нужен пробел"));
        } else {
            while (i < n && !line[i].isSpace()) {
                if (line[i] == u'"') failAt(lineNo, QStringLiteral("кавычка внутри слова"));
                t.text += line[i++];
            }
        }
        out.push_back(t);
    }
    return out;
}

bool typeByName(const QString& name, ColumnType& type)
{
    static const std::pair<const char*, ColumnType> names[] = {
        {"text", ColumnType::Text},       {"memo", ColumnType::Memo},         {"byte", ColumnType::Byte},
        {"integer", ColumnType::Integer}, {"long", ColumnType::Long},         {"single", ColumnType::Single},
        {"double", ColumnType::Double},   {"currency", ColumnType::Currency}, {"datetime", ColumnType::DateTime},
        {"boolean", ColumnType::Boolean},
    };
    for (const auto& [n, t] : names)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            type = t;
            return true;
        }
    return false;
}

// Days since 30 December 1899, the time of day as the fraction.
bool parseDateTime(const QString& s, double& days)
{
    static const QDate epoch(1899, 12, 30);
    QDate date = epoch;
    QString timePart;
    const qsizetype t = s.indexOf(u'T');
    if (s.contains(u'-')) {
        date = QDate::fromString(t < 0 ? s : s.left(t), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) return false;
        if (t >= 0) timePart = s.mid(t + 1);
    } else {
        timePart = s;  // a time of day alone
    }
    double fraction = 0;
    if (!timePart.isEmpty()) {
        QTime time = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
        if (!time.isValid()) time = QTime::fromString(timePart, QStringLiteral("HH:mm"));
        if (!time.isValid()) return false;
        fraction = time.msecsSinceStartOfDay() / 86400000.0;
    }
    const double whole = static_cast<double>(epoch.daysTo(date));
    // Before the epoch the fraction counts away from zero, as Jet stores it.
    days = whole < 0 ? whole - fraction : whole + fraction;
    return true;
}

Field parseValue(const Token& t, const Column& c, int lineNo)
{
    if (!t.quoted && t.text.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0) return std::monostate{};
    const QString& s = t.text;
    auto bad = [&](const char* what) {
        failAt(lineNo, QStringLiteral("столбец %1: \"%2\" — не %3").arg(c.name, s, QString::fromUtf8(what)));
    };
    switch (c.type) {
    case ColumnType::Text:
    case ColumnType::Memo: return s;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: {
        bool ok = false;
        const qlonglong v = s.toLongLong(&ok);
        if (!ok || t.quoted) bad("целое число");
        return std::int64_t{v};
    }
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Currency: {
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (!ok || t.quoted) bad("число");
        return v;
    }
    case ColumnType::DateTime: {
        double days = 0;
        if (t.quoted || !parseDateTime(s, days)) bad("дата (гггг-ММ-дд, гггг-ММ-ддTчч:мм[:сс] или чч:мм[:сс])");
        return days;
    }
    case ColumnType::Boolean:
        if (!t.quoted && s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (!t.quoted && s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        bad("логическое значение (true или false)");
    }
    return std::monostate{};
}

}  // namespace

std::vector<TableSpec> parseDescription(const QString& text)
{
    std::vector<TableSpec> tables;
    // A byte order mark, as Windows editors write it, is not part of the first line.
    const QStringList lines = (text.startsWith(QChar(0xfeff)) ? text.mid(1) : text).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines[i];
        if (line.endsWith(u'\r')) line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
        const std::vector<Token> words = tokenize(line, lineNo);
        const QString& keyword = words[0].text;
        if (words[0].quoted) failAt(lineNo, QStringLiteral("строка должна начинаться словом table, column или row"));
        if (keyword == QLatin1String("table")) {
            if (words.size() != 2 || words[1].text.isEmpty()) failAt(lineNo, QStringLiteral("ожидается: table <имя>"));
            tables.push_back(TableSpec{words[1].text, {}, {}});
        } else if (keyword == QLatin1String("column")) {
            if (tables.empty()) failAt(lineNo, QStringLiteral("столбец вне таблицы"));
            if (!tables.back().rows.empty()) failAt(lineNo, QStringLiteral("столбцы описываются до строк"));
            std::vector<Token> w = words;
            Column c;
            if (w.size() > 3 && !w.back().quoted && w.back().text == QLatin1String("compressed")) {
                c.compressed = true;
                w.pop_back();
            }
            if (w.size() < 3 || w.size() > 4 || w[1].text.isEmpty())
                failAt(lineNo, QStringLiteral("ожидается: column <имя> <тип> [длина] [compressed]"));
            c.name = w[1].text;
            if (!typeByName(w[2].text, c.type)) failAt(lineNo, QStringLiteral("неизвестный тип \"%1\"").arg(w[2].text));
            if (c.compressed && c.type != ColumnType::Text && c.type != ColumnType::Memo)
                failAt(lineNo, QStringLiteral("compressed бывает только у text и memo"));
            if (w.size() == 4) {
                bool ok = false;
                c.size = w[3].text.toInt(&ok);
                if (c.type != ColumnType::Text) failAt(lineNo, QStringLiteral("длина задаётся только для text"));
                if (!ok || c.size < 1 || c.size > 255)
                    failAt(lineNo, QStringLiteral("длина текста должна быть от 1 до 255"));
            }
            for (const Column& other : tables.back().columns)
                if (other.name.compare(c.name, Qt::CaseInsensitive) == 0)
                    failAt(lineNo, QStringLiteral("столбец %1 уже есть").arg(c.name));
            tables.back().columns.push_back(c);
        } else if (keyword == QLatin1String("row")) {
            if (tables.empty()) failAt(lineNo, QStringLiteral("строка данных вне таблицы"));
            TableSpec& t = tables.back();
            if (words.size() - 1 != t.columns.size())
                failAt(lineNo,
                       QStringLiteral("значений %1, а столбцов %2").arg(words.size() - 1).arg(t.columns.size()));
            std::vector<Field> row;
            for (std::size_t k = 1; k < words.size(); ++k) {
                const Column& c = t.columns[k - 1];
                Field f = parseValue(words[k], c, lineNo);
                if (c.type == ColumnType::Text)
                    if (auto s = std::get_if<QString>(&f); s && s->size() > c.size)
                        failAt(lineNo, QStringLiteral("столбец %1: текст длиннее %2 знаков").arg(c.name).arg(c.size));
                row.push_back(std::move(f));
            }
            t.rows.push_back(std::move(row));
        } else {
            failAt(lineNo, QStringLiteral("неизвестное слово \"%1\"").arg(keyword));
        }
    }
    for (const TableSpec& t : tables)
        if (t.columns.empty())
            throw std::runtime_error(QStringLiteral("таблица %1 без столбцов").arg(t.name).toStdString());
    return tables;
}

}  // namespace kpi::jet
