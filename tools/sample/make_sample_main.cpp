// kpi-make-sample <root> [--jet3] [--bin <folder>]: builds the sample installation.
//
//   <root>/DATA/baza.mdb     the planning program's database, from baza.txt
//   <root>/SYSTEM/<code>.txt the workstations' folder lists, from SYSTEM/
//   <root>/КПЭ/...           the workbook folders the lists and NAST 'Formul' name; the first
//                            folder of the workstation's list holds the KPI workbook
//   <root>/KPI_15/           the program: kpi and its database reader kpi-jetread
//
// DATA, SYSTEM and KPI_15 are made afresh on every run; the workbook folders and whatever the
// user saved in them are kept. The workbook is made with the first build only. A folder that
// holds something else is left alone.
#include "app/folder_list.h"
#include "jetwriter/jetwriter.h"
#include "sample_workbook.h"
#include "store/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

const QString kRootMark = QStringLiteral("${ROOT}");
const QString kMarker = QStringLiteral(".kpi-sample");  // tells our own tree from anything else
const QString kProgramFolder = QStringLiteral("KPI_15");
constexpr int kEarlierDays = 3;  // the days before the report date that the workbook holds

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QString resourceText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) fail(QStringLiteral("Нет описания %1").arg(path));
    return QString::fromUtf8(f.readAll());
}

void saveFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        fail(QStringLiteral("Не удаётся записать %1: %2").arg(path, f.errorString()));
}

void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path)) fail(QStringLiteral("Не удаётся создать папку %1").arg(path));
}

// Only our own tree may be rebuilt: an empty or missing folder, or one we marked before.
// Returns whether a sample stands there already.
bool checkRoot(const QString& root)
{
    const QDir dir(root);
    if (QFile::exists(dir.filePath(kMarker))) return true;
    if (dir.exists() && !dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
        fail(QStringLiteral("Папка %1 не пуста и не похожа на пример установки; в ней ничего не изменено").arg(root));
    return false;
}

void claimRoot(const QString& root)
{
    const QDir dir(root);
    makeFolder(root);
    saveFile(dir.filePath(kMarker), "Пример установки КПЭ: DATA, SYSTEM и KPI_15 создаются заново.\n");
    for (const QString& sub : {QStringLiteral("DATA"), QStringLiteral("SYSTEM"), kProgramFolder}) {
        QDir old(dir.filePath(sub));
        if (old.exists() && !old.removeRecursively())
            fail(QStringLiteral("Не удаётся очистить папку %1").arg(old.path()));
        makeFolder(old.path());
    }
}

// The database, with the root put into every text that names it.
std::vector<kpi::jet::TableSpec> sampleTables(const QString& root)
{
    std::vector<kpi::jet::TableSpec> tables =
        kpi::jet::parseDescription(resourceText(QStringLiteral(":/sample/baza.txt")));
    for (auto& t : tables)
        for (auto& row : t.rows)
            for (auto& field : row)
                if (auto s = std::get_if<QString>(&field)) s->replace(kRootMark, root);
    return tables;
}

QString settingValue(const std::vector<kpi::jet::TableSpec>& tables, const QString& name)
{
    for (const auto& t : tables)
        if (t.name == QLatin1String("NAST"))
            for (const auto& row : t.rows)
                if (row.size() > 1 && std::get_if<QString>(&row[0]) && *std::get_if<QString>(&row[0]) == name)
                    if (auto v = std::get_if<QString>(&row[1])) return *v;
    return QString();
}

// Writes the folder lists and makes the folders they name. A list named <code>.cp1251.txt is
// written as <code>.txt in windows-1251 with CRLF line ends, as lists made on Windows are.
void writeFolderLists(const QString& root)
{
    QDirIterator it(QStringLiteral(":/sample/SYSTEM"), QDir::Files);
    QStringList names;
    while (it.hasNext()) names << it.next();
    names.sort();
    for (const QString& source : names) {
        QString text = resourceText(source).replace(kRootMark, root);
        for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
            line = line.trimmed();
            if (line.startsWith(u'"') && line.endsWith(u'"') && line.size() >= 2) line = line.mid(1, line.size() - 2);
            makeFolder(line);
        }
        QString name = QFileInfo(source).fileName();
        QByteArray bytes;
        if (name.endsWith(QLatin1String(".cp1251.txt"))) {
            name.replace(QLatin1String(".cp1251.txt"), QLatin1String(".txt"));
            QStringEncoder cp1251("windows-1251");
            bytes = cp1251.encode(text.replace(QLatin1String("\n"), QLatin1String("\r\n")));
            if (cp1251.hasError()) fail(QStringLiteral("Путь %1 не представим в кодировке windows-1251").arg(root));
        } else {
            bytes = text.toUtf8();
        }
        saveFile(QDir(root).filePath(QStringLiteral("SYSTEM/") + name), bytes);
    }
}

