#pragma once
// Our spreadsheet interface with every call timed: an Application, its Workbooks and their
// Sheet that hand each call to the real LibreOffice implementation and add the time it took to
// a CallTimes, under the call's name. A report run given startTimedApplication() makes its
// calls as ever; the CallTimes then holds what each kind of call cost it.
#include "workbook/spreadsheet.h"
#include "office/start_application.h"

#include <QString>
#include <memory>
#include <vector>

namespace kpi::bench {

class CallTimes {
public:
    struct Calls {
        QString name;  // the interface's name of the call; "~Workbook" and "~Application" for the ends
        int count = 0;
        double seconds = 0;
    };
    void add(const QString& name, double seconds);
    // In the order in which each kind of call was first made.
    const std::vector<Calls>& calls() const { return calls_; }

private:
    std::vector<Calls> calls_;
};

// workbook::startApplication(), timed as "startApplication", its application timed into times.
std::unique_ptr<workbook::Application> startTimedApplication(CallTimes& times);

}  // namespace kpi::bench
