#pragma once

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Util/DiskThreads.h"
#include "support/Spin.h"

#include <QSemaphore>
#include <memory>

namespace FerrowTest {

// Holds the disk-thread turn of the mount that holds `path` while the value lives: the calls that the
// code under test makes on that mount wait behind it, so the test sees them under way however quickly
// the disk would answer (on a loaded machine a quick call can otherwise answer before the next line).
class DiskTurnHold {
public:
    explicit DiskTurnHold(const QString& path) : m_call(hold(m_clock, path, m_release, m_done)) {}
    ~DiskTurnHold()
    {
        m_release->release();
        // The call's bound runs on the clock of this value, which must outlive it.
        spinUntil([this] { return m_done; });
    }
    DiskTurnHold(const DiskTurnHold&) = delete;
    DiskTurnHold& operator=(const DiskTurnHold&) = delete;

private:
    static QCoro::Task<void> hold(RcloneKit::ManualClock& clock, QString path,
                                  std::shared_ptr<QSemaphore> release, bool& done)
    {
        std::function<int()> wait = [release] {
            release->acquire();
            return 0;
        };
        co_await RcloneKit::DiskThreads::call<int>(clock, std::move(path), std::move(wait), -1);
        done = true;
    }

    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
    RcloneKit::ManualClock m_clock;
    bool m_done = false;
    QCoro::Task<void> m_call;
};

} // namespace FerrowTest
