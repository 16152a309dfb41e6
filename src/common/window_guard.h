#pragma once
// Closes the spreadsheet windows open on the user's desktop before the program drives the
// spreadsheet itself. warnMode 1: warn once, then close; 0: close without a word. The guard
// sets warnMode to 0 once it has warned. It never fails: an error ends it quietly.
#include <cstdint>

namespace kpi {

class WindowGuard {
public:
    virtual ~WindowGuard() = default;
    virtual void FUCXEL(std::int16_t& warnMode) = 0;
};

}  // namespace kpi
