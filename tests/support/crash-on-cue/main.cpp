// Preloaded (LD_PRELOAD) into a real launch of the program by the crash tests, it ends that launch with
// a crash at the moment FERROW_TEST_CRASH names, once the kit's crash handler is in place:
//   overflow  the main thread overflows its stack while the window runs;
//   worker    a thread with a 256 KB stack, started while the window runs, overflows it;
//   quit      a write through a null pointer once the event loop has ended, while the program quits;
//   exit      the same in an exit handler registered as the process starts, before the kit does.
// It stands in for QApplication::exec, which the program calls through the dynamic linker, and runs
// the real one; nothing of the program is changed for it.

#include "VeyLogKit/CrashCapture.h"
#include "support/CrashOnPurpose.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

namespace {

bool handlerInPlace()
{
    return !VeyLogKit::CrashCapture::reportPath().empty();
}

void* overflowHere(void*)
{
    std::printf("%d\n", FerrowTest::overflow(0));
    return nullptr;
}

[[gnu::constructor]] void registerExitCrash()
{
    if (qgetenv("FERROW_TEST_CRASH") == "exit")
        std::atexit([] { FerrowTest::writeThroughNull(); });
}

} // namespace

int QApplication::exec()
{
    using Exec = int (*)();
    static const auto real = reinterpret_cast<Exec>(::dlsym(RTLD_NEXT, "_ZN12QApplication4execEv"));
    const QByteArray cue = qgetenv("FERROW_TEST_CRASH");
    if (cue == "overflow") {
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [] {
            if (handlerInPlace())
                std::printf("%d\n", FerrowTest::overflow(0));
        });
        poll->start();
    }
    if (cue == "worker") {
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (!handlerInPlace())
                return;
            poll->stop();
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, 256 * 1024);
            pthread_t thread;
            if (pthread_create(&thread, &attributes, &overflowHere, nullptr) == 0)
                pthread_detach(thread);
        });
        poll->start();
    }
    const int status = real();
    if (cue == "quit")
        FerrowTest::writeThroughNull();
    return status;
}
