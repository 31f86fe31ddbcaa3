// The paced writes of status records against a stand-in cloud on the manual clock: what is written
// at once and what waits for the budget, what a refusal, a lost identity and an owed final record do.
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "LinkStand.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using State = UploadTask::State;
using LinkState = StatusLinkState;

// Runs one link along a time line and counts the PATCH requests after each tick. Every wait is
// tried just before its end and again at its end, so both a shorter and a longer interval would
// fail.
TEST(StatusLinkWrites, AChangedWordGoesAtOnceFiguresAfterFiveSecondsAndTheClockSetBackStopsNothing)
{
    LinkStand stand;
    UploadTask* task = stand.task(State::waitingQuiet());
    StatusLinkModel& model = stand.makeModel();
    ASSERT_TRUE(runTask(model.create(*task, u"a"_s)));
    const QString id = model.links().first().id;
    stand.launch();
    EXPECT_TRUE(stand.requests("PATCH").isEmpty()) << "a waiting record is only kept alive every 300 s";

    task->setState(State::uploading(1));
    std::shared_ptr<TransferJob> job = stand.job(*task, 100, 1000, 50);
    // Well under the five seconds that figures wait, so the write can only be due to the changed
    // word.
    stand.advance(0.2);
    stand.tick();
    ASSERT_EQ(stand.requests("PATCH").size(), 1) << "the word at once";
    QJsonObject body = LinkStand::body(stand.requests("PATCH").last());
    EXPECT_EQ(body.value("s"_L1).toString(), u"uploading"_s);
    EXPECT_EQ(body.value("p"_L1).toInt(), 100);
    EXPECT_EQ(model.links().first().lastWrite, stand.wall());

    // Starts from the job's present figures and changes the bytes alone, so the total stays 1000
    // and the progress in thousandths equals the bytes done.
    const auto bytes = [&](qint64 done) {
        TransferStats stats = job->stats();
        stats.bytes = done;
        job->seeStats(stats);
    };
    bytes(300);
    stand.advance(4.9);
    stand.tick();
    EXPECT_EQ(stand.requests("PATCH").size(), 1) << "changed figures wait 5 s";
    // 4.9 + 0.1 makes the five seconds since the last write, not since the figures changed.
    stand.advance(0.1);
    stand.tick();
    ASSERT_EQ(stand.requests("PATCH").size(), 2);
    EXPECT_EQ(LinkStand::body(stand.requests("PATCH").last()).value("p"_L1).toInt(), 300);

    // Nothing about the task changes from here to the next write, so what goes out at 30 s is a
    // repeat that keeps the record alive.
    stand.advance(29.9);
    stand.tick();
    EXPECT_EQ(stand.requests("PATCH").size(), 2);
    stand.advance(0.1);
    stand.tick();
    ASSERT_EQ(stand.requests("PATCH").size(), 3) << "the unchanged record again after 30 s";

    // The wall clock is set back an hour: the pace runs on the continuous clock and goes on, and the
    // stored time is the wall's.
    stand.clock->setWall(stand.clock->wall().now().addSecs(-3600));
    bytes(600);
    stand.advance(5);
    stand.tick();
    ASSERT_EQ(stand.requests("PATCH").size(), 4);
    EXPECT_EQ(LinkStand::body(stand.requests("PATCH").last()).value("p"_L1).toInt(), 600);
    // The stored time goes back with the wall clock and is now earlier than that of the write
    // before. It must therefore not be used to measure how long ago a write was.
    EXPECT_EQ(model.links().first().lastWrite, stand.wall());
    EXPECT_EQ(stand.stored().first().lastWrite, stand.wall());
    EXPECT_EQ(stand.node(*model.links().first().uid, id).value("p"_L1).toInt(), 600);
}

