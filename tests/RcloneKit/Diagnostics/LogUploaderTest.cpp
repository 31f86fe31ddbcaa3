/*
 * Drives the uploader through its whole life against a recording sink, a temporary journal folder
 * and a clock that moves when a test advances it. Reasons such as problems and task marks start a
 * loop that settles, respects the least gap, the daily limit and any block, and then sends the
 * slots whose signatures changed; sendNow skips those waits. What was sent is kept in a state file
 * in the same folder, so building a second uploader there plays a relaunch. Tests therefore write
 * slot files and state first, build the uploader, advance the clock, and read the sink's records
 * and the captured journal.
 */
#include "RcloneKit/Diagnostics/LogUploader.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Cloud/CornerSession.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "support/CloudStand.h"
#include "support/JournalCapture.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

// Keeps what the uploader stores, as the server would, and fails where a test says.
class RecordingSink final : public LogSink {
public:
    struct Put {
        int slot;
        QString why;
        QDateTime at;
    };

    QCoro::Task<void> put(LogSlotRecord record, CancelToken) override
    {
        // Counted before the gate and the failure hook, so failed and waiting puts count as well.
        // Deletes share this counter; feedback does not.
        ++calls;
        if (gate) {
            // The local copy keeps the event alive while this coroutine is suspended on it, even
            // if a test replaces or clears the gate meanwhile.
            const std::shared_ptr<AsyncEvent> held = gate;
            co_await held->wait();
        }
        // Runs before anything is stored: when the hook throws, the put leaves no trace but the
        // call count. A hook that returns normally lets the put go through, which tests use to
        // change the sink in the middle of a pass.
        if (failPut)
            failPut(record.slot);
        puts.push_back({record.slot, record.why, clock ? clock() : QDateTime()});
        stored[record.slot] = record;
        co_return;
    }
    QCoro::Task<void> deleteSlot(int slot, CancelToken) override
    {
        ++calls;
        if (failDelete)
            failDelete(slot);
        deletes.push_back(slot);
        stored.erase(slot);
        co_return;
    }
    // A copy: QCoro's co_return moves from a non-const lvalue of the result type.
    QCoro::Task<std::optional<QString>> identifier() override { co_return std::optional<QString>(id); }
    std::optional<LogSinkProblem> lastProblem() override { return problem; }
    QCoro::Task<void> sendFeedback(FeedbackRecord record, CancelToken) override
    {
        // Unlike a put, a feedback is recorded before its hook may throw, so failed tries appear
        // in the list too.
        feedback.push_back({record, false});
        if (failFeedback)
            failFeedback(false);
        co_return;
    }
    QCoro::Task<void> sendFeedback(FeedbackRecord record, CornerSession&, CancelToken) override
    {
        feedback.push_back({record, true});
        if (failFeedback)
            failFeedback(true);
        co_return;
    }
    void setMayRenew(bool may) override { mayRenew.push_back(may); }
    // Hands a renewal over once; the exchange leaves nothing for the next caller.
    std::optional<QString> takeRenewal() override { return std::exchange(renewal, std::nullopt); }

    std::function<QDateTime()> clock;
    std::function<void(int)> failPut;
    std::function<void(int)> failDelete;
    std::function<void(bool signedRoad)> failFeedback;
    // While set and not yet open, a put waits for it.
    std::shared_ptr<AsyncEvent> gate;
    struct Feedback {
        FeedbackRecord record;
        bool signedRoad;
    };
    std::vector<Feedback> feedback;
    std::optional<QString> id = u"log-a"_s;
    std::optional<LogSinkProblem> problem;
    std::optional<QString> renewal;
    // The history of successful puts, which tests clear between phases, whereas the stored map
    // holds what the server would have now: a later put replaces a slot and a delete removes it.
    std::vector<Put> puts;
    std::vector<int> deletes;
    std::vector<bool> mayRenew;
    std::map<int, LogSlotRecord> stored;
    int calls = 0;
};

void failWith(LogSinkFailure::Kind kind)
{
    throw LogSinkFailure{kind};
}

class LogUploaderTest : public ::testing::Test {
protected:
    // Slot 0 starts with 18 bytes, two lines of nine, the size that many expected outcomes below
    // are built on.
    LogUploaderTest()
    {
        sink->clock = [this] { return clock.wall().now(); };
        writeSlot(0, "line one\nline two\n");
    }

    // Each call reads the same folder, so a second uploader picks up the state the first one
    // saved. The injected clock and sleeper share the manual clock, so the loop's waits end when a
    // test advances it, without real time passing.
    std::unique_ptr<LogUploader> make(bool enabled = true, LogUploader::Timing timing = {})
    {
        LogUploader::Options options;
        options.timing = std::move(timing);
        options.enabled = enabled;
        options.clock = [this] { return clock.wall().now(); };
        options.sleeper = [this](double s, CancelToken token) { return clock.sleepFor(seconds(s), token); };
        options.flush = [this] { ++flushes; };
        return std::make_unique<LogUploader>(dir.path(), LogUploader::kSlots, sink,
                                             LogFacts{u"1.0"_s, u"os"_s, u"pc"_s}, std::move(options));
    }

