/*
 * Checks a ledger that adds up transferred bytes per account in buckets of one minute and answers
 * questions about the last day from them. Uploads count against a daily cap; downloads, transfer
 * starts and limit reports are kept beside them. Callers pass in the time with each call, so the
 * tests move through days by plain date arithmetic. Ledgers can be moved between accounts, merged
 * by adding, joined by taking the larger count, pruned, and written to and read from JSON. The
 * reading tests cover both wrong types, which reject the file, and values out of range, which are
 * dropped one by one.
 */
#include "RcloneKit/Transfer/QuotaLedger.h"

#include "RcloneKit/Async/ManualClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <limits>

using namespace RcloneKit;
using namespace std::chrono_literals;

namespace {

const QString kAccount = QStringLiteral("account:me@example.com");
const QString kOther = QStringLiteral("remote:work");
constexpr std::int64_t GB = 1'000'000'000;

// Ten o'clock sharp in UTC is the start of a minute, so an offset in seconds shows directly which
// bucket a time falls into: 59 s is still the first one, 60 s the next.
QDateTime tenOClock()
{
    return QDateTime(QDate(2025, 3, 5), QTime(10, 0), QTimeZone::utc());
}

// Gives the bucket number used in the coded form: whole minutes since 1970 in UTC. For tenOClock()
// that is 29,019,480.
std::int64_t minuteOf(const QDateTime& at)
{
    return at.toMSecsSinceEpoch() / 60'000;
}

// Uses EXPECT because ASSERT macros cannot be used in a function that returns a value. After a
// failed read the caller goes on with an empty ledger.
QuotaLedger decoded(const char* json)
{
    const auto document = QJsonDocument::fromJson(QByteArray(json));
    const auto ledger = QuotaLedger::fromJson(document.object());
    EXPECT_TRUE(ledger.has_value()) << json;
    return ledger.value_or(QuotaLedger());
}

} // namespace

TEST(QuotaLedger, CountsByMinuteForADayAfterTheMinuteEnds)
{
    ManualClock clock(tenOClock());
    QuotaLedger ledger;
    // The three counts fall at 10:00:30, 10:00:59 and 10:01:00. The first two share a bucket of
    // 150 bytes and the third opens a new one with 20.
    clock.advance(30s);
    ledger.add(100, kAccount, clock.wall().now());
    clock.advance(29s);
    ledger.add(50, kAccount, clock.wall().now());
    // Zero and negative counts must be ignored altogether, without even a key for the account.
    ledger.add(0, kOther, clock.wall().now());
    ledger.add(-5, kOther, clock.wall().now());
    clock.advance(1s); // 10:01:00
    ledger.add(20, kAccount, clock.wall().now());

    const QDateTime ten = tenOClock();
    // A bucket counts until 24 hours after its minute has ended, so the 10:00 bucket leaves at
    // 10:01:00 the next day and the 10:01 bucket at 10:02:00. The first row asks at 10:00:59 and
    // still gets 170: a bucket slightly ahead of the time asked about is counted too.
    const struct {
        const char* when;
        QDateTime at;
        std::int64_t used;
    } cases[] = {
        {"10:00:59 same day", ten.addSecs(59), 170},
        {"10:00 next day", ten.addDays(1), 170},
        {"10:00:59 next day", ten.addDays(1).addSecs(59), 170},
        {"10:01:00 next day", ten.addDays(1).addSecs(60), 20},
        {"10:01:59 next day", ten.addDays(1).addSecs(119), 20},
        {"10:02:00 next day", ten.addDays(1).addSecs(120), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ledger.used(kAccount, c.at), c.used) << c.when;
    }
    // The oldest bucket starts at 10:00, so the first bytes drop out at 10:01 the next day.
    EXPECT_EQ(ledger.reading(kAccount, 750 * GB, ten.addDays(1)).oldestOutAt, ten.addDays(1).addSecs(60));
    EXPECT_EQ(ledger.used(kOther, ten), 0);
    EXPECT_EQ(ledger.accounts(), QStringList{kAccount}) << "no bytes made no key for the other account";

    // A minute that arrives late still lands in order.
    ledger.add(7, kAccount, ten.addSecs(-120));
    const auto json = ledger.toJson();
    const auto buckets = json.value(QLatin1String("buckets")).toObject().value(kAccount).toArray();
    // The 7 bytes of 09:58 come last but must be stored first, two minutes before ten. The three
    // buckets are then 09:58 with 7 bytes, 10:00 with 150 and 10:01 with 20.
    ASSERT_EQ(buckets.size(), 3);
    EXPECT_EQ(buckets[0].toObject().value(QLatin1String("minute")).toInteger(), minuteOf(ten) - 2);
    EXPECT_EQ(buckets[1].toObject().value(QLatin1String("bytes")).toInteger(), 150);
    EXPECT_EQ(buckets[2].toObject().value(QLatin1String("minute")).toInteger(), minuteOf(ten) + 1);
}

