// What one leg of a long upload measured: the window over the end of a limited leg or after the first
// byte of the held one, and every reason such a window does not count.
#include "RcloneKit/Tuning/LiveSampling.h"
#include "support/QStringPrinter.h"

#include <functional>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace RcloneKit::LiveTune;
using Void = Window::Void;

namespace {

// `bytes` and `errors` are running totals, as the sampler's windows work with their differences.
// Each entry of `sizes` becomes one file in flight, and without any the report has no transfers.
TransferStats report(double t, qint64 bytes, qint64 errors = 0, const QList<qint64>& sizes = {})
{
    TransferStats stats;
    stats.elapsedTime = t;
    stats.bytes = bytes;
    stats.errors = errors;
    for (const qint64 size : sizes) {
        CurrentTransfer moving;
        moving.name = QStringLiteral("f");
        moving.size = size;
        stats.transferring.append(moving);
    }
    return stats;
}

// A limited leg of 300 s measured over its last 150 s, fed one report a second from `from` to `to`
// at 1000 bytes a second; `change` may alter each report and `each` acts after it was seen.
struct Leg {
    // The defaults run one report past the 300 s limit, so the window from 150 s to 300 s is
    // complete and sampling has ended.
    double from = 0;
    double to = 301;
    // This runs before the sampler sees the report, `each` after it. A mark set in `each`
    // therefore gets the time of the report just seen.
    std::function<void(TransferStats&)> change;
    std::function<void(Sampler&, double)> each;
    std::function<bool(double)> shared;
};

Sampler run(const Leg& leg, std::optional<int> limit = 300)
{
    Sampler sampler(4, limit, Limits::standard());
    // Steps of 1 are exact in a double, also from 0.25, so the rows can compare times with ==.
    for (double t = leg.from; t <= leg.to; t += 1) {
        TransferStats r = report(t, static_cast<qint64>(t * 1000));
        // Calling an empty std::function throws, so each optional hook is tested first.
        if (leg.change)
            leg.change(r);
        sampler.see(r, leg.shared && leg.shared(t));
        if (leg.each)
            leg.each(sampler, t);
    }
    return sampler;
}

} // namespace

