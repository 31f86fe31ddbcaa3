// The status link model against a stand-in cloud: who may get a link, making one and every way a
// make fails, copying and cancelling, and the record an upload shows.
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "LinkStand.h"
#include "RcloneKit/StatusLink/StatusLinkID.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using Case = UploadTask::State::Case;
using State = UploadTask::State;
using LinkState = StatusLinkState;

namespace {

// Stands for an identity this computer held earlier. No test makes it current, so links seeded
// under it are links of another identity.
const QString kOldUid = u"OldUser1abcdefghijklmnopqrst"_s;

} // namespace

// Each row seeds a store of its own and compares the sentence the model gives; the loops after the
// table go through the task states with no link stored at all.
TEST(StatusLinkModel, TheLimitsCountOpenLinksOfTheCurrentIdentityOnly)
{
    const QString perUpload = u"This upload has 10 links already. Cancel one to make another."_s;
    const QString perComputer = u"This computer has 40 links open already. Cancel some in Settings, Web."_s;
    struct Row {
        const char* name;
        int live;
        int pending;
        int ended;
        // Open links of other uploads, and open links under an identity this computer no longer holds.
        int elsewhere;
        // These links belong to the tested upload itself, so in the last row counting them would
        // break both limits: 20 on the upload and 39 + 20 = 59 on the computer.
        int oldIdentity;
        std::optional<QString> sentence;
    };
    // Open means live or waiting to be cancelled. 5 + 4 = 9 leaves room for one more, 5 + 5 = 10
    // does not, and 6 + 3 stays at 9 whatever the 7 ended links are. With 10 here and 30 elsewhere
    // both limits are reached at once, which settles which sentence wins.
    const Row rows[] = {
        {"nine open links may get a tenth", 5, 4, 0, 0, 0, std::nullopt},
        {"ten open links, cancelled ones counted", 5, 5, 0, 0, 0, perUpload},
        {"ended links do not count", 6, 3, 7, 0, 0, std::nullopt},
        {"forty on the computer", 0, 0, 0, 40, 0, perComputer},
        {"the upload's own limit is said first", 10, 0, 0, 30, 0, perUpload},
        {"thirty-nine on the computer", 0, 0, 0, 39, 0, std::nullopt},
        {"links of a gone identity hold no limit", 0, 0, 0, 39, 20, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkStand stand;
        const QString uid = stand.prepared();
        UploadTask* task = stand.task();
        const QUuid other = QUuid::createUuid();
        QList<StoredStatusLink> links;
        // Counts on across all the calls of add, so no two links of a row share an id.
        int n = 0;
        const auto add = [&](int count, const QUuid& upload, const QString& owner, LinkState state) {
            for (int i = 0; i < count; ++i)
                links.append(LinkStand::link(LinkStand::id(++n), upload, owner, state));
        };
        add(row.live, task->id(), uid, LinkState::live);
        add(row.pending, task->id(), uid, LinkState::cancelPending);
        add(row.ended, task->id(), uid, LinkState::ended);
        add(row.elsewhere, other, uid, LinkState::live);
        add(row.oldIdentity, task->id(), kOldUid, LinkState::live);
        stand.seed(links);
        StatusLinkModel& model = stand.makeModel();
        // The limits compare each link's uid with the one held now, so the model learns it before
        // it is asked.
        runTask(model.learnUID());
        EXPECT_EQ(model.whyCreateIsOff(*task), row.sentence);
    }

    LinkStand stand;
    // Overdue and waiting for rclone.conf are shown as paused in a record, but they are not ended,
    // so a link may still be made for them.
    for (const State& state :
         {State::scheduled(), State::overdue(), State::waitingConfig(u"no file"_s), State::waitingQuiet(),
          State::uploading(2), State::settling({}, 1), State::verifying()})
        EXPECT_EQ(stand.makeModel().whyCreateIsOff(*stand.task(state)), std::nullopt)
            << state.name().toStdString();
    // A failed or interrupted upload counts as ended just as a finished one does, and the state
    // alone turns the make off, since no links are stored here.
    for (const State& state :
         {State::finished(), State::failed(u"x"_s), State::cancelled(), State::interrupted()})
        EXPECT_EQ(stand.makeModel().whyCreateIsOff(*stand.task(state)),
                  u"This upload has ended. A link is made only while it waits or runs."_s)
            << state.name().toStdString();

    // Without a service (a build without the cloud project) no link is offered at all; a model for
    // pictures answers as a working one would.
    StatusLinkModel bare(&stand.center, StatusLinkStore(std::nullopt), nullptr, {});
    // The task is in a state that would otherwise allow a link, so the sentence can come from the
    // absent service alone.
    EXPECT_EQ(bare.whyCreateIsOff(*stand.task()), u"Status links are not available in this build."_s);
    EXPECT_EQ(StatusLinkModel::sample({}, &stand.center, std::nullopt)->whyCreateIsOff(*stand.task()),
              std::nullopt);
}

// Follows one make from the call through the list, the database node, the pace and the journal,
// then builds a second model on the same stand to see what was kept on disk.
TEST(StatusLinkModel, AMadeLinkHasItsFirstRecordInTheDatabaseAndOutlivesARestart)
{
    LinkStand stand;
    UploadTask* task = stand.task(State::uploading(1));
    stand.job(*task, 1500, 3000, 2048, 40);
    StatusLinkModel& model = stand.makeModel();

    // A second make while the first waits on the service is turned away at once.
    Started<bool> first(model.create(*task, u"  Client review\n "_s));
    // The first make is begun but not yet finished at this point, which is the moment the flag
    // covers. The second make must return false without waiting for the first and without
    // disturbing it.
    EXPECT_TRUE(model.creating());
    EXPECT_FALSE(runTask(model.create(*task, u"again"_s)));
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(first.value.value_or(false));
    EXPECT_FALSE(model.creating());

    ASSERT_EQ(model.links().size(), 1);
    // Held by value, because the list grows with the second make further down.
    const StoredStatusLink link = model.links().first();
    const QString uid = stand.identities->current()->uid;
    EXPECT_TRUE(StatusLinkID::isID(link.id));
    EXPECT_EQ(link.upload, task->id());
    // White space at both ends, the line break included, is cut from the label before it is
    // stored.
    EXPECT_EQ(link.name, u"Client review"_s);
    EXPECT_EQ(link.made, stand.wall());
    // The make itself writes the first record, so both times are the same moment.
    EXPECT_EQ(link.lastWrite, link.made);
    EXPECT_EQ(link.finalLanded, std::nullopt);
    EXPECT_EQ(link.state, LinkState::live);
    EXPECT_EQ(link.uid, uid);
    const QJsonObject node = stand.node(uid, link.id);
    EXPECT_EQ(node.value("s"_L1).toString(), u"uploading"_s);
    // Progress is in thousandths: 1500 of 3000 bytes is 500.
    EXPECT_EQ(node.value("p"_L1).toInt(), 500);
    EXPECT_EQ(node.value("sp"_L1).toInt(), 2048);
    EXPECT_TRUE(node.contains("c"_L1)) << "the create carries the creation time";
    ASSERT_TRUE(model.pace().contains(link.id));
    // The make leaves the record it sent in the pace, so the first pass after it has something to
    // compare with and does not send the same record again.
    EXPECT_EQ(model.pace().value(link.id).sent, StatusLinkModel::record(*task));

    const QList<JournalEvent> made = stand.journal.named(u"share.made"_s);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(fieldOf(made.first(), u"live"_s).toInt(), 1);
    EXPECT_EQ(fieldOf(made.first(), u"links"_s).toInt(), 1);

    // A long label keeps its first 60 characters; the second link is written under the same identity.
    ASSERT_TRUE(runTask(model.create(*task, QString(70, u'x'))));
    // 70 characters go in and 60 come out: a long label is cut, not refused.
    EXPECT_EQ(model.links().last().name, QString(60, u'x'));
    EXPECT_EQ(stand.cloud.users(), 1);
    EXPECT_EQ(fieldOf(stand.journal.named(u"share.made"_s).last(), u"links"_s).toInt(), 2);

    // The next launch finds both, in the order they were made, and no pace: that is memory only.
    const QList<StoredStatusLink> before = model.links();
    // The new model reads the links from the stand's file. The list was copied beforehand, so the
    // comparison does not depend on the earlier model.
    StatusLinkModel& again = stand.makeModel();
    EXPECT_EQ(again.links(), before);
    EXPECT_TRUE(again.pace().isEmpty());
}

// The steps build on each other: two outages at sign-up, a refusal there, a make that works, then
// an outage at the database. The order matters, because the success in between is what ends the
// first outage.
TEST(StatusLinkModel, AFailedMakeSaysWhyAndAnOutageIsJournalledOnce)
{
    LinkStand stand;
    UploadTask* task = stand.task(State::waitingQuiet());
    StatusLinkModel& model = stand.makeModel();

    // The identity service cannot be reached, twice: one "unreachable" for the spell.
    stand.cloud.answerNext(FakeCloud::Route::signUp, cloudAnswer(503));
    // One prepared answer serves one request, so two are queued for the two makes that follow.
    stand.cloud.answerNext(FakeCloud::Route::signUp, cloudAnswer(503));
    EXPECT_FALSE(runTask(model.create(*task, u"a"_s)));
    EXPECT_EQ(model.problem(task->id()), StatusLinkModel::CreateProblem::unreachable);
    EXPECT_FALSE(runTask(model.create(*task, u"a"_s)));
    EXPECT_EQ(model.problem(task->id()), StatusLinkModel::CreateProblem::unreachable);
    EXPECT_EQ(model.problem(QUuid::createUuid()), std::nullopt) << "the problem is the upload's own";
    // Not const, since the same list is read again after the second outage.
    QList<JournalEvent> unreachable = stand.journal.named(u"share.unreachable"_s);
    ASSERT_EQ(unreachable.size(), 1);
    EXPECT_EQ(fieldOf(unreachable.first(), u"stage"_s).text(), u"signup"_s);
    // An outage at sign-up is journalled with status 0 and no code, even though the stand answered
    // 503. The database stage below does keep its code, as HTTP_503.
    EXPECT_EQ(fieldOf(unreachable.first(), u"status"_s).toInt(), 0);
    EXPECT_EQ(fieldOf(unreachable.first(), u"code"_s).text(), u"NONE"_s) << "an empty code";
    EXPECT_TRUE(model.links().isEmpty());
    EXPECT_FALSE(QFile::exists(stand.file())) << "a failed make saves nothing";

    // The identity service takes no new identities.
    stand.cloud.answerNext(FakeCloud::Route::signUp,
                           cloudAnswer(400, R"({"error":{"message":"ADMIN_ONLY_OPERATION"}})"));
    EXPECT_FALSE(runTask(model.create(*task, u"a"_s)));
    // A 400 is an answer, so the service was reached: the event is a refusal with its own code,
    // and the problem is not the one of an outage.
    EXPECT_EQ(model.problem(task->id()), StatusLinkModel::CreateProblem::noIdentity);
    const QList<JournalEvent> refused = stand.journal.named(u"share.refused"_s);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(fieldOf(refused.first(), u"code"_s).text(), u"ADMIN_ONLY_OPERATION"_s);
    EXPECT_EQ(fieldOf(refused.first(), u"status"_s).toInt(), 400);

    // A make that works clears the problem and the outage; the next outage is journalled again.
    ASSERT_TRUE(runTask(model.create(*task, u"a"_s)));
    // The problem is kept for each upload and a success removes it. Going back online also lets
    // the next outage be journalled, which is why the count below rises from 1 to 2.
    EXPECT_EQ(model.problem(task->id()), std::nullopt);
    EXPECT_FALSE(model.offline());
    // The identity exists by now, so the make skips sign-up and the first request to fail is the
    // write of the record.
    stand.cloud.answerNext(FakeCloud::Route::database, cloudAnswer(503));
    EXPECT_FALSE(runTask(model.create(*task, u"b"_s)));
    unreachable = stand.journal.named(u"share.unreachable"_s);
    ASSERT_EQ(unreachable.size(), 2);
    EXPECT_EQ(fieldOf(unreachable.last(), u"stage"_s).text(), u"put"_s);
    EXPECT_EQ(fieldOf(unreachable.last(), u"code"_s).text(), u"HTTP_503"_s);
    EXPECT_EQ(model.links().size(), 1) << "the failed write left the list alone";
}

// Two separate stands, each with a make that must stop before any sign-up request goes out.
TEST(StatusLinkModel, NoIdentityIsMadeOverOpenLinksNorALinkFromAFailedRandomSource)
{
    LinkStand stand;
    UploadTask* task = stand.task();
    // A link is open under the identity this computer held, and the store now holds none.
    stand.seed({LinkStand::link(LinkStand::id(1), task->id(), kOldUid)});
    StatusLinkModel& model = stand.makeModel();
    EXPECT_FALSE(runTask(model.create(*task, u"a"_s)));
    EXPECT_EQ(model.problem(task->id()), StatusLinkModel::CreateProblem::refused);
    // The refusal is decided on this computer. A new identity could not write the records of the
    // link still open under the old one.
    EXPECT_EQ(stand.cloud.count(FakeCloud::Route::signUp), 0);

    LinkStand fresh;
    UploadTask* other = fresh.task();
    StatusLinkModel& unsafe = fresh.makeModel();
    // Reports that no random bytes could be had, the case in which an id could be guessed if the
    // make went on.
    unsafe.fill = [](std::span<std::byte>) { return false; };
    EXPECT_FALSE(runTask(unsafe.create(*other, u"a"_s)));
    EXPECT_EQ(unsafe.problem(other->id()), StatusLinkModel::CreateProblem::unsafe);
    // The random bytes are asked for before the identity, so a failure here leaves no unused
    // identity in the cloud.
    EXPECT_EQ(fresh.cloud.count(FakeCloud::Route::signUp), 0);
    EXPECT_EQ(StatusLinkModel::sentence(StatusLinkModel::CreateProblem::unsafe),
              u"This computer could not make a safe link."_s);
}

// Copying needs a link that is both live and under the held identity, while cancelling asks only
// that it is live. Link 3, live under the old identity, shows the difference: it cannot be copied
// but cancelAll takes it.
TEST(StatusLinkModel, OnlyALiveLinkOfTheHeldIdentityIsCopiedAndOnlyLiveLinksAreCancelled)
{
    LinkStand stand;
    const QString uid = stand.prepared();
    UploadTask* task = stand.task();
    stand.seed({LinkStand::link(LinkStand::id(1), task->id(), uid),
                LinkStand::link(LinkStand::id(2), task->id(), uid, LinkState::cancelPending),
                LinkStand::link(LinkStand::id(3), task->id(), kOldUid),
                LinkStand::link(LinkStand::id(4), task->id(), uid, LinkState::ended),
                LinkStand::link(LinkStand::id(5), task->id(), uid)});
    StatusLinkModel& model = stand.makeModel();

    const QString page = stand.service->config().pageURL.toString();
    EXPECT_TRUE(runTask(model.copy(model.links().at(0))));
    ASSERT_EQ(stand.pasted.size(), 1);
    EXPECT_EQ(stand.pasted.first(),
              StatusLinkID::address(stand.service->config().pageURL, uid, LinkStand::id(1)));
    // The uid and the link's id follow the # directly with nothing between them. Browsers do not
    // send that part of an address to the server.
    EXPECT_TRUE(stand.pasted.first().endsWith(u"/s#"_s + uid + LinkStand::id(1)));
    // Index 1 waits to be cancelled, 2 belongs to the old identity and 3 has ended.
    for (int i : {1, 2, 3})
        EXPECT_FALSE(runTask(model.copy(model.links().at(i)))) << i;
    // The value still says live and carries the right uid; only its id is unknown. It is refused,
    // so copy goes by the model's own list and not by what the argument claims.
    StoredStatusLink unknown = model.links().at(0);
    unknown.id = LinkStand::id(9);
    EXPECT_FALSE(runTask(model.copy(unknown)));
    EXPECT_EQ(stand.pasted.size(), 1);

    // Cancelling what is not live changes nothing and journals nothing.
    model.cancel({LinkStand::id(2), LinkStand::id(4), LinkStand::id(9)}, u"button"_s);
    EXPECT_EQ(stand.events(u"share.cancelled"_s), 0);
    model.cancel({LinkStand::id(1)}, u"button"_s);
    EXPECT_EQ(model.links().at(0).state, LinkState::cancelPending);
    // value() gives a default Pace for a missing key too, so this holds whether the entry was
    // reset or removed. Nothing of the live pace may delay the cancel.
    EXPECT_EQ(model.pace().value(LinkStand::id(1)), StatusLinkModel::Pace{});
    EXPECT_EQ(stand.stored().at(0).state, LinkState::cancelPending) << "saved";
    // Links 3 and 5 are the ones still live here; the others are waiting to be cancelled or ended
    // and are passed over.
    model.cancelAll();
    const QList<JournalEvent> cancelled = stand.journal.named(u"share.cancelled"_s);
    ASSERT_EQ(cancelled.size(), 2);
    EXPECT_EQ(fieldOf(cancelled.at(0), u"why"_s).text(), u"button"_s);
    EXPECT_EQ(fieldOf(cancelled.at(0), u"links"_s).toInt(), 1);
    // Counted after the change: links 1, 3 and 5 were live, one was cancelled and two remain.
    EXPECT_EQ(fieldOf(cancelled.at(0), u"live"_s).toInt(), 2);
    EXPECT_EQ(fieldOf(cancelled.at(1), u"why"_s).text(), u"all"_s);
    EXPECT_EQ(fieldOf(cancelled.at(1), u"links"_s).toInt(), 2);
    EXPECT_EQ(fieldOf(cancelled.at(1), u"live"_s).toInt(), 0);
    EXPECT_EQ(model.liveCount(), 0);
}

// The record is worked out from the task's state, its jobs and its last summary. Each row sets
// these three and names the whole record expected, so a figure that should be left out fails the
// row as well.
TEST(StatusLinkModel, AnUploadShowsItsStateAsOneWordWithTheFiguresThatWordCarries)
{
    LinkStand stand;
    // Four files sent, which the checking, done and problem rows show as 4 of 4.
    PassResult sent;
    sent.transferred = 4;
    PassResult troubled = sent;
    troubled.problems = {u"a.mov: checksum differs"_s};
    troubled.failed = true;
    const auto summary = [](PassResult pass) { return UploadSummary{{std::move(pass)}}; };

    struct Row {
        const char* name;
        State state;
        // Jobs of (bytes, total, speed); a held job.
        QList<std::tuple<qint64, qint64, double>> jobs;
        bool held;
        std::optional<PassResult> pass;
        StatusRecord record;
    };
    // Progress is rounded down: 1 of 3000 gives 0, (1000 + 2999) of (2000 + 4000) gives 666, and
    // 2999 of 3000 gives 999, so 1000 is not shown early. Each job adds 1 of 2 files, hence 2 of 4
    // for two jobs. A held job keeps its progress but loses its speed. The failed row has both
    // jobs and a summary and still shows the bare word.
    const Row rows[] = {
        {"scheduled", State::scheduled(), {}, false, std::nullopt, StatusRecord(StatusWord::waiting)},
        {"waiting for quiet",
         State::waitingQuiet(),
         {},
         false,
         std::nullopt,
         StatusRecord(StatusWord::waiting)},
        {"overdue", State::overdue(), {}, false, std::nullopt, StatusRecord(StatusWord::paused)},
        {"waiting for rclone.conf",
         State::waitingConfig(u"gone"_s),
         {},
         false,
         std::nullopt,
         StatusRecord(StatusWord::paused)},
        {"uploading before any job",
         State::uploading(1),
         {},
         false,
         std::nullopt,
         StatusRecord(StatusWord::uploading)},
        {"uploading, a crawl counts as no speed",
         State::uploading(1),
         {{1, 3000, 0.5}},
         false,
         std::nullopt,
         StatusRecord(StatusWord::uploading, 0, 1, 2)},
        {"uploading, speeds summed and capped",
         State::uploading(1),
         {{1000, 2000, 2e11}, {2999, 4000, 1}},
         false,
         std::nullopt,
         StatusRecord(StatusWord::uploading, 666, 2, 4, StatusRecord::maxSpeed, 1)},
        {"uploading, held to try again",
         State::uploading(1),
         {{2999, 3000, 50}},
         true,
         std::nullopt,
         StatusRecord(StatusWord::paused, 999, 1, 2)},
        {"settling", State::settling({}, 1), {}, false, sent, StatusRecord(StatusWord::checking, {}, 4, 4)},
        {"verifying before a file is sent",
         State::verifying(),
         {},
         false,
         std::nullopt,
         StatusRecord(StatusWord::checking)},
        {"finished", State::finished(), {}, false, sent, StatusRecord(StatusWord::done, 1000, 4, 4)},
        {"finished with problems",
         State::finished(),
         {},
         false,
         troubled,
         StatusRecord(StatusWord::problem, {}, 4, 4)},
        {"failed", State::failed(u"x"_s), {{1, 2, 3}}, false, sent, StatusRecord(StatusWord::stopped)},
        {"cancelled", State::cancelled(), {}, false, std::nullopt, StatusRecord(StatusWord::stopped)},
        {"interrupted", State::interrupted(), {}, false, std::nullopt, StatusRecord(StatusWord::stopped)},
    };
    for (const Row& row : rows) {
        // Every row gets its own task, so the shared stand carries no jobs or summary from one row
        // to the next.
        UploadTask* task = stand.task(row.state);
        for (const auto& [bytes, total, speed] : row.jobs) {
            std::shared_ptr<TransferJob> job = stand.job(*task, bytes, total, speed);
            // The hold must lie ahead of the stand's clock to count as one. It is set per job, so
            // held has no effect in a row without jobs.
            if (row.held)
                job->setHoldUntil(stand.clock->now() + seconds(60));
        }
        if (row.pass)
            task->setSummary(summary(*row.pass));
        // Needs no model, link or identity: the record depends on the task alone.
        const StatusRecord record = StatusLinkModel::record(*task);
        EXPECT_EQ(record, row.record) << row.name << ": " << record.updateBody().encoded().toStdString();
    }
}
