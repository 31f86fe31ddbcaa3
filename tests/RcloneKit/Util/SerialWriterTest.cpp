// The order of one file's saves off the caller's thread, driven by saves that block until the test lets
// them go, so that later saves are asked for while an earlier one is on its way.

#include "RcloneKit/Util/SerialWriter.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <semaphore>
#include <vector>

using namespace RcloneKit;

namespace {

struct Disk {
    std::mutex lock;
    std::vector<int> written;
    std::vector<bool> onCaller;

    SerialWriter::Save save(int number, QThread* caller, std::binary_semaphore* hold = nullptr,
                            std::binary_semaphore* begun = nullptr)
    {
        return [this, number, caller, hold, begun] {
            if (begun)
                begun->release();
            if (hold)
                hold->acquire();
            const std::lock_guard guard(lock);
            written.push_back(number);
            onCaller.push_back(QThread::currentThread() == caller);
        };
    }
};

} // namespace

TEST(SerialWriter, SavesAskedWhileOneIsOnItsWayGoAsTheNewestAndNeverOnTheCallersThread)
{
    Disk disk;
    std::binary_semaphore hold(0), begun(0);
    {
        SerialWriter writer;
        writer.soon(disk.save(1, QThread::currentThread(), &hold, &begun));
        begun.acquire();
        for (int number = 2; number <= 5; ++number)
            writer.soon(disk.save(number, QThread::currentThread()));
        EXPECT_TRUE(writer.pending());
        hold.release();
        writer.flush();
        EXPECT_FALSE(writer.pending());
        EXPECT_EQ(disk.written, (std::vector<int>{1, 5}));
        EXPECT_EQ(disk.onCaller, (std::vector<bool>{false, false}));

        // The end of the writer waits for what was asked.
        writer.soon(disk.save(6, QThread::currentThread()));
    }
    EXPECT_EQ(disk.written, (std::vector<int>{1, 5, 6}));
}

TEST(SerialWriter, ASaveWrittenAtOnceIsNeverFollowedByAnOlderOne)
{
    Disk disk;
    std::binary_semaphore hold(0), begun(0);
    SerialWriter writer;
    writer.soon(disk.save(1, QThread::currentThread(), &hold, &begun));
    begun.acquire();
    writer.soon(disk.save(2, QThread::currentThread()));
    // Waits for the save on its way, then writes here; the one asked for before it is dropped.
    std::atomic<bool> done = false;
    QThread* nowThread = QThread::create([&] {
        writer.now(disk.save(3, nullptr));
        done = true;
    });
    nowThread->start();
    // Once the save at once is asked for, the one before it waits no more.
    while (writer.pending())
        QThread::yieldCurrentThread();
    hold.release();
    nowThread->wait();
    delete nowThread;
    writer.flush();
    EXPECT_TRUE(done);
    EXPECT_EQ(disk.written, (std::vector<int>{1, 3}));
}
