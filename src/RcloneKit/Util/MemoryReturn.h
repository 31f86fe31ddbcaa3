#pragma once

#include <QThreadPool>
#include <utility>

// Memory freed by work that held a record per file (an upload of 100,000 files) stays with the process
// in the C library's free lists, where the system counts it as the program's own. This hands what lies
// free back to the system, on a worker thread, so the caller never waits for the walk of the heap.
namespace RcloneKit::MemoryReturn {

void soon();

// Called on the main thread when a run of many files has let go of its records: a walk a few seconds
// later, once the views that showed the run have let go of what they made from it too, which the walk
// after the records' drop may come before. Asks while one waits share it.
void onceSettled();

// Called once at launch, before any other thread starts. A block of 128 KiB or more (the list of a
// pass of many files) is mapped on its own and goes back to the system when freed, and free space at
// the end of a heap beyond a few pages goes back at once. By default the C library raises both limits
// after the first such block is freed, and the heaps of the worker threads then keep tens of megabytes
// that no trim reaches. Small blocks are never held aside in quick lists: freed, they join their
// neighbours at once, so a worker's heap whose blocks were all freed shrinks; held aside and merged
// by a walk, they stayed at its end, which a walk gives back only for the main thread's heap.
void keepHeapsSmall();

// Frees `held` on a worker thread and then hands the memory back: taking apart a list of 100,000
// files holds the main thread for tens of milliseconds. The value must be safe to destroy on any
// thread (no QObject), and share nothing that another thread changes.
template <typename T> void dropOffMain(T held)
{
    QThreadPool::globalInstance()->start([dropped = std::move(held)]() mutable {
        {
            const T gone = std::move(dropped);
        }
        soon();
    });
}

} // namespace RcloneKit::MemoryReturn
