// One session of the log kit's recorder over a given store folder, for the recorder's tests to end
// the way a real session can end: killed while launching, killed in front, killed inside a hang, or
// after a clean exit. Usage: kit-session FOLDER T0 ELAPSED [front|exit|hang:SINCE:SEEN]...
// It prints "ready SID" once the actions are done and then waits to be killed.

#include "VeyLogKit/Recorder.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fputs("usage: kit-session FOLDER T0 ELAPSED [front|exit|hang:SINCE:SEEN]...\n", stderr);
        return 2;
    }
    static std::int64_t t0 = std::strtoll(argv[2], nullptr, 10);
    static std::int64_t elapsed = std::strtoll(argv[3], nullptr, 10);
    VeyLogKit::RecorderConfig config;
    config.app = "ferrow";
    config.version = "1.0";
    config.build = "1";
    config.directory = argv[1];
    config.now = [] { return t0; };
    config.sessionClock = [] { return elapsed; };
    auto recorder = VeyLogKit::Recorder::start(config);
    if (!recorder) {
        std::puts("no recorder");
        std::fflush(stdout);
        return 1;
    }
    recorder->waitForQueue();
    recorder->watchdogAlive();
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
        }
    }
    std::printf("ready %s\n", recorder->envelope().sid.c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
