/*
 * Turns the measurements of rclone tries into tuning choices by arithmetic alone: limits per kind
 * of remote, test file sizes, and the verdict after each step. The core is decide: it takes the
 * steps measured so far, picks the best of them, prices the next rung through stepBytes and
 * fileBytes, and answers with a step to run or a reason to stop. A rate of 0 stands for nothing
 * usable. Apart from physicalMemory, which asks the system, results depend on the arguments alone.
 */
#include "RcloneKit/Tuning/TuneRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace RcloneKit {

namespace {

// Ratios are compared by division: 110 over 100 is 1.1 exactly, while 100 × 1.1 rounds above 110.
bool atLeast(double rate, double than, double ratio)
{
    // Without a positive base there is nothing to divide by: any rate above 0 passes, and 0
    // against 0 does not.
    if (than <= 0)
        return rate > 0;
    return rate / than >= ratio;
}

qint64 wholeMiB(double bytes)
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(bytes > 0))
        return 0;
    // The cap keeps the cast in range: the largest qint64 itself rounds up to 2^63 as a double,
    // which no longer fits.
    const auto whole = static_cast<qint64>(std::min(bytes, double(std::numeric_limits<qint64>::max() / 2)));
    // 10.7 MiB becomes 10 MiB; less than 1 MiB becomes 0, which callers lift to their minimum.
    return whole / TuneRules::MiB * TuneRules::MiB;
}

} // namespace

TuneBackend tuneBackend(const std::optional<QString>& type)
{
    if (!type)
        return TuneBackend::other;
    const QString lower = type->toLower();
    return fromWord<TuneBackend>(lower).value_or(TuneBackend::other);
}

int KindRules::held(int value, int lower) const
{
    // The upper bound is applied last, so a `lower` above `most` gives `most`; std::clamp would be
    // undefined there.
    return std::min(std::max(value, lower), most);
}

QList<int> KindRules::pinChoices() const
{
    QList<int> out;
    for (const int n : {1, 2, 4, 8, 16, 32})
        if (n <= most)
            out.append(n);
    return out;
}

KindRules rules(TuneBackend backend)
{
    // The braces fill the fields by position: start, least, most, ladder, streamSized, chunkMiB.
    // Each ladder ends at its kind's `most`, so a test cannot climb past what a plan may take.
    switch (backend) {
    case TuneBackend::drive:
        return {4, 4, 16, {4, 8, 16}, true, 64};
    case TuneBackend::dropbox:
        return {4, 4, 16, {4, 8, 16}, true, std::nullopt};
    case TuneBackend::sftp:
        return {4, 4, 8, {1, 2, 4, 8}, false, std::nullopt};
    case TuneBackend::other:
        break;
    }
    return {4, 1, 32, {1, 2, 4, 8, 16, 32}, false, std::nullopt};
}

std::optional<QString> chunkFlag(TuneBackend backend)
{
    switch (backend) {
    case TuneBackend::drive:
        return QStringLiteral("--drive-chunk-size");
    case TuneBackend::dropbox:
        return QStringLiteral("--dropbox-chunk-size");
    case TuneBackend::sftp:
    case TuneBackend::other:
        break;
    }
    return std::nullopt;
}

int filesAtOnce(TuneBackend backend, int best, double mbps)
{
    const auto hold = [](int value, int low, int high) { return std::min(std::max(value, low), high); };
    const bool slow = mbps < KindRules::slowMbps;
    switch (backend) {
    case TuneBackend::drive:
    case TuneBackend::dropbox:
        // On a slow line the measured best is ignored: 16 at 50 Mbps gives 4, while at exactly 100
        // Mbps the 16 stands.
        return slow ? 4 : hold(best, 4, 16);
    case TuneBackend::sftp:
        // A best of 8 falls to 4 on a slow line, and a best of 1 rises to 4 on a fast one.
        return slow ? hold(best, 1, 4) : hold(best, 4, 8);
    case TuneBackend::other:
        break;
    }
    return hold(best, 1, 32);
}

