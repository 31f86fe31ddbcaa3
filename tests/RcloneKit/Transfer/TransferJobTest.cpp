// A transfer job's reading of rclone's lines and its journal events, fed lines directly, and the
// runs no real rclone can show (Drive's refusals, a newer version's notice lines, exit status 6)
// through the fake rclone.

#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "support/FakeRclone.h"
#include "support/JobStatePrinter.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using Kind = JobPlan::Kind;

namespace {

// Builds a plan from parts. The arguments go in as given and are not derived from source and
// destination, so a caller names both paths twice and has to keep them equal. Each call makes a
// new random id; a test that compares against the id must keep the plan it passed on.
JobPlan plan(Kind kind, QString source, QString destination, QStringList arguments)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = u"job"_s;
    p.source = std::move(source);
    p.destination = std::move(destination);
    p.arguments = std::move(arguments);
    return p;
}

// Runs the job's run straight, and sets `ended` once it has returned.
QCoro::Task<void> drive(TransferJob* job, RcloneService service, bool& ended)
{
    // A QCoro task starts at once and runs to its first suspension, so by the time drive() returns
    // to a test, the job has already done its first steps.
    QCoro::Task<void> work = job->run(std::move(service));
    co_await std::move(work);
    // Only the flag is touched after the wait, never the job, because one test destroys the job
    // while this coroutine is suspended. The flag is held by reference, so the caller's bool must
    // outlive the task.
    ended = true;
}

JobPlan upload()
{
    // The source folder is not created by any test here. That is enough for tests that feed lines
    // directly or run the fake; a test that needs real files uses recordingUpload() instead.
    return plan(Kind::upload, u"/tmp/none/src"_s, u"gd:Backup"_s,
                {u"copy"_s, u"/tmp/none/src"_s, u"gd:Backup"_s});
}
JobPlan download()
{
    return plan(Kind::download, u"drive:Photos"_s, u"/tmp/none/dst"_s,
                {u"copy"_s, u"drive:Photos"_s, u"/tmp/none/dst"_s});
}

// One of rclone's JSON log lines, read as the job reads it.
LogLine line(const char* level, const QString& message, const std::optional<QString>& object = std::nullopt)
{
    // The line goes through JSON text and the real parser instead of filling a LogLine by hand, so
    // these tests also notice when the parser stops understanding a key.
    QJsonObject json{{u"level"_s, QString::fromLatin1(level)},
                     {u"msg"_s, message},
                     {u"time"_s, u"2025-03-05T09:07:01.000000+00:00"_s}};
    // Without an object the key is absent altogether, not present with a null value.
    if (object)
        json.insert(u"object"_s, *object);
    const auto parsed =
        LogParser::parse(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
    // here and the test goes on with an empty line.
    EXPECT_TRUE(parsed.has_value());
    return parsed.value_or(LogLine{});
}

// Shared by the line tests and the fake runs, so both are held to the same wording of the refusal.
const QString daily =
    u"Failed to copy: googleapi: Error 403: User rate limit exceeded., userRateLimitExceeded"_s;

// Feeds a job without starting any rclone. The job keeps pointers into the clock, so the clock is
// declared first: members are destroyed in reverse order, and the job goes before what it points
// to.
class JobLines : public ::testing::Test {
protected:
    // Returns a job that has already begun, owned by the fixture. The next call replaces it, so a
    // pointer from an earlier call is dead from then on.
    TransferJob* make(JobPlan p)
    {
        m_job = std::make_unique<TransferJob>(std::move(p), TransferJob::Clocks{&clock.wall(), &clock});
        m_job->begin();
        return m_job.get();
    }

    // Time stands still unless a test advances it, which makes the stall limits exact to the
    // second.
    ManualClock clock;
    JournalCapture journal;
    std::unique_ptr<TransferJob> m_job;
};

} // namespace

