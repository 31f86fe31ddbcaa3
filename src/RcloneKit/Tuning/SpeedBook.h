#pragma once

#include "RcloneKit/Tuning/SpeedPlan.h"
#include "RcloneKit/Tuning/TunePass.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <algorithm>
#include <optional>

// The rules around speed records: the speed key of a remote, the record a finished test earns, the
// records carried once from the typed files-at-once value, the folder a kind's test runs in, the plan
// of every transfer job, and the turn rule of two jobs on one account. Pure; the records and pins
// belong to the settings, and every writer assigns the whole map back.
namespace RcloneKit::SpeedBook {

// "kind:drive" and "kind:dropbox" for every remote of those kinds; "remote:" and the name otherwise.
QString key(const QString& remote, const std::optional<QString>& type);

// The record a finished pass earns, or none when it measured nothing that may be recorded. A pass cut
// short by its budget below the value in use does not lower it.
std::optional<SpeedRecord> record(const TuneOutcome& outcome, const std::optional<SpeedPlace>& place,
                                  const QDateTime& now, const std::optional<SpeedRecord>& old);

// One carried record per speed key, from the files at once typed in earlier versions.
SpeedRecords carried(int transfers, const QMap<QString, QString>& types);

// The map with the place kept in the record of its key (made when there is none); unchanged when that
// record already has this place.
SpeedRecords remembering(const SpeedPlace& place, const std::optional<QString>& type, SpeedRecords records);

// What one job on a remote runs with: a pin, else live tuning's value, else a tested or carried
// record, else the kind's start; held within the kind; the Drive chunk within the memory budget.
SpeedPlan plan(const QString& remote, const std::optional<QString>& type, const SpeedRecords& records,
               const QMap<QString, int>& pins, int jobsAtOnce, qint64 memoryBudget, std::optional<int> live);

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
