#pragma once
// Our private LibreOffice, started and connected to: its process, the deadlines of the calls
// into it, its component context and its desktop. Private to the workbook module.
#include "office/office_calls.h"
#include "office/office_process.h"
#include "office/start_application.h"
#include "office/uno_support.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <memory>

namespace kpi::workbook::uno {

class OfficeConnection {
public:
    // Starts LibreOffice and connects to it. kpi::Error 429 when it is missing, ends at once or
    // does not answer within deadlines.start seconds (it is ended then).
    OfficeConnection(const QString& executable, const OfficeDeadlines& deadlines);
    ~OfficeConnection();  // quit()
    OfficeConnection(const OfficeConnection&) = delete;
    OfficeConnection& operator=(const OfficeConnection&) = delete;

    // Closes every document, unsaved changes dropped, ends LibreOffice and waits for it.
    // Harmless when called again.
    void quit();
    bool ended() const { return ended_; }

    const std::shared_ptr<OfficeCalls>& calls() const { return calls_; }
    const Reference<css::frame::XDesktop2>& desktop() const { return desktop_; }

private:
    void closeAll();

    OfficeProcess process_;
    std::shared_ptr<OfficeCalls> calls_;  // after process_, which it may end, and gone before it
    Reference<css::uno::XComponentContext> remote_;
    Reference<css::frame::XDesktop2> desktop_;
    bool ended_ = false;
};

}  // namespace kpi::workbook::uno