// Each case feeds one line to a fresh job and checks every effect it may have, so a line that
// starts to set one flag too many fails as well.
TEST_F(JobLines, ErrorLinesAreSortedIntoTheirSentencesAndFlags)
{
    struct Case {
        const char* name;
        Kind kind;
        const char* level;
        QString message;
        QString listed; // empty: nothing listed
        bool sawDaily;
        // Not the same as limitEvent: a rate limit on a download is journaled as a limit but
        // leaves this false.
        bool saidStop;
        bool limitEvent;
        bool signIn;
        // The sentence expected as the last notice. The same daily limit text fills this at notice
        // level and the problem list at error level, never both.
        std::optional<QString> notice;
    };
    const QString full =
        u"googleapi: Error 403: The user's Drive storage quota has been exceeded., storageQuotaExceeded"_s;
    // Holds two reasons at once. storageQuotaExceeded alone means a full drive, so
    // teamDriveFileLimitExceeded has to win over it, or the user would be told to free up space
    // that is not the trouble.
    const QString shared = u"googleapi: Error 403: teamDriveFileLimitExceeded, storageQuotaExceeded"_s;
    // Several rows differ from a neighbour in one thing only. The disk-full text becomes a
    // sentence of its own on a download, where the local disk is written to, and stays rclone's
    // own words on an upload. The capital letters in the rate limit row show that case does not
    // matter.
    const Case cases[] = {
        {"daily limit",
         Kind::upload,
         "error",
         daily,
         u"Google's daily upload limit for this account was reached."_s,
         true,
         true,
         true,
         false,
         {}},
        {"daily limit as notice",
         Kind::upload,
         "notice",
         daily,
         {},
         false,
         false,
         false,
         false,
         u"Google's daily upload limit for this account was reached."_s},
        {"full drive",
         Kind::upload,
         "error",
         full,
         u"The Google Drive is full. Free up space or add storage, then run it again."_s,
         false,
         false,
         false,
         false,
         {}},
        {"shared drive",
         Kind::upload,
         "error",
         shared,
         u"The shared drive holds as many files as Google allows. Use another shared drive."_s,
         false,
         false,
         false,
         false,
         {}},
        {"expired sign-in",
         Kind::upload,
         "error",
         u"couldn't fetch token: invalid_grant: maybe token expired?"_s,
         u"The sign-in has expired. Sign in again."_s,
         false,
         false,
         false,
         true,
         {}},
        {"disk full on a download",
         Kind::download,
         "error",
         u"write /x/a.bin: no space left on device"_s,
         u"The disk filled up. Free up space, then start it again."_s,
         false,
         false,
         false,
         false,
         {}},
        {"disk full on an upload",
         Kind::upload,
         "error",
         u"write /x/a.bin: no space left on device"_s,
         u"write /x/a.bin: no space left on device"_s,
         false,
         false,
         false,
         false,
         {}},
        {"rate limit on a download",
         Kind::download,
         "error",
         u"RATE LIMIT EXCEEDED"_s,
         u"RATE LIMIT EXCEEDED"_s,
         false,
         false,
         true,
         false,
         {}},
        {"retry note",
         Kind::upload,
         "error",
         u"Attempt 1/3 failed with 1 errors"_s,
         {},
         false,
         false,
         false,
         false,
         {}},
        {"info line", Kind::upload, "info", u"Some chatter"_s, {}, false, false, false, false, {}},
    };
    for (const Case& c : cases) {
        // All cases share one journal. Left uncleared, the limit event of the first case would
        // still be counted in the second, which expects none.
        journal.clear();
        TransferJob* job = make(c.kind == Kind::upload ? upload() : download());
        int limitCalls = 0;
        job->hooks.onLimitMessage = [&] { ++limitCalls; };
        job->note(line(c.level, c.message));
        // No expected text means an empty list, not a list holding one empty string.
        EXPECT_EQ(job->problems(), c.listed.isEmpty() ? QStringList() : QStringList{c.listed}) << c.name;
        EXPECT_EQ(job->sawDailyLimit(), c.sawDaily) << c.name;
        EXPECT_EQ(job->googleSaidStop(), c.saidStop) << c.name;
        EXPECT_EQ(journal.named(u"transfer.limit"_s).size(), c.limitEvent ? 1 : 0) << c.name;
        // The hook must fire exactly as often as the limit is journaled, so a listener and the
        // journal cannot disagree.
        EXPECT_EQ(limitCalls, c.limitEvent ? 1 : 0) << c.name;
        EXPECT_EQ(job->signInCause().has_value(), c.signIn) << c.name;
        EXPECT_EQ(job->lastNotice(), c.notice) << c.name;
    }
}

TEST_F(JobLines, ProblemsAreKeptToTwoHundredAndJournaledToTwentyFive)
{
    TransferJob* job = make(upload());
    // 201 different messages, numbered 0 to 200, which is one more than the list keeps.
    for (int i = 0; i < 201; ++i)
        job->note(line("error", u"failure number %1"_s.arg(i)));
    // A repeat must not push anything out. If it were added again, number 1 would fall off and the
    // first entry below would be number 2.
    job->note(line("error", u"failure number 200"_s)); // listed already
    ASSERT_EQ(job->problems().size(), 200);
    // The oldest problem is dropped, not the newest: number 0 is gone and number 200 is kept.
    EXPECT_EQ(job->problems().constFirst(), u"failure number 1"_s);
    EXPECT_EQ(job->problems().constLast(), u"failure number 200"_s);
    const auto problems = journal.named(u"transfer.problem"_s);
    // The journal's limit is separate from the list's: writing stops at 25 events while the list
    // goes on taking problems.
    ASSERT_EQ(problems.size(), 25);
    EXPECT_EQ(JournalCapture::keys(problems[0]), (QStringList{u"id"_s, u"level"_s, u"msg"_s}));
    EXPECT_EQ(JournalCapture::field(problems[0], u"level"_s)->text(), u"error"_s);
}

