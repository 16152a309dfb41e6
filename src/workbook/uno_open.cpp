#include "workbook/uno_open.h"

#include "common/error.h"
#include "workbook/column_widths.h"
#include "workbook/uno_workbook.h"
#include "workbook/workbook_bytes.h"
#include "xls/bytes.h"
#include "xls/cfb_format.h"
#include "xls/workbook_file.h"

#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/task/DocumentMSPasswordRequest.hpp>
#include <com/sun/star/task/DocumentPasswordRequest.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include <QScopeGuard>
#include <algorithm>
#include <mutex>

namespace kpi::workbook::uno {
namespace {

const char* const Excel97Type = "calc_MS_Excel_97";

// What LibreOffice's type detection finds in a file that is no Excel 97-2003 workbook, by the
// start of the type's name.
struct OtherType {
    const char* prefix;
    const char* description;
};
const OtherType OtherTypes[] = {
    {"generic_Text", "это не книга, а текстовый файл"},
    {"MS Excel 2007", "это книга Excel 2007 и новее (.xlsx), а открываются только книги Excel 97-2003 (.xls)"},
    {"calc8", "это таблица OpenDocument (.ods), а открываются только книги Excel 97-2003 (.xls)"},
    {"calc_ODS", "это таблица OpenDocument (.fods), а открываются только книги Excel 97-2003 (.xls)"},
    {"calc_MS_Excel_95", "это книга Excel 95, а открываются только книги Excel 97-2003 (.xls)"},
    {"calc_MS_Excel_5095", "это книга Excel 5.0/95, а открываются только книги Excel 97-2003 (.xls)"},
    {"calc_MS_Excel_40", "это книга Excel 4.0, а открываются только книги Excel 97-2003 (.xls)"},
};

[[noreturn]] void refuse(const QString& what, const QString& reason)
{
    throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
}

QString describeType(const QString& type)
{
    for (const OtherType& other : OtherTypes)
        if (type.startsWith(QLatin1String(other.prefix))) return QString::fromUtf8(other.description);
    return QStringLiteral("файл не является книгой Excel 97-2003 (.xls)");
}

QString detectedType(const Reference<css::uno::XComponentContext>& office, const rtl::OUString& url)
{
    Reference<css::document::XTypeDetection> detection(
        office->getServiceManager()->createInstanceWithContext(ou("com.sun.star.document.TypeDetection"), office),
        UNO_QUERY_THROW);
    Sequence<css::beans::PropertyValue> descriptor = properties({{"URL", Any(url)}});
    return qs(detection->queryTypeByDescriptor(descriptor, true));  // deep: by the content
}

// Our own reader of Excel 97-2003 files reads the compound file and every record of the
// workbook: damage that LibreOffice passes over in silence shows there.
xls::WorkbookFile readRecords(const QByteArray& bytes, const QString& what)
{
    try {
        return xls::WorkbookFile::read(bytes);
    } catch (const kpi::Error& e) {
        QString reason = e.text();
        if (!reason.isEmpty()) reason[0] = reason[0].toLower();
        refuse(what, reason);
    }
}

// Records that hold a cell's value, each with the cell's row in its first two bytes.
bool holdsValue(std::uint16_t type)
{
    switch (type) {
    case 0x0006:  // FORMULA
    case 0x00BD:  // MULRK
    case 0x00D6:  // RSTRING
    case 0x00FD:  // LABELSST
    case 0x0203:  // NUMBER
    case 0x0204:  // LABEL
    case 0x0205:  // BOOLERR
    case 0x027E:  // RK
        return true;
    default: return false;
    }
}

// The last row (from 1) of the file's first sheet that holds a value, 0 when it holds none or is
// no worksheet. kpi::Error 1004 when the sheet's records are not where the workbook says.
int lastValueRow(const xls::RecordStream& stream, const QString& what)
{
    constexpr std::uint16_t BoundSheet = 0x0085;
    const xls::RecordList records = stream.records();
    const auto sheet =
        std::find_if(records.begin(), records.end(), [](const xls::Record& r) { return r.type() == BoundSheet; });
    if (sheet == records.end() || sheet->data().size() < 6 || sheet->data()[5] != 0) return 0;
    const qsizetype start = xls::get32(sheet->data(), 0);
    const auto first =
        std::find_if(records.begin(), records.end(), [&](const xls::Record& r) { return stream.offsetOf(r) == start; });
    if (first == records.end() || first->type() != xls::rt::Bof)
        refuse(what, QStringLiteral("книга повреждена: записей её первого листа нет там, где их указывает книга"));
    int depth = 0;  // a chart inside the sheet has a substream of its own
    int last = 0;
    for (auto r = first; r != records.end(); ++r) {
        if (r->type() == xls::rt::Bof)
            ++depth;
        else if (r->type() == xls::rt::Eof && --depth == 0)
            break;
        else if (depth == 1 && holdsValue(r->type()) && r->data().size() >= 2)
            last = std::max(last, xls::get16(r->data(), 0) + 1);
    }
    return last;
}

// The interaction handler of a load: it notes what LibreOffice asks and answers every question
// with Abort, so that no password is ever given and no damaged file is ever repaired.
class LoadQuestions : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override
    {
        const Any asked = request->getRequest();
        css::uno::Exception exception;
        asked >>= exception;
        qWarning("LibreOffice asks while loading: %s %s", qUtf8Printable(qs(asked.getValueTypeName())),
                 qUtf8Printable(qs(exception.Message)));
        css::task::DocumentPasswordRequest password;
        css::task::DocumentMSPasswordRequest msPassword;
        css::task::ErrorCodeRequest error;
        {
            const std::lock_guard lock(mutex_);
            if ((asked >>= password) || (asked >>= msPassword))
                password_ = true;
            else if ((asked >>= error) && !reasonOfErrorCode(std::uint32_t(error.ErrCode)).isEmpty())
                ioReason_ = ioReason_.isEmpty() ? reasonOfErrorCode(std::uint32_t(error.ErrCode)) : ioReason_;
            else
                damaged_ = true;  // warnings and errors of the import, a broken container, …
        }
        for (const Reference<css::task::XInteractionContinuation>& answer : request->getContinuations()) {
            Reference<css::task::XInteractionAbort> abort(answer, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }

    // Why the load is refused; empty when LibreOffice asked nothing.
    QString refusal() const
    {
        const std::lock_guard lock(mutex_);
        if (password_) return QStringLiteral("книга защищена паролем");
        if (!ioReason_.isEmpty()) return ioReason_;
        if (damaged_) return QStringLiteral("книга повреждена: LibreOffice прочёл её с ошибками или не целиком");
        return {};
    }

private:
    mutable std::mutex mutex_;  // LibreOffice may ask from any thread of ours
    bool password_ = false;
    bool damaged_ = false;
    QString ioReason_;
};

Sequence<css::beans::PropertyValue> loadArguments(std::initializer_list<std::pair<const char*, Any>> more)
{
    // Hidden=false: under --headless nothing is shown, but the document gets a view, which
    // freezing panes needs. Macros of a loaded file never run.
    std::vector<std::pair<const char*, Any>> all{
        {"Hidden", Any(false)},
        {"MacroExecutionMode", Any(sal_Int16(css::document::MacroExecMode::NEVER_EXECUTE))},
        {"UpdateDocMode", Any(sal_Int16(css::document::UpdateDocMode::NO_UPDATE))},
    };
    all.insert(all.end(), more.begin(), more.end());
    return properties(all);
}

Reference<css::uno::XInterface> load(OfficeCalls& calls, const Reference<css::frame::XDesktop2>& desktop,
                                     const rtl::OUString& url, const Sequence<css::beans::PropertyValue>& args,
                                     const QString& what)
{
    return calls.call(
        what,
        [&] {
            Reference<css::frame::XComponentLoader> loader(desktop, UNO_QUERY_THROW);
            return Reference<css::uno::XInterface>(loader->loadComponentFromURL(url, ou("_blank"), 0, args));
        },
        CallKind::LoadOrSave);
}

}  // namespace

std::unique_ptr<Workbook> openWorkbook(const std::shared_ptr<OfficeCalls>& calls,
                                       const Reference<css::uno::XComponentContext>& office,
                                       const Reference<css::frame::XDesktop2>& desktop, const QString& path)
{
    const QString what = QStringLiteral("Не удалось открыть книгу «%1»").arg(path);
    const QByteArray bytes = readWorkbookBytes(path, what);
    const rtl::OUString url = fileUrl(path);

    const QString type = calls->call(what, [&] { return detectedType(office, url); });
    if (type != QLatin1String(Excel97Type)) {
        // A compound file all the same (a cut or damaged workbook, which LibreOffice takes for
        // text): our reader says what is wrong with it.
        if (bytes.startsWith(QByteArrayView(xls::cfb::Signature, sizeof xls::cfb::Signature))) readRecords(bytes, what);
        refuse(what, describeType(type));
    }

    const rtl::Reference<LoadQuestions> questions(new LoadQuestions);
    const auto args = loadArguments({
        {"FilterName", Any(ou(Excel97Filter))},
        {"InteractionHandler", Any(Reference<css::task::XInteractionHandler>(questions.get()))},
    });
    Reference<css::uno::XInterface> document;
    try {
        document = load(*calls, desktop, url, args, what);
    } catch (const kpi::Error&) {
        if (questions->refusal().isEmpty() || calls->officeStopped()) throw;
        refuse(what, questions->refusal());
    }
    auto closeRefused = qScopeGuard([&] { closeQuietly(*calls, document); });
    if (!questions->refusal().isEmpty()) refuse(what, questions->refusal());
    if (!document.is()) refuse(what, QStringLiteral("LibreOffice не открыл файл"));
    const xls::WorkbookFile records = readRecords(bytes, what);
    auto book = std::make_unique<UnoWorkbook>(calls, document);
    // LibreOffice stops reading a sheet at damage inside a record (a garbled string table, say)
    // and keeps what it has read so far.
    if (book->firstSheet().lastUsedRow() < lastValueRow(records.workbook, what))
        refuse(what, QStringLiteral("книга повреждена: LibreOffice прочёл не все строки её первого листа"));
    book->keepColumnWidths(columnWidthsOf(records.workbook));
    closeRefused.dismiss();
    return book;
}

std::unique_ptr<Workbook> newWorkbook(const std::shared_ptr<OfficeCalls>& calls,
                                      const Reference<css::frame::XDesktop2>& desktop)
{
    const QString what = QStringLiteral("Не удалось создать книгу");
    const Reference<css::uno::XInterface> document =
        load(*calls, desktop, ou("private:factory/scalc"), loadArguments({}), what);
    if (!document.is()) refuse(what, QStringLiteral("LibreOffice не создал документ"));
    auto closeFailed = qScopeGuard([&] { closeQuietly(*calls, document); });
    auto book = std::make_unique<UnoWorkbook>(calls, document);
    closeFailed.dismiss();
    return book;
}

void closeQuietly(OfficeCalls& calls, const Reference<css::uno::XInterface>& document)
{
    if (!document.is()) return;
    try {
        calls.withDeadline(calls.deadlines().call, [&] {
            Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
            if (closeable.is()) closeable->close(true);
        });
    } catch (const css::uno::Exception&) {
    }
}

}  // namespace kpi::workbook::uno
