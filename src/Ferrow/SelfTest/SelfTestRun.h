#pragma once

#include "Ferrow/SelfTest/ReportFile.h"
#include "Ferrow/SelfTest/SelfTest.h"

#include <functional>
#include <memory>

namespace Ferrow {

class AppModel;
class BrowserModel;

// What the desktop's idle inhibitor was told during one run. Not offered: the session bus has none,
// and only Ferrow's own decision to hold the computer awake can be checked.
struct AwakeRecord {
    bool offered = false;
    int taken = 0;
    int released = 0;
};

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
    std::shared_ptr<const AwakeRecord> awake = std::make_shared<AwakeRecord>();

    void write(const QString& line) { report.write(line); }
    // Callers name the condition first: GCC 12 destroys a temporary made inside a co_await twice.
    QCoro::Task<bool> wait(double seconds, const std::function<bool()>& condition)
    {
        return SelfTest::wait(clock, seconds, condition, token);
    }
    // Waits until the application's own work after a step has ended too (the look for files that
    // were there already after a copy, an upload's report, a listing it asked for): nothing queued
    // or running, no upload task under way, none of the root model's tasks left. A step removes
    // what that work reads only then.
    QCoro::Task<bool> settle(double seconds);
    // The words after "kept awake=…": whether the desktop's inhibitor was taken, or that only the
    // decision was checked. With an inhibitor offered, the desktop's answer is waited for a moment.
    QCoro::Task<QString> keptAwakeWords();
    // The words after "computer may sleep again=…": whether every inhibitor taken was let go.
    QString sleepAgainWords() const;
};

} // namespace Ferrow
