#include "guard/spreadsheet_windows.h"

#include <QStringView>
#include <algorithm>
#include <iterator>

namespace kpi::guard {

namespace {

enum class Looks {
    TitleContains,  // the title holds the text, in exactly these letters; hidden windows too
    ResNameIs,      // WM_CLASS's instance name is the text; shown windows only
    ResClassIs,     // WM_CLASS's class is the text; shown windows only
};

struct Rule {
    Looks at;
    QStringView text;
};

// A class names the application, not a document, and applications keep hidden windows of their
// own class that never go while they run: Gnumeric has three popup lists and a leader window,
// all titled "Gnumeric Spreadsheet", which a close request destroys under its feet. A class
// therefore counts only for a window the user sees or can bring back.
//
// Our own windows ("КПЭ 1.5", message boxes titled "КПЭ" or "КПЭ 1.5", class "kpi") match no
// rule.
constexpr Rule rules[] = {
    {Looks::TitleContains, u"Excel"},
    // LibreOffice 7.4 with its gen plugin: title "<file> - LibreOffice Calc" (WM_NAME only),
    // class "libreoffice" / "libreoffice-calc". Its "Save Document?" has the same class.
    {Looks::TitleContains, u"LibreOffice Calc"},
    {Looks::ResClassIs, u"libreoffice-calc"},
    // The workbook itself, whatever application shows it.
    {Looks::TitleContains, u"Формуляр по КПЭ доставки"},
    // Gnumeric 1.12: title "<file> - Gnumeric" (some versions show the file name only), class
    // "gnumeric" / "Gnumeric". No title rule: its hidden windows are titled "Gnumeric Spreadsheet".
    {Looks::ResClassIs, u"Gnumeric"},
    // Not measured here (neither is in Debian); the names these applications are known to use.
    // ONLYOFFICE Desktop Editors, every document in one window:
    {Looks::TitleContains, u"ONLYOFFICE"},
    {Looks::ResClassIs, u"DesktopEditors"},
    // WPS Office's spreadsheet program:
    {Looks::TitleContains, u"WPS Spreadsheets"},
    {Looks::ResNameIs, u"et"},
    {Looks::ResClassIs, u"Et"},
};

bool matches(const Rule& rule, const WindowInfo& window)
{
    switch (rule.at) {
    case Looks::TitleContains: return window.title.contains(rule.text, Qt::CaseSensitive);
    case Looks::ResNameIs: return window.shown && window.resName == rule.text;
    case Looks::ResClassIs: return window.shown && window.resClass == rule.text;
    }
    return false;
}

}  // namespace

bool isSpreadsheetWindow(const WindowInfo& window)
{
    if (window.dialog) return false;
    return std::any_of(std::begin(rules), std::end(rules),
                       [&window](const Rule& rule) { return matches(rule, window); });
}

}  // namespace kpi::guard
