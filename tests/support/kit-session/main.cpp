// One session of the log kit's recorder over a given store folder, for the kit's tests to end the way
// a real session can end: killed while launching, killed in front, killed inside a hang, after a clean
// exit, or by a crash. Usage:
//   kit-session FOLDER T0 ELAPSED
//       [front|exit|hang:SINCE:SEEN|capture|watch|block:MS|segv|overflow|abort|two-segv|kit-overflow|
//        thread-overflow|qt-overflow]...
// two-segv crashes two threads at the same moment; kit-overflow overflows the stack of the kit's own
// thread; thread-overflow and qt-overflow overflow the 256 KB stack of a thread the program starts,
// one through pthread_create and one as a QThread.
// ELAPSED -1 runs the session on the real clock. It prints "ready SID" once the actions are done and
// then runs its event loop (so that the watchdog's pings are answered) until it is killed.

#include "VeyLogKit/CrashCapture.h"
#include "VeyLogKit/Recorder.h"
#include "VeyLogKit/Watchdog.h"
#include "support/CrashOnPurpose.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

using FerrowTest::overflow;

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
                                             recorder->envelope().sid, recorder->envelope().t0,
                                             recorder->envelope().ver, recorder->envelope().build);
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
            FerrowTest::writeThroughNull();
        } else if (action == "overflow") {
            std::printf("%d\n", overflow(0));
        } else if (action == "abort") {
            std::abort();
        } else if (action == "two-segv") {
            static std::atomic<int> waiting{2};
            const auto crash = [] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                FerrowTest::writeThroughNull();
            };
            std::thread first(crash);
            std::thread second(crash);
            first.join();
            second.join();
        } else if (action == "kit-overflow") {
            recorder->onQueue([] { std::printf("%d\n", overflow(0)); });
            recorder->waitForQueue();
        } else if (action == "thread-overflow") {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, 256 * 1024);
            pthread_t thread;
            const auto deep = [](void*) -> void* {
                std::printf("%d\n", overflow(0));
                return nullptr;
            };
            if (pthread_create(&thread, &attributes, deep, nullptr) == 0)
                pthread_join(thread, nullptr);
        } else if (action == "qt-overflow") {
            QThread* thread = QThread::create([] { std::printf("%d\n", overflow(0)); });
            thread->setStackSize(256 * 1024);
            thread->start();
            thread->wait();
        }
    }
    std::printf("ready %s\n", recorder->envelope().sid.c_str());
    std::fflush(stdout);
    return app.exec();
}
