#include "guard/spreadsheet_windows.h"

#include <QStringView>
#include <algorithm>
#include <iterator>

namespace kpi::guard {

namespace {

enum class Looks {
    TitleIs,          // the whole title is the text, in exactly these letters; hidden windows too
    TitleStartsWith,  // as TitleIs, for the title's start
    TitleEndsWith,    // as TitleIs, for the title's end
    ResNameIs,        // WM_CLASS's instance name is the text; shown windows only
    ResClassIs,       // WM_CLASS's class is the text; shown windows only
};

struct Rule {
    Looks at;
    QStringView text;
};

// Only a spreadsheet application's windows count: by its class, or by a title in the form the
// application gives its windows ("<file> - <application>"). A name alone anywhere in a title is
// no sign: a mail draft, a terminal or an editor titled with the workbook's name or with
// "Excel" holds no copy of the workbook that could be written back, and a close request would
// end the user's work there. The workbook itself is found through the window of the
// application that shows it.
//
// A class names the application, not a document, and applications keep hidden windows of their
// own class that never go while they run: Gnumeric has three popup lists and a leader window,
// all titled "Gnumeric Spreadsheet", which a close request destroys under its feet. A class
// therefore counts only for a window the user sees or can bring back.
//
// Our own windows ("КПЭ 1.5", message boxes titled "КПЭ" or "КПЭ 1.5", class "kpi") match no
// rule.
constexpr Rule rules[] = {
    // Excel: "Microsoft Excel - <file>" up to 2003, "<file> - Microsoft Excel" in 2007 and 2010,
    // "<file> - Excel" since 2013; the application's name alone with no workbook open, or for
    // the hidden application that automation started.
    {Looks::TitleIs, u"Excel"},
    {Looks::TitleIs, u"Microsoft Excel"},
    {Looks::TitleStartsWith, u"Microsoft Excel - "},
    {Looks::TitleEndsWith, u" - Microsoft Excel"},
    {Looks::TitleEndsWith, u" - Excel"},
    // Excel under Wine: Wine names a window's class after the program's file.
    {Looks::ResClassIs, u"excel.exe"},
    // LibreOffice 7.4 with its gen plugin: title "<file> - LibreOffice Calc" (WM_NAME only),
    // class "libreoffice" / "libreoffice-calc". Its "Save Document?" has the same class.
    {Looks::TitleEndsWith, u" - LibreOffice Calc"},
    {Looks::ResClassIs, u"libreoffice-calc"},
    // Gnumeric 1.12: title "<file> - Gnumeric" (some versions show the file name only), class
    // "gnumeric" / "Gnumeric". Its hidden windows are titled "Gnumeric Spreadsheet".
    {Looks::TitleEndsWith, u" - Gnumeric"},
    {Looks::ResClassIs, u"Gnumeric"},
    // Not measured here (neither is in Debian); the names these applications are known to use.
    // ONLYOFFICE Desktop Editors, every document in one window:
    {Looks::TitleEndsWith, u" - ONLYOFFICE"},
    {Looks::ResClassIs, u"DesktopEditors"},
    // WPS Office's spreadsheet program:
    {Looks::TitleEndsWith, u" - WPS Spreadsheets"},
    {Looks::ResNameIs, u"et"},
    {Looks::ResClassIs, u"Et"},
};

// The same applications' programs by their process names (/proc/<pid>/comm), for a desktop
// whose windows cannot be listed: Gnumeric; LibreOffice, one soffice.bin for every document;
// Excel under Wine, named after its file; ONLYOFFICE; WPS Spreadsheets.
constexpr QStringView programs[] = {u"gnumeric", u"soffice.bin", u"excel.exe", u"DesktopEditors", u"et"};

bool matches(const Rule& rule, const WindowInfo& window)
{
    switch (rule.at) {
    case Looks::TitleIs: return window.title == rule.text;
    case Looks::TitleStartsWith: return window.title.startsWith(rule.text, Qt::CaseSensitive);
    case Looks::TitleEndsWith: return window.title.endsWith(rule.text, Qt::CaseSensitive);
    case Looks::ResNameIs: return window.shown && window.resName == rule.text;
    case Looks::ResClassIs: return window.shown && window.resClass == rule.text;
    }
    return false;
}

bool matchesAnyRule(const WindowInfo& window)
{
    return std::any_of(std::begin(rules), std::end(rules),
                       [&window](const Rule& rule) { return matches(rule, window); });
}

}  // namespace

bool isSpreadsheetWindow(const WindowInfo& window)
{
    return !window.dialog && matchesAnyRule(window);
}

bool isSpreadsheetQuestion(const WindowInfo& window)
{
    return window.dialog && window.shown && matchesAnyRule(window);
}

bool isSpreadsheetProgram(const QString& processName)
{
    // In any letter case: Wine names the process as the file is named, "EXCEL.EXE".
    return std::any_of(std::begin(programs), std::end(programs), [&processName](QStringView program) {
        return processName.compare(program, Qt::CaseInsensitive) == 0;
    });
}

}  // namespace kpi::guard
