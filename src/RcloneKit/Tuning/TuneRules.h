#pragma once

#include "RcloneKit/Tuning/SpeedPlan.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

// The fixed knowledge of speed tuning: what each kind of remote allows, how big test files are, and
// the pure rules that judge a speed test and size upload chunks within a memory budget. No state, no
// clock, no files. A rate is bytes per second, a size a byte count, MiB and GiB 2^20 and 2^30 bytes.
namespace RcloneKit {

// The kind of a remote for tuning from its rclone type: "drive", "dropbox" and "sftp" in any letter
// case name their kind, anything else (and no type) is `other`.
TuneBackend tuneBackend(const std::optional<QString>& type);

// What one kind allows.
struct KindRules {
    // Files at once before anything is known.
    int start = 4;
    // The floor of a carried value and of live tuning's steps down.
    int least = 1;
    // The most files at once any plan, pin or record may take.
    int most = 32;
    // The files-at-once steps a speed test climbs, in order.
    QList<int> ladder;
    // The ladder's test files are sized from the speed of one file alone.
    bool streamSized = false;
    // The upload chunk size the kind wants when memory allows.
    std::optional<int> chunkMiB;

    // A single file slower than this, in megabits per second, marks a slow line.
    static constexpr double slowMbps = 100;

    // `value` held into lower…most.
    int held(int value, int lower) const;
    // 1, 2, 4, 8, 16, 32 up to `most`: what a remote's pin menu offers.
    QList<int> pinChoices() const;

    bool operator==(const KindRules&) const = default;
};

KindRules rules(TuneBackend backend);
// "--drive-chunk-size", "--dropbox-chunk-size", or none.
std::optional<QString> chunkFlag(TuneBackend backend);
// The files at once a test's best step earns at a measured line speed.
int filesAtOnce(TuneBackend backend, int best, double mbps);

// How big the files of a speed test are.
struct TuneSizes {
    qint64 fileMin = 0;
    qint64 fileMax = 0;
    // The big single file that ends an sftp or other test.
    qint64 bigMin = 0;
    qint64 bigMax = 0;
    // The first single file of a drive or dropbox test, and the bigger one after a quick first.
    qint64 singleFirst = 0;
    qint64 singleAgain = 0;

    TuneSizes() = default;
    // Absent single sizes take the big ones.
    TuneSizes(qint64 fileMin, qint64 fileMax, qint64 bigMin, qint64 bigMax,
              std::optional<qint64> singleFirst = std::nullopt,
              std::optional<qint64> singleAgain = std::nullopt);
    static TuneSizes standard();

    bool operator==(const TuneSizes&) const = default;
};

// One measured rclone try.
struct StepResult {
    // Files at once (1 for a single file).
    int step = 1;
    qint64 bytes = 0;
    double seconds = 0;
    int errors = 0;
    bool rateLimited = false;
    // Cut off before its files were all sent.
    bool cut = false;
    // The sending time alone, when measured; no rule reads it.
    std::optional<double> sendSeconds;

    double rate() const;
    bool clean() const { return errors == 0 && !rateLimited && !cut; }
    bool operator==(const StepResult&) const = default;
};

// One download-streams variant.
struct VariantResult {
    int value = 1;
    qint64 bytes = 0;
    double seconds = 0;
    int errors = 0;

    // 0 for a variant with errors or without time.
    double rate() const;
    bool operator==(const VariantResult&) const = default;
};

// Why a test stopped; the word is stored in speed records and journal fields.
enum class StopReason { flat, errors, rateLimited, topOfLadder, budget, slow, cut };

inline std::span<const EnumWord<StopReason>> enumWords(StopReason)
{
    using enum StopReason;
    static constexpr EnumWord<StopReason> words[] = {{flat, "flat"},
                                                     {errors, "errors"},
                                                     {rateLimited, "rateLimited"},
                                                     {topOfLadder, "topOfLadder"},
                                                     {budget, "budget"},
                                                     {slow, "slow"},
                                                     {cut, "cut"}};
    return words;
}

// Whether a test that stopped for this reason may write a speed record.
bool writes(StopReason reason);

// The ladder's verdict: the next step, or the best step found and why the ladder ends.
struct LadderDecision {
    struct Next {
        int step = 0;
        bool operator==(const Next&) const = default;
    };
    struct Stop {
        int best = 1;
        StopReason reason = StopReason::flat;
        bool operator==(const Stop&) const = default;
    };
    std::variant<Next, Stop> value;

    static LadderDecision next(int step) { return {Next{step}}; }
    static LadderDecision stop(int best, StopReason reason) { return {Stop{best, reason}}; }
    bool operator==(const LadderDecision&) const = default;
};

namespace TuneRules {

inline constexpr double minGain = 0.1;
inline constexpr int wavesPerStep = 2;
inline constexpr double targetSeconds = 6.0;
inline constexpr double minSeconds = 2.5;
inline constexpr double bigFileTargetSeconds = 6.0;
inline constexpr double streamSeconds = 4.0;
inline constexpr double singleAgainSeconds = 5.0;
inline constexpr int defaultLimitGB = 12;
inline constexpr int limitLowGB = 2;
inline constexpr int limitHighGB = 100;
inline constexpr int streamChoices[] = {1, 4, 8};
inline constexpr qint64 MiB = qint64(1) << 20;
inline constexpr qint64 GiB = qint64(1) << 30;

// max(step, 1) × wavesPerStep.
int files(int step);
// Megabits per second, halves away from zero; a negative rate is 0.
int mbps(double rate);
// The test's data limit in bytes, the gigabytes held into 2…100.
qint64 limitBytes(int gb);
// What upload chunks may spend: 1 GiB below 4 GiB of memory, else a quarter, at most 8 GiB.
qint64 memoryBudget(quint64 physical);
// The machine's physical memory in bytes, read afresh.
quint64 physicalMemory();
// Half, toward zero.
qint64 share(qint64 bytes);
// max(90, min(expected × 6, 3600)) whole seconds.
int safetySeconds(double expected);
// The largest power of two within the wanted size and one stream's share of the budget; never below 8.
int chunkMiB(int wanted, int streams, qint64 memoryBudget);
qint64 fileBytes(int step, double rate, const TuneSizes& sizes);
qint64 stepBytes(int step, double rate, const TuneSizes& sizes);
qint64 streamFileBytes(double streamRate, const TuneSizes& sizes);
// Bigger files for a clean step that was too short to measure, or none.
std::optional<qint64> biggerFile(const StepResult& after, const TuneSizes& sizes);
qint64 bigFileBytes(double rate, qint64 budget, const TuneSizes& sizes);
// The best step's files at once: a later clean step wins when at least 1.1 times as fast; 1 without any.
int best(const QList<StepResult>& steps);
// The fewest streams within 10 % of the fastest variant, or none.
std::optional<int> bestVariant(const QList<VariantResult>& variants);
LadderDecision decide(const QList<StepResult>& steps, qint64 used, qint64 budget, const TuneSizes& sizes,
                      const QList<int>& ladder, std::optional<qint64> fileBytes = std::nullopt);

} // namespace TuneRules

} // namespace RcloneKit