    QString slotPath(int slot) const { return QDir(dir.path()).filePath(JournalFiles::slotName(slot)); }
    // Replaces the file unless told to append. Appending changes the size and with it the
    // signature, which is how tests give the uploader something new to send. The file closes when
    // the function returns, so the bytes are on disk before the next step.
    void writeSlot(int slot, const QByteArray& text, bool append = false)
    {
        QFile file(slotPath(slot));
        ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        file.write(text);
    }
    void advance(double s) { clock.advance(seconds(s)); }
    // Seconds since the test began of each put.
    std::vector<double> putTimes() const
    {
        std::vector<double> out;
        for (const auto& p : sink->puts)
            out.push_back(static_cast<double>(start.msecsTo(p.at)) / 1000.0);
        return out;
    }

    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    ManualClock clock;
    // Initialised from the clock, which must be declared above it.
    QDateTime start = clock.wall().now();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    int flushes = 0;
};

} // namespace

TEST_F(LogUploaderTest, ABurstWaitsTheSettleTimeOfItsFirstReasonAndSendsItsStrongest)
{
    // Times are seconds from the first reason. In the first case the task start settles for 5 s;
    // the error at 2 s does not prolong that to its own 30 s, but it does replace the reason, so
    // "error" goes out at 5 s.
    const struct {
        const char* name;
        std::function<void(LogUploader&)> first;
        double gap;
        std::function<void(LogUploader&)> second;
        double sentAt;
        const char* why;
    } cases[] = {
        {"a task start, then an error", [](LogUploader& u) { u.task(TaskMark::started); }, 2,
         [](LogUploader& u) { u.problem(JournalLevel::error, JournalArea::transfer); }, 5, "error"},
        {"a warning, then a task end",
         [](LogUploader& u) { u.problem(JournalLevel::warning, JournalArea::app); }, 10,
         [](LogUploader& u) { u.task(TaskMark::ended); }, 30, "warning"},
        {"an unclean run, then a warning", [](LogUploader& u) { u.previousRunDidNotEnd(); }, 1,
         [](LogUploader& u) { u.problem(JournalLevel::warning, JournalArea::app); }, 30, "unclean"},
        {"two of one rank: the newer wins", [](LogUploader& u) { u.task(TaskMark::started); }, 1,
         [](LogUploader& u) { u.task(TaskMark::ended); }, 5, "task_end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->puts.clear();
        // Without this the next case would find the previous signature and last send, and the
        // unchanged slot 0 would count as already sent.
        QFile::remove(QDir(dir.path()).filePath(LogUploadState::fileName()));
        start = clock.wall().now();
        auto uploader = make();
        c.first(*uploader);
        advance(c.gap);
        c.second(*uploader);
        // Stops one millisecond early: in the first case 5 - 2 - 0.001 = 2.999 s, after which the
        // last millisecond must trigger the put.
        advance(c.sentAt - c.gap - 0.001);
        EXPECT_TRUE(sink->puts.empty());
        advance(0.001);
        ASSERT_EQ(sink->puts.size(), 1u);
        EXPECT_EQ(sink->puts[0].why, QString::fromLatin1(c.why));
        advance(3600);
        EXPECT_EQ(sink->puts.size(), 1u) << "one burst, one attempt";
    }
}

TEST_F(LogUploaderTest, NothingStartsWhileOffOrFromItsOwnArea)
{
    auto uploader = make(false);
    // A reason given while sending is off is dropped, not kept for later.
    uploader->problem(JournalLevel::error, JournalArea::app);
    advance(100);
    uploader->setEnabled(true);
    advance(100);
    EXPECT_EQ(sink->calls, 0) << "switching on sends nothing by itself";
    // The uploader journals its own failures under this area. If those counted as reasons, a
    // failed send would start the next one.
    uploader->problem(JournalLevel::error, JournalArea::sendlog);
    uploader->problem(JournalLevel::warning, JournalArea::sendlog);
    advance(100);
    EXPECT_EQ(sink->calls, 0);
    uploader->problem(JournalLevel::warning, JournalArea::app);
    advance(30);
    EXPECT_EQ(sink->puts.size(), 1u);
    EXPECT_EQ(flushes, 1) << "the journal is written out before the files are read";
}

TEST_F(LogUploaderTest, TheLeastGapCountsFromTheLastSendAcrossLaunches)
{
    {
        // The inner scope destroys the first uploader, so the second knows of the send at 0 s from
        // the state file alone.
        auto uploader = make();
        EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::sent);
    }
    advance(20);
    writeSlot(0, "line three\n", true);
    auto uploader = make();
    // Given at 20 s, this settles at 25 s, but the least gap of 60 s from the send at 0 s still
    // holds it. 20 + 5 + 34.999 is 59.999 s, just before the gap ends.
    uploader->task(TaskMark::ended);
    advance(5);
    EXPECT_EQ(sink->puts.size(), 1u);
    advance(34.999);
    EXPECT_EQ(sink->puts.size(), 1u);
    advance(0.001);
    ASSERT_EQ(sink->puts.size(), 2u);
    EXPECT_EQ(putTimes().back(), 60.0);
}

