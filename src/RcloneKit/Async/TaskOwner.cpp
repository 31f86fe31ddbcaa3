#include "RcloneKit/Async/TaskOwner.h"

#include <QEventLoop>
#include <QTimer>

namespace RcloneKit {

struct TaskOwner::State {
    int running = 0;
    // The loop of a drain under way, ended when the last task ends.
    QEventLoop* draining = nullptr;
};

TaskOwner::TaskOwner() : m_state(std::make_shared<State>()) {}

TaskOwner::~TaskOwner()
{
    if (!m_drained)
        drain();
}

QCoro::Task<void> TaskOwner::watch(QCoro::Task<void> task, std::shared_ptr<State> state)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    --state->running;
    if (state->running == 0 && state->draining)
        state->draining->quit();
}

void TaskOwner::start(QCoro::Task<void> task)
{
    if (task.isReady())
        return;
    ++m_state->running;
    // The watcher ends with the task and then frees its own frame; the state it counts in outlives
    // the owner for a watcher that a drain gave up on.
    watch(std::move(task), m_state);
}

int TaskOwner::running() const
{
    return m_state->running;
}

bool TaskOwner::drain(std::chrono::milliseconds limit)
{
    m_drained = true;
    m_token.cancel();
    if (m_state->running == 0)
        return true;
    QEventLoop loop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(limit);
    m_state->draining = &loop;
    loop.exec();
    m_state->draining = nullptr;
    return m_state->running == 0;
}

} // namespace RcloneKit
