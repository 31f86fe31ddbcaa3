/*
 * Moves speed records to and from JSON and turns a speed plan into rclone settings. Reading is
 * strict within a record, where one field of the wrong type rejects it, and lenient across the
 * map, where the other records still load. On the way to a job, typed() lays typed flags over a
 * plan, and applied() puts the files at once and the result of flags() into the settings.
 */
#include "RcloneKit/Tuning/SpeedPlan.h"

#include "RcloneKit/Tuning/FlagText.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "RcloneKit/Util/ReferenceDate.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// A field that is there with the wrong type makes the record unreadable; missing or null is absent.
struct Reader {
    const QJsonObject& object;
    // Stays set once a field has failed, so fromJson() can read on and check it once at the end.
    bool broken = false;

    bool absent(const QString& key) const
    {
        const QJsonValue v = object.value(key);
        return v.isUndefined() || v.isNull();
    }
    std::optional<int> integer(const QString& key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue v = object.value(key);
        const double d = v.toDouble();
        if (!v.isDouble() || d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max()) {
            broken = true;
            return std::nullopt;
        }
        return static_cast<int>(d);
    }
    std::optional<bool> flag(const QString& key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue v = object.value(key);
        if (!v.isBool()) {
            broken = true;
            return std::nullopt;
        }
        return v.toBool();
    }
    std::optional<QString> text(const QString& key)
    {
        if (absent(key))
            return std::nullopt;
        const QJsonValue v = object.value(key);
        if (!v.isString()) {
            broken = true;
            return std::nullopt;
        }
        return v.toString();
    }
};

int toInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, 1, std::numeric_limits<int>::max()));
}

} // namespace

QJsonObject SpeedRecord::toJson() const
{
    QJsonObject o{{u"filesAtOnce"_s, filesAtOnce}};
    // Unset fields are left out and not written as null; reading takes a missing field as unset
    // again.
    if (downloadStreams)
        o.insert(u"downloadStreams"_s, *downloadStreams);
    if (mbps)
        o.insert(u"mbps"_s, *mbps);
    if (streamMbps)
        o.insert(u"streamMbps"_s, *streamMbps);
    if (testedAt)
        o.insert(u"testedAt"_s, ReferenceDate::toSeconds(*testedAt));
    if (stop)
        o.insert(u"stop"_s, *stop);
    if (place)
        o.insert(u"place"_s, QJsonObject{{u"remote"_s, place->remote}, {u"path"_s, place->path}});
    if (carried)
        o.insert(u"carried"_s, *carried);
    if (learned)
        o.insert(u"learned"_s, *learned);
    if (reopen)
        o.insert(u"reopen"_s, *reopen);
    return o;
}

std::optional<SpeedRecord> SpeedRecord::fromJson(const QJsonObject& object)
{
    Reader read{object};
    SpeedRecord r;
    const std::optional<int> files = read.integer(u"filesAtOnce"_s);
    if (!files)
        return std::nullopt;
    r.filesAtOnce = *files;
    r.downloadStreams = read.integer(u"downloadStreams"_s);
    r.mbps = read.integer(u"mbps"_s);
    r.streamMbps = read.integer(u"streamMbps"_s);
    // The date bypasses the reader: a wrong type and a number that gives no date both reject the
    // record here.
    if (!read.absent(u"testedAt"_s)) {
        const QJsonValue at = object.value(u"testedAt"_s);
        r.testedAt = at.isDouble() ? ReferenceDate::fromSeconds(at.toDouble()) : std::nullopt;
        if (!r.testedAt)
            return std::nullopt;
    }
    r.stop = read.text(u"stop"_s);
    if (!read.absent(u"place"_s)) {
        const QJsonValue placeValue = object.value(u"place"_s);
        const QJsonObject place = placeValue.toObject();
        if (!placeValue.isObject() || !place.value(u"remote"_s).isString() ||
            !place.value(u"path"_s).isString())
            return std::nullopt;
        r.place = SpeedPlace{place.value(u"remote"_s).toString(), place.value(u"path"_s).toString()};
    }
    r.carried = read.flag(u"carried"_s);
    r.learned = read.flag(u"learned"_s);
    r.reopen = read.flag(u"reopen"_s);
    if (read.broken)
        return std::nullopt;
    return r;
}

SpeedRecords speedRecords(const QJsonObject& stored)
{
    SpeedRecords out;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!it.value().isObject())
            continue;
        if (const std::optional<SpeedRecord> record = SpeedRecord::fromJson(it.value().toObject()))
            out.insert(it.key(), *record);
    }
    return out;
}