TuneSizes::TuneSizes(qint64 fileMin_, qint64 fileMax_, qint64 bigMin_, qint64 bigMax_,
                     std::optional<qint64> singleFirst_, std::optional<qint64> singleAgain_)
    : fileMin(fileMin_), fileMax(fileMax_), bigMin(bigMin_), bigMax(bigMax_),
      singleFirst(singleFirst_.value_or(bigMin_)), singleAgain(singleAgain_.value_or(bigMax_))
{}

TuneSizes TuneSizes::standard()
{
    using TuneRules::GiB;
    using TuneRules::MiB;
    return TuneSizes(4 * MiB, GiB, 64 * MiB, 2 * GiB, 64 * MiB, 256 * MiB);
}

double StepResult::rate() const
{
    // Errors do not lower this rate, so best and biggerFile ask clean() first.
    return seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
}

double VariantResult::rate() const
{
    // With errors the rate is 0, which lets bestVariant skip failed variants without a check of
    // its own.
    return errors == 0 && seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
}

bool writes(StopReason reason)
{
    return reason != StopReason::errors && reason != StopReason::cut;
}

namespace TuneRules {

int files(int step)
{
    return std::max(step, 1) * wavesPerStep;
}

int mbps(double rate)
{
    // 12,500,000 bytes per second gives 100.
    return static_cast<int>(std::llround(std::max(rate, 0.0) * 8 / 1'000'000));
}

qint64 limitBytes(int gb)
{
    return qint64(std::clamp(gb, limitLowGB, limitHighGB)) * GiB;
}

qint64 memoryBudget(quint64 physical)
{
    // The branches meet at 4 GiB, whose quarter is 1 GiB. The 0 that physicalMemory returns on
    // failure lands here too.
    if (physical < quint64(4) * quint64(GiB))
        return GiB;
    return std::min(qint64(physical / 4), 8 * GiB);
}

quint64 physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, which would become a huge number once unsigned.
    if (pages <= 0 || size <= 0)
        return 0;
    return quint64(pages) * quint64(size);
}

qint64 share(qint64 bytes)
{
    return bytes / 2;
}

int safetySeconds(double expected)
{
    // Capped before the cast so that a huge estimate cannot overflow int. An expected 10 s gives
    // 90, 20 s gives 120, and 600 s or more gives 3600.
    return std::max(90, static_cast<int>(std::min(expected * 6, 3600.0)));
}

int chunkMiB(int wanted, int streams, qint64 memoryBudget)
{
    // The shift turns bytes into MiB. A 1 GiB budget over 20 streams leaves 51 MiB each, so a
    // wanted 64 ends as 32.
    const qint64 perStream = (memoryBudget >> 20) / std::max(streams, 1);
    const qint64 a = std::min<qint64>(wanted, perStream);
    qint64 power = 8;
    while (power * 2 <= a)
        power *= 2;
    return static_cast<int>(power);
}

qint64 fileBytes(int step, double rate, const TuneSizes& sizes)
{
    if (!(rate > 0))
        return sizes.fileMin;
    // The step's files together should last targetSeconds. At 100,000,000 bytes per second, step 4
    // has 8 files of 75,000,000 bytes, cut to 71 MiB each.
    const double wanted = std::min(rate * targetSeconds / files(step), double(sizes.fileMax));
    return std::clamp(wholeMiB(wanted), sizes.fileMin, sizes.fileMax);
}

qint64 stepBytes(int step, double rate, const TuneSizes& sizes)
{
    return files(step) * fileBytes(step, rate, sizes);
}

qint64 streamFileBytes(double streamRate, const TuneSizes& sizes)
{
    // Not divided by the number of files: the rate is one stream's own, so each file is sized to
    // last streamSeconds by itself.
    const double wanted = std::min(std::max(streamRate, 0.0) * streamSeconds, double(sizes.fileMax));
    return std::clamp(wholeMiB(wanted), sizes.fileMin, sizes.fileMax);
}

std::optional<qint64> biggerFile(const StepResult& after, const TuneSizes& sizes)
{
    if (!after.clean() || after.bytes <= 0 || !(after.seconds < minSeconds))
        return std::nullopt;
    const qint64 fileSize = after.bytes / files(after.step);
    if (fileSize >= sizes.fileMax)
        return std::nullopt;
    // Grows at least fourfold, since the rate of so short a step may suggest too little: 4 MiB
    // files become 16 MiB or more, up to fileMax.
    return std::min(std::max(fileBytes(after.step, after.rate(), sizes), 4 * fileSize), sizes.fileMax);
}

