#include "RcloneKit/Util/MemoryReturn.h"

#include <QThreadPool>
#include <atomic>
#include <malloc.h>

namespace RcloneKit::MemoryReturn {

namespace {

enum Walk : int { idle, walking, askedAgain };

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

void keepHeapsSmall()
{
    constexpr int kOwnMapping = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    mallopt(M_TRIM_THRESHOLD, kOwnMapping);
}

} // namespace RcloneKit::MemoryReturn