TEST_F(LogUploaderTest, AClockSetBackHoldsOneGapAndOneBlockAtMost)
{
    // A last send one day ahead is what a clock set back leaves behind. The signature does not
    // match slot 0, so there is something to send once the wait is over.
    LogUploadState state;
    state.signatures[u"0"_s] = u"1-1"_s;
    state.lastSent = start.addDays(1);
    state.recent = {start.addDays(1)};
    state.save(dir.path());
    auto uploader = make();
    uploader->problem(JournalLevel::warning, JournalArea::app);
    // Taken literally, the gap would end in a day and a minute. It is capped at 60 s from now, so
    // the put comes at 30 + 60 = 90 s.
    advance(89);
    EXPECT_TRUE(sink->puts.empty());
    advance(1);
    ASSERT_EQ(sink->puts.size(), 1u) << "the settle time, then one gap from now";

    sink->failPut = [](int) { failWith(LogSinkFailure::Kind::refused); };
    writeSlot(0, "more\n", true);
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::refused);
    sink->failPut = nullptr;
    // The block was to end 1800 s after the refusal, which the clock now sees as more than a day
    // away. Capped to its own length after the 30 s settle time, it ends at 30 + 1800 = 1830 s.
    clock.setWall(clock.wall().now().addDays(-1));
    uploader->problem(JournalLevel::warning, JournalArea::app);
    advance(1829);
    EXPECT_EQ(sink->puts.size(), 1u);
    advance(1);
    EXPECT_EQ(sink->puts.size(), 2u) << "the settle time, then the block's own length from now";
}

TEST_F(LogUploaderTest, TheDailyLimitStopsAutomaticSendsButNotSendNow)
{
    // Fills the limit of 100 sends with times from 80,000 s to 70,100 s before the start, all less
    // than a day old.
    LogUploadState state;
    for (int i = 0; i < 100; ++i)
        state.recent.push_back(start.addSecs(-80'000 + i * 100));
    state.save(dir.path());
    auto uploader = make();
    uploader->problem(JournalLevel::error, JournalArea::app);
    advance(30);
    EXPECT_TRUE(sink->puts.empty());
    const auto skipped = journal.named(u"sendlog.skipped"_s);
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped[0].fields, (JournalFields{{u"why"_s, JournalValue::word(u"error"_s)},
                                                {u"reason"_s, JournalValue::word(u"daily_limit"_s)}}));

    // Sent at 30 s despite the full list. The oldest entry makes room, so the list stays at 100
    // and the limit is still reached.
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::sent);
    EXPECT_EQ(uploader->state().recent.size(), 100u) << "the send counts, the oldest falls out";
    EXPECT_EQ(uploader->state().recent.back(), clock.wall().now());
    // Once the oldest sends are a day old the limit lets one through again.
    writeSlot(0, "more\n", true);
    // The attempt falls at 30 + 6500 + 30 = 6560 s. The entry from 79,900 s before the start is
    // then 86,460 s old and no longer counts, while the next, at 86,360 s, still does; 99 remain
    // and one send fits.
    advance(6'500);
    uploader->problem(JournalLevel::error, JournalArea::app);
    advance(30);
    EXPECT_EQ(sink->puts.size(), 2u);
}

TEST_F(LogUploaderTest, AnUnreachableSinkIsRetriedOnTheLadderThenLeftUntilTheNextReason)
{
    sink->failPut = [](int) { failWith(LogSinkFailure::Kind::unreachable); };
    sink->problem = LogSinkProblem{u"put"_s, 0, u"no_answer"_s};
    auto uploader = make();
    uploader->problem(JournalLevel::error, JournalArea::app);
    std::vector<double> attempts;
    double now = 0;
    int seen = 0;
    // Steps one second at a time and notes when the call count rises. Slot 0 is the single file
    // and its put fails, so each attempt adds exactly one call.
    while (now < 10'000) {
        advance(1);
        now += 1;
        if (sink->calls > seen) {
            attempts.push_back(now);
            seen = sink->calls;
        }
    }
    // The first attempt follows the 30 s settle time; the retries wait 60, 120, 300, 900 and 1800
    // s after the one before. Nothing more happens up to 10,000 s, so the ladder ends rather than
    // repeating its last step.
    EXPECT_EQ(attempts, (std::vector<double>{30, 90, 210, 510, 1410, 3210}));
    const auto events = journal.named(u"sendlog.unreachable"_s);
    ASSERT_EQ(events.size(), 6);
    // The slots field tells how many slots went out before the failure, here none; stage, status
    // and code are taken from the sink's last problem.
    EXPECT_EQ(events[0].fields, (JournalFields{{u"why"_s, JournalValue::word(u"error"_s)},
                                               {u"slots"_s, JournalValue::integer(0)},
                                               {u"stage"_s, JournalValue::word(u"put"_s)},
                                               {u"status"_s, JournalValue::integer(0)},
                                               {u"code"_s, JournalValue::word(u"no_answer"_s)}}));
    EXPECT_EQ(uploader->lastProblem(), sink->problem);
    // No send has succeeded yet, so no least gap applies and the settle time of 5 s is the whole
    // wait.
    uploader->task(TaskMark::started);
    advance(5);
    EXPECT_EQ(sink->calls, 7) << "a new reason starts a new loop";
}

TEST_F(LogUploaderTest, ARefusalBlocksAutomaticSendingForItsWaitButNotSendNow)
{
    sink->failPut = [](int) { failWith(LogSinkFailure::Kind::refused); };
    auto uploader = make();
    uploader->problem(JournalLevel::error, JournalArea::app);
    advance(30);
    EXPECT_EQ(sink->calls, 1);
    EXPECT_EQ(journal.named(u"sendlog.refused"_s).size(), 1);
    sink->failPut = nullptr;
    advance(100);
    // The refusal came at 30 s, so the block lasts until 1830 s. This reason arrives at 130 s and
    // would settle at 135 s; 130 + 1699.999 is one millisecond before the end.
    uploader->task(TaskMark::started);
    advance(1699.999);
    EXPECT_EQ(sink->calls, 1);
    advance(0.001);
    EXPECT_EQ(sink->calls, 2) << "the block ends 1800 s after the refusal";

    writeSlot(0, "again\n", true);
    // A failure of kind other is reported as a refusal and blocks like one.
    sink->failPut = [](int) { failWith(LogSinkFailure::Kind::other); };
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::refused);
    sink->failPut = nullptr;
    // The settle time runs inside the new block instead of adding to it: the put comes 1800 s
    // after the refused button press, not 1830.
    uploader->problem(JournalLevel::warning, JournalArea::app);
    advance(1799);
    EXPECT_EQ(sink->calls, 3) << "a refused Send now moves the block forward";
    advance(1);
    EXPECT_EQ(sink->calls, 4);
}

