#pragma once

#include "RcloneKit/Async/CancelToken.h"

#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Work that a click, a window's first showing or a signal starts and nobody awaits still has an
// owner: a coroutine left suspended on a child process when the application ends is never resumed,
// and its frame is never freed. The owner holds every task it was given under one cancel token; at
// shutdown it cancels them and runs the event loop until they have ended, so each frame is destroyed
// before the objects it points into. Lives on one thread; tasks end on that thread.
class TaskOwner final {
public:
    // How long `drain` waits by default for cancelled work to end: longer than a child's staged stop
    // takes to reach SIGKILL (a child stuck in a name lookup ignores SIGINT and SIGTERM), so a
    // cancelled rclone run is reaped and its frames freed rather than left suspended at the end.
    static constexpr std::chrono::milliseconds kDrainLimit{10000};

    TaskOwner();
    // Drains with the default limit, unless a drain has already run.
    ~TaskOwner();
    TaskOwner(const TaskOwner&) = delete;
    TaskOwner& operator=(const TaskOwner&) = delete;

    // The token the owned work runs under; cancelled by `drain`.
    const CancelToken& token() const { return m_token; }

    // Takes a started task; an exception it ends with is dropped, since work started from the event
    // loop turns its own failures into state before it ends.
    void start(QCoro::Task<void> task);
    template <typename T> void start(QCoro::Task<T> task) { start(discardResult(std::move(task))); }

    // The tasks that have not ended yet.
    int running() const;

    // Cancels the token and runs the event loop until every task has ended or `limit` has passed;
    // true when none runs any more. Later tasks start already cancelled.
    bool drain(std::chrono::milliseconds limit = kDrainLimit);

private:
    struct State;
    template <typename T> static QCoro::Task<void> discardResult(QCoro::Task<T> task)
    {
        co_await std::move(task);
    }
    static QCoro::Task<void> watch(QCoro::Task<void> task, std::shared_ptr<State> state);

    CancelToken m_token;
    std::shared_ptr<State> m_state;
    bool m_drained = false;
};

} // namespace RcloneKit
