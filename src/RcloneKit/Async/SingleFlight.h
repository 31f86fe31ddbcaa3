#pragma once

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/CancelToken.h"

#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace RcloneKit {

// One run shared by every caller that asks while it is under way (a token refresh that several
// requests wait for): the first caller starts it, later ones join it, and all get its value or its
// error. A joiner's cancellation ends only that joiner's wait; the run goes on for the others, under
// the flight's own token, which the flight cancels when it goes. Lives on one thread.
template <typename T> class SingleFlight {
public:
    using Work = std::function<QCoro::Task<T>(CancelToken)>;

    SingleFlight() : m_state(std::make_shared<State>()) {}
    ~SingleFlight() { m_state->token.cancel(); }
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    bool running() const { return m_state->current != nullptr; }

    // Joins the run under way, or starts `work` when none is.
    QCoro::Task<T> run(Work work, CancelToken joiner = {})
    {
        joiner.check();
        std::shared_ptr<Flight> flight = m_state->current;
        if (!flight) {
            QCoro::Task<T> task = work(m_state->token);
            flight = std::make_shared<Flight>();
            m_state->current = flight;
            // Detached: it ends on its own and frees its frame; the flight's token stops it early.
            fly(std::move(task), flight, m_state);
        }
        if (!flight->done) {
            AsyncEvent wake;
            flight->waiters.push_back(&wake);
            CancelRegistration onCancel(joiner, &wake, [&wake] { wake.set(); });
            while (!flight->done && !joiner.isCancelled()) {
                wake.reset();
                co_await wake.wait();
            }
            std::erase(flight->waiters, &wake);
            if (!flight->done)
                throw CancellationError();
        }
        if (flight->error)
            std::rethrow_exception(flight->error);
        // A copy for each joiner: QCoro 0.8 moves from an lvalue given to co_return, which would
        // empty the shared value for the joiners after the first.
        co_return T(*flight->value);
    }

private:
    struct Flight {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<QPointer<AsyncEvent>> waiters;
    };
    struct State {
        CancelToken token;
        std::shared_ptr<Flight> current;
    };

    static QCoro::Task<void> fly(QCoro::Task<T> task, std::shared_ptr<Flight> flight,
                                 std::weak_ptr<State> owner)
    {
        try {
            flight->value.emplace(co_await std::move(task));
        } catch (...) {
            flight->error = std::current_exception();
        }
        flight->done = true;
        if (auto state = owner.lock(); state && state->current == flight)
            state->current.reset();
        // A woken joiner may end others' waits before their turn; a waiter gone meanwhile is skipped.
        const auto waiters = flight->waiters;
        for (const QPointer<AsyncEvent>& waiter : waiters)
            if (waiter)
                waiter->set();
    }

    std::shared_ptr<State> m_state;
};

} // namespace RcloneKit
