#include "RcloneKit/Util/MemoryReturn.h"

#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <malloc.h>
#include <utility>

namespace RcloneKit::MemoryReturn {

namespace {

enum Walk : int { idle, walking, askedAgain };

// Long enough for a finished run's rows and lists to be shown from its summary (they refresh twice
// a second) and for what made them to be freed.
constexpr std::chrono::seconds kSettle{3};

} // namespace

void soon()
{
    // One walk at a time is enough, but memory freed while it runs may lie behind where it has been,
    // and the last ask of a run (a task's rows letting go) may come just then: a walk asked for while
    // one runs follows it once, however many asks it stands for.
    static std::atomic<int> walk = idle;
    if (walk.exchange(askedAgain) != idle)
        return;
    QThreadPool::globalInstance()->start([] {
        for (int seen = askedAgain; seen == askedAgain;) {
            walk = walking;
            malloc_trim(0);
            seen = walking;
            walk.compare_exchange_strong(seen, idle);
        }
    });
}

void onceSettled()
{
    static bool waiting = false;
    if (std::exchange(waiting, true))
        return;
    QTimer::singleShot(kSettle, [] {
        waiting = false;
        soon();
    });
}

void keepHeapsSmall()
{
    constexpr int kOwnMapping = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    // A worker's heap keeps less than this at its end: a dozen worker heaps each kept up to the
    // default 128 KiB.
    mallopt(M_TRIM_THRESHOLD, 32 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024);
    mallopt(M_MXFAST, 0);
}

} // namespace RcloneKit::MemoryReturn