// The half-second steps put the budgeted writes at 0, 1 and 2 s and the changed word at 0.5 s,
// then 40 and 41 s for the keep-alives.
TEST(StatusLinkWrites, OneBudgetedWriteASecondAcrossLinksTheLongestWaitingFirst)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    QList<UploadTask*> tasks;
    QList<StoredStatusLink> links;
    for (int n = 1; n <= 3; ++n) {
        tasks.append(stand.task(State::uploading(1)));
        stand.job(*tasks.last(), 10 * n, 100);
        links.append(LinkStand::link(LinkStand::id(n), tasks.last()->id(), uid));
    }
    // After a restart no link has a pace: each owes its first record, through the budget.
    stand.seed(links);
    StatusLinkModel& model = stand.makeModel();
    runTask(model.writes(std::nullopt, model.now()));
    EXPECT_TRUE(stand.requests("PATCH").isEmpty()) << "no identity, no write";

    stand.launch();
    // All three links owe a record, but one pass spends the budget on the first and leaves the
    // others waiting.
    EXPECT_EQ(stand.targets("PATCH"), QStringList{LinkStand::id(1)});
    // Half a second later the budget is spent, but a changed word goes all the same.
    tasks[0]->setState(State::waitingConfig(u"rclone.conf is missing"_s));
    stand.advance(0.5);
    stand.tick();
    EXPECT_EQ(stand.targets("PATCH"), (QStringList{LinkStand::id(1), LinkStand::id(1)}));
    EXPECT_EQ(LinkStand::body(stand.requests("PATCH").last()).value("s"_L1).toString(), u"paused"_s);
    // Ticks at 1.0 and 1.5 s. Link 2 goes at 1.0 because the word sent at 0.5 did not use up the
    // budget; at 1.5 the budget is spent again and link 3 has to wait until 2.0.
    for (int i = 0; i < 2; ++i) {
        stand.advance(0.5);
        stand.tick();
    }
    EXPECT_EQ(stand.targets("PATCH"), (QStringList{LinkStand::id(1), LinkStand::id(1), LinkStand::id(2)}))
        << "a second after the last budgeted write, not before";
    stand.advance(0.5);
    stand.tick();
    // Both keep-alives are due at once: the one tried longer ago goes first.
    stand.advance(38);
    // At 40 s link 2 was last tried 39 s ago and link 3 38 s ago, so 2 goes now and 3 a second
    // later. Link 1 is paused and its last write is older than both, yet it is not due, since a
    // paused record is repeated less often.
    stand.tick();
    stand.advance(1);
    stand.tick();
    EXPECT_EQ(stand.targets("PATCH"), (QStringList{LinkStand::id(1), LinkStand::id(1), LinkStand::id(2),
                                                   LinkStand::id(3), LinkStand::id(2), LinkStand::id(3)}))
        << "keep-alives in the order of their last tries";
}

