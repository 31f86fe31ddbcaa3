#pragma once

#include "RcloneKit/Accounts/AccountDetector.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"

#include <QHash>
#include <QList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit::AccountScan {

// How long one remote's detection may run.
constexpr std::chrono::seconds remoteLimit{150};

// Hears every remote in order: once with no result as its turn begins, once with its result.
using Update = std::function<void(const QString& remote, const std::optional<Detection>& result)>;

// Asks the remotes one at a time, each within `limit` on `clock`. A locked configuration or a missing
// connection, and a second remote in a row that used up its whole limit, give every remote after it
// the same failure without asking; a detection that comes back cancelled, or a cancel of `cancel`
// before a remote, ends the run with no further word. A detection that lost the race has stopped
// before the next remote begins. Never throws.
QCoro::Task<void> run(QList<Remote> remotes, QHash<QString, RemoteFacts> facts, AccountDetector detector,
                      std::chrono::nanoseconds limit, ContinuousClock& clock, Update update,
                      CancelToken cancel = {});

// One remote's detection raced against the limit.
QCoro::Task<Detection> detect(Remote remote, std::optional<RemoteFacts> facts, AccountDetector detector,
                              std::chrono::nanoseconds limit, ContinuousClock& clock,
                              CancelToken cancel = {});

} // namespace RcloneKit::AccountScan
