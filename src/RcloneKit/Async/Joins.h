#pragma once

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/CancelToken.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace RcloneKit {

// A piece of work a join starts: it runs under the token it is given, a child of the join's own.
template <typename T> using JoinChild = std::function<QCoro::Task<T>(CancelToken)>;

namespace detail {

template <typename T> struct JoinState {
    explicit JoinState(std::size_t count) : values(count), errors(count) {}
    AsyncEvent changed;
    std::size_t ended = 0;
    // The first child to end, and the first to fail.
    std::optional<std::size_t> first;
    std::optional<std::size_t> firstFailed;
    std::vector<std::optional<T>> values;
    std::vector<std::exception_ptr> errors;
};

template <typename T>
QCoro::Task<void> runJoinChild(QCoro::Task<T> task, std::shared_ptr<JoinState<T>> state, std::size_t index)
{
    try {
        state->values[index].emplace(co_await std::move(task));
    } catch (...) {
        state->errors[index] = std::current_exception();
        if (!state->firstFailed)
            state->firstFailed = index;
    }
    if (!state->first)
        state->first = index;
    ++state->ended;
    state->changed.set();
}

template <typename T> struct Started {
    std::shared_ptr<JoinState<T>> state;
    std::vector<CancelToken> tokens;
    std::vector<QCoro::Task<void>> runs;
};

template <typename T> Started<T> startAll(std::vector<JoinChild<T>>& children, const CancelToken& token)
{
    Started<T> started{std::make_shared<JoinState<T>>(children.size()), {}, {}};
    started.tokens.reserve(children.size());
    started.runs.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        started.tokens.push_back(token.child());
        started.runs.push_back(runJoinChild(children[i](started.tokens.back()), started.state, i));
    }
    return started;
}

// Cancels every child but `keep` and waits until all have ended, so that none outlives the join.
template <typename T> QCoro::Task<void> cancelAndAwait(Started<T>& started, std::optional<std::size_t> keep)
{
    for (std::size_t i = 0; i < started.tokens.size(); ++i)
        if (i != keep)
            started.tokens[i].cancel();
    for (QCoro::Task<void>& run : started.runs)
        co_await std::move(run);
}

} // namespace detail

// The first child to end decides: its value, or what it threw. The others are cancelled and awaited
// before the join ends. Cancelling `token` cancels every child. Lives on one thread.
template <typename T> QCoro::Task<T> anyOf(std::vector<JoinChild<T>> children, CancelToken token = {})
{
    if (children.empty())
        throw std::invalid_argument("anyOf needs a child");
    auto started = detail::startAll(children, token);
    auto& state = *started.state;
    while (!state.first) {
        state.changed.reset();
        co_await state.changed.wait();
    }
    const std::size_t winner = *state.first;
    co_await detail::cancelAndAwait(started, winner);
    if (state.errors[winner])
        std::rethrow_exception(state.errors[winner]);
    co_return std::move(*state.values[winner]);
}

// Every child's value, in the children's order. The first child to fail decides: the others are
// cancelled and awaited, then its error is thrown.
template <typename T>
QCoro::Task<std::vector<T>> allOf(std::vector<JoinChild<T>> children, CancelToken token = {})
{
    auto started = detail::startAll(children, token);
    auto& state = *started.state;
    while (state.ended < children.size() && !state.firstFailed) {
        state.changed.reset();
        co_await state.changed.wait();
    }
    if (state.firstFailed) {
        const std::size_t failed = *state.firstFailed;
        co_await detail::cancelAndAwait(started, failed);
        std::rethrow_exception(state.errors[failed]);
    }
    co_await detail::cancelAndAwait(started, std::nullopt);
    std::vector<T> values;
    values.reserve(children.size());
    for (auto& value : state.values)
        values.push_back(std::move(*value));
    co_return values;
}

} // namespace RcloneKit
