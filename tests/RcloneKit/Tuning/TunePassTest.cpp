// A speed test pass as a state machine: each row feeds the tries a runner would report and checks
// what the pass asks for next and what it has measured.
#include "RcloneKit/Tuning/TunePass.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using TuneRules::GiB;
using TuneRules::MiB;
using Single = TunePass::Single;
using Step = TunePass::Step;
using Done = TunePass::Done;

namespace {

// Builds a clean try, with no errors and both flags false. Tests that need a failing one set
// errors, cut or rateLimited on the copy they get back.
StepResult tried(int step, qint64 bytes, double seconds)
{
    return {step, bytes, seconds, 0, false, false, std::nullopt};
}

TunePass pass(TuneBackend backend, qint64 limit = 12 * GiB)
{
    // The top step is the largest int, so the caller's cap never shortens the kind's own ladder
    // here. A test that depends on the cap has to build its TunePass itself.
    return TunePass(backend, limit, TuneSizes::standard(), std::numeric_limits<int>::max(), GiB);
}

// Sends what is upcoming at the given speed (bytes a second), every try clean.
StepResult atRate(const TunePass& p, double rate)
{
    if (const auto* single = std::get_if<Single>(&p.upcoming()))
        return tried(1, single->bytes, double(single->bytes) / rate);
    // std::get throws if the pass is already done, so a caller checks isDone() before asking for
    // another try.
    const auto& step = std::get<Step>(p.upcoming());
    // A step sends several files at a time's count, two for step 1 and eight for step 4, so the
    // whole try is that count times the file size.
    const qint64 bytes = TuneRules::files(step.step) * step.fileBytes;
    return tried(step.step, bytes, double(bytes) / rate);
}

void feed(TunePass& p, const StepResult& r)
{
    // The try's own bytes go in as the second argument too, so in these tests the uploaded total
    // is the plain sum of the tries fed.
    p.took(r, r.bytes);
}

} // namespace

TEST(TunePass, APassStartsByItsKind)
{
    struct Row {
        TuneBackend backend;
        int top;
        TunePass::Next first;
        qint64 budget;
        QList<int> ladder;
    };
    // From a 12 GiB limit drive and dropbox keep the whole as budget, while sftp and other get
    // half. The top step cuts the ladder from above: 8 turns {4, 8, 16} into {4, 8}. A top of 0
    // lies below the first rung, yet that rung stays, so a ladder is never empty.
    const Row rows[] = {
        {TuneBackend::drive, INT_MAX, Single{64 * MiB}, 12 * GiB, {4, 8, 16}},
        {TuneBackend::dropbox, 8, Single{64 * MiB}, 12 * GiB, {4, 8}},
        {TuneBackend::sftp, INT_MAX, Step{1, 4 * MiB}, 6 * GiB, {1, 2, 4, 8}},
        {TuneBackend::other, 2, Step{1, 4 * MiB}, 6 * GiB, {1, 2}},
        {TuneBackend::other, 0, Step{1, 4 * MiB}, 6 * GiB, {1}},
        {TuneBackend::drive, 0, Single{64 * MiB}, 12 * GiB, {4}},
    };
    for (const Row& r : rows) {
        const TunePass p(r.backend, 12 * GiB, TuneSizes::standard(), r.top, 3 * GiB);
        EXPECT_EQ(p.upcoming(), r.first) << word(r.backend).toStdString() << " top " << r.top;
        EXPECT_EQ(p.budget(), r.budget);
        EXPECT_EQ(p.ladder(), r.ladder);
        EXPECT_EQ(p.outcome().memoryBudget, 3 * GiB);
        EXPECT_FALSE(p.outcome().stopReason);
    }
}

TEST(TunePass, ADriveFirstSingleDecidesWhatFollows)
{
    struct Row {
        const char* name;
        double seconds;
        TunePass::Next next;
        std::optional<StopReason> stop;
    };
    // The same 64 MiB gives three outcomes by time alone. In 2 s it is over too soon to judge; in
    // 6 s it makes 10.7 MiB/s, below 100 Mbps; in 5 s it makes 12.8 MiB/s, just above.
    const Row rows[] = {
        {"quick: a bigger single", 2, Single{256 * MiB}, std::nullopt},
        {"about 89 Mbps: slow", 6, Done{}, StopReason::slow},
        // 12.8 MiB/s × 4 s = 51.2 MiB, floored.
        {"about 107 Mbps: the ladder at 4", 5, Step{4, 51 * MiB}, std::nullopt},
    };
    for (const Row& r : rows) {
        TunePass p = pass(TuneBackend::drive);
        feed(p, tried(1, 64 * MiB, r.seconds));
        EXPECT_EQ(p.upcoming(), r.next) << r.name;
        EXPECT_EQ(p.outcome().stopReason, r.stop) << r.name;
    }
}