TEST_F(LogUploaderTest, AFailureMidPassKeepsWhatWentAndSendsTheRestNextTime)
{
    for (int slot = 1; slot < 4; ++slot)
        writeSlot(slot, "old\n");
    // Slots are sent in ascending order and the pass ends at the first failure, so 0 and 1 go out,
    // 2 fails and 3 is not tried.
    sink->failPut = [](int slot) {
        if (slot == 2)
            failWith(LogSinkFailure::Kind::unreachable);
    };
    auto uploader = make();
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::unreachable);
    // Signatures are noted slot by slot, not at the end of the pass; otherwise the next pass would
    // send slots 0 and 1 again.
    EXPECT_EQ(uploader->state().signatures.size(), 2u);
    EXPECT_TRUE(uploader->state().lastSent) << "two slots went out";
    EXPECT_EQ(journal.named(u"sendlog.unreachable"_s).at(0).fields.at(1).value, JournalValue::integer(2));

    sink->failPut = nullptr;
    sink->puts.clear();
    const LogSendOutcome again = runTask(uploader->sendNow());
    // Slots 2 and 3 hold "old" and a line feed, 4 bytes each, hence 8 bytes in two slots.
    EXPECT_EQ(again, LogSendOutcome::sent(2, 8));
    ASSERT_EQ(sink->puts.size(), 2u);
    EXPECT_EQ(sink->puts[0].slot, 2);
    EXPECT_EQ(sink->puts[1].slot, 3);
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::nothingNew);
}

TEST_F(LogUploaderTest, AGoneFileIsDeletedOnTheServerAndCountsAsNothingNew)
{
    writeSlot(1, "rotated\n");
    auto uploader = make();
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::sent);
    QFile::remove(slotPath(1));
    // Empties the capture, so the last check sees the second pass alone and not the first one's
    // sent event.
    journal.take();
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::nothingNew);
    // Slots that neither have a file nor were sent before get no delete; slot 1 is asked for
    // because its signature was still in the state.
    EXPECT_EQ(sink->deletes, std::vector<int>{1});
    EXPECT_FALSE(uploader->state().signatures.contains(u"1"_s));
    EXPECT_TRUE(journal.named(u"sendlog.sent"_s).isEmpty());
}

