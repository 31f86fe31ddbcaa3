// The upkeep loop of status links against a stand-in cloud on the manual clock: one loop that rests
// a second after each tick, the reconciliation at launch, pending deletes and their back-off across a
// restart, a missing identity, and tidying.
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "LinkStand.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using State = UploadTask::State;
using LinkState = StatusLinkState;

namespace {

// An identity other than the one prepared in these tests, for links that this computer has no
// right to change in the cloud any more.
const QString kOldUid = u"OldUser1abcdefghijklmnopqrst"_s;

// Wraps a tick so that it yields a value, which Started<bool> can hold while the tick is still
// running. The coroutine keeps a reference, so the model must outlive it.
QCoro::Task<bool> ticked(StatusLinkModel& model)
{
    co_await model.tick();
    co_return true;
}

} // namespace

TEST(StatusLinkLoop, OneLoopRestsASecondAfterEachTickAndEndsWithItsModel)
{
    LinkStand stand;
    StatusLinkModel& model = stand.makeModel();
    model.begin();
    // The second call must not start a second loop; the single sleeper on the clock below shows
    // that it did not.
    model.begin();
    EXPECT_TRUE(model.loopRuns());
    ASSERT_TRUE(spinUntil([&] { return model.ticks() == 1; })) << "the launch ticks once";
    EXPECT_EQ(stand.clock->sleepers(), 1u) << "one loop";
    // The two steps add up to exactly one second. A tick that came early would already be counted
    // at 0.999.
    stand.advance(0.999);
    EXPECT_EQ(model.ticks(), 1);
    stand.advance(0.001);
    ASSERT_TRUE(spinUntil([&] { return model.ticks() == 2; }));
    stand.advance(1);
    ASSERT_TRUE(spinUntil([&] { return model.ticks() == 3; }));
    EXPECT_EQ(stand.clock->sleepers(), 1u);
    stand.model.reset();
    EXPECT_EQ(stand.clock->sleepers(), 0u) << "the model's end ends its loop";

    // With no file to store links in and no service to reach, begin has nothing to keep up and
    // starts no loop.
    StatusLinkModel bare(&stand.center, StatusLinkStore(std::nullopt), nullptr, {});
    bare.begin();
    EXPECT_FALSE(bare.loopRuns());
}

TEST(StatusLinkLoop, ATickDuringATickDoesNothingAndALinkCancelledMeanwhileGoesAtTheNext)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* task = stand.task(State::uploading(1));
    const QString id = LinkStand::id(1);
    stand.seed({LinkStand::link(id, task->id(), uid)});
    StatusLinkModel& model = stand.makeModel();
    stand.launch();
    ASSERT_EQ(stand.targets("PATCH"), QStringList{id});

    // From here the database answers are held back, so the next tick stops in the middle of its
    // request.
    stand.cloud.hold(FakeCloud::Route::database);
    stand.advance(30);
    Started<bool> running(ticked(model));
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(FakeCloud::Route::database) == 1; }));
    // Read while the first tick is still waiting. The final count is one higher, not two, so a
    // tick that is turned away is not counted.
    const int ticks = model.ticks();
    EXPECT_TRUE(runTask(ticked(model)));
    EXPECT_EQ(stand.cloud.heldCount(FakeCloud::Route::database), 1) << "the second tick sent nothing";
    // The link is cancelled while its write is on the way. The running tick must not send the
    // delete as well; it is left for the tick after it.
    model.cancel({id}, u"button"_s);
    stand.cloud.release(FakeCloud::Route::database);
    ASSERT_TRUE(running.finish());
    EXPECT_EQ(model.ticks(), ticks + 1);
    EXPECT_TRUE(stand.requests("DELETE").isEmpty());

    stand.advance(1);
    stand.tick();
    EXPECT_EQ(stand.targets("DELETE"), QStringList{id});
    EXPECT_EQ(model.links().first().state, LinkState::ended);
    EXPECT_EQ(model.links().first().endedAt, stand.wall());
    EXPECT_TRUE(stand.node(uid, id).isEmpty());
}

