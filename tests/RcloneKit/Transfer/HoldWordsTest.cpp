/*
 * Holds the texts shown for a paused transfer to exact strings, for both a daily limit and a lost
 * connection. A HoldState carries the reason, the time of the next try and whether the network is
 * down; LimitWords and NetWords turn it into a sentence or a short next-try line, given the
 * present and a time zone as arguments. Because the present is passed in, the cases need no real
 * clock. The last test builds the state from a live job through HoldState::of, which joins the
 * job's own clock to wall time before the same words are asked for.
 */
#include "RcloneKit/Transfer/HoldWords.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Hold = TransferJob::Hold;

namespace {

const QTimeZone utc = QTimeZone::utc();

QDateTime at(int day, int hour, int minute, const QTimeZone& zone = utc)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), zone);
}

} // namespace

// The times every hold sentence names, read on a calendar: later today, tomorrow, further on, and a
// day of 25 hours that is still one day.
TEST(HoldWords, NextTryReadsTheCalendar)
{
    const QDateTime now = at(18, 9, 30);
    struct Case {
        const char* what;
        QDateTime until;
        QTimeZone zone;
        QDateTime now;
        std::optional<QString> next;
    };
    // The zone decides the result: London leaves summer time on 25 October 2026, so that date
    // lasts 25 hours there.
    const QTimeZone london("Europe/London");
    // 00:10 on the day the clocks go back: 24 h 40 min later is still that day.
    const QDateTime longDayStart(QDate(2026, 10, 25), QTime(0, 10), london);
    // On a day of 24 hours, 00:10 plus 24 h 40 min would be 00:50 the next day; the extra hour
    // brings it back to 23:50 on the same date. A time equal to now counts as passed, so it gives
    // no text.
    const Case cases[] = {
        {"later today", at(18, 14, 5), utc, now, u"Next try today at 14:05"_s},
        {"tomorrow night", at(19, 3, 0), utc, now, u"Next try tomorrow at 03:00"_s},
        {"two days on", at(20, 3, 0), utc, now, u"Next try on 2026-12-20 at 03:00"_s},
        {"across a 25-hour day", longDayStart.addSecs(24 * 3600 + 40 * 60), london, longDayStart,
         u"Next try today at 23:50"_s},
        {"a time just passed", now.addSecs(-1), utc, now, std::nullopt},
        {"the present itself", now, utc, now, std::nullopt},
    };
    for (const Case& c : cases) {
        const HoldState hold{Hold::dailyLimit, c.until, false};
        EXPECT_EQ(LimitWords::nextTry(hold, c.now, c.zone), c.next) << c.what;
        // With the network up, a lost connection must read the calendar just as the limit does, so
        // the reason is the one thing changed.
        HoldState net = hold;
        net.reason = Hold::connection;
        EXPECT_EQ(NetWords::nextTry(net, c.now, c.zone), c.next) << c.what;
    }
}

TEST(HoldWords, SentencesByReasonNetworkAndTime)
{
    const QDateTime now = at(18, 9, 30);
    const HoldState limitTomorrow{Hold::dailyLimit, at(19, 3, 0), false};
    const HoldState limitPassed{Hold::dailyLimit, now.addSecs(-5), false};
    const HoldState limitNoTime{Hold::dailyLimit, std::nullopt, false};
    const HoldState netDown{Hold::connection, at(18, 9, 35), true};
    const HoldState netBack{Hold::connection, at(18, 9, 35), false};
    const HoldState netPassed{Hold::connection, now, false};
    const HoldState noReason{};

    EXPECT_EQ(LimitWords::sentence(limitTomorrow, now, utc),
              u"Google's daily upload limit was reached; it tries again tomorrow at 03:00"_s);
    EXPECT_EQ(LimitWords::sentence(limitPassed, now, utc),
              u"Google's daily upload limit was reached; it tries again soon"_s);
    EXPECT_EQ(LimitWords::sentence(limitNoTime, now, utc),
              u"Google's daily upload limit was reached; it tries again soon"_s);
    EXPECT_EQ(LimitWords::nextTry(limitNoTime, now, utc), std::nullopt);

    // While the network is down the stored 09:35 is left out of the text; once it is back the same
    // time is named.
    EXPECT_EQ(NetWords::sentence(netDown, now, utc),
              u"The connection was lost; it tries again when the network is back"_s);
    EXPECT_EQ(NetWords::nextTry(netDown, now, utc), u"Next try when the network is back"_s);
    EXPECT_EQ(NetWords::sentence(netBack, now, utc),
              u"The connection was lost; it tries again today at 09:35"_s);
    EXPECT_EQ(NetWords::sentence(netPassed, now, utc), u"The connection was lost; it tries again soon"_s);
    EXPECT_EQ(NetWords::nextTry(netPassed, now, utc), std::nullopt);

    EXPECT_EQ(HoldWords::parts(netDown), (HoldWords::Parts{u"Waiting for the connection"_s, {}}));
    EXPECT_EQ(HoldWords::parts(limitTomorrow), (HoldWords::Parts{u"Waiting for Google's daily limit"_s, {}}));
    EXPECT_EQ(HoldWords::parts(noReason), (HoldWords::Parts{u"Waiting for Google's daily limit"_s, {}}))
        << "a hold without a reason reads as the daily limit";
}

// A job keeps its hold on the clock that counts through suspend; the words read it as wall time.
TEST(HoldWords, AJobsHoldBecomesWallTime)
{
    ManualClock clock(QDateTime(QDate(2026, 12, 18), QTime(23, 0), utc));
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::upload;
    plan.title = u"clip.mov"_s;
    TransferJob job(plan, {&clock.wall(), &clock});
    EXPECT_EQ(HoldState::of(job, clock.wall().now(), clock.now()), HoldState{});

    // 23:00 plus four hours crosses midnight, so the hold must come out as 03:00 on the 19th and
    // read as tomorrow.
    job.setHoldUntil(clock.now() + std::chrono::hours(4));
    job.setNetworkDown(true);
    const HoldState hold = HoldState::of(job, clock.wall().now(), clock.now());
    EXPECT_EQ(hold.until, QDateTime(QDate(2026, 12, 19), QTime(3, 0), utc));
    EXPECT_TRUE(hold.networkDown);
    EXPECT_EQ(LimitWords::nextTry(hold, clock.wall().now(), utc), u"Next try tomorrow at 03:00"_s);
    // Advancing by exactly the hold's length brings now level with its end, which already counts
    // as passed.
    clock.advance(std::chrono::hours(4));
    EXPECT_EQ(
        LimitWords::nextTry(HoldState::of(job, clock.wall().now(), clock.now()), clock.wall().now(), utc),
        std::nullopt)
        << "a passed hold has no next try";
}
