/*
 * Checks the small values behind live tuning: the rate a window works out from bytes and seconds,
 * how plans compare and give their reason, and the words for enum values and moves. Each test
 * builds its own values and reads the results straight back, so no transfer runs. The tests share
 * no state and can run in any order.
 */
#include "RcloneKit/Tuning/LiveTune.h"
#include "RcloneKit/Tuning/SpeedPlan.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(LiveTuneValues, WindowSpeedRoundsHalvesAwayFromZeroAndNeverGoesBelowZero)
{
    struct Case {
        qint64 bytes;
        double seconds;
        qint64 mbps;
    };
    const Case cases[] = {
        {1'000'000, 8.0, 1},  // exactly 1 Mbit/s
        {937'500, 10.0, 1},   // 0.75 → 1
        {500'000, 10.0, 0},   // 0.4 → 0
        {1'250'000, 4.0, 3},  // 2.5 → 3
        {5'000'000, 0.0, 0},  // no length
        {5'000'000, -1.0, 0}, // no length
        {-1'000'000, 1.0, 0}, // a negative rate counts as 0
    };
    // The rate is bytes times 8, over a million, over the seconds: 937,500 bytes are 7.5 Mbit, and
    // 10 s make that 0.75.
    for (const Case& c : cases) {
        LiveTune::Window window;
        window.bytes = c.bytes;
        window.seconds = c.seconds;
        EXPECT_EQ(window.mbps(), c.mbps) << c.bytes << " B in " << c.seconds << " s";
    }
    LiveTune::Window voided;
    voided.void_ = LiveTune::Window::Void::short_;
    EXPECT_FALSE(voided.counts());
    EXPECT_EQ(word(LiveTune::Window::Void::short_), u"short"_s);
}

TEST(LiveTuneValues, PlansCompareWithoutTheirNotesAndReportTheirStartingReason)
{
    SpeedPlan a{4, 8, std::nullopt, SpeedPlan::Source::rule, {}};
    SpeedPlan b = a;
    // Only b gets notes, so the equality below holds just because comparison leaves them out.
    b.notes.was = 16;
    b.notes.why = SpeedWhy::top;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.startWhy(), SpeedWhy::start);
    EXPECT_EQ(b.startWhy(), SpeedWhy::top);
    // With no why set, the reason comes from chunkWhy before falling back to start.
    a.notes.chunkWhy = SpeedWhy::memory;
    EXPECT_EQ(a.startWhy(), SpeedWhy::memory);
    EXPECT_EQ(word(SpeedWhy::notFaster), u"not_faster"_s);
    EXPECT_EQ(word(SpeedWhy::leastWork), u"least_work"_s);
    EXPECT_EQ(fromWord<SpeedWhy>(u"void"), SpeedWhy::void_);
    EXPECT_EQ(word(SpeedPlan::Source::carried), u"carried"_s);
    EXPECT_EQ(fromWord<TuneBackend>(u"sftp"), TuneBackend::sftp);
}

TEST(LiveTuneValues, MovesNameTheirLegWord)
{
    EXPECT_EQ(LiveTune::Move::probe(4).why(), u"up"_s);
    EXPECT_EQ(LiveTune::Move::hold(8).description(), u"hold 8"_s);
    EXPECT_EQ(LiveTune::Move::down(2).number(), 2);
    EXPECT_EQ(LiveTune::Limits::standard().firstSeconds, 300);
    EXPECT_EQ(LiveTune::Limits::standard().probeSeconds, 240);
}
