#include "app/failure.h"

#include "common/version.h"

#include <new>

namespace kpi::app {

Error describeFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return Error(err::OutOfMemory, QStringLiteral("Недостаточно памяти."));
    } catch (const std::exception& e) {
        return Error(err::Internal,
                     QStringLiteral("Внутренняя ошибка программы: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return Error(err::Internal, QStringLiteral("Внутренняя ошибка программы."));
    }
}

bool runReportingFailure(Messages& messages, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            const Error e = describeFailure(failure);
            messages.error(caption(), e.number(), e.text());
        } catch (...) {
            // Not even the box could be shown; the program ends all the same.
        }
        return false;
    }
}

}  // namespace kpi::app