// Calls write directly, without the pacing, so that each row sees exactly one refused PATCH and
// what the model makes of it. A refusal alone does not tell whether the record is gone, already
// final or closed to this identity, so the node is read to decide.
TEST(StatusLinkWrites, ARefusalOf401Or403AsksTheNodeWhatHappened)
{
    struct Row {
        const char* name;
        int status;
        // The node as it stands; none for no node.
        const char* node;
        // The read of the node is answered this way instead.
        std::optional<int> readAnswer;
        // goOn lets the pass continue with other links; stop ends it, and in these rows it comes
        // together with a hold.
        StatusLinkModel::Written written;
        LinkState state;
        bool finalLanded;
        bool held;
        int reads;
    };
    // Only a missing node ends the link, and only a final word marks it as landed. When the node
    // settles nothing, or cannot be read, the link stays as it was and writing is held. A 400 is
    // not about permission, so it causes neither a read nor a hold.
    const Row rows[] = {
        {"the node is gone", 401, nullptr, std::nullopt, StatusLinkModel::Written::goOn, LinkState::ended,
         false, false, 1},
        {"an earlier run landed the final word", 403, R"({"s":"done","t":1})", std::nullopt,
         StatusLinkModel::Written::goOn, LinkState::live, true, false, 1},
        {"the node holds a word that is not final", 401, R"({"s":"uploading","t":1})", std::nullopt,
         StatusLinkModel::Written::stop, LinkState::live, false, true, 1},
        {"the node holds no word", 403, R"({"t":1})", std::nullopt, StatusLinkModel::Written::stop,
         LinkState::live, false, true, 1},
        {"the read fails", 403, R"({"s":"done"})", 503, StatusLinkModel::Written::stop, LinkState::live,
         false, true, 1},
        {"another refusal reads nothing", 400, R"({"s":"done"})", std::nullopt,
         StatusLinkModel::Written::goOn, LinkState::live, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkStand stand;
        const QString uid = stand.prepared();
        UploadTask* task = stand.task(State::uploading(1));
        const QString id = LinkStand::id(1);
        stand.seed({LinkStand::link(id, task->id(), uid)});
        if (row.node)
            stand.putNode(uid, id, row.node);
        StatusLinkModel& model = stand.makeModel();
        // Answers are used in the order they are queued: this one meets the PATCH, and the one
        // below, if the row has it, meets the read that follows. Without it the read finds the
        // node as it stands.
        stand.cloud.answerNext(FakeCloud::Route::database,
                               cloudAnswer(row.status, R"({"error":"Permission denied"})"));
        if (row.readAnswer)
            stand.cloud.answerNext(FakeCloud::Route::database, cloudAnswer(*row.readAnswer));
        // Taken once and handed to write, so the landing time can be compared exactly.
        const StatusLinkModel::Now now = model.now();
        const StatusLinkModel::Written written =
            runTask(model.write(id, uid, StatusLinkModel::record(*task), now));
        EXPECT_EQ(written, row.written);
        const StoredStatusLink link = model.links().first();
        EXPECT_EQ(link.state, row.state);
        EXPECT_EQ(link.finalLanded.has_value(), row.finalLanded);
        if (row.finalLanded) {
            EXPECT_EQ(link.finalLanded, now.wall);
        }
        EXPECT_EQ(model.holdUntil().has_value(), row.held);
        EXPECT_EQ(stand.requests("GET").size(), row.reads);
        EXPECT_EQ(stand.stored(), model.links());

        const QList<JournalEvent> refused = stand.journal.named(u"share.refused"_s);
        // One event in every row: the read that fails with 503 adds no refusal of its own.
        ASSERT_EQ(refused.size(), 1);
        EXPECT_EQ(fieldOf(refused.first(), u"stage"_s).text(), u"patch"_s);
        EXPECT_EQ(fieldOf(refused.first(), u"status"_s).toInt(), row.status);
        // The code is the database's error text in capitals with an underscore for the space.
        EXPECT_EQ(fieldOf(refused.first(), u"code"_s).text(), u"PERMISSION_DENIED"_s);
        EXPECT_EQ(stand.events(u"share.held"_s), row.held ? 1 : 0);
        // A final word found on the node lands the link without an ended event; the event belongs
        // to the node that is gone.
        const QList<JournalEvent> ended = stand.journal.named(u"share.ended"_s);
        EXPECT_EQ(ended.size(), row.state == LinkState::ended ? 1 : 0);
        if (!ended.isEmpty()) {
            EXPECT_EQ(fieldOf(ended.first(), u"why"_s).text(), u"gone"_s);
        }
    }
}

// Losing the identity must clean up everything that hangs on it in one step: the stored identity,
// the open links, their pace and the limits they count towards.
TEST(StatusLinkWrites, AnIdentityTheTokenServiceRefusesEndsItsOpenLinksAndANewLinkCanBeMadeAtOnce)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    QList<UploadTask*> tasks;
    QList<StoredStatusLink> links;
    for (int n = 1; n <= 3; ++n) {
        tasks.append(stand.task(State::uploading(1)));
        links.append(LinkStand::link(LinkStand::id(n), tasks.last()->id(), uid));
    }
    // Already ended and without an end time from this run, so it shows whether the clean-up
    // touches links it should pass over.
    links.append(LinkStand::link(LinkStand::id(4), tasks.first()->id(), uid, LinkState::ended));
    stand.seed(links);
    StatusLinkModel& model = stand.makeModel();
    stand.launch();
    ASSERT_EQ(stand.targets("PATCH"), QStringList{LinkStand::id(1)});

    // The token runs out and its renewal is refused for good.
    stand.cloud.disable(uid);
    // Long enough that the next write needs a fresh token. The refusal comes at the renewal,
    // before a PATCH is sent, so the list of requests does not grow.
    stand.advance(3001);
    stand.tick();
    EXPECT_EQ(stand.targets("PATCH"), QStringList{LinkStand::id(1)}) << "the pass stopped";
    EXPECT_EQ(stand.identities->current(), std::nullopt) << "the identity is forgotten";
    // All three open links end, though the pass had come no further than its first write.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model.links().at(i).state, LinkState::ended) << i;
        EXPECT_EQ(model.links().at(i).endedAt, stand.wall()) << i;
    }
    EXPECT_EQ(model.links().at(3), links.at(3)) << "an ended link is left as it was";
    EXPECT_TRUE(model.pace().isEmpty());
    EXPECT_EQ(stand.stored(), model.links());
    const QList<JournalEvent> cancelled = stand.journal.named(u"share.cancelled"_s);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(fieldOf(cancelled.first(), u"why"_s).text(), u"gone"_s);
    // One event covers the whole loss, with the three links it ended; the fourth is not counted.
    EXPECT_EQ(fieldOf(cancelled.first(), u"links"_s).toInt(), 3);
    EXPECT_EQ(fieldOf(cancelled.first(), u"live"_s).toInt(), 0);

    // Nothing of the lost identity holds a limit or keeps a new identity from being made.
    EXPECT_EQ(model.whyCreateIsOff(*tasks.first()), std::nullopt);
    ASSERT_TRUE(runTask(model.create(*tasks.first(), u"again"_s)));
    // The lost identity still counts as a user of the stand, so two means exactly one new sign-up.
    EXPECT_EQ(stand.cloud.users(), 2);
    EXPECT_NE(model.links().last().uid, uid);
    stand.advance(1);
    stand.tick();
    EXPECT_EQ(stand.events(u"share.refused"_s), 0) << "no write was tried for the ended links";
}

