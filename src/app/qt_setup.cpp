#include "app/qt_setup.h"

#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace kpi::app {

void installRussianTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

namespace {

QString tahomaFamily()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() : families.first();
}

}  // namespace

QFont windowFont()
{
    static const QString family = tahomaFamily();
    QFont font(family);
    font.setPointSizeF(8.25);
    font.setWeight(QFont::Normal);
    return font;
}

QIcon programIcon()
{
    return QIcon::fromTheme(QStringLiteral("kpi"), QIcon(QStringLiteral(":/kpi.svg")));
}

}  // namespace kpi::app
