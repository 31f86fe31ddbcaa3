#pragma once

#include "Ferrow/SelfTest/ReportFile.h"
#include "Ferrow/SelfTest/SelfTest.h"

#include <functional>

namespace Ferrow {

class AppModel;
class BrowserModel;

// What every step of one self-test shares: the report it writes to, the root model, the remote
// panel it drives, the clock it waits on and the environment it was started with. Steps never
// throw at the sequence; what they meet becomes the words of their lines.
struct SelfTestRun {
    ReportFile& report;
    AppModel& app;
    BrowserModel& browser;
    RcloneKit::ContinuousClock& clock;
    RcloneKit::CancelToken token;
    SelfTest::Environment environment;
    // Taken once, after the soft time limit line: the configuration is only read.
    bool real = true;

    void write(const QString& line) { report.write(line); }
    // Callers name the condition first: GCC 12 destroys a temporary made inside a co_await twice.
    QCoro::Task<bool> wait(double seconds, const std::function<bool()>& condition)
    {
        return SelfTest::wait(clock, seconds, condition, token);
    }
};

} // namespace Ferrow