TEST(TunePass, AFailedSingleEndsTheDrivePassBeforeTheLadder)
{
    StepResult erred = tried(1, 64 * MiB, 3);
    erred.errors = 1;
    // No error was reported here, but a try that moved nothing has no rate to go on, so it ends
    // the pass as errors do.
    StepResult empty = tried(1, 0, 3);
    StepResult limited = tried(1, 64 * MiB, 3);
    limited.rateLimited = true;
    // Copied from the rate-limited try, so both flags are set and the row shows that cut takes
    // precedence.
    StepResult cut = limited;
    cut.cut = true;
    const std::pair<StepResult, StopReason> rows[] = {
        {erred, StopReason::errors},
        {empty, StopReason::errors},
        {limited, StopReason::rateLimited},
        {cut, StopReason::cut},
    };
    for (const auto& [single, reason] : rows) {
        TunePass p = pass(TuneBackend::drive);
        feed(p, single);
        EXPECT_TRUE(p.isDone());
        EXPECT_EQ(p.outcome().stopReason, reason) << word(reason).toStdString();
    }
}

// The three steps alone upload 28 GiB, which is why this pass gets a 64 GiB limit: under the
// default 12 GiB the budget would end the ladder before step 16.
TEST(TunePass, ADriveLadderClimbsWhileEachStepIsTenPercentFaster)
{
    // A quick first single leads to one more; that one, quick again, leads to the ladder, not a third.
    TunePass p = pass(TuneBackend::drive, 64 * GiB);
    feed(p, tried(1, 64 * MiB, 1));
    ASSERT_EQ(p.upcoming(), (TunePass::Next{Single{256 * MiB}}));
    feed(p, tried(1, 256 * MiB, 2));
    // 128 MiB/s for 4 s.
    ASSERT_EQ(p.upcoming(), (TunePass::Next{Step{4, 512 * MiB}}));
    double rate = 100 * MiB;
    // The steps run at 100, 120 and 144 MiB/s, each 1.2 times the one before and so past the 1.1
    // needed to climb. The loop ends because the ladder has just three rungs.
    while (!p.isDone()) {
        feed(p, atRate(p, rate));
        rate *= 1.2;
    }
    EXPECT_EQ(p.outcome().stopReason, StopReason::topOfLadder);
    EXPECT_EQ(p.outcome().bestStep(), 16);
    ASSERT_EQ(p.outcome().steps.size(), 3);
    EXPECT_EQ(p.outcome().steps[2].bytes, 32 * 512 * MiB) << "the file size stays for every step";
    EXPECT_EQ(p.outcome().uploaded, 64 * MiB + 256 * MiB + (8 + 16 + 32) * 512 * MiB);
    // The stream rate comes from the best single file, 256 MiB in 2 s, and not from the faster 144
    // MiB/s of step 16.
    EXPECT_DOUBLE_EQ(p.outcome().streamRate(), 128.0 * MiB);
}

TEST(TunePass, ADriveLadderEndsFlatWhenMoreFilesStopHelping)
{
    TunePass p = pass(TuneBackend::drive);
    // 12.8 MiB/s is enough to enter the ladder at step 4. Step 8 would then have to reach 110
    // MiB/s to beat step 4, and 90 falls short.
    feed(p, tried(1, 64 * MiB, 5));
    feed(p, atRate(p, 100 * MiB));
    feed(p, atRate(p, 90 * MiB));
    EXPECT_TRUE(p.isDone());
    EXPECT_EQ(p.outcome().stopReason, StopReason::flat);
    EXPECT_EQ(p.outcome().bestStep(), 4);
    EXPECT_NEAR(p.outcome().bestRate(), 100.0 * MiB, 1.0);
}