TEST_F(LogUploaderTest, ANewIdentitySendsEveryFileAgainAndHoldsRenewalForADay)
{
    writeSlot(1, "rotated\n");
    auto uploader = make();
    // 18 bytes in slot 0 and 8 in slot 1.
    EXPECT_EQ(runTask(uploader->sendNow()), LogSendOutcome::sent(2, 26));
    EXPECT_EQ(uploader->state().logID, u"log-a"_s);
    ASSERT_EQ(journal.named(u"sendlog.id"_s).size(), 1);

    // The sink lost its identity during a pass and made another.
    sink->failPut = [this](int) { sink->id = u"log-b"_s; };
    writeSlot(0, "new line\n", true);
    sink->puts.clear();
    // The append makes slot 0 27 bytes. It goes once under the old id, then slots 0 and 1 go under
    // the new one: 27 + 27 + 8 = 62 bytes in three puts. The unchanged slot 1 is sent too, since
    // the old signatures say nothing about the new identity.
    EXPECT_EQ(runTask(uploader->sendNow()), LogSendOutcome::sent(3, 62));
    ASSERT_EQ(sink->puts.size(), 3u) << "slot 0, then both again under the new id";
    EXPECT_EQ(uploader->state().logID, u"log-b"_s);
    EXPECT_EQ(uploader->state().renewedAt, clock.wall().now());

    sink->failPut = nullptr;
    sink->mayRenew.clear();
    // Renewal is held for 86,400 s from the noted time: one second before that the sink is told
    // no, and at the full day yes. The sink is told even though neither pass has anything new to
    // send.
    advance(86'399);
    runTask(uploader->sendNow());
    advance(1);
    runTask(uploader->sendNow());
    EXPECT_EQ(sink->mayRenew, (std::vector<bool>{false, true}));
}

TEST_F(LogUploaderTest, ARenewalTheSinkReportsIsJournalledAndTheNewIdAnnounced)
{
    auto uploader = make();
    runTask(uploader->sendNow());
    // The reported renewal carries the old id, while the sink already answers with the new one;
    // the journal event needs both.
    sink->renewal = u"log-a"_s;
    sink->id = u"log-c"_s;
    writeSlot(0, "x\n", true);
    runTask(uploader->sendNow());
    const auto renewed = journal.named(u"sendlog.renewed"_s);
    ASSERT_EQ(renewed.size(), 1);
    EXPECT_EQ(renewed[0].fields, (JournalFields{{u"was"_s, JournalValue::word(u"log-a"_s)},
                                                {u"log"_s, JournalValue::word(u"log-c"_s)}}));
    writeSlot(0, "y\n", true);
    runTask(uploader->sendNow());
    const auto ids = journal.named(u"sendlog.id"_s);
    // Three sends announce two ids: an id is journalled when it is new, not on every pass.
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[1].fields.at(0).value, JournalValue::word(u"log-c"_s));
}

TEST_F(LogUploaderTest, SwitchingOffCancelsTheLoopAndErasingForgetsAllButTheSlotsLeftOnTheServer)
{
    auto uploader = make();
    runTask(uploader->sendNow());
    writeSlot(0, "more\n", true);
    uploader->problem(JournalLevel::error, JournalArea::app);
    // The error is still settling when sending goes off, so its put at 30 s must not come.
    uploader->setEnabled(false);
    advance(100);
    EXPECT_EQ(sink->puts.size(), 1u);
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::off);

    sink->failDelete = [](int slot) {
        if (slot == 3)
            failWith(LogSinkFailure::Kind::unreachable);
    };
    runTask(uploader->eraseServerCopy());
    // Erasing asks for all six slots, not just slot 0 that was sent, and carries on past the
    // failing slot 3, unlike a sending pass, which stops at a failure.
    EXPECT_EQ(sink->deletes, (std::vector<int>{0, 1, 2, 4, 5}));
    // Everything is forgotten but the slot still to be deleted.
    LogUploadState left;
    // Comparing with a fresh state that has this one member set proves that signatures, times and
    // log id are gone, in memory and on disk.
    left.unerased = {3};
    EXPECT_EQ(uploader->state(), left);
    EXPECT_EQ(LogUploadState::load(dir.path()), left);
    EXPECT_EQ(journal.named(u"sendlog.erased"_s).at(0).fields.at(0).value, JournalValue::integer(5));
}