TEST(QuotaLedger, ReadingsAgainstTheCap)
{
    const QDateTime ten = tenOClock();
    const QDateTime a = ten, b = ten.addSecs(3600), c = ten.addSecs(7200);
    // At 13:00 the minutes of 10:00, 11:00 and 12:00 all still count.
    const QDateTime now = ten.addSecs(3 * 3600);
    // The time back under the cap is found by letting the oldest minutes go until the rest fits.
    // In the second row 800 GB are used against 500: without a 700 remain, without b 400, so the
    // answer is when b leaves. That is 1441 minutes after b starts, its own minute plus 24 hours.
    // Use equal to the cap is not over. With a cap of 0 an empty ledger fits again, but with -1
    // even 0 bytes are too many, so there is no date.
    const struct {
        const char* what;
        std::vector<std::pair<QDateTime, std::int64_t>> adds;
        std::int64_t cap;
        std::int64_t left, over;
        double fraction;
        bool isOver;
        std::optional<QDateTime> backUnderAt;
    } cases[] = {
        {"over by 50 GB",
         {{a, 400 * GB}, {b, 300 * GB}, {c, 100 * GB}},
         750 * GB,
         0,
         50 * GB,
         1.0,
         true,
         a.addSecs(1441 * 60)},
        {"needs two minutes to fall out",
         {{a, 100 * GB}, {b, 300 * GB}, {c, 400 * GB}},
         500 * GB,
         0,
         300 * GB,
         1.0,
         true,
         b.addSecs(1441 * 60)},
        {"exactly at the cap", {{a, 400 * GB}, {b, 350 * GB}}, 750 * GB, 0, 0, 1.0, false, std::nullopt},
        {"under the cap", {{a, 150 * GB}}, 600 * GB, 450 * GB, 0, 0.25, false, std::nullopt},
        {"a cap of 0", {{a, 10}}, 0, 0, 10, 0.0, true, a.addSecs(1441 * 60)},
        {"a negative cap never falls back", {{a, 10}}, -1, 0, 11, 0.0, true, std::nullopt},
    };
    for (const auto& t : cases) {
        QuotaLedger ledger;
        for (const auto& [when, bytes] : t.adds)
            ledger.add(bytes, kAccount, when);
        const QuotaReading reading = ledger.reading(kAccount, t.cap, now);
        EXPECT_EQ(reading.cap, t.cap) << t.what;
        EXPECT_EQ(reading.left(), t.left) << t.what;
        EXPECT_EQ(reading.over(), t.over) << t.what;
        // The fraction stops at 1.0, as with 800 GB of 750, and is 0.0 for a cap of zero or less,
        // where a division would make no sense.
        EXPECT_DOUBLE_EQ(reading.fraction(), t.fraction) << t.what;
        EXPECT_EQ(reading.isOver(), t.isOver) << t.what;
        EXPECT_EQ(reading.backUnderAt, t.backUnderAt) << t.what;
        // This date does not depend on the cap: it is when the oldest minute leaves, even for an
        // account that is not over. With no transfer start noted, the window begins at that minute
        // as well.
        EXPECT_EQ(reading.oldestOutAt, a.addSecs(1441 * 60)) << t.what;
        EXPECT_EQ(reading.since, a) << t.what;
    }
    const QuotaReading nothing = QuotaLedger().reading(kAccount, 750 * GB, now);
    // An account without counts gets a reading with no dates set, and the cap is still filled in.
    EXPECT_EQ(nothing, (QuotaReading{.used = 0, .cap = 750 * GB}));
}