// At DEBUG most lines are passed over unread; the retry notes among them still count, in the line
// forms of rclone 1.60 and of the newest.
TEST_F(JobLines, OfTheDebugLinesOnlyRetryNotesAreRead)
{
    TransferJob* job = make(upload());
    // The first two lines carry the same kind of note with their keys in a different order, level
    // first in one and time first in the other, so the quick look for debug lines may not depend
    // on where a key stands.
    const QString lines[] = {
        uR"x({"level":"debug","msg":"Received error: connection reset - low level retry 1/10","object":"a.bin","objectType":"*local.Object","source":"operations/copy.go:210","time":"2026-12-27T15:00:00.0+00:00"})x"_s,
        uR"x({"time":"2026-12-27T15:00:01.0+00:00","level":"debug","msg":"Received error: connection reset - low level retry 2/10","object":"a.bin","objectType":"*local.Object","source":"operations/copy.go:210"})x"_s,
        uR"x({"level":"debug","msg":"Need to transfer - File not found at Destination","object":"b.bin","objectType":"*local.Object","source":"operations/operations.go:1443","time":"2026-12-27T15:00:02.0+00:00"})x"_s,
        uR"x({"level":"info","msg":"Copied (new)","object":"a.bin","objectType":"*local.Object","size":7,"source":"operations/copy.go:368","time":"2026-12-27T15:00:03.0+00:00"})x"_s,
    };
    for (const QString& text : lines)
        job->read(text);
    EXPECT_EQ(journal.named(u"transfer.resend"_s).size(), 2);
    const FileRecord* sent = job->ledger().find(u"a.bin"_s);
    ASSERT_NE(sent, nullptr);
    // The first try plus one for each of the two retry notes.
    EXPECT_EQ(sent->tries, 3);
    EXPECT_TRUE(sent->landedAt);
    // A debug line without a retry note leaves no trace, not even an empty record for the file it
    // names.
    EXPECT_EQ(job->ledger().find(u"b.bin"_s), nullptr);
}

// A transfer asks rclone for no retry notes: a file sent again is told by its byte count falling
// between two statistics lines, and counted once however long it then moves on.
TEST_F(JobLines, AFileSentAgainWithoutARetryNoteIsToldByItsFallingProgress)
{
    TransferJob* job = make(upload());
    // Both places marked %1 get the same number, so the total and the file's own count move
    // together. The other figures stay fixed, and only the byte count can tell of a resend.
    const auto stats = [](qint64 bytes) {
        return uR"x({"level":"notice","msg":"stats","stats":{"bytes":%1,"checks":0,"elapsedTime":1.5,"errors":0,"speed":800,"totalBytes":1000,"totalChecks":0,"totalTransfers":1,"transfers":0,"transferring":[{"bytes":%1,"name":"a.bin","percentage":50,"size":1000,"speed":800}]},"time":"2026-12-27T15:00:01.0+00:00"})x"_s
            .arg(bytes);
    };
    // 300 to 800 is normal progress, 800 to 100 is the fall that marks a new try, and 100 to 600
    // is that try moving on, which must not count as another resend.
    for (const qint64 bytes : {300, 800, 100, 600})
        job->read(stats(bytes));
    job->read(
        uR"x({"level":"info","msg":"Copied (new)","object":"a.bin","objectType":"*local.Object","size":1000,"source":"operations/copy.go:368","time":"2026-12-27T15:00:03.0+00:00"})x"_s);

    const auto resends = journal.named(u"transfer.resend"_s);
    ASSERT_EQ(resends.size(), 1);
    EXPECT_EQ(JournalCapture::field(resends[0], u"why"_s)->text(), u"progress_fell_back"_s);
    EXPECT_EQ(JournalCapture::field(resends[0], u"try"_s)->toInt(), 2);
    // The loss is all that the broken try had sent, 800, and not the difference of 700 between the
    // two figures, since the new try starts from nothing.
    EXPECT_EQ(JournalCapture::field(resends[0], u"lost"_s)->toInt(), 800);
    const FileRecord* sent = job->ledger().find(u"a.bin"_s);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->tries, 2);
    EXPECT_EQ(sent->lostBytes, 800);
    EXPECT_TRUE(sent->landedAt);
    // The file landed once, so it is listed once, however many tries it took.
    EXPECT_EQ(job->copiedFiles(), QStringList{u"a.bin"_s});

    // The end event repeats the resend figures as totals for the whole job; with one file sent
    // again once, they match the single event above.
    job->conclude(0, false);
    const auto ends = journal.named(u"transfer.end"_s);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(JournalCapture::field(ends[0], u"resends"_s)->toInt(), 1);
    EXPECT_EQ(JournalCapture::field(ends[0], u"again"_s)->toInt(), 1);
    EXPECT_EQ(JournalCapture::field(ends[0], u"lost"_s)->toInt(), 800);
}

