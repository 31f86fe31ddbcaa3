#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <gtest/gtest.h>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace FerrowTest {

struct TaskTimedOut final : std::runtime_error {
    TaskTimedOut() : std::runtime_error("the task did not finish in time") {}
};

namespace detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>& out, std::exception_ptr& error, bool& done)
{
    try {
        out.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
inline QCoro::Task<void> drive(QCoro::Task<void> task, std::exception_ptr& error, bool& done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
inline void spin(const bool& done, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    tick.start(1);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    // A last look at events the task posted while ending.
    QCoreApplication::processEvents();
    if (!done)
        throw TaskTimedOut();
}
} // namespace detail

// Runs a task to its end inside a test, driving the Qt event loop; rethrows what the task threw.
// A task still running after `limit` fails with TaskTimedOut instead of hanging the suite.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive(std::move(task), out, error, done);
    detail::spin(done, limit);
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

inline void runTask(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive(std::move(task), error, done);
    detail::spin(done, limit);
    if (error)
        std::rethrow_exception(error);
}

} // namespace FerrowTest
