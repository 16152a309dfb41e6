#include "app/folder_list.h"

#include "common/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace kpi::app {

QString decodeListText(const QByteArray& bytes)
{
    // Notepad's "Unicode" files: UTF-16 (or UTF-32) with a byte order mark.
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    if (marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        return decoder(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder cp1251("windows-1251");
    if (!cp1251.isValid())  // a Qt built without ICU
        return QString::fromLocal8Bit(bytes);
    return cp1251(bytes);
}

namespace {

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

}  // namespace

QStringList parseFolderList(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    // Until the text's end, one item after another: a comma that ends the text adds nothing.
    while (pos < n) {
        while (pos < n && (text[pos] == u' ' || text[pos] == u'\t')) ++pos;
        QString item;
        if (pos < n && text[pos] == u'"') {
            // A quote left open ends at its line's end: no folder path holds a line break, and
            // the lines after it stay items of their own.
            qsizetype end = pos + 1;
            while (end < n && text[end] != u'"' && !isLineEnd(text[end])) ++end;
            item = text.mid(pos + 1, end - pos - 1);
            pos = end < n && text[end] == u'"' ? end + 1 : end;
            while (pos < n && text[pos] != u',' && !isLineEnd(text[pos])) ++pos;
        } else {
            const qsizetype start = pos;
            while (pos < n && text[pos] != u',' && !isLineEnd(text[pos])) ++pos;
            item = text.mid(start, pos - start);
        }
        items << item;
        if (pos < n && text[pos] == u',') {
            ++pos;
        } else if (pos < n) {  // a line end: CR LF, LF or CR
            if (text[pos] == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') ++pos;
            ++pos;
        }
    }
    return items;
}

QString firstListFile(const QString& folder, const QString& code)
{
    QStringList names = QDir(folder).entryList(QDir::Files);  // hidden files are left out
    std::sort(names.begin(), names.end());
    const QString suffix = QStringLiteral(".txt");
    for (const QString& name : names) {
        if (name.size() >= code.size() + suffix.size() && name.startsWith(code, Qt::CaseInsensitive) &&
            name.endsWith(suffix, Qt::CaseInsensitive))
            return name;
    }
    return {};
}

namespace {

[[noreturn]] void throwUnreadable(const QString& path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (!info.exists()) throw Error(err::FileNotFound, QStringLiteral("Файл списка папок не найден: %1").arg(shown));
    if (!info.isReadable())
        throw Error(err::PermissionDenied, QStringLiteral("Нет доступа к файлу списка папок: %1").arg(shown));
    throw Error(err::PathFileAccess, QStringLiteral("Не удаётся прочитать файл списка папок: %1").arg(shown));
}

}  // namespace

QStringList readFolderList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throwUnreadable(path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throwUnreadable(path);
    return parseFolderList(decodeListText(bytes));
}

}  // namespace kpi::app