QJsonObject toJson(const SpeedRecords& records)
{
    QJsonObject out;
    for (auto it = records.begin(); it != records.end(); ++it)
        out.insert(it.key(), it.value().toJson());
    return out;
}

// Works on a copy. The files at once are settled before the chunk, because a chunk that was not
// typed is worked out again from a typed number, while a typed chunk limits a number that was not
// typed. With both typed, neither is fitted to the budget.
SpeedPlan SpeedPlan::typed(const QStringList& words, SpeedJob job, TuneBackend backend, int jobsAtOnce,
                           qint64 memoryBudget) const
{
    SpeedPlan plan = *this;
    if (job == SpeedJob::deletion)
        return plan;
    const qint64 jobs = std::max(jobsAtOnce, 1);
    std::optional<int> typedFiles;
    // A value that is no integer or is below 1 counts as not typed.
    if (const std::optional<QString> text = FlagText::value(u"--transfers"_s, words))
        if (const std::optional<int> n = FlagText::integer(*text); n && *n >= 1)
            typedFiles = n;
    std::optional<qint64> typedChunk;
    const std::optional<QString> flag = chunkFlag(backend);
    if (job == SpeedJob::upload && flag)
        if (const std::optional<QString> text = FlagText::value(*flag, words))
            typedChunk = FlagText::mebibytes(*text);
    if (typedFiles) {
        plan.source = Source::typed;
        // The note needs the planned number, so it is taken before that number is overwritten.
        // Typing the same number adds no note but still makes the source typed.
        if (*typedFiles != plan.filesAtOnce) {
            plan.notes.was = plan.filesAtOnce;
            plan.notes.why = SpeedWhy::typed;
        }
        plan.filesAtOnce = *typedFiles;
    }
    if (!typedChunk) {
        // The plan's chunk belongs to the planned files at once, so a typed number needs a new
        // fit: 2 jobs at a typed 8 make 16 streams.
        if (typedFiles && job == SpeedJob::upload && backend == TuneBackend::drive) {
            const int wanted = rules(backend).chunkMiB.value_or(64);
            plan.chunkMiB = TuneRules::chunkMiB(wanted, toInt(jobs * plan.filesAtOnce), memoryBudget);
            if (*plan.chunkMiB < wanted) {
                plan.notes.chunkWas = wanted;
                plan.notes.chunkWhy = SpeedWhy::memory;
            }
        }
        return plan;
    }
    plan.source = Source::typed;
    const int chunk = toInt(*typedChunk);
    if (plan.chunkMiB && *plan.chunkMiB != chunk) {
        plan.notes.chunkWas = plan.chunkMiB;
        plan.notes.chunkWhy = SpeedWhy::typed;
    }
    plan.chunkMiB = chunk;
    if (!typedFiles) {
        // The shift turns bytes into MiB. A budget of 1024 MiB, 2 jobs and a typed chunk of 128
        // give 1024 / 256 = 4, so a planned 8 drops to 4 with a note. A budget too small for one
        // chunk per job gives 0, which is raised to 1.
        const qint64 fits = (memoryBudget >> 20) / (jobs * *typedChunk);
        const int files = static_cast<int>(std::max<qint64>(1, std::min<qint64>(plan.filesAtOnce, fits)));
        if (files < plan.filesAtOnce) {
            plan.notes.was = plan.filesAtOnce;
            plan.notes.why = SpeedWhy::memory;
        }
        plan.filesAtOnce = files;
    }
    return plan;
}

QStringList SpeedPlan::flags(SpeedJob job, TuneBackend backend) const
{
    // A download without a number of streams ends at the empty list, since the chunk flag is for
    // uploads only.
    if (job == SpeedJob::download && downloadStreams)
        return {u"--multi-thread-streams"_s, QString::number(*downloadStreams)};
    const std::optional<QString> flag = chunkFlag(backend);
    // A chunk of 64 is passed as "64M".
    if (job == SpeedJob::upload && chunkMiB && flag)
        return {*flag, QString::number(*chunkMiB) + u'M'};
    return {};
}

RcloneSettings SpeedPlan::applied(RcloneSettings settings, SpeedJob job, TuneBackend backend) const
{
    // The files at once have a setting of their own and are not among the flags. The speed flags
    // are replaced, not extended, so none from an earlier plan stay behind.
    settings.transfers = filesAtOnce;
    settings.speedFlags = flags(job, backend);
    return settings;
}

} // namespace RcloneKit
