/*
 * Works through a list of remotes one after another and reports each through the update callback.
 * run() calls detect() for each remote, and detect() races the detector against a timer. Two local
 * values carry over from one remote to the next: the failure that is repeated for the rest, and
 * the count of consecutive time-outs.
 */
#include "RcloneKit/Accounts/AccountScan.h"

#include "RcloneKit/Async/Joins.h"

namespace RcloneKit::AccountScan {

namespace {

std::optional<AccountFailure::Case> failureCase(const Detection& result)
{
    if (const auto* failure = std::get_if<AccountFailure>(&result))
        return failure->kind();
    return std::nullopt;
}

} // namespace

QCoro::Task<Detection> detect(Remote remote, std::optional<RemoteFacts> facts, AccountDetector detector,
                              std::chrono::nanoseconds limit, ContinuousClock& clock, CancelToken cancel)
{
    using Outcome = std::optional<Detection>;
    std::vector<JoinChild<Outcome>> children;
    // The lambdas refer to detect()'s own parameters, which stay alive in its frame while it
    // awaits anyOf.
    children.push_back([&remote, &facts, &detector](CancelToken token) -> QCoro::Task<Outcome> {
        co_return Outcome(co_await detector.detect(remote, facts, token));
    });
    children.push_back([&clock, limit](CancelToken token) -> QCoro::Task<Outcome> {
        // Only a sleep that reports true counts as a time-out; otherwise this child gives no
        // outcome.
        if (co_await clock.sleepFor(limit, token))
            co_return Outcome(AccountFailure(AccountFailure::Case::tookTooLong));
        co_return std::nullopt;
    });
    const Outcome outcome = co_await anyOf(std::move(children), cancel);
    // No outcome from the race is reported as a cancellation, which makes run() stop.
    if (!outcome)
        co_return AccountFailure(AccountFailure::Case::cancelled);
    co_return *outcome;
}

QCoro::Task<void> run(QList<Remote> remotes, QHash<QString, RemoteFacts> facts, AccountDetector detector,
                      std::chrono::nanoseconds limit, ContinuousClock& clock, Update update,
                      CancelToken cancel)
{
    std::optional<AccountFailure> held;
    int timeoutsInARow = 0;
    for (const Remote& remote : remotes) {
        if (cancel.isCancelled())
            co_return;
        if (held) {
            update(remote.name, Detection(*held));
            continue;
        }
        update(remote.name, std::nullopt);
        const auto found = facts.constFind(remote.name);
        const std::optional<RemoteFacts> known =
            found == facts.cend() ? std::nullopt : std::optional<RemoteFacts>(*found);
        const Detection result = co_await detect(remote, known, detector, limit, clock, cancel);
        // A found account has no failure case, so notSupported is used to send it to the default
        // branch, where the time-out count is reset.
        switch (failureCase(result).value_or(AccountFailure::Case::notSupported)) {
        case AccountFailure::Case::cancelled:
            co_return;
        case AccountFailure::Case::locked:
        case AccountFailure::Case::offline:
            held = std::get<AccountFailure>(result);
            timeoutsInARow = 0;
            break;
        // Time-outs on the first and second remote hold the failure for the third onwards;
        // time-out, success, time-out holds nothing, because the success set the count back to 0.
        case AccountFailure::Case::tookTooLong:
            if (++timeoutsInARow >= 2)
                held = std::get<AccountFailure>(result);
            break;
        default:
            timeoutsInARow = 0;
            break;
        }
        // The remote that caused the hold still gets its own result here; the repeating starts
        // with the next one.
        update(remote.name, result);
    }
}

} // namespace RcloneKit::AccountScan
