#pragma once
// Every call into the private LibreOffice runs under a deadline, so that an office that stops
// answering cannot hold the program: when the deadline passes, a watch thread ends the office,
// and the call waiting for it returns with an error. Loading and saving run on a thread of their
// own while the calling thread handles its events (its windows are painted; user input waits).
// Private to the workbook module.
#include "office/start_application.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace kpi::workbook::uno {

enum class CallKind { Short, LoadOrSave };

class OfficeCalls {
public:
    // endOffice ends the office at once; the watch thread calls it when a deadline passes.
    OfficeCalls(const OfficeDeadlines& deadlines, std::function<void()> endOffice);
    ~OfficeCalls();
    OfficeCalls(const OfficeCalls&) = delete;
    OfficeCalls& operator=(const OfficeCalls&) = delete;

    // Runs f under the deadline of its kind. A UNO exception becomes kpi::Error 1004 that names
    // what failed ("Не удалось …") and gives the reason in plain words; LibreOffice's own message
    // goes to standard error. A call made inside another runs under the outer one's deadline.
    template <class F>
    auto call(const QString& what, F&& f, CallKind kind = CallKind::Short) -> decltype(f())
    {
        using Result = decltype(f());
        if constexpr (std::is_void_v<Result>) {
            run(what, kind, f);
        } else {
            std::optional<Result> result;
            run(what, kind, [&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // Runs f, the office ended should f take longer than seconds; exceptions pass through.
    void withDeadline(int seconds, const std::function<void()>& f);
    // True once a deadline has passed and the office was ended for it.
    bool officeStopped() const;
    // The office is being let go of: from now on a deadline that passes ends nothing.
    void officeEnded();
    const OfficeDeadlines& deadlines() const { return deadlines_; }

private:
    void run(const QString& what, CallKind kind, const std::function<void()>& f);
    void watch();

    const OfficeDeadlines deadlines_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> endOffice_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    int armedSeconds_ = 0;
    int depth_ = 0;         // calls under way, one inside the other
    int stoppedAfter_ = 0;  // the deadline, in seconds, that ended the office; 0 while none has
    bool quitting_ = false;
    std::thread watcher_;  // last: it starts once the rest is made
};

// LibreOffice's error code (its ErrCode) as the reason a user understands, in the words of
// reasonOf (common/file_failures.h); an empty text for a code that is not one of input or
// output.
QString reasonOfErrorCode(std::uint32_t code);

}  // namespace kpi::workbook::uno
