// The fixed rules of speed tuning: kinds, their limits, the judging of a test's steps and the sizes
// of its files.
#include "RcloneKit/Tuning/TuneRules.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using TuneRules::GiB;
using TuneRules::MiB;

namespace {

// A clean try that moved `rate` bytes a second for one second.
StepResult at(int step, double rate)
{
    // The time is exactly one second, so the byte count is the rate; a fraction of a byte in the
    // given rate is dropped.
    return {step, static_cast<qint64>(rate), 1.0, 0, false, false, std::nullopt};
}

} // namespace

TEST(TuneRules, KindsComeFromTheTypeInAnyCase)
{
    // The type is optional because a remote may have none. That case, an empty type and an unknown
    // one all end up as other instead of failing.
    const std::pair<std::optional<QString>, TuneBackend> rows[] = {
        {u"drive"_s, TuneBackend::drive},
        {u"Drive"_s, TuneBackend::drive},
        {u"DROPBOX"_s, TuneBackend::dropbox},
        {u"sftp"_s, TuneBackend::sftp},
        {u"s3"_s, TuneBackend::other},
        {u"local"_s, TuneBackend::other},
        {u""_s, TuneBackend::other},
        {std::nullopt, TuneBackend::other},
        // A word of the table that is no rclone type still names no kind of its own.
        {u"other"_s, TuneBackend::other},
    };
    for (const auto& [type, backend] : rows)
        EXPECT_EQ(tuneBackend(type), backend) << type.value_or(u"(none)"_s).toStdString();
    EXPECT_EQ(chunkFlag(TuneBackend::drive), u"--drive-chunk-size"_s);
    EXPECT_EQ(chunkFlag(TuneBackend::dropbox), u"--dropbox-chunk-size"_s);
    // A kind without a chunk flag gives nullopt, not an empty string, so a caller has to test for
    // it before building an argument.
    EXPECT_EQ(chunkFlag(TuneBackend::sftp), std::nullopt);
    EXPECT_EQ(word(TuneBackend::dropbox), u"dropbox"_s);
}

TEST(TuneRules, EachKindHasItsLimitsAndPinChoices)
{
    EXPECT_EQ(rules(TuneBackend::drive), (KindRules{4, 4, 16, {4, 8, 16}, true, 64}));
    EXPECT_EQ(rules(TuneBackend::dropbox), (KindRules{4, 4, 16, {4, 8, 16}, true, std::nullopt}));
    EXPECT_EQ(rules(TuneBackend::sftp), (KindRules{4, 4, 8, {1, 2, 4, 8}, false, std::nullopt}));
    EXPECT_EQ(rules(TuneBackend::other), (KindRules{4, 1, 32, {1, 2, 4, 8, 16, 32}, false, std::nullopt}));
    // The choices are the powers of two from 1 up to the kind's highest step, whatever its ladder
    // holds: drive's ladder starts at 4, but 1 and 2 can still be pinned.
    EXPECT_EQ(rules(TuneBackend::sftp).pinChoices(), (QList<int>{1, 2, 4, 8}));
    EXPECT_EQ(rules(TuneBackend::drive).pinChoices(), (QList<int>{1, 2, 4, 8, 16}));
    EXPECT_EQ(rules(TuneBackend::other).pinChoices(), (QList<int>{1, 2, 4, 8, 16, 32}));
    // held() keeps a value between the given least and the kind's highest step, so 64 comes down
    // to 8 and 0 comes up to 4.
    EXPECT_EQ(rules(TuneBackend::sftp).held(64, 4), 8);
    EXPECT_EQ(rules(TuneBackend::sftp).held(0, 4), 4);
}