// rclone's first figures after a lost connection may still count bytes read before it: the loss
// stands until bytes come beyond the fewest reported since, also when a new try starts again from
// fewer.
TEST_F(JobLines, ALostConnectionStandsUntilBytesMoveAfterIt)
{
    const auto stats = [](qint64 bytes) {
        return uR"x({"level":"notice","msg":"stats","stats":{"bytes":%1,"checks":0,"elapsedTime":1.5,"errors":0,"speed":800,"totalBytes":100000,"totalChecks":0,"totalTransfers":1,"transfers":0},"time":"2026-12-27T15:00:01.0+00:00"})x"_s
            .arg(bytes);
    };
    struct Case {
        const char* name;
        // The byte counts reported after the loss, in order.
        QList<qint64> after;
        bool back;
    };
    // The first figure after the loss only sets a floor, even though 500 is more than the 300
    // known before it. A lower figure moves the floor down, and only a figure above the floor
    // clears the loss. In the last case the floor goes from 500 to 100, and 200 is beyond it.
    const Case cases[] = {
        {"the figures read before the loss", {500}, false}, {"the same figures again", {500, 500}, false},
        {"more bytes after them", {500, 700}, true},        {"a new try from fewer bytes", {500, 100}, false},
        {"a new try that moves", {500, 100, 200}, true},
    };
    for (const Case& c : cases) {
        TransferJob* job = make(upload());
        // A figure from before the loss, so that the 500 that follows looks like progress to a job
        // that compares with the wrong number.
        job->read(stats(300));
        job->note(
            line("error", u"couldn't connect SSH: dial tcp 127.0.0.1:2022: connect: connection refused"_s));
        // Without this check the cases that expect the loss to be cleared would pass even if it
        // had never been noticed.
        ASSERT_TRUE(job->lossSeenAt().has_value()) << c.name;
        for (const qint64 bytes : c.after)
            job->read(stats(bytes));
        EXPECT_EQ(!job->lossSeenAt().has_value(), c.back) << c.name;
    }
}

TEST_F(JobLines, SixtyLandedFilesJournalFiftyAndForwardTheRest)
{
    TransferJob* job = make(upload());
    for (int i = 0; i < 60; ++i) {
        LogLine copied = line("info", u"Copied (new)"_s, u"dir/f%1"_s.arg(i));
        // line() writes no size, so it is set on the parsed line. Each file gets a different one,
        // and the first event can be told by its 1000.
        copied.size = 1000 + i;
        job->note(copied);
    }
    // The same file lands a second time, now as a replacement. It counts as another landing but
    // not as another file.
    job->note(line("info", u"Copied (replaced existing)"_s, u"dir/f0"_s));
    job->note(line("info", u"Copied (new)"_s)); // without an object: nothing
    // 60 new files and the one replaced again; dir/f0 is in the list twice.
    EXPECT_EQ(job->copiedFiles().size(), 61);
    EXPECT_EQ(job->replaced(), 1);
    EXPECT_EQ(journal.named(u"transfer.file"_s).size(), 50);
    // The 61 landings less the 50 journaled: ten new files and the replacement. They are still
    // passed on, but outside the ordinary events.
    EXPECT_EQ(journal.named(u"transfer.file"_s, true).size(), 11);
    const auto first = journal.named(u"transfer.file"_s).constFirst();
    // Only the first four keys are held to their order here; what follows them may change without
    // breaking this test.
    EXPECT_EQ(JournalCapture::keys(first).mid(0, 4),
              (QStringList{u"id"_s, u"file"_s, u"size"_s, u"tries"_s}));
    EXPECT_EQ(JournalCapture::field(first, u"size"_s)->toInt(), 1000);

    job->conclude(0, false);
    EXPECT_EQ(job->state(), TransferJob::State::done());
    const auto ends = journal.named(u"transfer.end"_s);
    ASSERT_EQ(ends.size(), 1);
    const QStringList keys = JournalCapture::keys(ends[0]);
    // The full list in its order. A key that is added, removed or moved in the end event has to be
    // changed here too.
    EXPECT_EQ(keys,
              (QStringList{u"id"_s,       u"kind"_s,         u"state"_s,       u"exit"_s,     u"stopped"_s,
                           u"ms"_s,       u"bytes"_s,        u"total"_s,       u"speed"_s,    u"files"_s,
                           u"of"_s,       u"checks"_s,       u"errors"_s,      u"moving"_s,   u"secs"_s,
                           u"landed"_s,   u"landed_files"_s, u"again"_s,       u"resends"_s,  u"lost"_s,
                           u"requests"_s, u"capped"_s,       u"problems"_s,    u"left_out"_s, u"replaced"_s,
                           u"kept"_s,     u"found"_s,        u"not_checked"_s, u"planned"_s}));
    EXPECT_TRUE(JournalCapture::field(ends[0], u"capped"_s)->toBool());
    // Counts different files, so 60, where the list of copied files above has 61 entries.
    EXPECT_EQ(JournalCapture::field(ends[0], u"landed_files"_s)->toInt(), 60);
    EXPECT_EQ(JournalCapture::field(ends[0], u"found"_s)->toInt(), -1);
    EXPECT_EQ(ends[0].level, JournalLevel::info);
}