TEST_F(LogUploaderTest, SlotsThatCouldNotBeErasedAreDeletedLaterEvenAfterARelaunch)
{
    writeSlot(1, "rotated\n");
    {
        auto uploader = make();
        runTask(uploader->sendNow());
        // Offline when the user turns sending off.
        sink->failDelete = [](int) { failWith(LogSinkFailure::Kind::unreachable); };
        uploader->setEnabled(false);
        runTask(uploader->eraseServerCopy());
        EXPECT_EQ(journal.named(u"sendlog.erased"_s).at(0).fields.at(0).value, JournalValue::integer(0));
        // Covers the first two retries of the erasure, due after 60 s and 120 s more, both of
        // which still fail.
        advance(60 + 120);
        EXPECT_EQ(sink->stored.size(), 2u) << "still offline";
    }
    const auto kept = LogUploadState::load(dir.path());
    // All six slots stay owed although two were ever stored, because no delete was confirmed. The
    // log id is forgotten regardless.
    EXPECT_EQ(kept.unerased, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(kept.signatures.empty());
    EXPECT_FALSE(kept.logID);

    // The next launch, still with sending off, back online.
    sink->failDelete = nullptr;
    // Built with sending off: owed deletes must run even then, or a user who opted out offline
    // would keep a copy on the server. The first try comes 60 s after launch.
    auto uploader = make(false);
    advance(59);
    EXPECT_EQ(sink->stored.size(), 2u);
    advance(1);
    EXPECT_TRUE(sink->stored.empty());
    EXPECT_TRUE(LogUploadState::load(dir.path()).unerased.empty());
    EXPECT_EQ(journal.named(u"sendlog.erased"_s).last().fields.at(0).value, JournalValue::integer(6));
    const int calls = sink->calls;
    advance(7200);
    EXPECT_EQ(sink->calls, calls) << "nothing left to delete, nothing more is asked";
}

TEST_F(LogUploaderTest, TurningSendingOnAgainLeavesWhatIsUnerasedToTheAttempts)
{
    writeSlot(1, "rotated\n");
    auto uploader = make();
    runTask(uploader->sendNow());
    sink->failDelete = [](int) { failWith(LogSinkFailure::Kind::unreachable); };
    uploader->setEnabled(false);
    runTask(uploader->eraseServerCopy());
    sink->failDelete = nullptr;
    // Leaves slot 1 without a file, so the next pass must delete it rather than overwrite it.
    QFile::remove(slotPath(1));
    uploader->setEnabled(true);
    advance(3600);
    EXPECT_EQ(sink->stored.size(), 2u) << "no deletes run by themselves once sending is on";
    sink->deletes.clear();
    // Erasing dropped the signatures, so the unchanged slot 0 counts as new and is sent. Its put
    // settles the delete still owed for it; slots 1 to 5 have no file and are deleted in the same
    // pass.
    EXPECT_EQ(runTask(uploader->sendNow()).kind, LogSendOutcome::Kind::sent);
    EXPECT_EQ(sink->deletes, (std::vector<int>{1, 2, 3, 4, 5})) << "slot 0 is overwritten, the rest deleted";
    EXPECT_TRUE(uploader->state().unerased.empty());
    EXPECT_EQ(sink->stored.size(), 1u);
}

TEST(LogUploaderRecord, KeepsAtMostTheLimitFromALineStart)
{
    const qint64 limit = LogUploader::kTextLimit;
    // The second case is limit + 1 bytes. Its last limit bytes begin with "b" and a line feed;
    // that partial line is dropped and limit - 2 bytes remain. A file of exactly the limit is not
    // cut, so its leading line feed stays. In the last case the incomplete two-byte sequence gives
    // two replacement characters, one for each byte.
    const struct {
        const char* name;
        QByteArray file;
        QByteArray expected;
    } cases[] = {
        {"exactly the limit: whole", "\n" + QByteArray(limit - 1, 'a'), "\n" + QByteArray(limit - 1, 'a')},
        {"one over: the first byte goes, then up to the first line feed", "ab\n" + QByteArray(limit - 2, 'c'),
         QByteArray(limit - 2, 'c')},
        {"no line feed in the tail: the tail as it is", "\n" + QByteArray(limit, 'd'),
         QByteArray(limit, 'd')},
        {"a small file", "one\ntwo\n", "one\ntwo\n"},
        {"bytes that are no UTF-8 become U+FFFD", "cut \xE2\x82\n\xFF\n",
         "cut \xEF\xBF\xBD\xEF\xBF\xBD\n\xEF\xBF\xBD\n"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(u"ferrow.log"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
        file.close();
        const auto record = LogUploader::record(0, path, {u"1"_s, u"o"_s, u"m"_s}, u"error"_s);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->text, c.expected);
        // Counts line feeds, not lines of text: the tail without one has a count of 0.
        EXPECT_EQ(record->lines, c.expected.count('\n'));
        EXPECT_EQ(record->why, u"error"_s);
    }
    // A file that cannot be found gives no record at all, not an empty one.
    EXPECT_FALSE(LogUploader::record(0, dir.filePath(u"missing.log"_s), {}, {}));
}

TEST(LogUploaderRecord, ASignatureIsTheSizeAndTheModificationMilliseconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ferrow.log"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    // Closed before the time is set, because a buffered write reaching the disk later would move
    // the modification time again.
    file.close();
    // 0.2509 s after the epoch: the milliseconds are cut, not rounded.
    const timespec times[2] = {{0, UTIME_OMIT}, {0, 250'900'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(LogUploader::signature(path), u"5-250"_s);
    EXPECT_FALSE(LogUploader::signature(dir.filePath(u"none.log"_s)));
    EXPECT_FALSE(LogUploader::signature(dir.path())) << "a folder is no journal file";
}

namespace {

// Builds the expected event in the order the uploader writes it, since the fields are compared as
// a sequence. An argument without a value leaves its field out altogether, which differs from a
// field holding 0.
JournalFields feedbackFields(const char* state, bool google, std::optional<int> chars,
                             std::optional<qint64> bytes,
                             std::optional<LogSinkProblem> problem = std::nullopt)
{
    JournalFields fields{{u"state"_s, JournalValue::word(QString::fromLatin1(state))}};
    if (google)
        fields.append({u"as"_s, JournalValue::word(u"google"_s)});
    if (chars)
        fields.append({u"chars"_s, JournalValue::integer(*chars)});
    if (bytes)
        fields.append({u"bytes"_s, JournalValue::bytes(*bytes)});
    if (problem) {
        fields.append({u"stage"_s, JournalValue::word(problem->stage)});
        fields.append({u"status"_s, JournalValue::integer(problem->status)});
        fields.append({u"code"_s, JournalValue::word(problem->code)});
    }
    return fields;
}

} // namespace

TEST_F(LogUploaderTest, AFeedbackTakesTheJournalsEndAndIsFollowedAtOnceByASend)
{
    auto uploader = make();
    const FeedbackOutcome outcome =
        runTask(uploader->sendFeedback({u"Works 😀"_s, u"  Me@Example.org "_s}, nullptr, 120));
    // The emoji takes two UTF-16 units but counts as one character, so the words have 7; the 18
    // bytes are those of the attached journal text.
    EXPECT_EQ(outcome, FeedbackOutcome::sent(7, 18));
    ASSERT_EQ(sink->feedback.size(), 1u);
    const FeedbackRecord& sent = sink->feedback[0].record;
    EXPECT_FALSE(sink->feedback[0].signedRoad);
    EXPECT_EQ(sent.log, u"line one\nline two\n"_s);
    // Blanks around the address are trimmed and its capitals kept.
    EXPECT_EQ(sent.emailTyped, u"Me@Example.org"_s);
    EXPECT_EQ(sent.tz, 120);
    EXPECT_EQ(sent.version, u"1.0"_s);
    EXPECT_TRUE(RealtimeDatabase::isPushID(sent.id));
    // The first 8 characters of a push ID encode its millisecond and the rest is random, so two
    // IDs made at the same clock time agree in this part alone.
    EXPECT_EQ(sent.id.left(8), FeedbackRecord::pushID(clock.wall().now()).left(8));
    // Waits for the send that follows a feedback. Without this the checks on flushes and puts
    // could run before it is done.
    runTask(uploader->feedbackRefreshed());
    EXPECT_EQ(flushes, 2) << "before the copy is read, and before the refresh reads the files";
    EXPECT_EQ(sink->mayRenew.size(), 2u) << "the sink is told before the anonymous send and the refresh";
    ASSERT_EQ(sink->puts.size(), 1u) << "the refresh needs no reason, settle time or gap";
    EXPECT_EQ(sink->puts[0].why, u"feedback"_s);
    EXPECT_EQ(putTimes(), std::vector<double>{0.0});
    const auto events = journal.named(u"sendlog.feedback"_s);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].fields, feedbackFields("sent", false, 7, 18));

    // While sending is off the feedback goes alone, and nothing follows it.
    sink->puts.clear();
    uploader->setEnabled(false);
    // With sending off no journal text goes along, hence 0 bytes, and the record's log is absent
    // rather than empty.
    EXPECT_EQ(runTask(uploader->sendFeedback({u"again"_s, {}}, nullptr, std::nullopt)),
              FeedbackOutcome::sent(5, 0));
    runTask(uploader->feedbackRefreshed());
    EXPECT_EQ(sink->feedback.back().record.log, std::nullopt);
    EXPECT_EQ(sink->feedback.back().record.tz, std::nullopt);
    advance(3600);
    EXPECT_TRUE(sink->puts.empty());

    // Words of nothing but blanks never leave.
    EXPECT_EQ(runTask(uploader->sendFeedback({u" \n\t "_s, u"me@example.org"_s}, nullptr, 60)),
              FeedbackOutcome::of(FeedbackOutcome::Kind::empty));
    EXPECT_EQ(sink->feedback.size(), 2u);
    EXPECT_EQ(flushes, 3);
    EXPECT_EQ(journal.named(u"sendlog.feedback"_s).size(), 2);
}

TEST_F(LogUploaderTest, ASignedFeedbackFallsBackOnceToTheAnonymousIdentity)
{
    const CornerIdentity ann{u"google-uid"_s, u"refresh"_s, u"ann@example.org"_s, u"Ann"_s, std::nullopt};
    // Whether a session counts as signed in comes from its store: the first holds an identity, the
    // second is empty. That decides which of the sink's two feedback calls is tried first.
    CornerSession signedIn(WebControlConfig{}, nullptr, std::make_shared<MemoryCornerStore>(ann), clock);
    CornerSession signedOut(WebControlConfig{}, nullptr, std::make_shared<MemoryCornerStore>(), clock);
    auto uploader = make();
    const FeedbackDraft draft{u"Hello"_s, {}};

    EXPECT_EQ(runTask(uploader->sendFeedback(draft, &signedIn, std::nullopt)), FeedbackOutcome::sent(5, 18));
    ASSERT_EQ(sink->feedback.size(), 1u);
    EXPECT_TRUE(sink->feedback[0].signedRoad);
    EXPECT_EQ(journal.named(u"sendlog.feedback"_s).at(0).fields, feedbackFields("sent", true, 5, 18));
    runTask(uploader->feedbackRefreshed());
    EXPECT_EQ(sink->mayRenew.size(), 1u)
        << "only the refresh: the account's identity is not the sink's to renew";
    journal.take();

    const LogSinkProblem problem{u"account"_s, 0, u"SIGNEDOUT"_s};
    sink->problem = problem;
    // Fails the account's road and lets the anonymous one through, so a single feedback needs two
    // tries.
    sink->failFeedback = [](bool signedRoad) {
        if (signedRoad)
            failWith(LogSinkFailure::Kind::refused);
    };
    EXPECT_EQ(runTask(uploader->sendFeedback(draft, &signedIn, std::nullopt)), FeedbackOutcome::sent(5, 18));
    // One earlier feedback plus two tries; the failed one is here because the sink records before
    // it throws.
    ASSERT_EQ(sink->feedback.size(), 3u);
    EXPECT_TRUE(sink->feedback[1].signedRoad);
    EXPECT_FALSE(sink->feedback[2].signedRoad);
    EXPECT_EQ(sink->feedback[1].record, sink->feedback[2].record) << "the same feedback, under one id";
    auto events = journal.named(u"sendlog.feedback"_s);
    ASSERT_EQ(events.size(), 2);
    // The fallback event names the account and the problem but no sizes, as nothing was delivered.
    // The sent event that follows has no account field, since the anonymous identity carried it.
    EXPECT_EQ(events[0].fields, feedbackFields("fallback", true, std::nullopt, std::nullopt, problem));
    EXPECT_EQ(events[1].fields, feedbackFields("sent", false, 5, 18));
    runTask(uploader->feedbackRefreshed());
    journal.take();

    // A corner without an account sends anonymously from the start.
    sink->failFeedback = {};
    EXPECT_EQ(runTask(uploader->sendFeedback(draft, &signedOut, std::nullopt)), FeedbackOutcome::sent(5, 18));
    ASSERT_EQ(sink->feedback.size(), 4u);
    EXPECT_FALSE(sink->feedback[3].signedRoad);
    // One event and no fallback: the signed road was not tried at all.
    EXPECT_EQ(journal.named(u"sendlog.feedback"_s).size(), 1);
}

TEST_F(LogUploaderTest, AFailedFeedbackTellsWhetherTheServiceWasReached)
{
    // The unknown error is grouped with unreachable, so a reply from the service is not claimed
    // without a sign of one. A failure of kind other joins the refusals, as it does for log sends.
    const struct {
        const char* name;
        std::function<void()> fail;
        FeedbackOutcome::Kind outcome;
        const char* state;
    } cases[] = {
        {"unreachable", [] { failWith(LogSinkFailure::Kind::unreachable); },
         FeedbackOutcome::Kind::unreachable, "unreachable"},
        {"refused", [] { failWith(LogSinkFailure::Kind::refused); }, FeedbackOutcome::Kind::refused,
         "refused"},
        {"another failure", [] { failWith(LogSinkFailure::Kind::other); }, FeedbackOutcome::Kind::refused,
         "refused"},
        {"an error of no known kind", [] { throw std::runtime_error("socket"); },
         FeedbackOutcome::Kind::unreachable, "unreachable"},
    };
    const LogSinkProblem problem{u"feedback"_s, 503, u"HTTP_503"_s};
    sink->problem = problem;
    // Set once for the four cases; the first feedback takes it although it fails. The clock does
    // not move in this test, so the noted time still equals now at the end.
    sink->renewal = u"old-id"_s;
    auto uploader = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.take();
        sink->failFeedback = [&](bool) { c.fail(); };
        EXPECT_EQ(runTask(uploader->sendFeedback({u"Hi"_s, {}}, nullptr, std::nullopt)),
                  FeedbackOutcome::of(c.outcome));
        runTask(uploader->feedbackRefreshed());
        EXPECT_TRUE(sink->puts.empty()) << "a feedback that did not go is followed by nothing";
        const auto events = journal.named(u"sendlog.feedback"_s);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0].fields, feedbackFields(c.state, false, 2, std::nullopt, problem));
    }
    // One call for each of the four feedbacks; a refresh that did follow would have added its own.
    EXPECT_EQ(sink->mayRenew.size(), 4u);
    EXPECT_EQ(uploader->state().renewedAt, clock.wall().now()) << "a renewal during a feedback is noted";
    EXPECT_EQ(sink->renewal, std::nullopt);
}