TEST(TuneRules, TheFilesAtOnceAMeasuredSpeedEarns)
{
    struct Row {
        TuneBackend backend;
        int best;
        double mbps;
        int files;
    };
    // The line is drawn at 100 Mbps, inclusive. Drive with best step 16 gets 4 files at 99 and 16
    // at 100. Below the line sftp keeps a best step under 4, so 1 stays 1, while above it 2 is
    // raised to 4. For other the rows only hold the best step between 1 and 32, even at 10 Mbps.
    const Row rows[] = {
        {TuneBackend::drive, 16, 99, 4},  {TuneBackend::drive, 16, 100, 16},
        {TuneBackend::drive, 2, 150, 4},  {TuneBackend::dropbox, 32, 500, 16},
        {TuneBackend::sftp, 8, 50, 4},    {TuneBackend::sftp, 1, 50, 1},
        {TuneBackend::sftp, 16, 300, 8},  {TuneBackend::sftp, 2, 300, 4},
        {TuneBackend::other, 64, 10, 32}, {TuneBackend::other, 0, 1000, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(filesAtOnce(r.backend, r.best, r.mbps), r.files)
            << word(r.backend).toStdString() << " best " << r.best << " at " << r.mbps;
}

TEST(TuneRules, TheBestStepMustBeTenPercentFaster)
{
    StepResult limited = at(32, 900);
    limited.rateLimited = true;
    StepResult erred = at(2, 900);
    erred.errors = 1;
    StepResult timeless = at(1, 0);
    // With zero seconds there is nothing to divide by, so this stands for a try whose rate cannot
    // be worked out.
    timeless.seconds = 0;
    struct Row {
        const char* name;
        QList<StepResult> steps;
        int best;
    };
    // Steps are taken in order and a later one has to reach 1.1 times the best so far. With 100,
    // 109 and 120 the second stays short at 1.09, and the third wins at 1.2 times the first.
    // Without any clean step the answer is 1, never 0.
    const Row rows[] = {
        {"no steps", {}, 1},
        {"none clean", {erred, limited}, 1},
        {"8 is not 1.1 times 4, 16 is", {at(4, 100), at(8, 109), at(16, 120)}, 16},
        // 100 × 1.1 is a little above 110 in floating point; the ratio is not.
        {"exactly 1.1 times", {at(4, 100), at(8, 110)}, 8},
        {"unclean steps never win", {at(4, 100), limited}, 4},
        {"a first step without time is beaten by any speed", {timeless, at(2, 1)}, 2},
        {"a slower later step", {at(4, 100), at(8, 90)}, 4},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TuneRules::best(r.steps), r.best) << r.name;
}

TEST(TuneRules, TheLadderClimbsUntilARuleStopsIt)
{
    const TuneSizes sizes = TuneSizes::standard();
    const QList<int> ladder{4, 8, 16};
    // Both flags are set so that the row using it can tell which reason is tested first.
    StepResult cutAndLimited = at(8, 200);
    cutAndLimited.cut = true;
    cutAndLimited.rateLimited = true;
    StepResult limited = at(8, 200);
    limited.rateLimited = true;
    StepResult erred = at(8, 200);
    erred.errors = 3;
    using D = LadderDecision;
    // With fileBytes given, the next step is costed at that size, as in a ladder whose files keep
    // one size. With nullopt the size is worked out from the rate just measured.
    struct Row {
        const char* name;
        QList<StepResult> steps;
        qint64 used;
        qint64 budget;
        std::optional<qint64> fileBytes;
        D decision;
    };
    // A next step is allowed when the bytes used plus the bytes it would send are no more than the
    // budget. An exact fit still climbs and one byte over stops, which the paired budget rows pin
    // down. After a failed step the decision still names step 4, the best clean one. A step that
    // is not on the ladder has no successor and counts as the top.
    const Row rows[] = {
        {"nothing yet", {}, 0, GiB, std::nullopt, D::next(4)},
        {"one clean step with room", {at(4, 100 * MiB)}, 0, 12 * GiB, std::nullopt, D::next(8)},
        {"flat", {at(4, 100), at(8, 105)}, 0, 12 * GiB, std::nullopt, D::stop(4, StopReason::flat)},
        {"top",
         {at(4, 100), at(8, 200), at(16, 400)},
         0,
         12 * GiB,
         std::nullopt,
         D::stop(16, StopReason::topOfLadder)},
        {"a step off the ladder",
         {at(5, 100)},
         0,
         12 * GiB,
         std::nullopt,
         D::stop(5, StopReason::topOfLadder)},
        {"cut wins over rate-limited",
         {at(4, 100), cutAndLimited},
         0,
         12 * GiB,
         std::nullopt,
         D::stop(4, StopReason::cut)},
        {"rate-limited",
         {at(4, 100), limited},
         0,
         12 * GiB,
         std::nullopt,
         D::stop(4, StopReason::rateLimited)},
        {"errors", {at(4, 100), erred}, 0, 12 * GiB, std::nullopt, D::stop(4, StopReason::errors)},
        // 16 files of the given 100 MiB need 1600 MiB; 1 GiB is used of 2.5 GiB.
        {"given files just fit", {at(4, 100)}, GiB, GiB + 16 * 100 * MiB, 100 * MiB, D::next(8)},
        {"given files pass the budget",
         {at(4, 100)},
         GiB + 1,
         GiB + 16 * 100 * MiB,
         100 * MiB,
         D::stop(4, StopReason::budget)},
        // At 100 MiB/s step 8 sends 16 files of 37 MiB (600 / 16 floored).
        {"sized from the measured rate", {at(4, 100 * MiB)}, 0, 16 * 37 * MiB, std::nullopt, D::next(8)},
        {"sized from the measured rate, one byte short",
         {at(4, 100 * MiB)},
         1,
         16 * 37 * MiB,
         std::nullopt,
         D::stop(4, StopReason::budget)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TuneRules::decide(r.steps, r.used, r.budget, sizes, ladder, r.fileBytes), r.decision)
            << r.name;
}

TEST(TuneRules, FileSizes)
{
    const TuneSizes sizes = TuneSizes::standard();
    // The last two sizes belong to the single files that open a pass. The four-argument form
    // reuses the big file's least and largest for them.
    EXPECT_EQ(TuneSizes(1, 2, 3, 4), TuneSizes(1, 2, 3, 4, 3, 4)) << "single sizes default to the big ones";
    EXPECT_EQ(sizes, TuneSizes(4 * MiB, GiB, 64 * MiB, 2 * GiB, 64 * MiB, 256 * MiB));

    // A file is sized so that the step lasts about six seconds, then floored to whole MiB and held
    // between 4 MiB and 1 GiB. At 10 MiB/s step 4 has 60 MiB to share among 8 files, which is 7.5
    // and becomes 7. A rate of 0 gives the least size.
    EXPECT_EQ(TuneRules::fileBytes(4, 0, sizes), 4 * MiB);
    EXPECT_EQ(TuneRules::fileBytes(4, 1e15, sizes), GiB);
    EXPECT_EQ(TuneRules::fileBytes(4, 10 * MiB, sizes), 7 * MiB) << "7.5 MiB floored";
    EXPECT_EQ(TuneRules::fileBytes(1, 1 * MiB, sizes), 4 * MiB) << "held up to the least";
    EXPECT_EQ(TuneRules::stepBytes(4, 10 * MiB, sizes), 8 * 7 * MiB);
    // One stream is sized for four seconds instead of six: 12.8 MiB/s gives 51.2 MiB, floored to
    // 51. A negative rate ends at the least size.
    EXPECT_EQ(TuneRules::streamFileBytes(12.8 * MiB, sizes), 51 * MiB);
    EXPECT_EQ(TuneRules::streamFileBytes(-5, sizes), 4 * MiB);

    // Three seconds is the boundary and already counts as long enough, so no bigger file is
    // offered.
    StepResult threeSeconds{1, 24 * MiB, 3.0, 0, false, false, std::nullopt};
    EXPECT_EQ(TuneRules::biggerFile(threeSeconds, sizes), std::nullopt);
    StepResult quick{1, 8 * MiB, 1.0, 0, false, false, std::nullopt};
    EXPECT_EQ(TuneRules::biggerFile(quick, sizes), 24 * MiB) << "max(24 MiB, 4 × 4 MiB)";
    // A try with errors is not repeated with bigger files, however short it was.
    StepResult quickErred = quick;
    quickErred.errors = 1;
    EXPECT_EQ(TuneRules::biggerFile(quickErred, sizes), std::nullopt);
    // 2 GiB over the two files of step 1 is 1 GiB each, the largest allowed, so even a one-second
    // try has to be taken as it is.
    StepResult quickHuge{1, 2 * GiB, 1.0, 0, false, false, std::nullopt};
    EXPECT_EQ(TuneRules::biggerFile(quickHuge, sizes), std::nullopt) << "its files are already the largest";

    // The least size wins over the budget: 64 MiB is returned although 10 MiB is left. A caller
    // cannot take the result as being within the budget.
    EXPECT_EQ(TuneRules::bigFileBytes(100 * MiB, 10 * MiB, sizes), 64 * MiB) << "a budget below bigMin";
    EXPECT_EQ(TuneRules::bigFileBytes(100 * MiB, 6 * GiB, sizes), 576 * MiB) << "600 MiB in 64 MiB units";
    EXPECT_EQ(TuneRules::bigFileBytes(1e12, 6 * GiB, sizes), 2 * GiB) << "at most bigMax";
    // Cutting to the budget comes before rounding down to 64 MiB units, so the odd byte disappears
    // and 16 whole units remain.
    EXPECT_EQ(TuneRules::bigFileBytes(1e12, 1 * GiB + 1, sizes), 1 * GiB) << "cut to the budget";
}

TEST(TuneRules, StreamsAndChunks)
{
    // These are decimal megabytes, unlike the MiB used for file sizes.
    const auto mb = [](double megabytes) { return static_cast<qint64>(megabytes * 1'000'000); };
    // More streams have to earn their place as well: 54 against 50 is 1.08 times and keeps 1,
    // while 54 against 40 is 1.35 times and moves to 4.
    EXPECT_EQ(TuneRules::bestVariant({{1, mb(50), 1, 0}, {4, mb(54), 1, 0}}), 1);
    EXPECT_EQ(TuneRules::bestVariant({{1, mb(40), 1, 0}, {4, mb(54), 1, 0}}), 4);
    // One variant has errors and the other took no time, so nothing can be compared and there is
    // no answer.
    EXPECT_EQ(TuneRules::bestVariant({{1, mb(40), 1, 2}, {4, mb(54), 0, 0}}), std::nullopt);
    EXPECT_EQ(TuneRules::bestVariant({}), std::nullopt);

    struct Row {
        int wanted;
        int streams;
        qint64 budget;
        int chunk;
    };
    // Each stream holds a chunk in memory, so the chunk is the largest power of two for which
    // streams times chunk fits the budget, never above the wanted size. 48 streams in 1 GiB leave
    // 21.3 MiB each, hence 16. The floor of 8 holds even when it goes over: 256 streams of 8 MiB
    // need 2 GiB. Zero streams do not divide by zero and get the wanted size.
    const Row rows[] = {
        {64, 16, GiB, 64}, {64, 32, GiB, 32},      {64, 64, GiB, 16}, {64, 256, GiB, 8},
        {64, 0, GiB, 64},  {64, 24, 256 * MiB, 8}, {64, 48, GiB, 16}, {256, 2, 4 * GiB, 256},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TuneRules::chunkMiB(r.wanted, r.streams, r.budget), r.chunk) << r.streams << " streams";
}

TEST(TuneRules, NumbersOfTheTest)
{
    EXPECT_EQ(TuneRules::mbps(12'500'000), 100);
    EXPECT_EQ(TuneRules::mbps(62'500), 1) << "0.5 rounds away from zero";
    EXPECT_EQ(TuneRules::mbps(-1), 0);
    // The limit is given in GiB and held between 2 and 100.
    EXPECT_EQ(TuneRules::limitBytes(1), 2 * GiB);
    EXPECT_EQ(TuneRules::limitBytes(500), 100 * GiB);
    EXPECT_EQ(TuneRules::limitBytes(12), 12 * GiB);
    const auto gib = [](double n) { return static_cast<quint64>(n * double(GiB)); };
    // A quarter of the memory, held between 1 and 8 GiB: 16 GiB gives 4, 3.9 would give less than
    // 1 and is raised, and 64 would give 16 and is cut.
    EXPECT_EQ(TuneRules::memoryBudget(gib(2)), GiB);
    EXPECT_EQ(TuneRules::memoryBudget(gib(3.9)), GiB);
    EXPECT_EQ(TuneRules::memoryBudget(gib(16)), 4 * GiB);
    EXPECT_EQ(TuneRules::memoryBudget(gib(64)), 8 * GiB);
    EXPECT_EQ(TuneRules::share(7), 3);
    // The time limit never goes below 90 s or above an hour; an expected 100 s, which lies
    // between, gets 600.
    EXPECT_EQ(TuneRules::safetySeconds(5), 90);
    EXPECT_EQ(TuneRules::safetySeconds(100), 600);
    EXPECT_EQ(TuneRules::safetySeconds(10'000), 3600);
    // Even step 0 sends two files, so a byte count built from files() is never zero for want of
    // files.
    EXPECT_EQ(TuneRules::files(0), 2);
    EXPECT_GT(TuneRules::physicalMemory(), quint64(0));
    // Running out of budget still leaves a result worth writing down, whereas a cut or failed pass
    // does not.
    EXPECT_TRUE(writes(StopReason::budget));
    EXPECT_FALSE(writes(StopReason::cut));
    EXPECT_FALSE(writes(StopReason::errors));
    EXPECT_EQ(word(StopReason::topOfLadder), u"topOfLadder"_s);
}
