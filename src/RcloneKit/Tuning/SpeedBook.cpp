/*
 * Turns test results into speed records, and records into the plan of a job. key() decides which
 * remotes share a record, and the functions that fill or search the map go through it. plan() lets
 * a pin or a live value outrank the record and then fits the chunk to memory. The caller's maps
 * are not changed, so a result has to be stored to take effect.
 */
#include "RcloneKit/Tuning/SpeedBook.h"

#include "RcloneKit/Tuning/TuneRules.h"

using namespace Qt::StringLiterals;

namespace RcloneKit::SpeedBook {

QString key(const QString& remote, const std::optional<QString>& type)
{
    switch (tuneBackend(type)) {
    case TuneBackend::drive:
        return u"kind:drive"_s;
    case TuneBackend::dropbox:
        return u"kind:dropbox"_s;
    // Two drive remotes share one record, but two sftp remotes named a and b get "remote:a" and
    // "remote:b".
    case TuneBackend::sftp:
    case TuneBackend::other:
        break;
    }
    return u"remote:"_s + remote;
}

std::optional<SpeedRecord> record(const TuneOutcome& outcome, const std::optional<SpeedPlace>& place,
                                  const QDateTime& now, const std::optional<SpeedRecord>& old)
{
    if (!outcome.stopReason)
        return std::nullopt;
    const StopReason reason = *outcome.stopReason;
    const bool clean = outcome.hasCleanStep();
    switch (reason) {
    case StopReason::errors:
    case StopReason::cut:
        return std::nullopt;
    case StopReason::flat:
    case StopReason::rateLimited:
    case StopReason::topOfLadder:
        if (!clean)
            return std::nullopt;
        break;
    case StopReason::budget:
        // A budget that ran out before any step still earns a record; steps without a clean one
        // among them do not.
        if (!outcome.steps.isEmpty() && !clean)
            return std::nullopt;
        break;
    case StopReason::slow:
        if (!outcome.bestSingle())
            return std::nullopt;
        break;
    }
    // 4 stands in when no step was clean, which a slow stop or a budget stop without steps can
    // bring here.
    const int best = clean ? TuneRules::best(outcome.steps) : 4;
    const int lineMbps = TuneRules::mbps(outcome.lineRate());
    int files = filesAtOnce(outcome.backend, best, lineMbps);
    // With 8 in use, a budget pass that tried 2 and 4 and came to 4 keeps 8, since no step reached
    // it. Had step 8 been tried, the lower number would stand.
    if (reason == StopReason::budget && old && old->counts() && files < old->filesAtOnce &&
        std::none_of(outcome.steps.begin(), outcome.steps.end(),
                     [&](const StepResult& s) { return s.step >= old->filesAtOnce; }))
        files = rules(outcome.backend).held(old->filesAtOnce, 1);
    SpeedRecord r;
    r.filesAtOnce = files;
    r.downloadStreams = TuneRules::bestVariant(outcome.streams);
    if (clean)
        r.mbps = TuneRules::mbps(outcome.bestRate());
    if (const std::optional<StepResult> single = outcome.bestSingle())
        r.streamMbps = TuneRules::mbps(single->rate());
    r.testedAt = now;
    r.stop = word(reason);
    r.place = place;
    return r;
}

SpeedRecords carried(int transfers, const QMap<QString, QString>& types)
{
    SpeedRecords out;
    for (auto it = types.begin(); it != types.end(); ++it) {
        const KindRules kind = rules(tuneBackend(it.value()));
        SpeedRecord r;
        r.filesAtOnce = kind.held(transfers, kind.least);
        r.carried = true;
        // Remotes of a shared kind meet at one key with equal records, so overwriting loses
        // nothing.
        out.insert(key(it.key(), it.value()), r);
    }
    return out;
}

SpeedRecords remembering(const SpeedPlace& place, const std::optional<QString>& type, SpeedRecords records)
{
    const QString at = key(place.remote, type);
    // A key without a record starts from one with 4 files at once and no place, which differs from
    // the given place and is therefore inserted.
    SpeedRecord r = records.value(at, SpeedRecord{4});
    if (r.place == place)
        return records;
    r.place = place;
    records.insert(at, r);
    return records;
}

SpeedPlan plan(const QString& remote, const std::optional<QString>& type, const SpeedRecords& records,
               const QMap<QString, int>& pins, int jobsAtOnce, qint64 memoryBudget, std::optional<int> live)
{
    const TuneBackend backend = tuneBackend(type);
    const KindRules kind = rules(backend);
    const auto found = records.constFind(key(remote, type));
    const std::optional<SpeedRecord> record =
        found != records.cend() ? std::optional<SpeedRecord>(*found) : std::nullopt;
    int wanted = kind.start;
    SpeedPlan::Source source = SpeedPlan::Source::rule;
    if (const auto pin = pins.constFind(remote); pin != pins.cend()) {
        wanted = *pin;
        source = SpeedPlan::Source::pin;
    } else if (live) {
        wanted = *live;
        source = SpeedPlan::Source::live;
    } else if (record && record->counts()) {
        wanted = record->filesAtOnce;
        source = record->isTested() ? SpeedPlan::Source::test : SpeedPlan::Source::carried;
    }
    SpeedPlan p;
    p.filesAtOnce = kind.held(wanted, 1);
    p.source = source;
    // The streams come from the record even when a pin, a live value or the kind's start sets the
    // files at once.
    p.downloadStreams = record ? record->downloadStreams : std::nullopt;
    if (kind.chunkMiB) {
        // Three jobs at 4 files at once count as 12 streams against the budget. The product is
        // taken in 64 bits so that it cannot overflow, then capped to fit an int again.
        const qint64 streams = qint64(std::max(jobsAtOnce, 1)) * p.filesAtOnce;
        p.chunkMiB = TuneRules::chunkMiB(*kind.chunkMiB, static_cast<int>(std::min<qint64>(streams, 1 << 30)),
                                         memoryBudget);
        if (*p.chunkMiB < *kind.chunkMiB) {
            p.notes.chunkWas = kind.chunkMiB;
            p.notes.chunkWhy = SpeedWhy::memory;
        }
    }
    if (p.filesAtOnce != wanted) {
        p.notes.was = wanted;
        p.notes.why = p.filesAtOnce < wanted ? SpeedWhy::top : SpeedWhy::other;
    }
    return p;
}

} // namespace RcloneKit::SpeedBook
