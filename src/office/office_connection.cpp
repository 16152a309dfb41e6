#include "office/office_connection.h"

#include "common/error.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include <QThread>
#include <csignal>
#include <vector>

namespace kpi::workbook::uno {
namespace {

constexpr int RetryMs = 20;

// The UNO runtime of this process, made once.
Reference<css::uno::XComponentContext> localContext()
{
    static Reference<css::uno::XComponentContext> context = [] {
        try {
            rtl::Bootstrap::set(ou("URE_BOOTSTRAP"), ou("vnd.sun.star.pathname:" KPI_LO_PROGRAM_DIR "/fundamentalrc"));
            return cppu::defaultBootstrap_InitialComponentContext();
        } catch (const css::uno::Exception& e) {
            qWarning("UNO: %s", qUtf8Printable(qs(e.Message)));
            cannotStart(QStringLiteral("среда UNO не запускается."));
        }
    }();
    return context;
}

}  // namespace

OfficeConnection::OfficeConnection(const QString& executable, const OfficeDeadlines& deadlines)
    : process_(executable), calls_(std::make_shared<OfficeCalls>(deadlines, [this] { process_.kill(); }))
{
    // The bridge writes to LibreOffice's pipe from threads of its own and leaves SIGPIPE as it
    // is: once LibreOffice has ended or been killed, such a write must come back as the call's
    // error, not end the process that holds the connection.
    std::signal(SIGPIPE, SIG_IGN);
    Reference<css::uno::XComponentContext> local = localContext();
    const auto noAnswer = [&] { cannotStart(QStringLiteral("программа не ответила за %1 с.").arg(deadlines.start)); };
    try {
        // Should LibreOffice not answer in time, even in the middle of the handshake, it is
        // ended, and the wait ends with it.
        calls_->withDeadline(deadlines.start, [&] {
            Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local);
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
                if (calls_->officeStopped()) noAnswer();
                if (process_.hasExited()) cannotStart(QStringLiteral("программа завершилась при запуске."));
                QThread::msleep(RetryMs);
            }
            desktop_ = css::frame::Desktop::create(remote_);
        });
    } catch (const css::uno::Exception& e) {
        if (calls_->officeStopped()) noAnswer();
        qWarning("LibreOffice: %s", qUtf8Printable(qs(e.Message)));
        cannotStart(QStringLiteral("нет связи с программой."));
    }
}

OfficeConnection::~OfficeConnection()
{
    quit();
}

void OfficeConnection::quit()
{
    if (ended_) return;
    ended_ = true;
    if (desktop_.is()) {
        try {
            calls_->withDeadline(calls_->deadlines().call, [&] {
                closeAll();
                desktop_->terminate();
            });
        } catch (const css::uno::Exception&) {
            // The office may already be gone (a DisposedException from terminate() is normal).
        }
    }
    calls_->officeEnded();
    desktop_.clear();
    remote_.clear();
    process_.stop(true);
}

// Every document of our private office is ours.
void OfficeConnection::closeAll()
{
    Reference<css::container::XEnumeration> documents = desktop_->getComponents()->createEnumeration();
    std::vector<Reference<css::util::XCloseable>> list;
    while (documents->hasMoreElements()) list.emplace_back(documents->nextElement(), UNO_QUERY);
    for (const auto& document : list)
        if (document.is()) document->close(true);
}

}  // namespace kpi::workbook::uno
