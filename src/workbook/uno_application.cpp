// The spreadsheet application: a private LibreOffice reached over a UNO bridge.
#include "common/error.h"
#include "workbook/office_process.h"
#include "workbook/start_application.h"
#include "workbook/spreadsheet.h"
#include "workbook/uno_support.h"
#include "workbook/uno_workbook.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace kpi::workbook {
namespace {

using namespace uno;

constexpr int RetryMs = 20;

[[noreturn]] void cannotStart(const QString& why)
{
    throw kpi::Error(kpi::err::CannotStartApplication, QStringLiteral("Не удалось запустить LibreOffice: %1").arg(why));
}

// The UNO runtime of this process, made once.
Reference<css::uno::XComponentContext> localContext()
{
    static Reference<css::uno::XComponentContext> context = [] {
        try {
            rtl::Bootstrap::set(ou("URE_BOOTSTRAP"), ou("vnd.sun.star.pathname:" KPI_LO_PROGRAM_DIR "/fundamentalrc"));
            return cppu::defaultBootstrap_InitialComponentContext();
        } catch (const css::uno::Exception& e) {
            cannotStart(QStringLiteral("среда UNO не запускается (%1).").arg(qs(e.Message)));
        }
    }();
    return context;
}

class UnoApplication : public Application {
public:
    UnoApplication(const QString& executable, int timeoutSeconds) : process_(executable)
    {
        Reference<css::uno::XComponentContext> local = localContext();
        try {
            Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local);
            QDeadlineTimer deadline(timeoutSeconds * 1000);
            const rtl::OUString url = ou(process_.connectUrl());
            // Only to our own socket: what stands there otherwise is never connected to.
            for (;;) {
                try {
                    if (process_.pipeReady()) {
                        remote_.set(resolver->resolve(url), UNO_QUERY_THROW);
                        break;
                    }
                } catch (const css::connection::NoConnectException&) {
                    // the socket is made, but LibreOffice does not listen on it yet
                }
                if (process_.hasExited())
                    cannotStart(QStringLiteral("программа завершилась при запуске."));
                if (deadline.hasExpired())
                    cannotStart(QStringLiteral("программа не ответила за %1 с.").arg(timeoutSeconds));
                QThread::msleep(RetryMs);
            }
            desktop_ = css::frame::Desktop::create(remote_);
        } catch (const css::uno::Exception& e) {
            cannotStart(QStringLiteral("нет связи с программой (%1).").arg(qs(e.Message)));
        }
    }

    ~UnoApplication() override { quit(); }

    std::unique_ptr<Workbook> addWorkbook() override
    {
        return load(QStringLiteral("private:factory/scalc"), QStringLiteral("Не удалось создать книгу"));
    }

    std::unique_ptr<Workbook> open(const QString& path) override
    {
        const QString what = QStringLiteral("Не удалось открыть книгу «%1»").arg(path);
        const QFileInfo info(path);
        if (!info.isFile())
            throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": файл не найден."));
        // LibreOffice opens an empty file as a new, empty document: no workbook to fill and
        // save over.
        if (info.size() == 0)
            throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": файл пуст."));
        return load(qs(fileUrl(path)), what);
    }

    void quit() override
    {
        if (ended_)
            return;
        ended_ = true;
        try {
            if (desktop_.is()) {
                closeAll();
                desktop_->terminate();
            }
        } catch (const css::uno::Exception&) {
            // The office may already be gone (a DisposedException from terminate() is normal).
        }
        desktop_.clear();
        remote_.clear();
        process_.stop(true);
    }

private:
    std::unique_ptr<Workbook> load(const QString& url, const QString& what)
    {
        if (ended_)
            throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": LibreOffice уже закрыт."));
        Reference<css::uno::XInterface> document = guarded(what, [&] {
            // Hidden=false: under --headless nothing is shown, but the document gets a view,
            // which freezing panes needs. Macros of a loaded file never run.
            auto args = properties({
                {"Hidden", Any(false)},
                {"MacroExecutionMode", Any(sal_Int16(css::document::MacroExecMode::NEVER_EXECUTE))},
                {"UpdateDocMode", Any(sal_Int16(css::document::UpdateDocMode::NO_UPDATE))},
            });
            Reference<css::frame::XComponentLoader> loader(desktop_, UNO_QUERY_THROW);
            return Reference<css::uno::XInterface>(loader->loadComponentFromURL(ou(url), ou("_blank"), 0, args));
        });
        if (!document.is())
            throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": LibreOffice не открыл файл."));
        try {
            // LibreOffice's text import takes any file it can read at all: such a file, read as
            // a table of text, is no workbook to fill and save over.
            if (guarded(what, [&] { return filterOf(document); }).startsWith(QLatin1String("Text")))
                throw kpi::Error(kpi::err::SpreadsheetFailure, what + QStringLiteral(": это не книга, а текстовый файл."));
            return std::make_unique<UnoWorkbook>(document);
        } catch (...) {
            closeQuietly(document);
            throw;
        }
    }

    // The import filter a loaded document was read with.
    static QString filterOf(const Reference<css::uno::XInterface>& document)
    {
        Reference<css::frame::XModel> model(document, UNO_QUERY_THROW);
        const css::uno::Sequence<css::beans::PropertyValue> args = model->getArgs();
        for (const css::beans::PropertyValue& arg : args)
            if (arg.Name.equalsAscii("FilterName")) {
                rtl::OUString name;
                arg.Value >>= name;
                return qs(name);
            }
        return {};
    }

    static void closeQuietly(const Reference<css::uno::XInterface>& document)
    {
        try {
            Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
        } catch (const css::uno::Exception&) {
        }
    }

    // Every document of our private office is ours: close them all, unsaved changes dropped.
    void closeAll()
    {
        Reference<css::container::XEnumeration> documents = desktop_->getComponents()->createEnumeration();
        std::vector<Reference<css::uno::XInterface>> list;
        while (documents->hasMoreElements())
            list.emplace_back(documents->nextElement(), UNO_QUERY);
        for (const auto& d : list)
            closeQuietly(d);
    }

    OfficeProcess process_;
    Reference<css::uno::XComponentContext> remote_;
    Reference<css::frame::XDesktop2> desktop_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Application> startApplication(const QString& officeExecutable, int timeoutSeconds)
{
    return std::make_unique<UnoApplication>(officeExecutable, timeoutSeconds);
}

std::unique_ptr<Application> startApplication()
{
    return startApplication(OfficeProcess::defaultExecutable(), StartTimeoutSeconds);
}

}  // namespace kpi::workbook
