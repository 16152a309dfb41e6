#pragma once
// Closes the spreadsheet windows open on the user's desktop before the program drives the
// spreadsheet itself, and returns once they are gone. warnMode 1: warn, then close; 0: close
// without a word (windows that do not go bring the warning in either mode). The guard sets
// warnMode to 0 once it has warned. It never fails: an error ends it quietly.
#include <cstdint>

namespace kpi {

class WindowGuard {
public:
    virtual ~WindowGuard() = default;
    virtual void FUCXEL(std::int16_t& warnMode) = 0;
};

}  // namespace kpi
