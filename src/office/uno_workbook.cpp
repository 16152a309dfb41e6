#include "office/uno_workbook.h"

#include "common/error.h"
#include "common/file_failures.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <osl/file.hxx>

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace kpi::workbook::uno {
namespace {

// The prefix of the names the .xls import makes of the file's built-in names it keeps no other
// way (print titles, the filter's range, Gnumeric's Sheet_Title, a second print area); saved
// back, they would become ordinary names of the user's workbook.
const char ImportedNamePrefix[] = "Excel_BuiltIn_";

Reference<css::container::XIndexAccess> sheetsOf(const Reference<css::uno::XInterface>& document)
{
    Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY_THROW);
    return Reference<css::container::XIndexAccess>(spreadsheet->getSheets(), UNO_QUERY_THROW);
}

// The columns col1..col2 (from 1) of the sheet.
Reference<css::uno::XInterface> columnsOf(const Reference<css::sheet::XSpreadsheet>& sheet, int col1, int col2)
{
    Reference<css::table::XColumnRowRange> range(sheet->getCellRangeByPosition(col1 - 1, 0, col2 - 1, 0),
                                                 UNO_QUERY_THROW);
    return range->getColumns();
}

QString locationOf(const Reference<css::uno::XInterface>& document)
{
    Reference<css::frame::XStorable> storable(document, UNO_QUERY);
    if (!storable.is() || !storable->hasLocation()) return {};
    rtl::OUString path;
    if (osl::FileBase::getSystemPathFromFileURL(storable->getLocation(), path) != osl::FileBase::E_None) return {};
    return qs(path);
}

}  // namespace

UnoWorkbook::UnoWorkbook(std::shared_ptr<OfficeCalls> calls, Reference<css::uno::XInterface> document)
    : calls_(std::move(calls)), document_(std::move(document))
{
    calls_->call(QStringLiteral("Документ не является книгой"), [&] {
        Reference<css::sheet::XSpreadsheet> first(sheetsOf(document_)->getByIndex(0), UNO_QUERY_THROW);
        first_ = std::make_unique<UnoSheet>(calls_, document_, first);
    });
}

UnoWorkbook::~UnoWorkbook() = default;

void UnoWorkbook::keepColumnWidths(std::vector<std::vector<ColumnWidth>> widths)
{
    widths_ = std::move(widths);
    // The import's '0' width shows in the twips it made of the widest column.
    const ColumnWidth* widest = nullptr;
    sal_Int32 sheet = 0;
    for (std::size_t i = 0; i < widths_.size(); ++i)
        for (const ColumnWidth& w : widths_[i])
            if (!widest || w.units > widest->units) {
                widest = &w;
                sheet = sal_Int32(i);
            }
    if (!widest) return;
    calls_->call(QStringLiteral("Не удалось прочесть ширину столбцов"), [&] {
        Reference<css::sheet::XSpreadsheet> loaded(sheetsOf(document_)->getByIndex(sheet), UNO_QUERY_THROW);
        Reference<css::beans::XPropertySet> column(
            Reference<css::container::XIndexAccess>(columnsOf(loaded, widest->firstCol, widest->firstCol),
                                                    UNO_QUERY_THROW)
                ->getByIndex(0),
            UNO_QUERY_THROW);
        sal_Int32 mm100 = 0;
        column->getPropertyValue(ou("Width")) >>= mm100;
        const int twips = int(std::lround(mm100 * 72.0 / 127));
        if (const int c = charTwipsOfImport(widest->units, twips)) charTwips_ = c;
    });
}

Sheet& UnoWorkbook::firstSheet()
{
    return *first_;
}

void UnoWorkbook::prepareSave()
{
    Reference<css::container::XIndexAccess> sheets = sheetsOf(document_);
    // The import rounds each width down a little: the twips that export as the file's widths.
    for (sal_Int32 i = 0; i < sheets->getCount() && std::size_t(i) < widths_.size(); ++i) {
        Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
        for (const ColumnWidth& w : widths_[std::size_t(i)])
            setProperty(columnsOf(sheet, w.firstCol, w.lastCol), "Width",
                        Any(sal_Int32(mm100ForTwips(twipsForUnits(w.units, charTwips_)))));
    }
    for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
        Reference<css::beans::XPropertySet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
        Reference<css::sheet::XNamedRanges> names(sheet->getPropertyValue(ou("NamedRanges")), UNO_QUERY);
        if (!names.is()) continue;
        for (const rtl::OUString& name : names->getElementNames())
            if (name.startsWith(ImportedNamePrefix)) names->removeByName(name);
    }
}

void UnoWorkbook::store(const QString& path, bool copy)
{
    // LibreOffice runs with write for group and others added to the user's umask and keeps the
    // permissions of a file it writes over: a new file is made here first, so that it gets the
    // permissions the user's own umask gives (a group's write among them).
    const QString what = QStringLiteral("Не удалось сохранить книгу «%1»").arg(path);
    const QByteArray name = QFile::encodeName(path);
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Where the file cannot be made, LibreOffice would say no more than that it failed (missing
    // folders it makes itself).
    if (made < 0 && errno != EEXIST && errno != ENOENT)
        throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reasonOfSystemError(errno)));
    if (made >= 0) ::close(made);
    auto removeMade = qScopeGuard([&] {
        if (made >= 0) ::unlink(name.constData());  // a failed save leaves no new file behind
    });
    calls_->call(
        what,
        [&] {
            prepareSave();
            Reference<css::frame::XStorable> storable(document_, UNO_QUERY_THROW);
            auto args = properties({{"FilterName", Any(ou(Excel97Filter))}, {"Overwrite", Any(true)}});
            if (copy)
                storable->storeToURL(fileUrl(path), args);
            else
                storable->storeAsURL(fileUrl(path), args);
        },
        CallKind::LoadOrSave);
    removeMade.dismiss();
}

void UnoWorkbook::save()
{
    QString path = locationOf(document_);
    if (path.isEmpty())
        throw kpi::Error(kpi::err::SpreadsheetFailure,
                         QStringLiteral("Не удалось сохранить книгу: она ещё не сохранялась в файл."));
    store(path, false);
}

void UnoWorkbook::saveAs(const QString& path)
{
    store(path, false);
}

void UnoWorkbook::storeCopy(const QString& path)
{
    store(path, true);
}

void UnoWorkbook::close()
{
    calls_->call(QStringLiteral("Не удалось закрыть книгу"), [&] {
        Reference<css::util::XCloseable> closeable(document_, UNO_QUERY_THROW);
        closeable->close(true);
    });
}

QString UnoWorkbook::editedBy() const
{
    return QStringLiteral("LibreOffice");
}

}  // namespace kpi::workbook::uno
