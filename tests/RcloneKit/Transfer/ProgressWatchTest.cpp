/*
 * Feeds statistics, read from recorded rclone logs or built by hand, to a ProgressWatch and checks
 * when its since moves, because stalledMinutes counts from there. Each see() call brings a sample
 * and its time, and whole remembers when a file was first seen complete. A manual clock makes the
 * expected times exact.
 */
#include "RcloneKit/Transfer/ProgressWatch.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/LogParser.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace std::chrono_literals;

namespace {

// Log lines without statistics are skipped, so an index into the result counts samples, not lines.
QList<TransferStats> statsOf(const char* name)
{
    QList<TransferStats> samples;
    const QString log = FerrowTest::Fixtures::text(QStringLiteral("rclone-log/") + QString::fromLatin1(name));
    for (const LogLine& line : LogParser::parseAll(log)) {
        if (line.stats)
            samples.append(*line.stats);
    }
    return samples;
}

// The byte counter stays at 42 whatever the file does, so between two such samples only the file's
// own state can count as progress.
TransferStats withFile(qint64 bytes, qint64 size, const QString& name = QStringLiteral("big.bin"))
{
    TransferStats s;
    s.bytes = 42;
    s.transferring = {CurrentTransfer{name, bytes, size}};
    return s;
}

} // namespace

// A job of two real legs: the first cut by --max-duration, the second copying everything again.
TEST(ProgressWatch, FollowsRealStatisticsAcrossLegs)
{
    ManualClock clock;
    ProgressWatch watch(clock.now());
    const QList<TransferStats> leg1 = statsOf("leg1-max-duration.log");
    const QList<TransferStats> leg2 = statsOf("leg2.log");
    ASSERT_EQ(leg1.size(), 3);
    ASSERT_EQ(leg2.size(), 6);

    // Whether each sample counts as progress. The first leg's closing summary repeats its last
    // counters, and the second leg starts over at the very byte count where the first one stopped:
    // neither moves anything.
    const QList<bool> moved = {true, true, false, false, true, true, true, true, true};
    const QList<TransferStats> samples = leg1 + leg2;
    EXPECT_EQ(leg1.back().bytes, leg2.front().bytes);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // The 60 s step is the pause between the legs. Samples 2 and 3 move nothing, so at sample
        // 3 since still has the time of sample 1, 60.5 s earlier.
        clock.advance(i == leg1.size() ? 60s : 500ms);
        const auto before = watch.since;
        watch.see(samples[i], clock.now());
        EXPECT_EQ(watch.since, moved[i] ? clock.now() : before) << "sample " << i;
    }
    EXPECT_EQ(watch.last, (std::array<qint64, 4>{5500006, 4, 0, 0}));
    EXPECT_EQ(watch.stalledMinutes(clock.now(), ProgressWatch::limit), std::nullopt);
}

TEST(ProgressWatch, AFinishedLargeFileCountsForAWhile)
{
    ManualClock clock;
    ProgressWatch watch(clock.now());
    watch.see(withFile(500, 1'000'000'000), clock.now());
    const auto firstSample = clock.now();
    clock.advance(10s);
    watch.see(withFile(500, 1'000'000'000), clock.now());
    EXPECT_EQ(watch.since, firstSample) << "same counters, file incomplete: no progress";

    clock.advance(1s);
    const auto complete = clock.now();
    watch.see(withFile(1'000'000'000, 1'000'000'000), complete);
    EXPECT_EQ(watch.since, complete);
    // At 1 s per 20 MB, 1'000'000'000 bytes earn 50 s: the sample at 49 s still moves since, the
    // one at exactly 50 s does not.
    clock.advance(49s);
    watch.see(withFile(1'000'000'000, 1'000'000'000), clock.now());
    EXPECT_EQ(watch.since, complete + 49s) << "1 s per 20 MB: still within 50 s";
    clock.advance(1s);
    watch.see(withFile(1'000'000'000, 1'000'000'000), clock.now());
    EXPECT_EQ(watch.since, complete + 49s) << "from 50 s on it no longer counts";
    // The entry keeps the first complete sighting; if later samples renewed it, the grace would
    // never run out.
    EXPECT_EQ(watch.whole.value(QStringLiteral("big.bin")), complete);

    // A file that drops out and comes back complete starts its grace again.
    watch.see(withFile(5, 1'000'000'000), clock.now());
    EXPECT_TRUE(watch.whole.isEmpty());
    clock.advance(1s);
    watch.see(withFile(1'000'000'000, 1'000'000'000), clock.now());
    EXPECT_EQ(watch.since, clock.now());

    // An empty file is never "complete".
    ProgressWatch empty(clock.now());
    // Here bytes equal size at 0 of 0, so the size must be checked as well, or an empty file would
    // pass for a finished one.
    empty.see(withFile(0, 0), clock.now());
    clock.advance(1s);
    empty.see(withFile(0, 0), clock.now());
    EXPECT_TRUE(empty.whole.isEmpty());
    EXPECT_EQ(empty.since, clock.now() - 1s);
}

TEST(ProgressWatch, CountsStalledMinutesFromTheLimitOn)
{
    ManualClock clock;
    const ProgressWatch watch(clock.now());
    // Nothing is reported until the limit of 180 s is reached, and then whole minutes rounded
    // down: 250 s gives 4.
    const struct {
        std::chrono::seconds at;
        std::optional<qint64> minutes;
    } cases[] = {{0s, std::nullopt}, {179s, std::nullopt}, {180s, 3}, {250s, 4}, {3600s, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(watch.stalledMinutes(watch.since + c.at, ProgressWatch::limit), c.minutes) << c.at.count();
    // A limit under a minute yields 0 once reached, which is a reported stall and differs from
    // nullopt.
    EXPECT_EQ(watch.stalledMinutes(watch.since + 30s, 30s), 0);
}
