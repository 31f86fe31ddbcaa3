#pragma once

#include "RcloneKit/Tuning/LiveTune.h"
#include "RcloneKit/Tuning/SpeedPlan.h"
#include "RcloneKit/Tuning/TuneRules.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The rules of live tuning: the next leg's files at once from the legs so far, the speed record an
// upload learned, and when a record is open to learning again. Pure functions on plain values.
namespace RcloneKit::LiveTune {

struct Decision {
    Move move;
    SpeedWhy why = SpeedWhy::other;
    bool operator==(const Decision&) const = default;
};

// Google's daily limit, then the service asking to slow down; none for any other text.
std::optional<Signal> signal(const QString& text);

// Live tuning may probe: no record, an untested, carried, reopened or "budget" record, or one tested
// more than `openDays` ago.
bool isOpen(const std::optional<SpeedRecord>& record, const QDateTime& now, const Limits& limits);

// The legs with a leg whose mean file size is more than `sizeRatio` from its predecessor's marked
// void `sizes`.
QList<Window> judged(const QList<Window>& legs, const Limits& limits);

// The fastest counting window: a later one takes the place only when at least 1.1 times as fast.
std::optional<Window> best(const QList<Window>& windows);

Decision decide(const Course& course, const KindRules& rules, const Left& left, const Limits& limits);
Move next(const Course& course, const KindRules& rules, const Left& left, const Limits& limits);

// The record to write for the job's speed key: learned from the windows, the old one reopened, or none.
std::optional<SpeedRecord> learned(const Course& course, const std::optional<SpeedRecord>& old,
                                   TuneBackend backend, const QDateTime& now, const Limits& limits);

// The old record marked for reopening; none without one or when it is marked already.
std::optional<SpeedRecord> reopened(const std::optional<SpeedRecord>& old);

} // namespace RcloneKit::LiveTune