TEST(TunePass, AnSftpStepTooShortIsRedoneWithBiggerFilesAtMostFourTimes)
{
    TunePass p = pass(TuneBackend::sftp);
    QList<qint64> sizes;
    for (int i = 0; i < 5; ++i) {
        // The reference looks into the pass's own upcoming value, so the size is copied out before
        // feeding the try replaces it.
        const auto& step = std::get<Step>(p.upcoming());
        ASSERT_EQ(step.step, 1) << "try " << i;
        sizes.append(step.fileBytes);
        // Each try reports two 4 MiB files in one second, too short every time.
        feed(p, tried(1, 8 * MiB, 1));
    }
    // 8 MiB/s for 6 s over two files gives 24 MiB. The reports never change, so neither does the
    // size asked for after that.
    EXPECT_EQ(sizes, (QList<qint64>{4 * MiB, 24 * MiB, 24 * MiB, 24 * MiB, 24 * MiB}));
    EXPECT_EQ(p.outcome().steps.size(), 1) << "only the fifth try is kept";
    EXPECT_EQ(std::get<Step>(p.upcoming()).step, 2) << "and the ladder goes on";
}

TEST(TunePass, AnSftpLadderEndsWithOneBigFileAndKeepsItsReason)
{
    TunePass p = pass(TuneBackend::sftp);
    // Three seconds a step: long enough to count.
    feed(p, tried(1, 300 * MiB, 3));
    feed(p, tried(2, 300 * MiB, 3));
    // The reason is already set while a try is still to come, so a stop reason alone does not mean
    // that the pass is done.
    ASSERT_EQ(p.outcome().stopReason, StopReason::flat);
    // 100 MiB/s × 6 s in 64 MiB units.
    ASSERT_EQ(p.upcoming(), (TunePass::Next{Single{576 * MiB}}));
    feed(p, tried(1, 576 * MiB, 6));
    EXPECT_TRUE(p.isDone());
    EXPECT_EQ(p.outcome().stopReason, StopReason::flat);
    EXPECT_EQ(p.outcome().singles.size(), 1);

    TunePass erred = pass(TuneBackend::sftp);
    StepResult bad = tried(1, 300 * MiB, 3);
    bad.errors = 2;
    feed(erred, bad);
    EXPECT_TRUE(erred.isDone()) << "no big file after errors";
    EXPECT_EQ(erred.outcome().stopReason, StopReason::errors);
}

TEST(TunePass, ADonePassOnlyCountsBytes)
{
    TunePass p = pass(TuneBackend::other);
    p.finish();
    feed(p, tried(1, 10, 1));
    EXPECT_EQ(p.outcome().uploaded, 10);
    EXPECT_TRUE(p.outcome().steps.isEmpty());
    EXPECT_FALSE(p.outcome().stopReason);
}

TEST(TunePass, TheOutcomesBestValues)
{
    TuneOutcome outcome(TuneBackend::drive, GiB);
    StepResult limited = tried(1, 900, 1);
    limited.rateLimited = true;
    StepResult cut = tried(1, 900, 1);
    cut.cut = true;
    StepResult erred = tried(1, 900, 1);
    erred.errors = 1;
    // The three unclean tries have the highest rate, 900, and must be passed over. Of the clean
    // ones, 100 bytes in 1 s and 300 in 3 s tie.
    outcome.singles = {limited, cut, erred, tried(1, 100, 1), tried(1, 300, 3), tried(1, 50, 1)};
    ASSERT_TRUE(outcome.bestSingle());
    EXPECT_EQ(outcome.bestSingle()->bytes, 100) << "the first of equal rates";
    EXPECT_EQ(outcome.streamRate(), 100);
    EXPECT_EQ(outcome.lineRate(), 100);
    outcome.steps = {limited, erred};
    // With no clean step the best step falls back to 1, so it has to be read together with
    // hasCleanStep().
    EXPECT_EQ(outcome.bestStep(), 1);
    EXPECT_EQ(outcome.bestRate(), 0) << "no clean step";
    EXPECT_FALSE(outcome.hasCleanStep());
    // The variant of 4 has an error and the one of 8 has no time, so neither counts. Of the equal
    // 1 and 2 the first wins.
    outcome.streams = {{1, 100, 1, 0}, {4, 900, 1, 1}, {8, 100, 0, 0}, {2, 100, 1, 0}};
    ASSERT_TRUE(outcome.bestStreams());
    EXPECT_EQ(outcome.bestStreams()->value, 1);
}