TEST_F(LogUploaderTest, AFeedbackDuringAnAttemptIsSentByTheLoopAfterwards)
{
    auto uploader = make();
    // The sink's put suspends on this event, which keeps the uploader busy in the middle of an
    // attempt until the test sets it.
    sink->gate = std::make_shared<AsyncEvent>();
    FerrowTest::Started<LogSendOutcome> sending(uploader->sendNow());
    ASSERT_EQ(sink->calls, 1) << "the button's attempt waits in its put";
    // Completes while the put is still held, so a feedback does not queue behind a running
    // attempt.
    EXPECT_EQ(runTask(uploader->sendFeedback({u"Hi"_s, {}}, nullptr, std::nullopt)).kind,
              FeedbackOutcome::Kind::sent);
    runTask(uploader->feedbackRefreshed());
    // The event stays set, so the later put passes the gate without waiting.
    sink->gate->set();
    ASSERT_TRUE(sending.finish());
    EXPECT_EQ(sending.value, LogSendOutcome::sent(1, 18));
    // Gives the follow-up something to send; with an unchanged file there would be no second put
    // to time.
    writeSlot(0, "after\n", true);
    // The busy refresh noted "feedback": the loop settles 30 s, then waits out the least gap.
    advance(59.999);
    EXPECT_EQ(sink->puts.size(), 1u);
    advance(0.001);
    ASSERT_EQ(sink->puts.size(), 2u);
    EXPECT_EQ(sink->puts[1].why, u"feedback"_s);
}