// The first folder of the workstation's list, found as the tool finds it at start-up.
QString workstationFolder(const QString& root, const QString& code)
{
    const QString system = kpi::store::systemDir(root);
    const QString list = kpi::app::firstListFile(system, code);
    const QStringList folders = list.isEmpty() ? QStringList() : kpi::app::readFolderList(system + u'/' + list);
    if (folders.isEmpty() || folders.first().isEmpty())
        fail(QStringLiteral("У рабочего места %1 нет списка папок в %2").arg(code, system));
    return folders.first();
}

// The KPI workbook of the sample, made in work; root names the sample in a failure.
QString sampleWorkbook(const std::vector<kpi::jet::TableSpec>& tables, const QTemporaryDir& work, const QString& root)
{
    try {
        if (!work.isValid()) fail(QStringLiteral("нет временной папки: %1").arg(work.errorString()));
        const QDate reportDate =
            QDate::fromString(settingValue(tables, QStringLiteral("Data")), QStringLiteral("dd.MM.yyyy"));
        return kpi::sample::makeSampleWorkbook(tables, reportDate, kEarlierDays, work.path());
    } catch (const std::exception& e) {
        fail(QStringLiteral("Формуляр примера не создан, в папке %1 ничего не изменено: %2")
                 .arg(root, QString::fromUtf8(e.what())));
    }
}

// Moves file into folder under its name; returns its new path.
QString moveInto(const QString& file, const QString& folder)
{
    const QString to = QDir(folder).filePath(QFileInfo(file).fileName());
    if (!QFile::rename(file, to)) fail(QStringLiteral("Не удаётся перенести %1 в %2").arg(file, folder));
    return to;
}

// What an installation's program folder holds: the program and its database reader. The build's
// tools, tests and benchmarks stay behind.
QStringList copyProgram(const QString& binDir, const QString& root)
{
    QStringList copied;
    const QString target = QDir(root).filePath(kProgramFolder);
    for (const QString& name : {QStringLiteral("kpi"), QStringLiteral("kpi-jetread")}) {
        const QFileInfo f(QDir(binDir).filePath(name));
        if (!f.isFile() || !f.isExecutable()) continue;
        const QString to = QDir(target).filePath(f.fileName());
        if (!QFile::copy(f.filePath(), to))
            fail(QStringLiteral("Не удаётся скопировать %1 в %2").arg(f.filePath(), target));
        QFile::setPermissions(to, f.permissions());
        copied << f.fileName();
    }
    return copied;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The sample is a Russian workplace: the report runs that fill its workbook read the
    // planning program's dates ("18.12.2026") and write the workbook's dated name as its users'
    // locale does, whatever the locale of whoever builds it.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    kpi::jet::Format format = kpi::jet::Format::Jet4;
    if (args.removeAll(QStringLiteral("--jet3")) > 0) format = kpi::jet::Format::Jet3;
    QString binDir = QCoreApplication::applicationDirPath();
    if (const qsizetype i = args.indexOf(QStringLiteral("--bin")); i >= 0) {
        if (i + 1 >= args.size())
            args.clear();
        else {
            binDir = args[i + 1];
            args.remove(i, 2);
        }
    }
    if (args.size() != 1 || args[0].startsWith(u'-')) {
        std::fputs("Использование: kpi-make-sample <папка> [--jet3] [--bin <папка программ>]\n", stderr);
        return 2;
    }
    const QString root = QDir::cleanPath(QFileInfo(args[0]).absoluteFilePath());
    try {
        // The lists quote each path; a path with a quote or a line break cannot be listed.
        if (root.contains(u'"') || root.contains(u'\n') || root.contains(u'\r'))
            fail(QStringLiteral("Путь %1 содержит кавычку или перевод строки").arg(root));
        if (!QFileInfo(binDir).isDir()) fail(QStringLiteral("Нет папки программ %1").arg(binDir));
        const auto tables = sampleTables(root);
        // The workbook comes first, away from the root: should it fail, nothing there is changed.
        const bool rebuild = checkRoot(root);
        QTemporaryDir work;
        const QString workbook = rebuild ? QString() : sampleWorkbook(tables, work, root);
        claimRoot(root);
        kpi::jet::writeDatabase(QDir(root).filePath(QStringLiteral("DATA/baza.mdb")), tables, format);
        const QString formul = settingValue(tables, QStringLiteral("Formul"));
        if (!formul.isEmpty()) makeFolder(formul);
        writeFolderLists(root);
        const QStringList copied = copyProgram(binDir, root);
        std::printf("Пример установки: %s\n", qPrintable(root));
        if (!workbook.isEmpty())
            std::printf(
                "Формуляр: %s\n",
                qPrintable(moveInto(workbook, workstationFolder(root, settingValue(tables, QStringLiteral("URM"))))));
        std::printf("В %s: %s\n", qPrintable(kProgramFolder),
                    copied.isEmpty() ? "ничего" : qPrintable(copied.join(QStringLiteral(", "))));
        if (!copied.contains(QStringLiteral("kpi")))
            std::fprintf(stderr, "Программа kpi не найдена в %s: соберите её.\n", qPrintable(binDir));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kpi-make-sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