TEST(StatusLinkLoop, TheLaunchDeletesRecordsThisComputerNeverMadeButNotAfterAnUnreadableFile)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* task = stand.task(State::uploading(1));
    stand.seed({LinkStand::link(LinkStand::id(1), task->id(), uid)});
    stand.putNode(uid, LinkStand::id(1), R"({"s":"waiting","t":1})");
    stand.putNode(uid, LinkStand::id(2), R"({"s":"done","t":1})");
    // This key does not have the form of a link id. It is left alone, so the launch deletes just
    // the record with id 2, which has a valid id but no stored link.
    stand.putNode(uid, u"not-an-id"_s, R"({"s":"done","t":1})");
    stand.makeModel();
    stand.launch();
    EXPECT_EQ(stand.targets("DELETE"), QStringList{LinkStand::id(2)});
    EXPECT_TRUE(stand.node(uid, LinkStand::id(2)).isEmpty());
    EXPECT_FALSE(stand.node(uid, LinkStand::id(1)).isEmpty());
    const QList<JournalEvent> tidied = stand.journal.named(u"share.tidied"_s);
    ASSERT_EQ(tidied.size(), 1);
    EXPECT_EQ(fieldOf(tidied.first(), u"why"_s).text(), u"unknown"_s);
    EXPECT_EQ(fieldOf(tidied.first(), u"links"_s).toInt(), 1);

    // A listing that fails deletes nothing and says nothing.
    stand.putNode(uid, LinkStand::id(3), R"({"s":"done","t":1})");
    stand.makeModel();
    // The failed answer goes to the first database request of this launch, the listing. The record
    // with id 3 would be deleted if the listing had worked; the requests are counted from the
    // start of the test, so the list must still hold id 2 alone.
    stand.cloud.answerNext(FakeCloud::Route::database, cloudAnswer(503));
    stand.launch();
    EXPECT_EQ(stand.targets("DELETE"), QStringList{LinkStand::id(2)});

    // The file cannot be read: its links are unknown, not absent, so no record is touched.
    LinkStand corrupt;
    const QString owner = corrupt.prepared();
    corrupt.putNode(owner, LinkStand::id(1), R"({"s":"uploading","t":1})");
    {
        QFile file(corrupt.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // This is valid JSON, but not an entry the store accepts. One such entry is enough to make
        // the whole file count as unreadable.
        file.write(R"([{"id":"00000000000000000000000001","state":"paused"}])");
    }
    StatusLinkModel& model = corrupt.makeModel();
    EXPECT_TRUE(model.links().isEmpty());
    corrupt.launch();
    // Two hours is well past the hourly tidying, so the record must survive the later passes and
    // not just the launch.
    corrupt.advance(7200);
    corrupt.tick();
    EXPECT_TRUE(corrupt.requests("DELETE").isEmpty());
    EXPECT_FALSE(corrupt.node(owner, LinkStand::id(1)).isEmpty());
    EXPECT_EQ(QDir(corrupt.folder.path()).entryList({u"status-links.unreadable-*"_s}, QDir::Files).size(), 1)
        << "the file is set aside, not saved over";
}

TEST(StatusLinkLoop, APendingDeleteBacksOffStopsAfterSixTriesAndARestartTriesAtOnce)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* task = stand.task(State::uploading(1));
    const QString id = LinkStand::id(1);
    stand.seed({LinkStand::link(id, task->id(), uid)});
    stand.putNode(uid, id, R"({"s":"uploading","t":1})");
    StatusLinkModel& model = stand.makeModel();
    stand.launch();
    model.cancel({id}, u"button"_s);
    // One failure for each of the six tries, so the delete made after the restart is the first to
    // get a normal answer.
    for (int i = 0; i < 6; ++i)
        stand.cloud.answerNext(FakeCloud::Route::database, cloudAnswer(503));
    stand.tick();
    ASSERT_EQ(stand.requests("DELETE").size(), 1) << "the first try at once";
    // The waits between tries, in seconds. Together with the try made at once, the five of them
    // give six tries. Each wait is checked from both sides: half a second early sends nothing, and
    // the remaining half second sends one more.
    for (const double wait : {60.0, 120.0, 300.0, 900.0, 1800.0}) {
        const qsizetype tries = stand.requests("DELETE").size();
        stand.advance(wait - 0.5);
        stand.tick();
        EXPECT_EQ(stand.requests("DELETE").size(), tries) << wait;
        stand.advance(0.5);
        stand.tick();
        EXPECT_EQ(stand.requests("DELETE").size(), tries + 1) << wait;
    }
    // Far longer than the longest wait of 1800 seconds, so a seventh try would have shown. The
    // link stays pending and is not given up as ended.
    stand.advance(10'000);
    stand.tick();
    EXPECT_EQ(stand.requests("DELETE").size(), 6);
    EXPECT_EQ(model.links().first().state, LinkState::cancelPending);
    const QList<JournalEvent> unreachable = stand.journal.named(u"share.unreachable"_s);
    ASSERT_EQ(unreachable.size(), 1) << "one outage, one event";
    EXPECT_EQ(fieldOf(unreachable.first(), u"stage"_s).text(), u"delete"_s);
    EXPECT_EQ(fieldOf(unreachable.first(), u"code"_s).text(), u"HTTP_503"_s);

    // The pace is not kept: the next launch tries at once, and the delete lands.
    StatusLinkModel& again = stand.makeModel();
    EXPECT_EQ(again.links().first().state, LinkState::cancelPending);
    stand.launch();
    // The six failed tries and this one. The waits used up before the restart no longer count, and
    // the success also clears the offline mark.
    EXPECT_EQ(stand.requests("DELETE").size(), 7);
    EXPECT_EQ(again.links().first().state, LinkState::ended);
    EXPECT_FALSE(again.offline());
    EXPECT_TRUE(stand.node(uid, id).isEmpty());
    EXPECT_EQ(stand.stored().first().state, LinkState::ended);
}

