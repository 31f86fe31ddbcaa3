/*
 * Checks how a main thread that stops answering is noticed and reported. StallWatch holds the
 * rules: each tick gets the time and whether the application matters, looks at the probe that is
 * out, and returns a line to write and whether to post a new probe. MainThreadWatchdog applies
 * them with real events, so a probe is answered only when the main thread's event loop runs. The
 * tests move the clock by hand and choose when events are processed, which makes a freeze of
 * seconds take no time.
 */
#include "Ferrow/Diagnostics/StallWatch.h"
#include "Ferrow/Diagnostics/MainThreadWatchdog.h"
#include "VeyLogKit/MainWork.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>
#include <thread>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using Kind = StallWatch::Action::Kind;

namespace {

// Turns seconds into whole nanoseconds, cutting off what is left: at(2.999) is 2,999,000,000.
constexpr StallWatch::Instant at(double seconds)
{
    return StallWatch::Instant(static_cast<std::int64_t>(seconds * 1e9));
}

// One step of a story: a tick at `at` with the application mattering or not, or (answered) the main
// thread running the probe at `at`.
struct Step {
    // When `answer` is set, only `seconds` is used. Otherwise `matters` is given to the tick, and
    // the fields from `kind` on are what the tick must return.
    double seconds;
    bool matters = false;
    bool answer = false;
    Kind kind = Kind::nothing;
    qint64 ms = 0;
    bool mattered = false;
    // Whether the tick must send a new probe, which it does only when none is out or the last one
    // has been answered.
    bool post = false;
};

// Runs a whole story on one StallWatch, so each step depends on the probe and the state the
// earlier ones left behind. A failed ASSERT leaves only this function, and the stories after it
// still run.
void play(const char* story, std::initializer_list<Step> steps)
{
    StallWatch watch;
    int n = 0;
    for (const Step& step : steps) {
        ++n;
        if (step.answer) {
            ASSERT_TRUE(watch.ping) << story << ", step " << n;
            // The answer is written straight into the probe, and the watch learns of it at the
            // next tick. That is why a stalled line appears at the tick after the answer but gives
            // the time of the answer itself.
            watch.ping->answered = at(step.seconds);
            continue;
        }
        const StallWatch::Tick tick = watch.tick(at(step.seconds), step.matters);
        EXPECT_EQ(tick.action.kind, step.kind) << story << ", step " << n;
        EXPECT_EQ(tick.action.ms, step.ms) << story << ", step " << n;
        EXPECT_EQ(tick.action.mattered, step.mattered) << story << ", step " << n;
        EXPECT_EQ(tick.post, step.post) << story << ", step " << n;
    }
}

} // namespace

