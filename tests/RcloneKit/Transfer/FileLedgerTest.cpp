/*
 * Checks the record kept of each file in a job: sightings, retry notes and landings go in, and
 * events, records and running tallies come out. Most tests drive their own FileLedger through see,
 * retry and landed, and two of them then compare its tallies with sums taken afresh from the
 * records. Times are offsets from one fixed moment, so durations come out exact. The log tests
 * cover LogParser::retryNote, which makes the same RetryNote that the ledger takes in.
 */
#include "RcloneKit/Transfer/FileLedger.h"
#include "RcloneKit/Core/LogParser.h"
#include "support/QStringPrinter.h"

#include <QHash>
#include <QRandomGenerator>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Resend = LedgerEvent::Resend;

namespace {

// A fixed moment in UTC keeps the machine's clock and time zone out of the results.
const QDateTime t0(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC);

QDateTime at(qint64 ms)
{
    return t0.addMSecs(ms);
}

// A size of 0 means not known, so by default a sighting leaves the size in the record alone.
CurrentTransfer moving(const QString& name, qint64 bytes, qint64 size = 0)
{
    CurrentTransfer t;
    t.name = name;
    t.bytes = bytes;
    t.size = size;
    return t;
}

// The attempt is 1 in every note, while the ledger's tries rise with each one: the ledger counts
// for itself and does not copy the number from the note.
RetryNote fileRetry(const QString& reason)
{
    return RetryNote{RetryNote::Kind::file, 1, 10, reason};
}

RetryNote requestRetry()
{
    return RetryNote{RetryNote::Kind::request, 1, 10, u"x"_s};
}

// Gives a copy, which stays good when the ledger's list grows. An unknown name gives a default
// record, so a test that must know whether the record exists has to ask find.
FileRecord rec(const FileLedger& ledger, const QString& name)
{
    const FileRecord* found = ledger.find(name);
    return found ? *found : FileRecord();
}

// The attempt is the number of the try that now begins, so a first restart carries 2. Without a
// reason, the restart was noticed only by the bytes going down.
LedgerEvent resend(const QString& name, qint64 attempt, qint64 lost,
                   std::optional<QString> reason = std::nullopt)
{
    return {Resend{name, attempt, lost, std::move(reason)}};
}

// The ledger's tallies against the same sums taken afresh over every record.
void expectTalliesOfItsRecords(const FileLedger& l, const std::string& where)
{
    // Request retries start from the ledger's own count, which covers those without a known file.
    // The loop adds the ones kept on the records.
    qint64 landed = 0, landedBytes = 0, again = 0, resends = 0, lost = 0, requests = l.requestRetries();
    qint64 unlanded = 0, unlandedBytes = 0;
    for (const FileRecord& r : l.files()) {
        landed += r.landedAt ? 1 : 0;
        landedBytes += r.landedAt ? r.size.value_or(0) : 0;
        again += r.sentAgain() ? 1 : 0;
        // The first try is no resend, so a file with 3 tries adds 2.
        resends += r.tries - 1;
        lost += r.lostBytes;
        requests += r.requestRetries;
        // A landed file that is seen moving again stays on the landed side, and a record without
        // any bytes counts on neither side.
        if (!r.landedAt && r.highest > 0) {
            ++unlanded;
            unlandedBytes += r.highest;
        }
    }
    EXPECT_EQ(l.landedCount(), landed) << where;
    EXPECT_EQ(l.landedBytes(), landedBytes) << where;
    EXPECT_EQ(l.sentAgainCount(), again) << where;
    EXPECT_EQ(l.resends(), resends) << where;
    EXPECT_EQ(l.lostBytes(), lost) << where;
    EXPECT_EQ(l.requestRetriesInAll(), requests) << where;
    EXPECT_EQ(l.unlandedCount(), unlanded) << where;
    EXPECT_EQ(l.unlandedBytes(), unlandedBytes) << where;
}

} // namespace

