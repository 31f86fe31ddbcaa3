#pragma once

#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What is known and chosen about the speed of a transfer: the files at once, chunk size and streams
// a job runs with, why, and what a speed test or an upload learned of a kind of remote. Plain values;
// the rules that make them live with speed tuning.
namespace RcloneKit {

// The reason of a plan or of one step of live tuning; its word goes into journal fields.
enum class SpeedWhy {
    start,
    typed,
    memory,
    probe,
    best,
    notFaster,
    tooMany,
    top,
    leastWork,
    void_,
    cut,
    resumed,
    settled,
    other,
};

inline std::span<const EnumWord<SpeedWhy>> enumWords(SpeedWhy)
{
    using enum SpeedWhy;
    static constexpr EnumWord<SpeedWhy> words[] = {
        {start, "start"},      {typed, "typed"}, {memory, "memory"},
        {probe, "probe"},      {best, "best"},   {notFaster, "not_faster"},
        {tooMany, "too_many"}, {top, "top"},     {leastWork, "least_work"},
        {void_, "void"},       {cut, "cut"},     {resumed, "resumed"},
        {settled, "settled"},  {other, "other"},
    };
    return words;
}

// The kind of a remote for tuning: Drive and Dropbox share one record per kind, every other kind
// has one per remote.
enum class TuneBackend { drive, dropbox, sftp, other };

inline std::span<const EnumWord<TuneBackend>> enumWords(TuneBackend)
{
    using enum TuneBackend;
    static constexpr EnumWord<TuneBackend> words[] = {
        {drive, "drive"}, {dropbox, "dropbox"}, {sftp, "sftp"}, {other, "other"}};
    return words;
}

// What a job does, as speed tuning sees it; the transfer engine maps its own plan kinds onto it.
enum class SpeedJob { download, upload, deletion };

// What one job runs with.
struct SpeedPlan {
    // Where `filesAtOnce` came from.
    enum class Source { pin, test, carried, rule, typed, live };

    // What was changed from the wanted values; all absent when nothing was.
    struct Notes {
        std::optional<int> was;
        std::optional<SpeedWhy> why;
        std::optional<int> chunkWas;
        std::optional<SpeedWhy> chunkWhy;
        bool operator==(const Notes&) const = default;
    };

    int filesAtOnce = 1;
    std::optional<int> chunkMiB;
    std::optional<int> downloadStreams;
    Source source = Source::rule;
    Notes notes;

    // The reason a job's starting plan reports: the files-at-once reason, else the chunk reason,
    // else "start".
    SpeedWhy startWhy() const { return notes.why.value_or(notes.chunkWhy.value_or(SpeedWhy::start)); }

    // The plan with the user's own "--transfers" and chunk size put in, from the option words the
    // job's command line will carry after the plan's: rclone takes the last value of a flag, so the
    // plan must say what rclone will really use. Deletions are left as they are.
    SpeedPlan typed(const QStringList& words, SpeedJob job, TuneBackend backend, int jobsAtOnce,
                    qint64 memoryBudget) const;
    // The option words of the plan: download streams for a download, the chunk size of a Drive or
    // Dropbox upload.
    QStringList flags(SpeedJob job, TuneBackend backend) const;
    // The settings of one run with the plan's files at once and flags.
    RcloneSettings applied(RcloneSettings settings, SpeedJob job, TuneBackend backend) const;

    // The notes say how a plan came about, not what it is.
    bool operator==(const SpeedPlan& other) const
    {
        return filesAtOnce == other.filesAtOnce && chunkMiB == other.chunkMiB &&
               downloadStreams == other.downloadStreams && source == other.source;
    }
};

inline std::span<const EnumWord<SpeedPlan::Source>> enumWords(SpeedPlan::Source)
{
    using enum SpeedPlan::Source;
    static constexpr EnumWord<SpeedPlan::Source> words[] = {
        {pin, "pin"}, {test, "test"}, {carried, "carried"}, {rule, "rule"}, {typed, "typed"}, {live, "live"}};
    return words;
}

// The folder a kind's speed test runs in.
struct SpeedPlace {
    QString remote;
    QString path;
    bool operator==(const SpeedPlace&) const = default;
};

// What is known of the speed of a kind of remote or of one remote.
struct SpeedRecord {
    int filesAtOnce = 1;
    std::optional<int> downloadStreams;
    // Megabits per second of the best step, rounded.
    std::optional<int> mbps;
    // Megabits per second of one file alone, rounded.
    std::optional<int> streamMbps;
    // When a test or an upload measured it; absent for a carried or merely placed record.
    std::optional<QDateTime> testedAt;
    // The word of what ended the test.
    std::optional<QString> stop;
    std::optional<SpeedPlace> place;
    // Carried over from the files-at-once value typed in earlier versions.
    std::optional<bool> carried;
    // Learned during an upload.
    std::optional<bool> learned;
    // Live tuning may try this key again.
    std::optional<bool> reopen;

    bool isTested() const { return testedAt.has_value(); }
    // Tested or carried: a value a plan may start from.
    bool counts() const { return isTested() || carried.value_or(false); }

    // The stored form: absent fields are left out, "testedAt" is seconds since 1 January 2001 UTC.
    QJsonObject toJson() const;
    // None without an integer "filesAtOnce", with a field of the wrong type, or with a place that
    // lacks "remote" or "path"; a null reads as absent and unknown keys are ignored.
    static std::optional<SpeedRecord> fromJson(const QJsonObject& object);

    bool operator==(const SpeedRecord&) const = default;
};

// The records by speed key.
using SpeedRecords = QMap<QString, SpeedRecord>;

// A record that does not read is left out; the others stand.
SpeedRecords speedRecords(const QJsonObject& stored);
QJsonObject toJson(const SpeedRecords& records);

} // namespace RcloneKit