TEST(StallWatch, Stories)
{
    play("a healthy main thread: one probe a tick and no line",
         {{0, true, false, Kind::nothing, 0, false, true},
          {0.01, false, true},
          {1, true, false, Kind::nothing, 0, false, true},
          {1.02, false, true},
          {2, true, false, Kind::nothing, 0, false, true}});
    play("an answer after 2.999 s is no stall", {{0, true, false, Kind::nothing, 0, false, true},
                                                 {2.999, false, true},
                                                 {3.5, true, false, Kind::nothing, 0, false, true}});
    play("an answer after exactly 3 s is one", {{0, true, false, Kind::nothing, 0, false, true},
                                                {3, false, true},
                                                {3.5, true, false, Kind::stalled, 3000, true, true}});
    // The probe of second 0 is still out at 3.2, which gives one stalling line of 3200 ms. The
    // answer at 7.5 is seen at 8.2 and reported as 7500, not 8200, and that same tick posts the
    // next probe.
    play("a long freeze: one stalling line, silence, then the stalled line with the whole delay",
         {{0, true, false, Kind::nothing, 0, false, true},
          {1, true, false, Kind::nothing, 0, false, false},
          {3.2, true, false, Kind::stalling, 3200, true, false},
          {4.2, true, false, Kind::nothing, 0, false, false},
          {5.2, true, false, Kind::nothing, 0, false, false},
          {7.5, false, true},
          {8.2, true, false, Kind::stalled, 7500, true, true},
          {8.21, false, true},
          {9.2, true, false, Kind::nothing, 0, false, true}});
    play("milliseconds are truncated", {{0, false, false, Kind::nothing, 0, false, true},
                                        {3.0007, false, false, Kind::stalling, 3000, false, false}});
    // The application matters only at the tick of 4.1, after the stalling line was written. That
    // line therefore has `mattered` false, while the stalled line has it true although its own
    // tick does not matter.
    play("a freeze that begins while idle and ends just before the user comes back: INFO then WARN",
         {{0, false, false, Kind::nothing, 0, false, true},
          {3.1, false, false, Kind::stalling, 3100, false, false},
          {4.1, true, false, Kind::nothing, 0, false, false},
          {4.5, false, true},
          {5.1, false, false, Kind::stalled, 4500, true, true}});
    play("mattering once while the probe is out is enough",
         {{0, false, false, Kind::nothing, 0, false, true},
          {1, true, false, Kind::nothing, 0, false, false},
          {2, false, false, Kind::nothing, 0, false, false},
          {3.5, false, false, Kind::stalling, 3500, true, false}});
    // The tick at 5 both closes the old probe, which mattered, and posts a new one with its own
    // `matters`, false. At 8.5 the new probe is 3500 ms old and must not have taken over the old
    // one's true.
    play("the new probe starts with the tick's own answer, not the old probe's",
         {{0, true, false, Kind::nothing, 0, false, true},
          {4, false, true},
          {5, false, false, Kind::stalled, 4000, true, true},
          {8.5, false, false, Kind::stalling, 3500, false, false}});
}