TEST(QuotaLedger, WindowStartsAndLimitReports)
{
    const QDateTime nine = tenOClock().addSecs(-3600);
    QuotaLedger ledger;
    ledger.noteTransferStart(kAccount, nine);
    ledger.add(5, kAccount, nine.addSecs(60));
    // The bytes of 09:01 still count at 15:00, so this start does not replace the one at 09:00.
    ledger.noteTransferStart(kAccount, nine.addSecs(6 * 3600));
    EXPECT_EQ(ledger.since(kAccount, nine.addSecs(6 * 3600)), nine) << "a window runs on while it is in use";

    const QDateTime later = nine.addSecs(31 * 3600); // 25 hours after the last bytes
    // At 16:00 the next day the bytes of 09:01 no longer count, so this start opens a new window.
    ledger.noteTransferStart(kAccount, later);
    EXPECT_EQ(ledger.since(kAccount, later), later);

    QuotaLedger quiet;
    quiet.noteTransferStart(kOther, nine);
    quiet.noteTransferStart(kOther, nine.addSecs(10 * 3600));
    EXPECT_EQ(quiet.since(kOther, nine.addSecs(10 * 3600)), nine.addSecs(10 * 3600))
        << "a start with nothing live is replaced";
    EXPECT_TRUE(quiet.accounts().isEmpty()) << "a start alone is not an account to show";
    // isEmpty() also looks at starts, unlike accounts(), so a ledger holding just a start is not
    // taken for an empty one.
    EXPECT_FALSE(quiet.isEmpty());

    // A download before the start makes the window earlier.
    QuotaLedger both;
    both.noteTransferStart(kAccount, nine.addSecs(600));
    both.addDownload(9, kAccount, nine.addSecs(90));
    // The start is at 09:10 and the download at 09:01:30. Buckets know only their minute, so the
    // window begins at 09:01:00.
    EXPECT_EQ(both.since(kAccount, nine.addSecs(700)), nine.addSecs(60));
    EXPECT_EQ(both.downloaded(kAccount, nine.addSecs(700)), 9);
    // Downloads are kept apart and use up none of the upload cap.
    EXPECT_EQ(both.used(kAccount, nine.addSecs(700)), 0);

    const QDateTime now = tenOClock();
    // A report is recent while it is less than 24 hours old: 86,399 s passes and 86,400 s does
    // not. One up to 60 s in the future is accepted, that limit included, which leaves room for
    // small clock differences.
    const struct {
        const char* what;
        QDateTime report;
        bool recent;
    } reports[] = {
        {"23 hours ago", now.addSecs(-23 * 3600), true},
        {"just under 24 hours ago", now.addSecs(-86'399), true},
        {"24 hours ago", now.addSecs(-86'400), false},
        {"25 hours ago", now.addSecs(-25 * 3600), false},
        {"60 s ahead", now.addSecs(60), true},
        {"61 s ahead", now.addSecs(61), false},
    };
    for (const auto& r : reports) {
        QuotaLedger one;
        // The report of 30 hours ago goes in first, so the rows also show that a later report
        // takes its place.
        one.reportLimit(kAccount, now.addSecs(-30 * 3600));
        one.reportLimit(kAccount, r.report);
        EXPECT_EQ(one.limitReported(kAccount, now), r.recent ? std::optional(r.report) : std::nullopt)
            << r.what;
        EXPECT_EQ(one.reading(kAccount, GB, now).limitReportedAt, one.limitReported(kAccount, now)) << r.what;
        // The account stays listed even when its report is too old or too far ahead to be
        // returned, because nothing has been pruned yet.
        EXPECT_EQ(one.accounts(), QStringList{kAccount}) << r.what;
    }
}

TEST(QuotaLedger, MoveAndMergeJoinMinutesAndKeepTheWidestDates)
{
    const QDateTime a = tenOClock(), b = a.addSecs(60), c = a.addSecs(120);
    // The two accounts overlap on purpose: both have bytes in minute b, each has a minute of
    // uploads or downloads the other lacks, and the starts and reports differ. The target gets
    // minute c before b, so its buckets also have to be put in order.
    const auto ledgerOf = [&](const QString& from, const QString& to) {
        QuotaLedger ledger;
        ledger.add(1, from, a);
        ledger.add(2, from, b);
        ledger.addDownload(3, from, c);
        ledger.noteTransferStart(from, a.addSecs(-60));
        ledger.reportLimit(from, a);
        ledger.add(10, to, c);
        ledger.add(20, to, b);
        ledger.noteTransferStart(to, a);
        ledger.reportLimit(to, c);
        return ledger;
    };
    QuotaLedger expected;
    expected.add(1, kOther, a);
    // Minute b is the sum of both sides, 2 + 20 = 22. Of the two starts the earlier is kept, of
    // the two reports the later.
    expected.add(22, kOther, b);
    expected.add(10, kOther, c);
    expected.addDownload(3, kOther, c);
    expected.noteTransferStart(kOther, a.addSecs(-60));
    expected.reportLimit(kOther, c);

    QuotaLedger moved = ledgerOf(kAccount, kOther);
    moved.move(kAccount, kOther);
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(moved.accounts(), QStringList{kOther});
    EXPECT_EQ(moved.toJson(), expected.toJson());

    QuotaLedger same = ledgerOf(kAccount, kOther);
    // Moving an account onto itself must change nothing; joining it with itself would double its
    // counts, and removing the source afterwards would lose them.
    same.move(kAccount, kAccount);
    EXPECT_EQ(same, ledgerOf(kAccount, kOther));

    // Moving onto an account with nothing takes everything as it is.
    QuotaLedger fresh;
    fresh.add(4, kAccount, a);
    fresh.reportLimit(kAccount, a);
    fresh.move(kAccount, kOther);
    EXPECT_EQ(fresh.used(kOther, a), 4);
    EXPECT_EQ(fresh.limitReported(kOther, a), a);
    EXPECT_EQ(fresh.accounts(), QStringList{kOther});

    // Merging two ledgers of the same account is the same join.
    QuotaLedger mine;
    mine.add(10, kOther, c);
    mine.add(20, kOther, b);
    mine.noteTransferStart(kOther, a);
    mine.reportLimit(kOther, c);
    QuotaLedger theirs;
    theirs.add(1, kOther, a);
    theirs.add(2, kOther, b);
    theirs.addDownload(3, kOther, c);
    theirs.noteTransferStart(kOther, a.addSecs(-60));
    theirs.reportLimit(kOther, a);
    mine.merge(theirs);
    EXPECT_EQ(mine, expected);

    // Clearing one account removes its uploads, downloads, start and report together. kOther is
    // the sole account here, so nothing remains. Without an argument the whole ledger is cleared.
    mine.clear(kOther);
    EXPECT_TRUE(mine.isEmpty());
    expected.clear();
    EXPECT_TRUE(expected.isEmpty());
}

TEST(QuotaLedger, PruneDropsWhatNoLongerCounts)
{
    const QDateTime ten = tenOClock();
    QuotaLedger ledger;
    ledger.add(100, kAccount, ten);
    ledger.addDownload(100, kAccount, ten);
    ledger.add(5, kOther, ten.addSecs(3600));
    ledger.noteTransferStart(kAccount, ten);
    ledger.reportLimit(kAccount, ten);

    // A copy is pruned in the first steps, so the untouched ledger can later be pruned straight at
    // the minute's end.
    QuotaLedger kept = ledger;
    kept.prune(ten.addDays(1).addSecs(-1));
    EXPECT_EQ(kept, ledger) << "everything still counts a second before the day is out";

    // Starts and reports go after 24 hours; the minute's bytes count until its day after it ends.
    kept.prune(ten.addDays(1).addSecs(59));
    EXPECT_EQ(kept.used(kAccount, ten.addDays(1).addSecs(59)), 100);
    EXPECT_EQ(kept.downloaded(kAccount, ten.addDays(1).addSecs(59)), 100);
    EXPECT_EQ(kept.limitReported(kAccount, ten.addDays(1)), std::nullopt);
    EXPECT_FALSE(kept.toJson().contains(QLatin1String("starts")));

    // At 10:01:00 the next day the bucket of 10:00 goes, and its account with it. The other
    // account's bucket of 11:00 has an hour left.
    ledger.prune(ten.addDays(1).addSecs(60));
    EXPECT_EQ(ledger.accounts(), QStringList{kOther});
    const QJsonObject json = ledger.toJson();
    // An emptied "downloads" or "starts" is left out of the coded form, while "buckets" and
    // "reports" are written even when empty, as the coded form of an empty ledger shows.
    EXPECT_FALSE(json.value(QLatin1String("buckets")).toObject().contains(kAccount));
    EXPECT_FALSE(json.contains(QLatin1String("downloads")));
    EXPECT_FALSE(json.contains(QLatin1String("starts")));
    EXPECT_TRUE(json.value(QLatin1String("reports")).toObject().isEmpty());

    ledger.prune(ten.addDays(2));
    EXPECT_TRUE(ledger.isEmpty());
}

TEST(QuotaLedger, CodedFormRoundTripsAndReadsOlderFiles)
{
    const QuotaLedger empty;
    EXPECT_EQ(QJsonDocument(empty.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"buckets":{},"reports":{}})"));

    // Dates count from 2001-01-01 UTC: 762,861,600 s later is 2025-03-05 10:00 UTC.
    const QuotaLedger older =
        decoded(R"({"buckets":{"account:me@example.com":[{"minute":29019480,"bytes":150}]},
                                          "reports":{"account:me@example.com":762861600.5},"extra":1})");
    const QDateTime ten = tenOClock();
    EXPECT_EQ(older.used(kAccount, ten), 150);
    // The stored date ends in .5, so the report lies 500 ms after ten. It is asked for one second
    // after ten, when it is already in the past.
    EXPECT_EQ(older.limitReported(kAccount, ten.addSecs(1)), ten.addMSecs(500));
    EXPECT_EQ(older.downloaded(kAccount, ten), 0);
    // Without a stored start the window begins with the first minute that has bytes.
    EXPECT_EQ(older.since(kAccount, ten), ten);

    QuotaLedger full = older;
    full.addDownload(7, kOther, ten.addSecs(61));
    full.noteTransferStart(kOther, ten.addMSecs(61'250));
    const QJsonObject json = full.toJson();
    // A start keeps its fraction of a second, unlike byte counts: 762,861,600 + 61.25 =
    // 762,861,661.25.
    EXPECT_DOUBLE_EQ(json.value(QLatin1String("starts")).toObject().value(kOther).toDouble(), 762'861'661.25);
    EXPECT_EQ(QuotaLedger::fromJson(json), full);

    // One value of the wrong type or shape makes the whole file unreadable, in whichever part it
    // stands: an array for an object, a missing "bytes", a minute given as text or with a
    // fraction. Reading must return nothing then, not a ledger with gaps.
    const char* unreadable[] = {
        R"({"buckets":[]})",
        R"({"buckets":{"a":{}}})",
        R"({"buckets":{"a":[{"minute":1}]}})",
        R"({"buckets":{"a":[{"minute":"1","bytes":2}]}})",
        R"({"buckets":{"a":[{"minute":1.5,"bytes":2}]}})",
        R"({"downloads":{"a":[3]}})",
        R"({"reports":{"a":"2025-03-05"}})",
        R"({"starts":[]})",
    };
    for (const char* text : unreadable) {
        EXPECT_EQ(QuotaLedger::fromJson(QJsonDocument::fromJson(QByteArray(text)).object()), std::nullopt)
            << text;
    }
}

// quota.json edited by hand or torn on disk: what it says is bounded before it is counted, and no
// value of it overflows a date, a minute or a sum.
TEST(QuotaLedger, AnEditedOrCorruptFileIsBounded)
{
    const QDateTime ten = tenOClock();
    const std::int64_t now = minuteOf(ten);
    // JSON numbers are commonly held as doubles, and 2^53 is the limit up to which a double holds
    // whole numbers exactly. A bucket of that size is still accepted.
    constexpr std::int64_t most = std::int64_t(1) << 53;
    // The byte count is a double so that a row can hold values such as 2^60, which the reader has
    // to refuse.
    const auto buckets = [](const QList<std::pair<std::int64_t, double>>& list) {
        QJsonArray array;
        for (const auto& [minute, bytes] : list)
            array.append(QJsonObject{{QStringLiteral("minute"), static_cast<qint64>(minute)},
                                     {QStringLiteral("bytes"), bytes}});
        return QJsonObject{{QStringLiteral("buckets"), QJsonObject{{kAccount, array}}}};
    };
    const auto dates = [](const char* key, double seconds) {
        return QJsonObject{{QLatin1String(key), QJsonObject{{kAccount, seconds}}}};
    };
    // 1,024 buckets of 2^53 bytes already make 2^63, one more than a signed 64-bit number holds.
    // With 1,100 minutes, all within the last day, the sum must stop at the largest value and not
    // wrap to a negative one.
    QList<std::pair<std::int64_t, double>> manyFull;
    for (std::int64_t m = 0; m < 1100; ++m)
        manyFull.append({now - m, static_cast<double>(most)});

    // A value out of range is dropped, not cut to the limit: 2^60 bytes count as 0 and leave no
    // account behind. Its neighbours stay, as the row with 100 and -50 shows. Minute 9e15 has the
    // right type, but times 60,000 ms it would pass 64 bits. The report at 2.5e11 s is a valid
    // date some 7,900 years after 2001, so the account is listed although it used nothing.
    const struct {
        const char* name;
        QJsonObject file;
        std::int64_t used;
        QStringList accounts;
    } cases[] = {
        {"a plain minute", buckets({{now, 150}}), 150, {kAccount}},
        {"negative bytes", buckets({{now - 1, 100}, {now, -50}}), 100, {kAccount}},
        {"2^53 bytes", buckets({{now, static_cast<double>(most)}}), most, {kAccount}},
        {"beyond 2^53 bytes", buckets({{now, 0x1p60}}), 0, {}},
        {"a minute whose start overflows", buckets({{std::int64_t(9e15), 5}}), 0, {}},
        {"a minute before 1970", buckets({{-5, 5}}), 0, {}},
        {"a minute after 9999", buckets({{5'300'000'000, 5}}), 0, {}},
        {"a sum beyond 2^63", buckets(manyFull), std::numeric_limits<std::int64_t>::max(), {kAccount}},
        {"a report far beyond any year", dates("reports", 1e300), 0, {}},
        {"a report before 1970", dates("reports", -1e10), 0, {}},
        {"a report in 9999", dates("reports", 2.5e11), 0, {kAccount}},
        {"a start far beyond any year", dates("starts", -1e300), 0, {}},
    };
    for (const auto& c : cases) {
        const std::optional<QuotaLedger> ledger = QuotaLedger::fromJson(c.file);
        ASSERT_TRUE(ledger.has_value()) << c.name << ": the rest of the file is still read";
        EXPECT_EQ(ledger->used(kAccount, ten), c.used) << c.name;
        EXPECT_EQ(ledger->accounts(), c.accounts) << c.name;
        EXPECT_EQ(ledger->isEmpty(), c.accounts.isEmpty()) << c.name;
        const QuotaReading reading = ledger->reading(kAccount, 750 * GB, ten);
        // Whatever the file held, a window must not begin after the time asked about.
        if (reading.since) {
            EXPECT_LE(*reading.since, ten) << c.name;
        }
        // Writing the ledger and reading it again must give the same one, so what was dropped at
        // the first read does not come back.
        EXPECT_EQ(QuotaLedger::fromJson(ledger->toJson()), ledger) << c.name;
    }

    // Minutes the program counts saturate too.
    QuotaLedger counted;
    // The 1,100 adds go to different minutes, so here the sum over the day has to stop at the
    // limit. The merge then adds a full bucket to a full bucket, so each minute has to stop there
    // too.
    for (int i = 0; i < 1100; ++i)
        counted.add(std::numeric_limits<std::int64_t>::max(), kAccount, ten.addSecs(-60 * i));
    const QuotaLedger copy = counted;
    counted.merge(copy);
    EXPECT_EQ(counted.used(kAccount, ten), std::numeric_limits<std::int64_t>::max());
}

TEST(QuotaRules, OnlyDriveHasADailyCap)
{
    // The setting is in units of 10^9 bytes. A setting of 0 is raised to 1 GB, a large one is
    // taken as it is, and the type must match in case. No value means that there is no daily cap,
    // which differs from a cap of 0.
    EXPECT_EQ(QuotaRules::dailyCap(QStringLiteral("drive"), QuotaRules::defaultDriveGB), 750 * GB);
    EXPECT_EQ(QuotaRules::dailyCap(QStringLiteral("drive"), 0), GB);
    EXPECT_EQ(QuotaRules::dailyCap(QStringLiteral("drive"), 3000), 3000 * GB);
    EXPECT_EQ(QuotaRules::dailyCap(QStringLiteral("Drive"), 750), std::nullopt);
    EXPECT_EQ(QuotaRules::dailyCap(QStringLiteral("sftp"), 750), std::nullopt);
}

TEST(QuotaLedger, JoinKeepsTheLargerCountSoAJoinAgainCountsNothingTwice)
{
    const QDateTime ten = tenOClock();
    const QDateTime later = ten.addSecs(120);
    // The two ledgers disagree in both directions: this one has more in the earlier minute, the
    // other more in the later. Taking either ledger whole would therefore give a wrong total.
    QuotaLedger here;
    here.add(5 * GB, kAccount, ten);
    here.add(1 * GB, kAccount, later);
    here.noteTransferStart(kAccount, ten);
    QuotaLedger earlier;
    earlier.add(3 * GB, kAccount, ten);
    earlier.add(4 * GB, kAccount, later);
    earlier.add(2 * GB, kOther, ten);
    earlier.addDownload(7, kAccount, ten);
    earlier.noteTransferStart(kAccount, ten.addSecs(-60));
    earlier.reportLimit(kOther, later);

    QuotaLedger joined = here;
    // The larger count is taken minute by minute: max(5, 3) + max(1, 4) = 9 GB. What just one side
    // has, such as the other account and the download, is taken over, and the earlier start is
    // kept.
    joined.join(earlier);
    EXPECT_EQ(joined.used(kAccount, later), 9 * GB) << "5 of this minute here, 4 of the later one there";
    EXPECT_EQ(joined.used(kOther, later), 2 * GB);
    EXPECT_EQ(joined.downloaded(kAccount, later), 7);
    EXPECT_EQ(joined.since(kAccount, later), ten.addSecs(-60));
    EXPECT_EQ(joined.limitReported(kOther, later), later);

    QuotaLedger again = joined;
    // Joining the same ledger again finds no larger count, so it can be repeated without harm.
    again.join(earlier);
    EXPECT_EQ(again, joined);
    QuotaLedger summed = joined;
    // A merge would add the 3 and 4 GB once more and bring the first account from 9 to 16 GB.
    summed.merge(earlier);
    EXPECT_NE(summed, joined) << "a merge adds, which is why an import joins";
}