TEST(FileLedger, FollowsEachFileToItsLanding)
{
    // The steps run first and return the events to compare, then check looks at the ledger they
    // left. Some rows return an empty list although their calls did make events, as those rows are
    // about the records.
    struct Case {
        const char* what;
        std::function<QList<LedgerEvent>(FileLedger&)> steps;
        QList<LedgerEvent> events;
        std::function<void(const FileLedger&)> check;
    };
    const Case cases[] = {
        {"bytes going 500, 800, 200 are a restart",
         [](FileLedger& l) {
             // The loss is the highest figure seen, 800, and not the difference of 600, since the
             // new try starts from nothing. The highest figure then begins again at 200.
             l.see({moving(u"a"_s, 500, 1000)}, at(0));
             l.see({moving(u"a"_s, 800, 1000)}, at(100));
             return l.see({moving(u"a"_s, 200, 1000)}, at(200));
         },
         {resend(u"a"_s, 2, 800)},
         [](const FileLedger& l) {
             const FileRecord& r = rec(l, u"a"_s);
             EXPECT_EQ(r.tries, 2);
             EXPECT_EQ(r.lostBytes, 800);
             EXPECT_EQ(r.highest, 200);
             EXPECT_EQ(r.size, 1000);
         }},
        {"a retry note counts the drop that follows it, once",
         [](FileLedger& l) {
             QList<LedgerEvent> events;
             l.see({moving(u"a"_s, 800)}, at(0));
             // The note itself charges the 800 bytes and moves the file to its second try. The
             // drop to 100 belongs to that same restart, so it gives no event and only clears
             // restartAnnounced. The later drop from 400 to 50 has no note before it and counts
             // anew: 800 + 400 = 1200.
             events << *l.retry(fileRetry(u"timeout"_s), u"a"_s, at(10));
             events << l.see({moving(u"a"_s, 100)}, at(20));
             EXPECT_FALSE(rec(l, u"a"_s).restartAnnounced);
             l.see({moving(u"a"_s, 400)}, at(30));
             events << l.see({moving(u"a"_s, 50)}, at(40));
             return events;
         },
         {resend(u"a"_s, 2, 800, u"timeout"_s), resend(u"a"_s, 3, 400)},
         [](const FileLedger& l) { EXPECT_EQ(rec(l, u"a"_s).lostBytes, 1200); }},
        {"a file retry for an unknown name makes its record",
         [](FileLedger& l) { return QList<LedgerEvent>{*l.retry(fileRetry(u"r"_s), u"new"_s, at(5))}; },
         {resend(u"new"_s, 2, 0, u"r"_s)},
         [](const FileLedger& l) {
             // The note is the first sign of the file, so its time becomes the first sight. The
             // try count is 2 at once because a retry implies an earlier try, and nothing is lost
             // because no bytes were seen.
             EXPECT_EQ(rec(l, u"new"_s).firstSeen, at(5));
             EXPECT_EQ(l.files().size(), 1);
         }},
        {"a file retry without an object changes nothing",
         [](FileLedger& l) {
             // With no name there is no record to charge, and unlike a request retry this is not
             // counted on the ledger either.
             EXPECT_FALSE(l.retry(fileRetry(u"r"_s), std::nullopt, at(0)));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) { EXPECT_EQ(l, FileLedger()); }},
        {"request retries of unknown files count on the ledger",
         [](FileLedger& l) {
             l.see({moving(u"a"_s, 1)}, at(0));
             // The nameless retry and the one for "pacer" stay on the ledger, the one for "a" goes
             // to its record, and together they make 3. A request retry gives no event and makes
             // no record.
             EXPECT_FALSE(l.retry(requestRetry(), std::nullopt, at(1)));
             EXPECT_FALSE(l.retry(requestRetry(), u"pacer"_s, at(2)));
             EXPECT_FALSE(l.retry(requestRetry(), u"a"_s, at(3)));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) {
             EXPECT_EQ(l.requestRetries(), 2);
             EXPECT_EQ(rec(l, u"a"_s).requestRetries, 1);
             EXPECT_EQ(l.requestRetriesInAll(), 3);
             EXPECT_FALSE(l.find(u"pacer"_s));
         }},
        {"the first three distinct reasons are kept, every note counts",
         [](FileLedger& l) {
             // The repeated r1 is not stored twice, and r4 finds the three places taken. All five
             // notes still count, which takes the tries from 1 to 6.
             for (const QString& reason : {u"r1"_s, u"r2"_s, u"r1"_s, u"r3"_s, u"r4"_s})
                 l.retry(fileRetry(reason), u"a"_s, at(0));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) {
             EXPECT_EQ(rec(l, u"a"_s).reasons, (QStringList{u"r1"_s, u"r2"_s, u"r3"_s}));
             EXPECT_EQ(rec(l, u"a"_s).tries, 6);
         }},
        {"a landing without a size takes the bytes last seen",
         [](FileLedger& l) {
             l.see({moving(u"a"_s, 700)}, at(0));
             l.landed(u"a"_s, std::nullopt, at(1500));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) {
             const FileRecord& r = rec(l, u"a"_s);
             EXPECT_EQ(r.size, 700);
             // The bytes seen have become the size. With the highest figure back at 0, a later
             // sighting starts afresh and does not look like a drop.
             EXPECT_EQ(r.highest, 0);
             EXPECT_EQ(r.seconds(), 2) << "1.5 s rounds away from zero";
             EXPECT_EQ(r.milliseconds(), 1500);
             EXPECT_EQ(l.landedBytes(), 700);
         }},
        {"a landing never seen has no size and no time",
         [](FileLedger& l) {
             l.landed(u"b"_s, std::nullopt, at(9));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) {
             // The landing makes the record, so first sight and landing are the same moment and
             // the duration is zero. The size stays empty and not 0, though it adds nothing to the
             // landed bytes.
             const FileRecord& r = rec(l, u"b"_s);
             EXPECT_EQ(r.size, std::nullopt);
             EXPECT_EQ(r.seconds(), 0);
             EXPECT_EQ(r.milliseconds(), 0);
             EXPECT_EQ(l.landedCount(), 1);
             EXPECT_EQ(l.landedBytes(), 0);
         }},
        {"a size of 0 or below leaves the size alone; a landing's own size wins",
         [](FileLedger& l) {
             l.see({moving(u"a"_s, 1, 900)}, at(0));
             l.see({moving(u"a"_s, 2, 0), moving(u"b"_s, 1, -1)}, at(1));
             EXPECT_EQ(rec(l, u"a"_s).size, 900);
             EXPECT_EQ(rec(l, u"b"_s).size, std::nullopt);
             // In a landing 0 is a real size, that of an empty file, so it replaces the 900. In a
             // sighting the same 0 only means not known.
             l.landed(u"a"_s, 0, at(2));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) { EXPECT_EQ(rec(l, u"a"_s).size, 0); }},
        {"a second landing moves the landing time, not the first sight",
         [](FileLedger& l) {
             l.landed(u"a"_s, 5, at(0));
             l.see({moving(u"a"_s, 3)}, at(1000));
             // Files are counted and not landings, so the count stays at 1 after this.
             l.landed(u"a"_s, 5, at(4000));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) {
             EXPECT_EQ(rec(l, u"a"_s).landedAt, at(4000));
             EXPECT_EQ(rec(l, u"a"_s).firstSeen, at(0));
             EXPECT_EQ(l.landedCount(), 1);
         }},
        {"tallies over tries 1, 3 and 2",
         [](FileLedger& l) {
             l.see({moving(u"one"_s, 1), moving(u"three"_s, 1), moving(u"two"_s, 1)}, at(0));
             l.retry(fileRetry(QString()), u"three"_s, at(0));
             l.retry(fileRetry(QString()), u"three"_s, at(0));
             l.retry(fileRetry(QString()), u"two"_s, at(0));
             return QList<LedgerEvent>();
         },
         {},
         [](const FileLedger& l) {
             // The tries of 1, 3 and 2 give 0 + 2 + 1 = 3 resends, spread over two files.
             EXPECT_EQ(l.resends(), 3);
             EXPECT_EQ(l.sentAgainCount(), 2);
             EXPECT_EQ(l.find(u"three"_s)->tries, 3);
             EXPECT_EQ(l.files().size(), 3);
             EXPECT_EQ(l.files().at(1).name, u"three"_s) << "files keep the order of first sight";
         }},
    };
    for (const Case& c : cases) {
        FileLedger ledger;
        const QList<LedgerEvent> events = c.steps(ledger);
        EXPECT_EQ(events, c.events) << c.what;
        c.check(ledger);
        expectTalliesOfItsRecords(ledger, c.what);
        for (const FileRecord& r : ledger.files()) {
            // Comparing addresses shows that the name leads to the record inside the list itself,
            // not to an equal copy.
            EXPECT_EQ(ledger.find(r.name), &r) << c.what;
            EXPECT_TRUE(r.firstSeen) << c.what;
        }
    }
}

