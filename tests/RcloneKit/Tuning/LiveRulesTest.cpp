// The rules of live tuning: what a failure line signals (the rate-limit words themselves are the
// speed test's), when a record is open to learning, how legs are judged and compared, the next
// leg's move, and the record an upload learns.
#include "RcloneKit/Tuning/LiveRules.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace RcloneKit::LiveTune;
using namespace Qt::StringLiterals;
using Void = Window::Void;

namespace RcloneKit::LiveTune {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of Decision. A failed comparison then shows the move and its reason in words.
void PrintTo(const Decision& d, std::ostream* out)
{
    *out << d.move.description().toStdString() << " (" << word(d.why).toStdString() << ")";
}
} // namespace RcloneKit::LiveTune

namespace {

// A window of 10 s at `mbps` megabits per second.
Window at(int step, double mbps)
{
    Window w;
    w.step = step;
    w.seconds = 10;
    // One megabit per second is 125,000 bytes per second, so 100 Mbit/s over 10 s gives
    // 125,000,000 bytes. The 10 here has to match `seconds` above, or the window no longer stands
    // for `mbps`.
    w.bytes = static_cast<qint64>(mbps * 125'000 * 10);
    return w;
}

// The window is taken by value, so one that several rows share, such as `four` below, stays as it
// was, and the helpers can be nested to combine their effects.
Window with(Window w, std::optional<Void> v)
{
    w.void_ = v;
    return w;
}

Window sized(Window w, double meanFileSize)
{
    w.meanFileSize = meanFileSize;
    return w;
}

// Sets the flag alone and leaves `void_` as it was, because the rules tell the two apart: a first
// leg asked to slow down may step down, while a void one holds.
Window tooMany(Window w)
{
    w.tooMany = true;
    return w;
}

Window unclean(Window w)
{
    w.clean = false;
    return w;
}

// Leaves `held`, `down` and `holdWindow` at their defaults, so the course has legs but no held
// step yet. Tests that need those fields set them on the result.
Course legs(QList<Window> windows)
{
    Course c;
    c.legs = std::move(windows);
    return c;
}

// A fixed moment instead of the clock lets the 30-day boundary be tested to the second, and in UTC
// no change to summer time makes a day longer or shorter.
const QDateTime now = QDateTime(QDate(2026, 12, 19), QTime(12, 0), Qt::UTC);

} // namespace

TEST(LiveRules, FailureLinesSignalTheDailyLimitOrTooManyRequests)
{
    struct Row {
        QString text;
        std::optional<Signal> signal;
    };
    // The first two rows differ by the user form of the reason: userRateLimitExceeded is the daily
    // limit, while the plain rateLimitExceeded asks for fewer requests. The quota row has the
    // words "rate limit" too and must still signal nothing, so those words alone are not enough.
    const Row rows[] = {
        {u"googleapi: Error 403: User rate limit exceeded., userRateLimitExceeded"_s, Signal::daily},
        {u"googleapi: Error 403: Rate Limit Exceeded, rateLimitExceeded"_s, Signal::tooMany},
        {u"HTTP error 429 (429 Too Many Requests)"_s, Signal::tooMany},
        {u"The user's Drive storage quota has been exceeded. rate limit, storageQuotaExceeded"_s,
         std::nullopt},
        {u"connection reset by peer"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(signal(row.text), row.signal) << row.text.toStdString();
}

TEST(LiveRules, ARecordIsOpenUntilItIsTestedAndAgainAfterThirtyDays)
{
    // The default stop, "flat", leaves a record closed while it is fresh, so in the rows below it
    // is the age or a flag that opens it.
    const auto tested = [](QDateTime when, const char* stop = "flat") {
        SpeedRecord r{8};
        r.testedAt = when;
        r.stop = QString::fromLatin1(stop);
        return r;
    };
    SpeedRecord carried = tested(now);
    carried.carried = true;
    SpeedRecord reopen = tested(now);
    reopen.reopen = true;
    // This record has a place but no `testedAt`, so it counts as never tested and is open.
    SpeedRecord placed{4};
    placed.place = SpeedPlace{u"gd"_s, u"Photos"_s};
    struct Row {
        const char* name;
        std::optional<SpeedRecord> record;
        bool open;
    };
    // The age limit is exclusive: exactly 30 days is still closed and one second more opens the
    // record. The marks `carried` and `reopen` and the stop "budget" each open a record tested
    // this very moment, while "topOfLadder" does not.
    const Row rows[] = {
        {"no record", std::nullopt, true},
        {"a record with only a place", placed, true},
        {"tested now", tested(now), false},
        {"tested exactly 30 days ago", tested(now.addDays(-30)), false},
        {"tested 30 days and a second ago", tested(now.addDays(-30).addSecs(-1)), true},
        {"carried", carried, true},
        {"marked for reopening", reopen, true},
        {"stopped by the budget, tested now", tested(now, "budget"), true},
        {"stopped by the top of the ladder", tested(now, "topOfLadder"), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(isOpen(row.record, now, Limits::standard()), row.open) << row.name;
}

TEST(LiveRules, LegsWhoseFilesAreMoreThanFourTimesBiggerOrSmallerDoNotCount)
{
    const Limits limits = Limits::standard();
    struct Row {
        const char* name;
        QList<Window> legs;
        QList<std::optional<Void>> voids;
    };
    // The base for the ratios: 16 MB is exactly 4 times this size and passes, 16.1 MB is 4.025
    // times and does not. The same holds the other way round, and it is the later leg that becomes
    // void.
    const Window four = sized(at(4, 10), 4e6);
    // A leg that is void for another reason still serves as the size to compare with, and a leg's
    // earlier reason is not overwritten. A leg of unknown size breaks the chain: 40 MB after 4 MB
    // stays valid when an unknown size lies between them. A size of 0 is treated like an unknown
    // one, as it gives no usable ratio.
    const Row rows[] = {
        {"4 MB then 16 MB", {four, sized(at(8, 10), 16e6)}, {std::nullopt, std::nullopt}},
        {"4 MB then 16.1 MB", {four, sized(at(8, 10), 16.1e6)}, {std::nullopt, Void::sizes}},
        {"16.1 MB then 4 MB", {sized(at(4, 10), 16.1e6), sized(at(8, 10), 4e6)}, {std::nullopt, Void::sizes}},
        {"after a void leg",
         {with(four, Void::stalled), sized(at(8, 10), 20e6)},
         {Void::stalled, Void::sizes}},
        {"a leg void already keeps its word",
         {four, with(sized(at(8, 10), 20e6), Void::fell)},
         {std::nullopt, Void::fell}},
        {"a size unknown",
         {four, at(8, 10), sized(at(16, 10), 40e6)},
         {std::nullopt, std::nullopt, std::nullopt}},
        {"a size of 0", {sized(at(4, 10), 0), sized(at(8, 10), 40e6)}, {std::nullopt, std::nullopt}},
    };
    for (const Row& row : rows) {
        const QList<Window> out = judged(row.legs, limits);
        // This has to stop the row on a mismatch, because the loop below indexes both lists by the
        // same `i`.
        ASSERT_EQ(out.size(), row.legs.size()) << row.name;
        for (qsizetype i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].void_, row.voids[i]) << row.name << ", leg " << i + 1;
    }
}

TEST(LiveRules, ALaterWindowIsBestOnlyWhenTenPercentFaster)
{
    struct Row {
        const char* name;
        QList<Window> windows;
        std::optional<int> bestStep;
    };
    // The bar is inclusive and applies to the best window so far: after 100, a speed of 110 wins
    // and 109 does not. In the row with 100, 200 and 150, the last would need 220, so step 8
    // stays. Windows that are void, unclean or asked to slow down neither win nor set the bar.
    const Row rows[] = {
        {"none", {}, std::nullopt},
        {"none counts",
         {with(at(4, 10), Void::shared), tooMany(at(8, 20)), unclean(at(16, 30))},
         std::nullopt},
        {"exactly 1.1 times", {at(4, 100), at(8, 110)}, 8},
        {"1.09 times", {at(4, 100), at(8, 109)}, 4},
        {"a slower one after a faster one", {at(4, 100), at(8, 200), at(16, 150)}, 8},
        {"a void window is passed over", {with(at(4, 500), Void::fell), at(8, 100)}, 8},
    };
    for (const Row& row : rows) {
        const std::optional<Window> found = best(row.windows);
        // Comparing the steps is enough to tell which window won, as the steps within a row
        // differ. An empty result is mapped to an empty step, so the rows without a winner use the
        // same check.
        EXPECT_EQ(found ? std::optional<int>(found->step) : std::nullopt, row.bestStep) << row.name;
    }
}

TEST(LiveRules, TheNextLegStepsUpHoldsOrStepsDown)
{
    const Limits limits = Limits::standard();
    // Enough left for any step up: 10 GB, 1000 files, nothing behind.
    const Left plenty{10'000'000'000, 1000, 0};
    // The second leg is slower, so judging the legs would give step 4. The expected hold at 8 thus
    // shows that a held step is kept without judging the legs again.
    Course held = legs({at(4, 100), at(8, 50)});
    held.held = 8;
    struct Row {
        const char* name;
        // Legs are judged before they are compared. A void window holds even when it was also
        // asked to slow down, and files that grow from 1 MB to 5 MB make the second leg void. When
        // either of two legs does not count, the course goes back to the first step.
        Course course;
        // The backend sets the ends of the ladder. After a request to slow down, step 4 goes to 2
        // in general but holds on Drive, whose floor is 4. A step between rungs goes to the next
        // lower one, 3 to 2. SFTP already stops at 8, the others here at 32.
        TuneBackend backend = TuneBackend::other;
        // Stepping up from 4 to 8 needs at least twice the new step in files, so 16 are enough and
        // 15 are not. It also needs 600 s of bytes at the measured speed and no more than 20,000
        // files behind. A leg that moved nothing holds too, however much is left.
        Left left;
        // The reason matters as much as the step, since a hold at 4 can come from several rules.
        // After 100 and 120, a third leg needs 132: 150 holds at 16 as the best, 125 goes back to
        // 8. Even a faster third leg ends the probing, although the ladder goes on to 32.
        Decision decision;
    };
    // 100 Mbit/s is 12.5 MB/s: 600 s of it is 7.5 GB.
    const Row rows[] = {
        {"no legs", {}, TuneBackend::other, plenty, {Move::hold(4), SpeedWhy::void_}},
        {"no legs on Drive", {}, TuneBackend::drive, plenty, {Move::hold(4), SpeedWhy::void_}},
        {"a held course", held, TuneBackend::other, plenty, {Move::hold(8), SpeedWhy::settled}},
        {"too many requests on Drive at its floor",
         legs({tooMany(at(4, 100))}),
         TuneBackend::drive,
         plenty,
         {Move::hold(4), SpeedWhy::tooMany}},
        {"too many requests steps down a rung",
         legs({tooMany(at(4, 100))}),
         TuneBackend::other,
         plenty,
         {Move::down(2), SpeedWhy::tooMany}},
        {"too many requests between rungs",
         legs({tooMany(at(3, 100))}),
         TuneBackend::other,
         plenty,
         {Move::down(2), SpeedWhy::tooMany}},
        {"too many requests at one file",
         legs({tooMany(at(1, 100))}),
         TuneBackend::other,
         plenty,
         {Move::hold(1), SpeedWhy::tooMany}},
        {"too many requests on SFTP below its floor",
         legs({tooMany(at(8, 100))}),
         TuneBackend::sftp,
         plenty,
         {Move::down(4), SpeedWhy::tooMany}},
        {"too many requests in a void window",
         legs({with(tooMany(at(4, 100)), Void::stalled)}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::void_}},
        {"a first leg with errors",
         legs({unclean(at(4, 100))}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::void_}},
        {"a first leg that counts",
         legs({at(4, 100)}),
         TuneBackend::other,
         plenty,
         {Move::probe(8), SpeedWhy::probe}},
        {"the top of the ladder",
         legs({at(32, 100)}),
         TuneBackend::other,
         plenty,
         {Move::hold(32), SpeedWhy::top}},
        {"the top of SFTP's", legs({at(8, 100)}), TuneBackend::sftp, plenty, {Move::hold(8), SpeedWhy::top}},
        {"20,000 files behind",
         legs({at(4, 100)}),
         TuneBackend::other,
         {10'000'000'000, 1000, 20'000},
         {Move::probe(8), SpeedWhy::probe}},
        {"20,001 files behind",
         legs({at(4, 100)}),
         TuneBackend::other,
         {10'000'000'000, 1000, 20'001},
         {Move::hold(4), SpeedWhy::leastWork}},
        {"twice the next rung of files left",
         legs({at(4, 100)}),
         TuneBackend::other,
         {10'000'000'000, 16, 0},
         {Move::probe(8), SpeedWhy::probe}},
        {"one file fewer",
         legs({at(4, 100)}),
         TuneBackend::other,
         {10'000'000'000, 15, 0},
         {Move::hold(4), SpeedWhy::leastWork}},
        {"600 s of bytes left",
         legs({at(4, 100)}),
         TuneBackend::other,
         {7'500'000'000, 1000, 0},
         {Move::probe(8), SpeedWhy::probe}},
        {"less",
         legs({at(4, 100)}),
         TuneBackend::other,
         {7'499'999'999, 1000, 0},
         {Move::hold(4), SpeedWhy::leastWork}},
        {"a leg that moved nothing",
         legs({at(4, 0)}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::leastWork}},
        {"a second leg exactly 1.1 times as fast",
         legs({at(4, 100), at(8, 110)}),
         TuneBackend::other,
         plenty,
         {Move::probe(16), SpeedWhy::probe}},
        {"a second leg 1.09 times as fast",
         legs({at(4, 100), at(8, 109)}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::notFaster}},
        {"a third faster leg",
         legs({at(4, 100), at(8, 120), at(16, 150)}),
         TuneBackend::other,
         plenty,
         {Move::hold(16), SpeedWhy::best}},
        {"a third leg not faster than the second",
         legs({at(4, 100), at(8, 120), at(16, 125)}),
         TuneBackend::other,
         plenty,
         {Move::hold(8), SpeedWhy::notFaster}},
        {"a first leg that did not count",
         legs({with(at(4, 100), Void::shared), at(8, 200)}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::void_}},
        {"a second leg that did not count",
         legs({at(4, 100), tooMany(at(8, 200))}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::void_}},
        {"a second leg of much bigger files",
         legs({sized(at(4, 100), 1e6), sized(at(8, 200), 5e6)}),
         TuneBackend::other,
         plenty,
         {Move::hold(4), SpeedWhy::void_}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(decide(row.course, rules(row.backend), row.left, limits), row.decision) << row.name;
        // `next` has to give the same move as `decide` for the same input, so the two cannot drift
        // apart.
        EXPECT_EQ(next(row.course, rules(row.backend), row.left, limits), row.decision.move) << row.name;
    }
}

TEST(LiveRules, AnUploadLearnsFromItsLegsOrReopensTheRecord)
{
    const Limits limits = Limits::standard();
    // The old record has values in the fields that learning must carry over, such as the streams
    // and the place, and `carried` set, which learning must clear. Its 100 Mbit/s is the speed
    // that the reopening rows are measured against.
    SpeedRecord old{4};
    old.downloadStreams = 8;
    old.streamMbps = 40;
    old.place = SpeedPlace{u"box"_s, u"Backup"_s};
    old.carried = true;
    old.mbps = 100;
    old.testedAt = now.addDays(-40);
    old.stop = u"budget"_s;
    // Builds the expected record from the old one, so a field that learning should not touch is
    // checked to be unchanged. Files, speed, time and stop are replaced, both marks are cleared
    // and `learned` is set.
    const auto learnedAs = [&](int files, int mbps, const char* stop) {
        SpeedRecord r = old;
        r.filesAtOnce = files;
        r.mbps = mbps;
        r.testedAt = now;
        r.stop = QString::fromLatin1(stop);
        r.carried.reset();
        r.reopen.reset();
        r.learned = true;
        return std::optional<SpeedRecord>(r);
    };
    // Reopening changes this one mark: the old speed, date, stop and even `carried` stay.
    SpeedRecord reopenedOld = old;
    reopenedOld.reopen = true;
    // The leg at 4 files was asked to slow down, so its speed is not used. What can be learned
    // comes from `holdWindow`, the measurement at the lower step. If that is missing or void, the
    // old record is reopened instead, and without an old record nothing is written.
    const auto downTo = [](int n, std::optional<Window> holdWindow) {
        Course c = legs({tooMany(at(4, 100))});
        c.held = n;
        c.down = true;
        c.holdWindow = holdWindow;
        return c;
    };
    // Unlike `downTo`, this leaves `down` unset, so the record is learned from the legs, and
    // `holdWindow` serves as a check on the old record.
    const auto holding = [](Course c, int n, std::optional<Window> holdWindow = std::nullopt) {
        c.held = n;
        c.holdWindow = holdWindow;
        return c;
    };
    struct Row {
        const char* name;
        Course course;
        std::optional<SpeedRecord> old;
        // Empty means that there is nothing to write. Two legs that count give a new record: 105
        // after 100 is flat, so 4 files at 100 are kept, while 150 wins with the stop "budget".
        // Where the legs settle nothing, the old 100 is checked: 49 is under half and reopens it,
        // exactly 50 does not, and a held leg at 201 is over twice and reopens it.
        std::optional<SpeedRecord> record;
    };
    const Row rows[] = {
        {"stepped down, the held leg measured", downTo(2, at(2, 60)), old, learnedAs(2, 60, "rateLimited")},
        {"stepped down, the held leg not measured", downTo(2, std::nullopt), old, reopenedOld},
        {"stepped down, the held leg void", downTo(2, with(at(2, 60), Void::waited)), old, reopenedOld},
        {"stepped down, without an old record", downTo(2, std::nullopt), std::nullopt, std::nullopt},
        {"a flat second leg", holding(legs({at(4, 100), at(8, 105)}), 4), old, learnedAs(4, 100, "flat")},
        {"a faster last leg", holding(legs({at(4, 100), at(8, 150)}), 8), old, learnedAs(8, 150, "budget")},
        {"the top of the ladder", holding(legs({at(16, 100), at(32, 150)}), 32), old,
         learnedAs(32, 150, "topOfLadder")},
        {"a leg that was asked to slow down", holding(legs({at(4, 100), tooMany(at(8, 150))}), 4), old,
         learnedAs(4, 100, "rateLimited")},
        {"a void leg, a speed as recorded", holding(legs({at(4, 100), with(at(8, 150), Void::shared)}), 4),
         old, std::nullopt},
        {"a void leg, a speed under half the record",
         holding(legs({at(4, 49), with(at(8, 49), Void::shared)}), 4), old, reopenedOld},
        {"exactly half", holding(legs({at(4, 50)}), 4), old, std::nullopt},
        {"the held leg twice the record", holding(legs({at(4, 100)}), 4, at(4, 201)), old, reopenedOld},
        {"the held leg asked to slow down", holding(legs({at(4, 100)}), 4, tooMany(at(4, 100))), old,
         reopenedOld},
        {"no old record", holding(legs({at(4, 10)}), 4), std::nullopt, std::nullopt},
        {"an old record without a speed", holding(legs({at(4, 10)}), 4), SpeedRecord{4}, std::nullopt},
        {"no windows at all", holding({}, 4), old, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(learned(row.course, row.old, TuneBackend::other, now, limits), row.record) << row.name;

    // A new record has nothing of the speed test's; on SFTP a slow line takes at most 4 files.
    const std::optional<SpeedRecord> fresh =
        learned(holding(legs({at(2, 40), at(8, 60)}), 8), std::nullopt, TuneBackend::sftp, now, limits);
    // The checks below dereference the optional, so the test has to end here if it is empty.
    ASSERT_TRUE(fresh);
    // The faster leg ran 8 files, but at 60 Mbit/s the SFTP limit for a slow line lowers the step
    // to 4. The speed below stays the measured 60.
    EXPECT_EQ(fresh->filesAtOnce, 4);
    EXPECT_EQ(fresh->mbps, 60);
    EXPECT_EQ(fresh->downloadStreams, std::nullopt);
    EXPECT_EQ(fresh->place, std::nullopt);
    EXPECT_EQ(fresh->learned, true);

    EXPECT_EQ(reopened(reopenedOld), std::nullopt) << "a record marked already is not written again";
    EXPECT_EQ(reopened(std::nullopt), std::nullopt);
    // Here the mark is new, so a record comes back to be written, equal to the old one except for
    // `reopen`.
    EXPECT_EQ(reopened(old), reopenedOld);
}
