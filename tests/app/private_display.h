#pragma once
// A private X server (Xvfb) for the tests that need real windows, optionally with Openbox on it.
// Xvfb picks a free display itself, so tests run side by side. Both end with the object, and
// with the test process should it die.
#include <QByteArray>
#include <sys/types.h>

namespace kpi::test {

class PrivateDisplay {
public:
    explicit PrivateDisplay(bool withWindowManager);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool isRunning() const { return !name_.isEmpty(); }
    bool hasWindowManager() const { return manager_ > 0; }
    const QByteArray& name() const { return name_; }  // ":N"

private:
    pid_t server_ = 0;
    pid_t manager_ = 0;
    QByteArray name_;
};

}  // namespace kpi::test