// Lines of a job of a few files that restart, retry, land, land again and land without a size, in a
// seeded order: after every step the tallies kept as the records change are the sums of the records.
TEST(FileLedger, KeepsItsTalliesAsItsRecordsChange)
{
    // The fixed seed gives the same steps on each run, so a failure can be met again by its step
    // number.
    QRandomGenerator random(20251228);
    FileLedger ledger;
    const QStringList names{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    // The test's own note of how far each file has come, from which it makes the next rise or
    // fall. A landing sets it to 0, as the next send starts from nothing.
    QHash<QString, qint64> bytes;
    for (int step = 0; step < 2000; ++step) {
        const QString name = names.at(random.bounded(int(names.size())));
        switch (random.bounded(6)) {
        case 0:
        case 1: {
            // Mostly up, now and then down: a restart.
            qint64& now = bytes[name];
            // One time in five the figure is drawn from 0 up to the present one, otherwise it
            // rises by 1 to 499. The + 1 keeps the range from being empty when the figure is 0.
            now = random.bounded(5) == 0 ? random.bounded(int(now) + 1) : now + random.bounded(1, 500);
            ledger.see({moving(name, now, random.bounded(2) ? 4000 : 0)}, at(step));
            break;
        }
        case 2:
            ledger.landed(name,
                          random.bounded(3) ? std::optional<qint64>(random.bounded(4000)) : std::nullopt,
                          at(step));
            bytes[name] = 0;
            break;
        case 3:
            ledger.retry(fileRetry(u"r%1"_s.arg(random.bounded(5))), name, at(step));
            break;
        case 4:
            ledger.retry(requestRetry(), random.bounded(2) ? std::optional<QString>(name) : std::nullopt,
                         at(step));
            break;
        default:
            // Repeating the last figure must change nothing for that file. The file "z" is not
            // among the names, so it never lands, and its bytes jump freely between 0 and 99.
            ledger.see({moving(name, bytes.value(name)), moving(u"z"_s, random.bounded(100))}, at(step));
            break;
        }
        expectTalliesOfItsRecords(ledger, "step " + std::to_string(step));
        // One wrong tally would go on failing in the steps after it, so the run stops at the
        // first.
        if (::testing::Test::HasFailure())
            return;
    }
    // Sums of nothing would agree as well, so the run must really have landed and resent files.
    EXPECT_GT(ledger.landedCount(), 0);
    EXPECT_GT(ledger.resends(), 0);
    EXPECT_GT(ledger.unlandedCount() + ledger.landedCount(), 0);
}

TEST(FileLedger, LandedEventsCarryTheRecord)
{
    FileLedger ledger;
    ledger.see({moving(u"a"_s, 10, 10)}, at(0));
    const LedgerEvent event = ledger.landed(u"a"_s, 10, at(1000));
    // std::get throws when the event is of another kind, so the kind is settled first. The record
    // it carries is the one already updated by the landing.
    ASSERT_TRUE(std::holds_alternative<LedgerEvent::Landed>(event.event));
    EXPECT_EQ(std::get<LedgerEvent::Landed>(event.event).record, rec(ledger, u"a"_s));
}

TEST(LogParser, ReadsRetryNotes)
{
    using Kind = RetryNote::Kind;
    struct Case {
        QString message;
        std::optional<RetryNote> note;
    };
    const QString lowLevel = u" - low level retry "_s;
    // In a file note the last marker gives the counts, and an earlier one stays part of the
    // reason. A request note has to begin the message and end with a bracket: the reason "a (b)"
    // keeps its own brackets, while a text cut off before the closing one gives no note.
    const Case cases[] = {
        {u"Received error: googleapi: Error 500: backendError - low level retry 2/10"_s,
         RetryNote{Kind::file, 2, 10, u"googleapi: Error 500: backendError"_s}},
        {u"Received error: a - low level retry 1/2 - low level retry 3/10"_s,
         RetryNote{Kind::file, 3, 10, u"a - low level retry 1/2"_s}},
        {u"Received error:  - low level retry 1/10"_s, RetryNote{Kind::file, 1, 10, QString()}},
        {u"low level retry 1/10 (error googleapi: Error 403: Rate Limit Exceeded, rateLimitExceeded)"_s,
         RetryNote{Kind::request, 1, 10, u"googleapi: Error 403: Rate Limit Exceeded, rateLimitExceeded"_s}},
        {u"low level retry 1/10 (error a (b))"_s, RetryNote{Kind::request, 1, 10, u"a (b)"_s}},
        {u"low level retry 1/10 (error googleapi: Error 403"_s, std::nullopt},
        {u"pacer: low level retry 1/10 (error x)"_s, std::nullopt},
        {u"Received error: x - low level retry 2"_s, std::nullopt},
        {u"Copied (new)"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        LogLine line;
        line.message = c.message;
        EXPECT_EQ(LogParser::retryNote(line), c.note) << c.message.toStdString();
    }

    // The counts after the marker: a leading run of numerals and "/", two decimal numbers.
    struct Counts {
        QString text;
        std::optional<std::pair<qint64, qint64>> counts;
    };
    // Empty parts between slashes are skipped, so "2//10" passes, but a third number is refused.
    // In the row with "2/1" and a digit outside ASCII, that digit belongs to the run and spoils
    // the number; ending the run there would wrongly read 1. The row of twenty nines is too large
    // for qint64 and is refused, not wrapped.
    const Counts counts[] = {
        {u"2/10"_s, std::pair<qint64, qint64>{2, 10}},
        {u"2/10 of them"_s, std::pair<qint64, qint64>{2, 10}},
        {u"2//10"_s, std::pair<qint64, qint64>{2, 10}},
        {u"2"_s, std::nullopt},
        {u"2/10/3"_s, std::nullopt},
        {u"x2/10"_s, std::nullopt},
        {QString(), std::nullopt},
        {u"\u0662/10"_s, std::nullopt},
        {u"2/1\U0001D7CE"_s, std::nullopt},
        {u"99999999999999999999/10"_s, std::nullopt},
    };
    for (const Counts& c : counts) {
        LogLine line;
        line.message = u"Received error: e"_s + lowLevel + c.text;
        const std::optional<RetryNote> note = LogParser::retryNote(line);
        EXPECT_EQ(note.has_value(), c.counts.has_value()) << c.text.toStdString();
        // A mismatch is already reported above, and reading the counts needs both sides to be
        // there.
        if (note && c.counts) {
            EXPECT_EQ(note->attempt, c.counts->first);
            EXPECT_EQ(note->of, c.counts->second);
        }
    }
    EXPECT_EQ(fromWord<Kind>(word(Kind::request)), Kind::request);
    EXPECT_EQ(fromWord<Kind>(u"File"_s), std::nullopt);
}

// A job of thousands of files finds each record by its name however often its index has grown,
// and what it tells of a record's change names that record's place.
TEST(FileLedger, FindsEachOfThousandsOfFilesByName)
{
    FileLedger ledger;
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        ledger.landed(u"Shots/%1/f%2.jpg"_s.arg(i % 7).arg(i), i, at(i));
    // The loop below reads the list by index, so a wrong length has to end the test here.
    ASSERT_EQ(ledger.files().size(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const QString name = u"Shots/%1/f%2.jpg"_s.arg(i % 7).arg(i);
        const FileRecord* found = ledger.find(name);
        ASSERT_NE(found, nullptr) << i;
        // Files keep the order in which they first came, so file i is the record at index i.
        EXPECT_EQ(found, &ledger.files().at(i)) << i;
    }
    // File 1 lies in folder 1, as 1 % 7 = 1. The same file name under folder 0 was never made, so
    // the whole path has to be the key.
    EXPECT_EQ(ledger.find(u"Shots/0/f1.jpg"_s), nullptr);
    EXPECT_EQ(ledger.find(QString()), nullptr);

    // Landing again with another size, a resend and a request retry all reach the same record.
    const QString again = u"Shots/3/f17.jpg"_s;
    // 17 % 7 = 3, so this is the name of file 17 from the loop, and its size goes from 17 to 99
    // without a new record.
    ledger.landed(again, 99, at(kFiles));
    ledger.retry(fileRetry(u"slow"_s), again, at(kFiles + 1));
    ledger.retry(requestRetry(), again, at(kFiles + 2));
    EXPECT_EQ(ledger.files().size(), kFiles);
    // The record at index 17 is given as 18, one above its index. Three calls leave two entries, a
    // repeated place is not merged, and the 3000 first landings leave none.
    EXPECT_EQ(ledger.changedAfterReading(), (QList<qsizetype>{18, 18}));
    EXPECT_EQ(rec(ledger, again).size, 99);
    EXPECT_EQ(rec(ledger, again).tries, 2);
    EXPECT_EQ(rec(ledger, again).requestRetries, 1);
    EXPECT_EQ(ledger.requestRetriesInAll(), 1);
}