TEST(StallWatch, WhatTheUserCouldNotice)
{
    const struct {
        StallWatch::Seen seen;
        bool matters;
    } rows[] = {
        {{false, false, false}, false}, {{true, false, false}, true}, {{false, true, false}, true},
        {{false, false, true}, true},   {{true, true, true}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.seen.matters(), row.matters) << row.seen.active << row.seen.visible << row.seen.busy;
}

// The watchdog's own ticks on a clock the test moves: the probe is answered by the event loop of
// the main thread, and its lines say whether the user could have noticed.
TEST(MainThreadWatchdog, ProbesTheMainThreadAndWritesItsLines)
{
    FerrowTest::JournalCapture journal;
    StallWatch::Instant now = at(100);
    // The clock is read through a reference, so setting `now` before a tick or before processing
    // events decides the time that each of them records.
    MainThreadWatchdog watchdog([&now] { return now; });
    // Running the event loop delivers the posted probe, which is stamped with the current `now`.
    // Until this is called the main thread counts as frozen.
    const auto answerPending = [] { QCoreApplication::processEvents(); };

    watchdog.tick();
    ASSERT_TRUE(watchdog.ping());
    EXPECT_FALSE(watchdog.ping()->answered);
    now = at(100.4);
    answerPending();
    ASSERT_TRUE(watchdog.ping()->answered);
    EXPECT_EQ(*watchdog.ping()->answered, at(100.4));

    // A freeze while hidden and idle: INFO with idle.
    now = at(101);
    // The last probe is answered, so this tick posts one at 101. It is 3.5 s old at 104.5, which
    // gives the stalling line, and its answer at 106 makes a stalled line of 5 s at the tick of
    // 106.5.
    watchdog.tick();
    now = at(104.5);
    watchdog.tick();
    now = at(106);
    answerPending();
    now = at(106.5);
    watchdog.tick();
    // One while busy with a transfer, though hidden: WARN.
    watchdog.setBusy(true);
    // The probe in question went out at 106.5, before the watchdog was told it is busy. Being busy
    // at this tick, 3.5 s later, is enough to raise both of its lines to warnings.
    now = at(110);
    watchdog.tick();
    answerPending();
    now = at(111);
    watchdog.tick();

    const auto stalling = journal.named(u"system.main_stalling"_s);
    const auto stalled = journal.named(u"system.main_stalled"_s);
    ASSERT_EQ(stalling.size(), 2);
    ASSERT_EQ(stalled.size(), 2);
    EXPECT_EQ(stalling[0].level, RcloneKit::JournalLevel::info);
    EXPECT_EQ(stalling[0].fields.size(), 2) << "ms and idle";
    EXPECT_EQ(stalled[0].level, RcloneKit::JournalLevel::info);
    EXPECT_EQ(stalling[1].level, RcloneKit::JournalLevel::warning);
    EXPECT_EQ(stalling[1].fields.size(), 1) << "ms only";
    EXPECT_EQ(stalled[1].level, RcloneKit::JournalLevel::warning);

    // A wake forgets the probe sent before the sleep; the next tick sends a fresh one and writes nothing.
    now = at(200);
    // The tick at 111 left a probe out. Without forgetting it, the tick at 200 would count 89 s of
    // sleep as a freeze.
    watchdog.forgetPing();
    EXPECT_FALSE(watchdog.ping());
    watchdog.tick();
    EXPECT_EQ(watchdog.ping()->posted, at(200));
    EXPECT_EQ(journal.named(u"system.main_stalled"_s).size(), 2);

    // An answer that comes when there is no probe changes nothing.
    watchdog.forgetPing();
    answerPending();
    EXPECT_FALSE(watchdog.ping());
}

// While nothing reaches the main thread after an answer, the watchdog sends no probe; the first work
// after a long rest is watched again, and a freeze in it is still told.
TEST(MainThreadWatchdog, RestsWithTheMainThreadAndStillCatchesAFreezeAfterALongRest)
{
    FerrowTest::JournalCapture journal;
    // Declared before the watchdog, which is given a pointer to it, so it is destroyed after the
    // watchdog.
    VeyLogKit::MainWork work;
    work.watch();
    StallWatch::Instant now = at(100);
    MainThreadWatchdog watchdog([&now] { return now; }, &work);

    watchdog.tick();
    EXPECT_FALSE(watchdog.resting()) << "the probe is out";
    QCoreApplication::processEvents();
    ASSERT_TRUE(watchdog.ping()->answered);
    EXPECT_TRUE(watchdog.resting()) << "its own answer is no work";
    QObject window;
    // Qt owns a posted event and deletes it after delivery. It stands for any work that reaches
    // the main thread after the probe was answered.
    QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_FALSE(watchdog.resting()) << "an event since the probe is";
    now = at(101);
    // The event ended the rest, so a new probe goes out and is answered at once, and the watchdog
    // may rest again.
    watchdog.tick();
    QCoreApplication::processEvents();
    ASSERT_TRUE(watchdog.resting());

    // An hour of rest, ended by work that freezes the main thread for five seconds.
    std::thread mainThread([&work] {
        // The real main thread is about to block in waitOutRest(), so another thread plays the
        // work that arrives. It calls begin() only once somebody is waiting, so the wait is really
        // entered and then ended.
        while (work.waiting() == 0)
            std::this_thread::yield();
        work.begin();
    });
    now = at(3701);
    watchdog.waitOutRest();
    mainThread.join();
    watchdog.tick();
    // The probe dates from the end of the rest, so the hour before it is not counted as a delay.
    EXPECT_EQ(watchdog.ping()->posted, at(3701));
    // The probe is 1 s and 2 s old at the first two ticks, which write nothing, and 3.2 s old at
    // the third, which writes 3200. The answer at 3706 makes the whole freeze 5000 ms.
    for (double second : {3702.0, 3703.0, 3704.2}) {
        now = at(second);
        watchdog.tick();
    }
    now = at(3706);
    QCoreApplication::processEvents();
    now = at(3706.5);
    watchdog.tick();

    const auto stalling = journal.named(u"system.main_stalling"_s);
    const auto stalled = journal.named(u"system.main_stalled"_s);
    ASSERT_EQ(stalling.size(), 1);
    ASSERT_EQ(stalled.size(), 1);
    ASSERT_FALSE(stalling[0].fields.isEmpty());
    ASSERT_FALSE(stalled[0].fields.isEmpty());
    EXPECT_TRUE(stalling[0].fields[0].value == RcloneKit::JournalValue::integer(3200));
    EXPECT_TRUE(stalled[0].fields[0].value == RcloneKit::JournalValue::integer(5000));
}