// The first stand follows the retries of a final record that keeps failing; the second checks the
// edge of the day after which a final is no longer written.
TEST(StatusLinkWrites, AFinalRecordIsTriedSixTimesAndOnceOwedForADayTheRecordIsDeletedInstead)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* landing = stand.task(State::finished());
    // The day a final may be owed is counted from this time, so it is set to now to leave the
    // retries room.
    landing->setFinishedAt(stand.clock->wall().now());
    UploadTask* failing = stand.task(State::failed(u"The folder Shoot is gone."_s));
    failing->setFinishedAt(stand.clock->wall().now());
    const double made = stand.wall() - 100;
    stand.seed({LinkStand::link(LinkStand::id(1), landing->id(), uid, LinkState::live, made),
                LinkStand::link(LinkStand::id(2), failing->id(), uid, LinkState::live, made)});
    StatusLinkModel& model = stand.makeModel();
    runTask(model.learnUID());

    // The first lands; every write of the second fails.
    for (int i = 0; i < 7; ++i)
        stand.cloud.answerNext(FakeCloud::Route::database, cloudAnswer(i == 0 ? 204 : 503));
    runTask(model.writes(uid, model.now()));
    // Both finals go in the same pass, so a final word does not wait for the budget of one write a
    // second.
    EXPECT_EQ(stand.targets("PATCH"), (QStringList{LinkStand::id(1), LinkStand::id(2)}));
    EXPECT_EQ(model.links().at(0).finalLanded, stand.wall());
    const QList<JournalEvent> ended = stand.journal.named(u"share.ended"_s);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(fieldOf(ended.first(), u"why"_s).text(), u"final"_s);
    // The landed link still counts as live, together with the one that failed.
    EXPECT_EQ(fieldOf(ended.first(), u"live"_s).toInt(), 2);

    // Gaps between one try and the next. With the first try above they make six, spread over 60 +
    // 120 + 300 + 900 + 1800 = 3180 s, well inside the day.
    for (const double wait : {60.0, 120.0, 300.0, 900.0, 1800.0}) {
        const qsizetype tries = stand.requests("PATCH").size();
        stand.advance(wait - 0.5);
        runTask(model.writes(uid, model.now()));
        EXPECT_EQ(stand.requests("PATCH").size(), tries) << wait;
        stand.advance(0.5);
        runTask(model.writes(uid, model.now()));
        EXPECT_EQ(stand.requests("PATCH").size(), tries + 1) << wait;
    }
    EXPECT_EQ(stand.events(u"share.unreachable"_s), 1) << "one outage";
    // More than two days, so both the longest gap and the day have passed. A link that has used up
    // its tries is left alone all the same.
    stand.advance(200'000);
    runTask(model.writes(uid, model.now()));
    EXPECT_EQ(stand.targets("PATCH").count(LinkStand::id(2)), 6) << "six tries in all";
    EXPECT_TRUE(stand.requests("DELETE").isEmpty()) << "and no delete after them";
    // It stays live with no landing time, so giving up on the record does not end the link.
    EXPECT_EQ(model.links().at(1).state, LinkState::live);
    EXPECT_EQ(model.links().at(1).finalLanded, std::nullopt);

    // Owed exactly a day the final is still written; a second more and its record is deleted.
    LinkStand late;
    const QString lateUid = late.prepared();
    UploadTask* onTime = late.task(State::finished());
    onTime->setFinishedAt(late.clock->wall().now().addSecs(-86'400));
    UploadTask* overdue = late.task(State::finished());
    // One second past the day. Both links were made just now, so the age that counts is that of
    // the upload's end, not of the link.
    overdue->setFinishedAt(late.clock->wall().now().addSecs(-86'401));
    late.seed({LinkStand::link(LinkStand::id(1), onTime->id(), lateUid, LinkState::live, late.wall()),
               LinkStand::link(LinkStand::id(2), overdue->id(), lateUid, LinkState::live, late.wall())});
    StatusLinkModel& lateModel = late.makeModel();
    runTask(lateModel.writes(lateUid, lateModel.now()));
    EXPECT_EQ(late.targets("PATCH"), QStringList{LinkStand::id(1)});
    EXPECT_EQ(late.targets("DELETE"), QStringList{LinkStand::id(2)});
    // Deleting the record ends the link at once, under the same reason as a node found missing.
    EXPECT_EQ(lateModel.links().at(1).state, LinkState::ended);
    EXPECT_EQ(fieldOf(late.journal.named(u"share.ended"_s).last(), u"why"_s).text(), u"gone"_s);
}
