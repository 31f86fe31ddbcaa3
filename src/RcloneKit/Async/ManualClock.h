#pragma once

#include "RcloneKit/Async/Clock.h"

#include <QTimeZone>
#include <vector>

namespace RcloneKit {

class AsyncEvent;

// A clock that moves only when told, so holds of hours and 24-hour ledgers run in microseconds. It
// moves a continuous clock and a wall clock together (`wall()`). Used by tests, the self-test and the
// snapshots; never by a real launch. Lives on one thread.
class ManualClock final : public ContinuousClock {
public:
    explicit ManualClock(QDateTime wallStart = QDateTime(QDate(2025, 3, 5), QTime(9, 7), QTimeZone::utc()));
    ~ManualClock() override;

    Instant now() const override { return m_now; }
    QCoro::Task<bool> sleepUntil(Instant deadline, CancelToken token = {}) override;

    // Moves both clocks forward and wakes, in deadline order, every sleeper that is due. Sleepers
    // resume inside this call, so their effects are visible when it returns.
    void advance(Duration by);
    // Moves the wall clock alone, as a user changing the system time would.
    void setWall(const QDateTime& wall);
    std::size_t sleepers() const { return m_sleepers.size(); }

    WallClock& wall() { return m_wallClock; }

private:
    struct Wall final : WallClock {
        QDateTime m_wall;
        QDateTime now() const override { return m_wall; }
    };
    struct Sleeper {
        Instant deadline;
        AsyncEvent* woke;
        bool* reached;
    };
    // The wall clock is reckoned from the last time it was set, so that steps shorter than its
    // millisecond resolution still add up.
    void moveTo(Instant instant);

    Instant m_now{0};
    Wall m_wallClock;
    QDateTime m_wallSet;
    Instant m_wallSetAt{0};
    std::vector<Sleeper> m_sleepers;
};

} // namespace RcloneKit
