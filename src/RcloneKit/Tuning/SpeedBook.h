#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <algorithm>
#include <optional>

// What speed tuning knows of speeds and turns. For now the turn rule: two transfers of one kind on one
// account share that account's bandwidth and its rate limits, so the second waits for the first.
namespace RcloneKit::SpeedBook {

// A running job as the turn rule sees it: its kind and its account key, when known.
template <typename Kind> using Running = QPair<Kind, std::optional<QString>>;

// True when a job of `kind` on `account` must wait for its turn: the kind is no deletion (`Kind` is
// the plan kind, whose `delete_` never waits), the account is known, and a job of the same kind on an
// equal account runs. Pure.
template <typename Kind>
bool mustWait(Kind kind, const std::optional<QString>& account, const QList<Running<Kind>>& running)
{
    if (kind == Kind::delete_ || !account)
        return false;
    return std::any_of(running.begin(), running.end(),
                       [&](const Running<Kind>& r) { return r.first == kind && r.second == account; });
}

} // namespace RcloneKit::SpeedBook
