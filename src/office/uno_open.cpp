#include "office/uno_open.h"

#include "common/error.h"
#include "workbook/column_widths.h"
#include "office/uno_workbook.h"
#include "workbook/workbook_bytes.h"
#include "xls/bytes.h"
#include "xls/workbook.h"
#include "xls/workbook_file.h"

#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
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

[[noreturn]] void refuse(const QString& what, const QString& reason)
{
    throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
}

// The records of the workbook at path, read by our own reader, which reads the compound file, every
// record of the workbook, the globals, the first sheet's cells and what refers to its rows:
// damage that LibreOffice would pass over in silence, "repairing" the file, shows there. So does
// a file of another format, which LibreOffice would convert without a word. That the engine
// cannot edit the workbook is no reason to refuse it: that is why LibreOffice opens it.
xls::RecordStream checkedRecords(const QString& path, const QString& what)
{
    const std::unique_ptr<QFile> file = openWorkbookFile(path, what);
    QString declined;
    std::optional<xls::WorkbookFile> read =
        readWithEngine(what, declined, [&] { return xls::WorkbookFile::read(*file); });
    if (!read) refuse(what, declined);
    readWithEngine(what, declined, [&] {
        xls::Workbook book = xls::Workbook::read(read->workbook);
        return book.firstSheet().rowEditRefusal();
    });
    return std::move(read->workbook);
}

// Records that hold a cell's value, each with the cell's row in its first two bytes.
bool holdsValue(std::uint16_t type)
{
    switch (type) {
    case xls::rt::Formula:
    case xls::rt::MulRk:
    case xls::rt::RString:
    case xls::rt::LabelSst:
    case xls::rt::Number:
    case xls::rt::Label:
    case xls::rt::BoolErr:
    case xls::rt::Rk: return true;
    default: return false;
    }
}

// The last row (from 1) of the file's first sheet that holds a value, 0 when it holds none or is
// no worksheet. The stream is one that our reader took (checkedRecords): each sheet starts where
// the workbook says.
int lastValueRow(const xls::RecordStream& stream)
{
    const xls::RecordList records = stream.records();
    const auto sheet = std::find_if(records.begin(), records.end(),
                                    [](const xls::Record& r) { return r.type() == xls::rt::BoundSheet; });
    if (sheet == records.end() || sheet->data().size() < 6 || sheet->data()[5] != 0) return 0;
    const qsizetype start = xls::get32(sheet->data(), 0);
    const auto first =
        std::find_if(records.begin(), records.end(), [&](const xls::Record& r) { return stream.offsetOf(r) == start; });
    if (first == records.end()) return 0;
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
                                       const Reference<css::frame::XDesktop2>& desktop, const QString& path)
{
    const QString what = QStringLiteral("Не удалось открыть книгу «%1»").arg(path);
    const xls::RecordStream records = checkedRecords(path, what);
    const rtl::OUString url = fileUrl(path);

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
    auto book = std::make_unique<UnoWorkbook>(calls, document);
    // LibreOffice stops reading a sheet at damage inside a record that our reader does not look
    // into, and keeps what it has read so far.
    if (book->firstSheet().lastUsedRow() < lastValueRow(records))
        refuse(what, QStringLiteral("книга повреждена: LibreOffice прочёл не все строки её первого листа"));
    book->keepColumnWidths(columnWidthsOf(records));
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