TEST(LiveSampling, ALimitedLegIsMeasuredOverItsLastWindow)
{
    const Sampler sampler = run({});
    const std::optional<Window> w = sampler.window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->step, 4);
    // The total is 150,000 at 150 s and 300,000 at 300 s; the window holds the difference.
    EXPECT_EQ(w->bytes, 150'000);
    EXPECT_DOUBLE_EQ(w->seconds, 150);
    EXPECT_TRUE(w->clean);
    EXPECT_FALSE(w->tooMany);
    EXPECT_EQ(w->void_, std::nullopt);
    EXPECT_EQ(w->meanFileSize, std::nullopt);
    EXPECT_TRUE(w->counts());
    // Sampling stops with the first report past the limit.
    EXPECT_DOUBLE_EQ(sampler.samples.constLast().t, 301);
    // The copy can take another report while the original stays const for the comparison of the
    // sizes.
    Sampler fed = sampler;
    fed.see(report(302, 302'000), false);
    EXPECT_EQ(fed.samples.size(), sampler.samples.size());
}

TEST(LiveSampling, WhatMakesALimitedLegsWindowVoidOrMissing)
{
    struct Row {
        const char* name;
        Leg leg;
        // No window at all.
        bool none = false;
        // When several reasons apply, one is kept: the row with another job at 250 s and falling
        // bytes at 200 s expects `shared`.
        std::optional<Void> voided;
        bool clean = true;
        // Slowing down is a flag of its own and does not make the window void. It has no margin
        // before the window: at 145 s it is ignored, at 150 s, the very start, it counts.
        bool tooMany = false;
    };
    // Builds an `each` hook that acts at one report. `when` has to be a time that `run` produces,
    // or the hook would never fire and the row would test nothing.
    const auto at = [](double when, std::function<void(Sampler&)> act) {
        return [when, act](Sampler& s, double t) {
            if (t == when)
                act(s);
        };
    };
    // A wait also counts shortly before the window: 5 s before its start makes it void, 11 s
    // before does not. A wait noted at 301 s lies past the end and is ignored.
    const auto wait = [](Sampler& s) { s.noteWait(); };
    const auto slowDown = [](Sampler& s) { s.note(Signal::tooMany); };
    // The daily limit is expected to void the window with the same word as a wait.
    const auto daily = [](Sampler& s) { s.note(Signal::daily); };
    const Row rows[] = {
        {"the last report a second before the limit", {0, 299}, true},
        {"the last report 0.75 s before it", {0.25, 299.25}, false},
        {"no report before the window starts", {160, 301}, true},
        {"reports only before the window and past its end",
         {0, 301, [](TransferStats& r) { r.elapsedTime = r.elapsedTime > 100 ? 400 : r.elapsedTime; }},
         true},
        {"a wait 5 s before the window", {.each = at(145, wait)}, false, Void::waited},
        {"the daily limit inside it", {.each = at(200, daily)}, false, Void::waited},
        {"a wait 11 s before the window", {.each = at(139, wait)}, false},
        {"a wait after the limit", {.each = at(301, wait)}, false},
        {"slowing down 5 s before the window", {.each = at(145, slowDown)}, false},
        {"slowing down inside it", {.each = at(150, slowDown)}, false, std::nullopt, true, true},
        {"bytes falling inside it",
         {0, 301, [](TransferStats& r) { r.bytes = r.elapsedTime == 200 ? 1 : r.bytes; }},
         false,
         Void::fell},
        {"bytes falling before it",
         {0, 301, [](TransferStats& r) { r.bytes = r.elapsedTime == 100 ? 1 : r.bytes; }},
         false},
        {"another job at one report, bytes falling too",
         {0,
          301,
          [](TransferStats& r) { r.bytes = r.elapsedTime == 200 ? 1 : r.bytes; },
          {},
          [](double t) { return t == 250; }},
         false,
         Void::shared},
        {"another job before the window", {.shared = [](double t) { return t == 120; }}, false},
        {"nothing moved in the 10 s before it",
         {0, 301,
          [](TransferStats& r) {
              // The total stands at 120,000 from 120 s to 150 s and goes on with 151,000 at 151 s.
              // It never falls, so the row meets the rule for stalling and not the one for falling
              // bytes.
              r.bytes = r.elapsedTime >= 120 && r.elapsedTime <= 150 ? 120'000 : r.bytes;
          }},
         false,
         Void::stalled},
        {"no report 10 s before it, starting at 0 bytes",
         {145, 301, [](TransferStats& r) { r.bytes = r.elapsedTime <= 150 ? 0 : r.bytes; }},
         false,
         Void::stalled},
        {"no report 10 s before it, starting above 0", {145, 301}, false},
        {"an error inside it",
         {0, 301, [](TransferStats& r) { r.errors = r.elapsedTime >= 200 ? 1 : 0; }},
         false,
         std::nullopt,
         false},
        {"an error before it",
         {0, 301, [](TransferStats& r) { r.errors = r.elapsedTime >= 100 ? 1 : 0; }},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Window> w = run(row.leg).window();
        // Rows without a window end here, as the checks below dereference it.
        if (row.none) {
            EXPECT_EQ(w, std::nullopt);
            continue;
        }
        ASSERT_TRUE(w);
        EXPECT_EQ(w->void_, row.voided) << (w->void_ ? word(*w->void_).toStdString() : "none");
        EXPECT_EQ(w->clean, row.clean);
        EXPECT_EQ(w->tooMany, row.tooMany);
    }
}

TEST(LiveSampling, TheMeanFileSizeCountsOnlyFilesAndReportsThatHaveOne)
{
    Sampler sampler(2, 10, Limits::standard());
    // Set before the first report, this makes the window run from 5 s to 10 s, so a handful of
    // reports covers both of its edges.
    sampler.limits.windowSeconds = 5;
    sampler.see(report(4, 10, 0, {1000}), false);
    sampler.see(report(5, 20, 0, {0, 4000, 6001}), false); // 5000.5; the file of size 0 is not counted
    sampler.see(report(7, 30), false);                     // nothing in flight
    sampler.see(report(10, 40, 0, {0}), false);            // nothing with a size
    sampler.see(report(11, 50, 0, {1'000'000}), false);    // past the window
    const std::optional<Window> w = sampler.window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->meanFileSize);
    EXPECT_DOUBLE_EQ(*w->meanFileSize, 5000.5);
    // The totals at the edges are 20 at 5 s and 40 at 10 s.
    EXPECT_EQ(w->bytes, 20);
    EXPECT_DOUBLE_EQ(w->seconds, 5);
    // The mean is worked out for each report, (4000 + 6001) / 2 here, and a report without a sized
    // file has none instead of 0, which would pull the window's mean down.
    EXPECT_EQ(sampler.samples[1].size, 5000.5);
    EXPECT_EQ(sampler.samples[2].size, std::nullopt);
}

TEST(LiveSampling, TheHeldLegIsMeasuredAfterItsFirstByteAndKeepsNoMoreThanItsWindow)
{
    // An hour of one report every half second: 40 minutes of checks before the first byte, then 20
    // minutes of sending at 1000 bytes a second.
    Sampler sampler(8, std::nullopt, Limits::standard());
    const double firstByte = 2400;
    for (int i = 0; i <= 7200; ++i) {
        const double t = i * 0.5;
        // The extra byte makes the total 1 at exactly 2400 s, so the first byte falls on that
        // report and not on the next one.
        sampler.see(report(t, t < firstByte ? 0 : static_cast<qint64>((t - firstByte) * 1000) + 1), false);
    }
    EXPECT_EQ(sampler.firstByte, firstByte);
    // One sample of the checks, the sending up to 240 s after the first byte and the first past it.
    EXPECT_EQ(sampler.samples.size(), 1 + 481 + 1);
    // The checks fill 4800 reports, of which the newest one is kept, at 2399.5 s. A long wait for
    // the first byte thus does not make the list grow.
    EXPECT_DOUBLE_EQ(sampler.samples.constFirst().t, firstByte - 0.5);
    EXPECT_DOUBLE_EQ(sampler.samples.constLast().t, firstByte + 240.5);
    const std::optional<Window> w = sampler.window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->step, 8);
    EXPECT_EQ(w->bytes, 150'000);
    EXPECT_DOUBLE_EQ(w->seconds, 150);
    EXPECT_TRUE(w->counts());

    Sampler idle(8, std::nullopt, Limits::standard());
    for (int t = 0; t < 600; ++t)
        idle.see(report(t, 0), false);
    EXPECT_EQ(idle.window(), std::nullopt) << "a held leg that never moved a byte";
    // Without a first byte, each report replaces the one before it, so 600 reports leave one
    // sample.
    EXPECT_EQ(idle.samples.size(), 1);
    EXPECT_EQ(Sampler(1, std::nullopt, Limits::standard()).window(), std::nullopt);
    EXPECT_EQ(Sampler(1, 300, Limits::standard()).window(), std::nullopt) << "a leg without reports";
}

TEST(LiveSampling, MarksTakeTheTimeOfTheNewestReportOnce)
{
    Sampler sampler(1, 300, Limits::standard());
    // No report has been seen yet, so this mark gets the time 0.
    sampler.note(Signal::tooMany);
    sampler.see(report(3.5, 10), false);
    for (int i = 0; i < 1000; ++i) {
        sampler.note(Signal::tooMany);
        sampler.noteWait();
        sampler.note(Signal::daily);
    }
    using Mark = Sampler::Mark;
    // The 3001 calls leave three marks, in the order they first came. The same mark at the same
    // time is kept once, and the daily limit adds nothing, as it is stored as `waited` like the
    // wait before it.
    EXPECT_EQ(sampler.marks,
              (QList<Sampler::Marked>{{0, Mark::tooMany}, {3.5, Mark::tooMany}, {3.5, Mark::waited}}));
}