TEST(StatusLinkLoop, AnIdentityThatCannotBeReadIsReportedOnceAndHoldsTheWritesButNotTheDeletes)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* task = stand.task(State::uploading(1));
    stand.seed({LinkStand::link(LinkStand::id(1), task->id(), uid),
                LinkStand::link(LinkStand::id(2), task->id(), uid)});
    // The desktop's secret store is locked at this launch.
    stand.identities->setAvailable(false);
    // The service is built again while the store is locked, and before the model, so that the
    // model starts with a service that has found no identity.
    stand.service =
        std::make_shared<StatusLinkService>(stand.cloud.config(), stand.wire, stand.identities, *stand.clock);
    StatusLinkModel& model = stand.makeModel();
    stand.launch();
    // Each of these ticks meets the same missing identity. The journal must still hold one refusal
    // and one hold, not four of each.
    for (int i = 0; i < 3; ++i) {
        stand.advance(1);
        stand.tick();
    }
    const QList<JournalEvent> refused = stand.journal.named(u"share.refused"_s);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(fieldOf(refused.first(), u"stage"_s).text(), u"renew"_s);
    EXPECT_EQ(fieldOf(refused.first(), u"status"_s).toInt(), 0);
    EXPECT_EQ(fieldOf(refused.first(), u"code"_s).text(), u"NO_IDENTITY"_s);
    const QList<JournalEvent> held = stand.journal.named(u"share.held"_s);
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(fieldOf(held.first(), u"minutes"_s).toInt(), 30);

    // Unlocked: deletes go at once, the writes wait for the end of the hold.
    stand.identities->setAvailable(true);
    model.cancel({LinkStand::id(2)}, u"button"_s);
    // The fourth second since the launch, after the three in the loop above. The identity is back
    // and the delete goes out, but the write of link 1 is still held.
    stand.advance(1);
    stand.tick();
    EXPECT_EQ(model.currentUID(), uid);
    EXPECT_EQ(stand.targets("DELETE"), QStringList{LinkStand::id(2)});
    EXPECT_TRUE(stand.requests("PATCH").isEmpty());
    // The hold lasts 30 minutes, or 1800 seconds, from the launch. Four have passed, so this step
    // ends exactly where the hold does.
    stand.advance(1800 - 4);
    stand.tick();
    EXPECT_EQ(stand.targets("PATCH"), QStringList{LinkStand::id(1)});
    EXPECT_EQ(stand.events(u"share.refused"_s), 1);
}