qint64 bigFileBytes(double rate, qint64 budget, const TuneSizes& sizes)
{
    // At least 1, so that sizes left at 0 cannot cause a division by zero.
    const qint64 unit = std::max<qint64>(std::min(sizes.bigMin, 64 * MiB), 1);
    const double wanted = std::min(std::max(rate, 0.0) * bigFileTargetSeconds, double(sizes.bigMax));
    qint64 size = static_cast<qint64>(wanted) / unit * unit;
    const qint64 ceiling = std::max(budget, sizes.bigMin);
    // Whole units come off, rounded up so the result ends at or under the ceiling: 640 MiB against
    // 500 MiB with a 64 MiB unit loses 3 units and gives 448 MiB.
    if (size > ceiling)
        size -= (size - ceiling + unit - 1) / unit * unit;
    return std::max(size, sizes.bigMin);
}

int best(const QList<StepResult>& steps)
{
    const StepResult* found = nullptr;
    for (const StepResult& step : steps) {
        if (!step.clean())
            continue;
        // Compared with the holder, not with the step before, so small gains add up: rates 100,
        // 108, 115 keep the first over the second, then choose the third.
        if (!found || atLeast(step.rate(), found->rate(), 1 + minGain))
            found = &step;
    }
    return found ? found->step : 1;
}

std::optional<int> bestVariant(const QList<VariantResult>& variants)
{
    double fastest = 0;
    for (const VariantResult& v : variants)
        fastest = std::max(fastest, v.rate());
    if (!(fastest > 0))
        return std::nullopt;
    std::optional<int> fewest;
    // With 1, 4 and 8 streams at 85, 92 and 100, the answer is 4. The order of the list does not
    // matter.
    for (const VariantResult& v : variants)
        if (v.rate() > 0 && v.rate() / fastest >= 0.9 && (!fewest || v.value < *fewest))
            fewest = v.value;
    return fewest;
}

LadderDecision decide(const QList<StepResult>& steps, qint64 used, qint64 budget, const TuneSizes& sizes,
                      const QList<int>& ladder, std::optional<qint64> fileBytesGiven)
{
    if (steps.isEmpty())
        return LadderDecision::next(ladder.value(0, 1));
    const StepResult& last = steps.last();
    const int bestStep = best(steps);
    // The order of these three checks matters: a step both rate limited and with errors stops as
    // rateLimited, which writes() accepts, while errors it refuses.
    if (last.cut)
        return LadderDecision::stop(bestStep, StopReason::cut);
    if (last.rateLimited)
        return LadderDecision::stop(bestStep, StopReason::rateLimited);
    if (last.errors > 0)
        return LadderDecision::stop(bestStep, StopReason::errors);
    // The last step is clean by now, so not being the best means it gained less than minGain over
    // an earlier one.
    if (steps.size() >= 2 && bestStep != last.step)
        return LadderDecision::stop(bestStep, StopReason::flat);
    // A step that is not on the ladder has no next rung and ends the climb like the top one.
    const qsizetype at = ladder.indexOf(last.step);
    if (at < 0 || at == ladder.size() - 1)
        return LadderDecision::stop(bestStep, StopReason::topOfLadder);
    const int candidate = ladder.at(at + 1);
    const auto measuredStep =
        std::find_if(steps.begin(), steps.end(), [&](const StepResult& s) { return s.step == bestStep; });
    const double measured = measuredStep != steps.end() ? measuredStep->rate() : last.rate();
    const qint64 bytes =
        fileBytesGiven ? files(candidate) * *fileBytesGiven : stepBytes(candidate, measured, sizes);
    // The next step must fit whole; landing exactly on the budget still counts as fitting.
    if (used + bytes <= budget)
        return LadderDecision::next(candidate);
    return LadderDecision::stop(bestStep, StopReason::budget);
}

} // namespace TuneRules

} // namespace RcloneKit