TEST_F(JobLines, StallMinutesStartAtThreeAfterOneHundredEightySeconds)
{
    TransferJob* job = make(upload());
    // One second short of the limit; the next step reaches 180 s exactly, which already counts as
    // a stall.
    clock.advance(179s);
    job->lookForStall(clock.now());
    EXPECT_EQ(job->stalledMinutes(), std::nullopt);
    clock.advance(1s);
    job->lookForStall(clock.now());
    EXPECT_EQ(job->stalledMinutes(), 3);
    clock.advance(60s);
    job->lookForStall(clock.now());
    // The minutes count from the last progress, here the job's beginning: 240 s make 4. They do
    // not start again when the stall is first reported.
    EXPECT_EQ(job->stalledMinutes(), 4);
    const auto stalls = journal.named(u"transfer.stall"_s);
    // A stall is journaled when it starts, not once for each further minute.
    ASSERT_EQ(stalls.size(), 1);
    EXPECT_EQ(JournalCapture::keys(stalls[0]).mid(0, 4),
              (QStringList{u"id"_s, u"minutes"_s, u"google_said_stop"_s, u"bytes"_s}));
    // The words depend on what is known: a named remote may be offline, while a stop from Google
    // points to its limit and names no remote.
    EXPECT_EQ(TransferJob::stallWords(3, u"gd"_s, false), u"No progress for 3 min: gd may be offline"_s);
    EXPECT_EQ(TransferJob::stallWords(5, std::nullopt, true),
              u"No progress for 5 min: Google said stop, maybe its daily upload limit"_s);
}

// A later leg finds the files of the earlier ones already in place and reports them as checks.
// Folding takes them out again: 12 checks less 10 earlier transfers leave 2, while transfers add
// up to 15 and bytes to 107.
TEST(TransferJobValues, FoldingALaterLegCountsEarlierTransfersAsNoChecks)
{
    TransferStats offset;
    offset.transfers = 10;
    offset.bytes = 100;
    TransferStats leg;
    leg.transfers = 5;
    leg.totalTransfers = 5;
    leg.checks = 12;
    leg.bytes = 7;
    const TransferStats out = TransferJob::folded(leg, offset);
    EXPECT_EQ(out.transfers, 15);
    EXPECT_EQ(out.checks, 2);
    EXPECT_EQ(out.bytes, 107);
    // With nothing before it a leg comes through unchanged, its 12 checks included.
    EXPECT_EQ(TransferJob::folded(leg, TransferStats()), leg);
}

TEST(TransferJobValues, NoRoomSentencesNameTheDiskAndItsReserve)
{
    // 1.5 GB free of 10 GB. Sizes are shown in decimal units, so 1'500'000'000 bytes read as 1.5
    // GB.
    DiskRoom::Disk disk{u"/"_s, u"pc"_s, 1'500'000'000, 10'000'000'000};
    EXPECT_EQ(
        TransferJob::stoppedNoRoom({3'000'000'000, 1'000'000'000, disk}),
        u"Not enough space on pc: 3.0 GB still to download (1.0 GB of it for other downloads), 1.5 GB free, "
        "and Ferrow keeps 500.0 MB free for this computer. Free up space, then start it again."_s);
    // With nothing left to download there is no need to state, so the sentence speaks of the disk
    // being almost full instead of a shortage.
    EXPECT_EQ(
        TransferJob::stoppedNoRoom({0, 0, disk}),
        u"pc is almost full: 1.5 GB free, and Ferrow keeps 500.0 MB free for this computer. Free up space, "
        "then start it again."_s);
}

TEST_F(JobLines, AStopWhileQueuedEndsAtOnce)
{
    // Built by hand because make() would call begin(), and the job would no longer be queued.
    m_job = std::make_unique<TransferJob>(upload(), TransferJob::Clocks{&clock.wall(), &clock});
    m_job->stop();
    // There is no process to wait for, so the state changes within the call itself.
    EXPECT_EQ(m_job->state(), TransferJob::State::stopped());
    const auto asked = journal.named(u"transfer.stop_requested"_s);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(JournalCapture::field(asked[0], u"queued"_s)->toBool());
    // A begin that comes late, after the stop, must not bring the job back to life.
    m_job->begin();
    EXPECT_EQ(m_job->state(), TransferJob::State::stopped());
}

// --- Runs of the fake rclone: what no real rclone run shows.

namespace {

// Runs whole jobs against a scripted rclone: a scenario text says which command prints what and
// how it exits. The jobs point into the fixture's clock, so none may outlive the fixture; the
// tests keep them in local variables.
class FakeRuns : public ::testing::Test {
protected:
    void SetUp() override { fake.exportEnvironment(); }

    // The version given here has to match the one in the scenario, since the job's behaviour
    // depends on it. run() passes the same value to both.
    RcloneService service(const QString& version) const
    {
        RcloneSettings settings = FerrowTest::FakeRclone::settings(config.configPath(), version);
        return RcloneService(settings);
    }