TEST(StatusLinkLoop, TidyingRetiresGoneRowsAgedRecordsEndedLinksAndCancellationsNoIdentityCanSend)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* finished = stand.task(State::finished());
    UploadTask* ended = stand.task(State::finished());
    const QUuid gone = QUuid::createUuid();
    const double now = stand.wall();
    StoredStatusLink landed = LinkStand::link(LinkStand::id(2), finished->id(), uid);
    // A day old at the second tidying, an hour from now.
    landed.finalLanded = now - 86'400 + 3600;
    StoredStatusLink kept = LinkStand::link(LinkStand::id(3), ended->id(), uid, LinkState::ended);
    // An ended link with no time it ended cannot be judged by its age. It has to be kept while its
    // upload is listed and dropped once the upload is gone, which the second half checks.
    kept.endedAt.reset();
    stand.seed({LinkStand::link(LinkStand::id(1), gone, uid), landed, kept,
                LinkStand::link(LinkStand::id(4), finished->id(), kOldUid, LinkState::cancelPending)});
    StatusLinkModel& model = stand.makeModel();
    stand.launch();

    // The row of the first is gone: cancelled, deleted and dropped in one tick. The pending
    // cancellation of an identity this computer no longer holds ends at once.
    EXPECT_EQ(stand.targets("DELETE"), QStringList{LinkStand::id(1)});
    const QList<JournalEvent> cancelled = stand.journal.named(u"share.cancelled"_s);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_EQ(fieldOf(cancelled.first(), u"why"_s).text(), u"cleared"_s);
    const QList<JournalEvent> endedEvents = stand.journal.named(u"share.ended"_s);
    ASSERT_EQ(endedEvents.size(), 1);
    EXPECT_EQ(fieldOf(endedEvents.first(), u"why"_s).text(), u"gone"_s);
    QStringList ids;
    for (const StoredStatusLink& link : model.links())
        ids.append(link.id);
    EXPECT_EQ(ids, (QStringList{LinkStand::id(2), LinkStand::id(3), LinkStand::id(4)}))
        << "an ended link whose upload is listed stays, with no time it ended";
    EXPECT_EQ(model.links().at(2).state, LinkState::ended);

    // One second short of an hour after the first tidying. Link 2 is not yet a day old either, so
    // nothing may go.
    stand.advance(3599);
    stand.tick();
    EXPECT_EQ(stand.targets("DELETE"), QStringList{LinkStand::id(1)}) << "tidying runs once an hour";
    // Takes away the upload of link 3 before the hour is full, so one tidying has to drop both the
    // aged link 2 and the ended link 3.
    stand.center.remove(*ended);
    stand.advance(1);
    stand.tick();
    EXPECT_EQ(stand.targets("DELETE"), (QStringList{LinkStand::id(1), LinkStand::id(2)}));
    ASSERT_EQ(model.links().size(), 1) << "the aged link is dropped, as are ended links without a row";
    EXPECT_EQ(model.links().first().id, LinkStand::id(4)) << "ended today, its row still listed";
    // The file must match the list in memory, or the dropped links would be back at the next
    // launch.
    EXPECT_EQ(stand.stored(), model.links());
    const QList<JournalEvent> tidied = stand.journal.named(u"share.tidied"_s);
    ASSERT_EQ(tidied.size(), 1);
    EXPECT_EQ(fieldOf(tidied.first(), u"why"_s).text(), u"aged"_s);
    EXPECT_EQ(fieldOf(tidied.first(), u"links"_s).toInt(), 1);

    // With no identity at all a pending cancellation is given up a day after its last write.
    LinkStand dark;
    UploadTask* task = dark.task();
    // The last write is 86,399 seconds old, one second short of a day, so the launch must leave
    // the link pending. The next hour brings it to 89,999, and the tidying then gives it up.
    StoredStatusLink waiting = LinkStand::link(LinkStand::id(1), task->id(), kOldUid,
                                               LinkState::cancelPending, dark.wall() - 86'399);
    dark.seed({waiting});
    StatusLinkModel& darkModel = dark.makeModel();
    dark.launch();
    EXPECT_EQ(darkModel.links().first().state, LinkState::cancelPending);
    dark.advance(3600);
    dark.tick();
    EXPECT_EQ(darkModel.links().first().state, LinkState::ended);
    const QList<JournalEvent> gaveUp = dark.journal.named(u"share.ended"_s);
    ASSERT_EQ(gaveUp.size(), 1);
    EXPECT_EQ(fieldOf(gaveUp.first(), u"why"_s).text(), u"dark"_s);
    EXPECT_EQ(fieldOf(gaveUp.first(), u"links"_s).toInt(), 1);
    EXPECT_EQ(fieldOf(gaveUp.first(), u"live"_s).toInt(), 0);
}
