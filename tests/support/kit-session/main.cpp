// One session of the log kit's recorder over a given store folder, for the kit's tests to end the way
// a real session can end: killed while launching, killed in front, killed inside a hang, after a clean
// exit, or by a crash. Usage:
//   kit-session FOLDER T0 ELAPSED [front|exit|hang:SINCE:SEEN|capture|watch|block:MS|segv|overflow|abort]...
// ELAPSED -1 runs the session on the real clock. It prints "ready SID" once the actions are done and
// then runs its event loop (so that the watchdog's pings are answered) until it is killed.

#include "VeyLogKit/CrashCapture.h"
#include "VeyLogKit/Recorder.h"
#include "VeyLogKit/Watchdog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

[[gnu::noinline]] void dereferenceNull()
{
    // Read at run time, so that the compiler cannot see the address is null and drop the store.
    static volatile std::uintptr_t zero = 0;
    *reinterpret_cast<volatile int*>(zero) = 1;
}

[[gnu::noinline]] int overflow(int depth)
{
    volatile char room[4096];
    room[0] = static_cast<char>(depth);
    // Never true: only there so that the recursion has an end the compiler can see.
    if (depth < 0)
        return room[0];
    return overflow(depth + 1) + room[0];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: kit-session FOLDER T0 ELAPSED [actions]...\n", stderr);
        return 2;
    }
    static std::int64_t t0 = std::strtoll(argv[2], nullptr, 10);
    static std::int64_t elapsed = std::strtoll(argv[3], nullptr, 10);
    VeyLogKit::RecorderConfig config;
    config.app = "ferrow";
    config.version = "1.0";
    config.build = "1";
    config.directory = argv[1];
    config.processName = "kit-session";
    config.bundleID = "ferrow";
    config.now = [] { return t0; };
    if (elapsed >= 0)
        config.sessionClock = [] { return elapsed; };
    auto recorder = VeyLogKit::Recorder::start(config);
    if (!recorder) {
        std::puts("no recorder");
        std::fflush(stdout);
        return 1;
    }
    recorder->waitForQueue();
    recorder->watchdogAlive();
    std::unique_ptr<VeyLogKit::Watchdog> watchdog;
    for (int i = 4; i < argc; ++i) {
        const std::string action = argv[i];
        if (action == "front") {
            recorder->setPhase(VeyLogKit::Phase::front);
        } else if (action == "exit") {
            recorder->markExit();
        } else if (action.starts_with("hang:")) {
            const auto second = action.find(':', 5);
            recorder->watchdogHanging(std::stoll(action.substr(5, second - 5)),
                                      std::stoll(action.substr(second + 1)));
        } else if (action == "capture") {
            VeyLogKit::CrashCapture::install(recorder->crashFolder(), config.processName, "ferrow",
                                             recorder->envelope().sid, recorder->envelope().t0);
        } else if (action == "watch") {
            watchdog = std::make_unique<VeyLogKit::Watchdog>(
                *recorder,
                [](std::function<void()> answer) {
                    QMetaObject::invokeMethod(qApp, std::move(answer), Qt::QueuedConnection);
                },
                VeyLogKit::Watchdog::Settings{3, 0.25, {}, 0});
            watchdog->start();
        } else if (action.starts_with("block:")) {
            const auto ms = std::stoul(action.substr(6));
            QMetaObject::invokeMethod(
                qApp, [ms] { QThread::msleep(ms); }, Qt::QueuedConnection);
        } else if (action == "segv") {
            dereferenceNull();
        } else if (action == "overflow") {
            std::printf("%d\n", overflow(0));
        } else if (action == "abort") {
            std::abort();
        }
    }
    std::printf("ready %s\n", recorder->envelope().sid.c_str());
    std::fflush(stdout);
    return app.exec();
}
