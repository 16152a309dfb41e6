/*
 * Puts every call into LibreOffice under one shared deadline and turns its failures into errors a
 * user can read. The calling thread arms the deadline and runs the work, or hands a load or save
 * to a worker thread, while a watch thread sleeps until the deadline is disarmed or passes. One
 * mutex guards what they share: the deadline, the nesting depth and the record of a passed
 * deadline. That record outlasts the call, so later failures are also reported as a stopped
 * office.
 */
#include "office/office_calls.h"

#include "common/error.h"
#include "common/file_failures.h"
#include "office/uno_support.h"

#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <cerrno>
#include <exception>
#include <memory>

namespace kpi::workbook::uno {
namespace {

using Clock = std::chrono::steady_clock;

// Parts of an ErrCode: the area (the module that raised it) and the class (what went wrong).
constexpr std::uint32_t IoArea = 0;
constexpr std::uint32_t ClassNotExists = 3, ClassAccess = 5, ClassLocking = 7, ClassSpace = 9;

std::uint32_t areaOf(std::uint32_t code)
{
    return (code >> 13) & 0x1fff;
}
std::uint32_t classOf(std::uint32_t code)
{
    // For 0x507 this gives 5 (ClassAccess), and areaOf gives 0 (IoArea), so reasonOfErrorCode
    // answers with the NoAccess wording.
    return (code >> 8) & 0x1f;
}

// Saving tells its error code only inside its message: "… failed: 0x507(Error Area:Io …".
std::optional<std::uint32_t> errorCodeIn(const QString& message)
{
    static const QRegularExpression code(QStringLiteral("0x([0-9a-fA-F]+)\\(Error Area"));
    const QRegularExpressionMatch m = code.match(message);
    if (!m.hasMatch()) return std::nullopt;
    // A number too large for 32 bits comes out as 0, which reasonOfErrorCode treats as an
    // input/output error of no known class.
    return m.captured(1).toUInt(nullptr, 16);
}

// Runs f on a thread of its own. Meanwhile this thread handles its events when it has an event
// loop (the program's window stays painted), but not the user's input, which waits until f ends.
void runWhileHandlingEvents(const std::function<void()>& f)
{
    // An exception must not leave the worker's thread function, so it is carried over and rethrown
    // in the calling thread, where run() can catch it.
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    if (QAbstractEventDispatcher::instance()) {
        QEventLoop loop;
        // Connected before the start, so that even a very short f ends the loop: the signal comes
        // from the worker, so quit is queued and runs only once the loop handles events.
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        worker->start();
    }
    // Also makes the worker's write to failure visible here before it is read.
    worker->wait();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

QString reasonOfErrorCode(std::uint32_t code)
{
    if (areaOf(code) != IoArea) return {};
    switch (classOf(code)) {
    case ClassNotExists: return reasonOf(FileFailure::NotFound);
    case ClassAccess:
    case ClassLocking: return reasonOf(FileFailure::NoAccess);
    case ClassSpace: return reasonOf(FileFailure::DiskFull);
    default: return reasonOf(FileFailure::Other);
    }
}

OfficeCalls::OfficeCalls(const OfficeDeadlines& deadlines, std::function<void()> endOffice)
    : deadlines_(deadlines), endOffice_(std::move(endOffice)), watcher_([this] { watch(); })
{
}

OfficeCalls::~OfficeCalls()
{
    {
        // Set under the lock, so that the watcher cannot miss it between testing quitting_ and
        // going to sleep.
        const std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_one();
    watcher_.join();
}

void OfficeCalls::watch()
{
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        if (!deadline_) {
            changed_.wait(lock);
        } else if (Clock::now() < *deadline_) {
            changed_.wait_until(lock, *deadline_);
        } else {
            // Cleared first, so that one armed deadline ends the office only once.
            deadline_.reset();
            stoppedAfter_ = armedSeconds_;
            // Called with mutex_ held: endOffice_ must not call back into this object, and
            // officeEnded() cannot return while it is running.
            if (endOffice_) endOffice_();
        }
    }
}

void OfficeCalls::withDeadline(int seconds, const std::function<void()>& f)
{
    {
        const std::lock_guard lock(mutex_);
        // Only the outermost call arms the deadline; a nested one takes depth_ from 1 to 2 and
        // back, leaving the time already running untouched.
        if (depth_++ == 0) {
            deadline_ = Clock::now() + std::chrono::seconds(seconds);
            armedSeconds_ = seconds;
        }
    }
    changed_.notify_one();
    // Disarms when f throws, too. The watcher is not woken for it: at the old time it finds no
    // deadline, or a newer one, and sleeps again.
    const auto disarm = qScopeGuard([this] {
        const std::lock_guard lock(mutex_);
        if (--depth_ == 0) deadline_.reset();
    });
    f();
}

bool OfficeCalls::officeStopped() const
{
    const std::lock_guard lock(mutex_);
    return stoppedAfter_ > 0;
}

void OfficeCalls::officeEnded()
{
    const std::lock_guard lock(mutex_);
    endOffice_ = nullptr;
}

void OfficeCalls::run(const QString& what, CallKind kind, const std::function<void()>& f)
{
    const bool loadOrSave = kind == CallKind::LoadOrSave;
    QString reason;
    QString details;
    try {
        if (loadOrSave)
            withDeadline(deadlines_.loadOrSave, [&] { runWhileHandlingEvents(f); });
        else
            withDeadline(deadlines_.call, f);
        return;
    } catch (const css::lang::DisposedException& e) {
        details = qs(e.Message);
        reason = QStringLiteral("LibreOffice завершил работу");
    } catch (const css::task::ErrorCodeIOException& e) {
        details = qs(e.Message);
        reason = reasonOfErrorCode(std::uint32_t(e.ErrCode));
    } catch (const css::uno::Exception& e) {
        details = qs(e.Message);
        if (const auto code = errorCodeIn(details)) reason = reasonOfErrorCode(*code);
    }
    // LibreOffice's own words name its sources and internals: for the log, not for the user.
    qWarning("%s: LibreOffice: %s", qUtf8Printable(what), qUtf8Printable(details));
    {
        const std::lock_guard lock(mutex_);
        // Replaces the reason found above: ending the office makes the waiting call fail as if
        // LibreOffice had quit by itself.
        if (stoppedAfter_ > 0)
            reason = QStringLiteral("LibreOffice не ответил за %1 с и был остановлен").arg(stoppedAfter_);
    }
    if (reason.isEmpty()) reason = QStringLiteral("LibreOffice не смог это сделать");
    throw kpi::Error(kpi::err::SpreadsheetFailure, QStringLiteral("%1: %2.").arg(what, reason));
}

}  // namespace kpi::workbook::uno