    // Runs the plan on the fake with the given lines on stderr and exit status.
    std::unique_ptr<TransferJob> run(JobPlan p, const QString& version, const QStringList& lines, int status)
    {
        QString text = u"version v"_s + version + u"\ncommand *\n"_s;
        // One scenario line for each log line, so a message may not contain a raw line break;
        // json() writes compact JSON for this reason.
        for (const QString& l : lines)
            text += u"stderr "_s + l + u'\n';
        text += u"exit %1\n"_s.arg(status);
        fake.scenario(text);
        auto job = std::make_unique<TransferJob>(std::move(p), TransferJob::Clocks{&clock.wall(), &clock});
        // The causes add up over all runs of one test, as the list belongs to the fixture and not
        // to the job.
        job->hooks.onSignInFailure = [this](const RcloneCause& cause) { signIns.append(cause); };
        // Keeps the real disk out of the test, so a download here does not depend on the free
        // space of the computer it runs on.
        job->hooks.readDisk = &FerrowTest::roomyDisk;
        job->begin();
        runTask(job->run(service(version)));
        return job;
    }

    // A recording upload into gd:Backup of a folder that holds one small file; the folder lives as
    // long as the fixture.
    std::unique_ptr<TransferJob> recordingUpload()
    {
        EXPECT_TRUE(source.isValid());
        QFile file(source.filePath(u"a.bin"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
        // Closed before the job is made, so the three bytes are on disk when the folder is listed.
        file.close();
        JobPlan p =
            plan(Kind::upload, source.path(), u"gd:Backup"_s, {u"copy"_s, source.path(), u"gd:Backup"_s});
        // This makes the job list its planned files and look at the remote before copying, which
        // the tests below rely on.
        p.recordsFiles = true;
        return std::make_unique<TransferJob>(p, TransferJob::Clocks{&clock.wall(), &clock});
    }

    // Like line(), but returns the raw text for the fake to print, and can carry a size.
    static QString json(const char* level, const QString& message, const std::optional<QString>& object = {},
                        std::optional<qint64> size = {})
    {
        QJsonObject o{{u"level"_s, QString::fromLatin1(level)},
                      {u"msg"_s, message},
                      {u"time"_s, u"2025-03-05T09:07:01.000000+00:00"_s}};
        if (object)
            o.insert(u"object"_s, *object);
        if (size)
            o.insert(u"size"_s, *size);
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    ManualClock clock;
    JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::FakeRclone fake;
    QList<RcloneCause> signIns;
    QTemporaryDir source;
};

} // namespace

TEST_F(FakeRuns, DriveRefusalsHoldOrEndFailedWithTheirSentences)
{
    // The daily limit holds the upload; the held run's problem lines and figures are carried away.
    auto job = run(upload(), u"1.60.1"_s, {json("error", daily, u"a.bin"_s)}, 7);
    // Status 7 would normally be a failure. Here the job goes back to waiting, with the daily
    // limit as its reason.
    EXPECT_EQ(job->state(), TransferJob::State::queued());
    EXPECT_EQ(job->holdReason(), TransferJob::Hold::dailyLimit);
    EXPECT_TRUE(job->problems().isEmpty());
    EXPECT_FALSE(job->googleSaidStop());
    // Of all that was seen in the held run, this flag alone must survive, while the problems and
    // Google's stop are cleared for the next run.
    EXPECT_TRUE(job->sawDailyLimit());
    EXPECT_EQ(journal.named(u"transfer.limit"_s).size(), 1);
    // A held job is not over, so no end may be journaled.
    EXPECT_TRUE(journal.named(u"transfer.end"_s).isEmpty());

    job =
        run(upload(), u"1.60.1"_s,
            {json("error",
                  u"couldn't fetch token: invalid_grant: maybe token expired? - try config reconnect gd:"_s)},
            1);
    EXPECT_EQ(job->state().is, TransferJob::State::Case::failed);
    // The only entry comes from this second run; the daily limit before it was not reported as a
    // sign-in failure.
    ASSERT_EQ(signIns.size(), 1);
    EXPECT_TRUE(signIns[0].is<RcloneCause::SignInExpired>());
    const auto end = journal.named(u"transfer.end"_s).constLast();
    EXPECT_EQ(JournalCapture::field(end, u"cause"_s)->text(), u"sign_in_expired"_s);
    EXPECT_EQ(JournalCapture::field(end, u"exit"_s)->toInt(), 1);
    EXPECT_EQ(end.level, JournalLevel::error);
}

TEST_F(FakeRuns, StatusSixEndsWellOnlyWithLeftOutFilesAndNoProblem)
{
    const QString link = json("notice", u"Can't transfer non file/directory"_s, u"fifo"_s);
    auto job = run(download(), u"1.60.1"_s, {link}, 6);
    // Status 6 with nothing but a left-out file ends as a warning that tells of that file.
    EXPECT_EQ(job->state(), TransferJob::State::warning(LeftOut::sentence(job->leftOut())));
    EXPECT_EQ(job->leftOut().size(), 1);

    // The same left-out file with a real problem beside it: the problem decides, and its text
    // becomes the failure.
    job = run(download(), u"1.60.1"_s, {link, json("error", u"Failed to copy: it broke"_s, u"b"_s)}, 6);
    EXPECT_EQ(job->state(), TransferJob::State::failed(u"Failed to copy: it broke"_s));

    // Status 6 with no line to explain it may not pass as a warning, so the job fails with the
    // general sentence for that status.
    job = run(download(), u"1.60.1"_s, {}, 6);
    EXPECT_EQ(job->state(), TransferJob::State::failed(RcloneError::sentence(ExitCodes::explain(6))));
}

TEST_F(FakeRuns, NewerRcloneGetsAPartialSuffixSizedLandingsAndNotices)
{
    // Kept in a variable because its id is needed again below; run() receives a copy with the same
    // id.
    JobPlan p = upload();
    auto job =
        run(p, u"1.75.2"_s,
            {json("info", u"Copied (new)"_s, u"a.bin"_s, 4321), json("notice", u"Something to know"_s)}, 0);
    EXPECT_EQ(job->state(), TransferJob::State::done());
    const QStringList argv = fake.recordedArguments();
    const qsizetype at = argv.indexOf(u"--partial-suffix"_s);
    ASSERT_GE(at, 0) << argv.join(u' ').toStdString();
    // The suffix is ".p" and the first eight characters of the job's id in lower case, so partial
    // files can be traced to their job.
    EXPECT_EQ(argv.value(at + 1), u".p"_s + p.id.toString(QUuid::WithoutBraces).left(8).toLower());
    ASSERT_NE(job->ledger().find(u"a.bin"_s), nullptr);
    // The size comes from the log line itself, as the file does not exist on this disk.
    EXPECT_EQ(job->ledger().find(u"a.bin"_s)->size, 4321);
    EXPECT_EQ(job->lastNotice(), u"Something to know"_s);

    run(upload(), u"1.60.1"_s, {}, 0);
    EXPECT_FALSE(fake.recordedArguments().contains(u"--partial-suffix"_s));
}

TEST_F(FakeRuns, AnEmptyListFailsWithoutARun)
{
    JobPlan p = upload();
    // A list that is set but empty differs from no list at all: the other plans leave it unset and
    // copy the whole folder.
    p.filesFrom = QStringList();
    // The fake would exit with 0, so the failure can only come from the job's own check.
    auto job = run(p, u"1.60.1"_s, {}, 0);
    EXPECT_EQ(job->state(), TransferJob::State::failed(u"Nothing was chosen."_s));
    EXPECT_TRUE(journal.named(u"transfer.start"_s).isEmpty());
    // No process ran, so there is no exit status, and -1 stands in its place.
    EXPECT_EQ(JournalCapture::field(journal.named(u"transfer.end"_s).constLast(), u"exit"_s)->toInt(), -1);
}

TEST_F(FakeRuns, ASpeedPlanIsJournaledAtTheStart)
{
    JobPlan p = upload();
    // Built by hand, because run() makes its own job and leaves no moment to set the speed before
    // it begins.
    auto job = std::make_unique<TransferJob>(p, TransferJob::Clocks{&clock.wall(), &clock});
    SpeedPlan speed{8, 64, std::nullopt, SpeedPlan::Source::test, {}};
    // Differs from the 8 files at once now planned, so the speed event has a "was" key. The
    // earlier chunk size equals the present 64 and is left out.
    speed.notes.was = 16;
    speed.notes.why = SpeedWhy::top;
    speed.notes.chunkWas = 64;
    job->speed = speed;
    job->liveOff = u"old_rclone"_s;
    fake.scenario(u"version v1.60.1\ncommand *\nexit 0\n"_s);
    job->begin();
    runTask(job->run(service(u"1.60.1"_s)));
    EXPECT_EQ(job->state(), TransferJob::State::done());
    const auto start = journal.named(u"transfer.start"_s).value(0);
    // Skips the first eight keys, which do not concern speed.
    EXPECT_EQ(JournalCapture::keys(start).mid(8),
              (QStringList{u"running"_s, u"files_at_once"_s, u"chunk_mib"_s, u"speed_source"_s, u"live"_s}));
    EXPECT_EQ(JournalCapture::field(start, u"live"_s)->text(), u"old_rclone"_s);
    const auto speeds = journal.named(u"transfer.speed"_s);
    ASSERT_EQ(speeds.size(), 1);
    // The chunk size did not change: no chunk_was.
    EXPECT_EQ(JournalCapture::keys(speeds[0]), (QStringList{u"id"_s, u"at_once"_s, u"was"_s, u"chunk_mib"_s,
                                                            u"source"_s, u"why"_s, u"leg"_s}));
    EXPECT_EQ(JournalCapture::field(speeds[0], u"why"_s)->text(), u"top"_s);
    EXPECT_EQ(JournalCapture::field(speeds[0], u"leg"_s)->toInt(), 1);
    EXPECT_TRUE(fake.recordedArguments().contains(u"copy"_s));
}

TEST_F(FakeRuns, ADiskThatDoesNotAnswerHoldsNoDownload)
{
    auto job = std::make_unique<TransferJob>(download(), TransferJob::Clocks{&clock.wall(), &clock});
    // The promise holds the disk read back until the test lets it go. The hook keeps its own copy
    // of the shared future, so it does not depend on the test's variables.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    job->hooks.readDisk = [opened](const QString&) {
        opened.wait();
        // No bytes free: if the late answer were used after all, the download would be refused for
        // lack of room.
        return std::optional<DiskRoom::Disk>(DiskRoom::Disk{u"/"_s, u"dead mount"_s, 0, 10'000'000'000});
    };
    fake.scenario(u"version v1.60.1\ncommand *\nexit 0\n"_s);
    job->begin();
    bool ended = false;
    QCoro::Task<void> driving = drive(job.get(), service(u"1.60.1"_s), ended);
    // The read waits on its 10 s; nothing starts before they are up, and a late answer is dropped.
    ASSERT_GT(clock.sleepers(), 0u);
    EXPECT_TRUE(journal.named(u"transfer.start"_s).isEmpty());
    // Ends the job's wait without 10 s really passing; the disk read itself is still blocked.
    clock.advance(10s);
    // Real time this time, so a job that never ends fails the test instead of hanging it.
    const auto deadline = QDeadlineTimer(20'000);
    // The coroutine goes on through Qt's event loop, so events have to be processed for the job to
    // get any further.
    while (!ended && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Opened before the assertion, which returns from the test when it fails and would leave the
    // read blocked for good.
    gate->set_value();
    ASSERT_TRUE(ended);
    EXPECT_EQ(job->state(), TransferJob::State::done());
    // field() gives a null pointer for a missing key: the free space is not journaled when it is
    // unknown.
    EXPECT_EQ(JournalCapture::field(journal.named(u"transfer.start"_s).value(0), u"disk_free"_s), nullptr);
    EXPECT_EQ(job->diskVolume(), std::nullopt);
}

TEST_F(FakeRuns, AnUploadStoppedOrGoneWhileItLooksBeforeItsFirstRunEndsItsRun)
{
    // Before 1.63 a recording upload lists its planned files on the remote before rclone copies; here
    // that list never answers.
    fake.scenario(u"version v1.60.1\ncommand lsjson\nhang\ncommand *\nhang\n"_s);
    enum class Moment { planListing, remoteLook };
    enum class End { stop, destroy };
    const struct {
        const char* what;
        Moment moment;
        End end;
    } cases[] = {{"stopped while its plan is listed", Moment::planListing, End::stop},
                 {"stopped while the remote is looked at", Moment::remoteLook, End::stop},
                 {"gone while the remote is looked at", Moment::remoteLook, End::destroy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = recordingUpload();
        // Takes away the arguments recorded in the case before. Otherwise the wait for lsjson
        // would be over at once on the old record, before this job has looked at anything.
        QFile::remove(fake.argvPath());
        job->begin();
        bool ended = false;
        QCoro::Task<void> driving = drive(job.get(), service(u"1.60.1"_s), ended);
        if (c.moment == Moment::planListing) {
            // Checked straight after the first suspension, without processing events, since those
            // could let the listing finish and the moment would be missed.
            ASSERT_FALSE(job->planned().has_value());
        } else {
            // Once the fake has recorded lsjson, the look is under way, and as it hangs it is
            // still open when the job is stopped or destroyed.
            ASSERT_TRUE(
                FerrowTest::spinUntil([&] { return fake.recordedArguments().contains(u"lsjson"_s); }));
        }
        if (c.end == End::stop)
            job->stop();
        else
            job.reset();
        // Both endings have to release the waiting coroutine. If destroying the job left it
        // suspended, the flag would never be set.
        EXPECT_TRUE(FerrowTest::spinUntil([&] { return ended; })) << "the run waits on for the look";
        // Empty in the case that destroyed the job, where only the end of the run can be checked.
        if (job) {
            EXPECT_EQ(job->state(), TransferJob::State::stopped());
        }
    }
}

TEST_F(FakeRuns, AnUploadIntoAFolderJustMadeForItCopiesWithoutLookingThereFirst)
{
    // The look before the run never answers here: a job that waited for it would not copy.
    fake.scenario(u"version v1.60.1\ncommand lsjson\nhang\ncommand *\nexit 0\n"_s);
    const struct {
        const char* what;
        int crashResumes;
        bool looks;
    } cases[] = {{"a first run", 0, false}, {"a run a crash cut off", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = recordingUpload();
        // Set before begin(), as it decides whether the run looks at the remote first.
        job->setStartsIntoEmptyFolder(true);
        // One resume after a crash outweighs the empty folder set above, so the second case has to
        // look again.
        job->setCrashResumes(c.crashResumes);
        QFile::remove(fake.argvPath());
        job->begin();
        bool ended = false;
        QCoro::Task<void> driving = drive(job.get(), service(u"1.60.1"_s), ended);
        if (c.looks) {
            // What a cut-off run wrote there is no longer nothing: the folder is looked at.
            ASSERT_TRUE(
                FerrowTest::spinUntil([&] { return fake.recordedArguments().contains(u"lsjson"_s); }));
            // The look hangs in this scenario, so only a stop can bring this case to its end.
            job->stop();
            EXPECT_TRUE(FerrowTest::spinUntil([&] { return ended; }));
            continue;
        }
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return ended; })) << "the job waited for a look";
        EXPECT_EQ(job->state(), TransferJob::State::done());
        EXPECT_TRUE(fake.recordedArguments().contains(u"copy"_s));
    }
}
