#include "Ferrow/Uploads/UploadTaskCenter.h"

#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using Ferrow::UploadHost;
using Ferrow::UploadTask;
using Ferrow::UploadTaskCenter;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using FerrowTest::spinUntil;
using State = UploadTask::State;
using Case = UploadTask::State::Case;

namespace {

class Host final : public UploadHost {
public:
    std::optional<QString> refusal;
    std::optional<QUuid> askedExcept;
    int powerRefreshes = 0;
    QList<Remote> listed{{u"mem"_s, u"memory"_s, std::nullopt},
                         {u"shortcut"_s, u"Alias"_s, std::nullopt},
                         {u"bare"_s, u"alias"_s, std::nullopt}};
    QHash<QString, RemoteFacts> known;

    Host()
    {
        RemoteFacts f;
        f.dataType = u"drive"_s;
        known.insert(u"shortcut"_s, f);
    }
    std::optional<QString> whyNotUpload(const QList<LocalItem>&, const RemoteLocation&,
                                        const std::optional<QUuid>& except) const override
    {
        const_cast<Host*>(this)->askedExcept = except;
        return refusal;
    }
    void refreshPower() override { ++powerRefreshes; }
    const QList<Remote>& remotes() const override { return listed; }
    const QHash<QString, RemoteFacts>& facts() const override { return known; }
    std::optional<RcloneService> service() const override { return std::nullopt; }
    TransferQueue* transferQueue() const override { return nullptr; }
    Ferrow::AppSettings& settings() const override { return *appSettings; }
    std::unique_ptr<Ferrow::AppSettings> appSettings =
        std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>());
};

UploadSpec spec()
{
    UploadSpec s;
    s.name = u"Shoot"_s;
    s.items = {LocalItem(u"/tmp/none/Shoot"_s, true), LocalItem(u"/tmp/none/a.txt"_s, false)};
    s.destination = RemoteLocation(u"mem"_s, u"Backup"_s);
    return s;
}

class Center : public ::testing::Test {
protected:
    Center()
    {
        center.setHost(&host);
        center.save = [this](const QList<UploadTask*>& tasks) { saved.append(tasks.size()); };
    }
    // A runner that holds the task uploading for an hour of the manual clock, then finishes it.
    void useHourRunner()
    {
        center.runner = [this](UploadTask& task, bool, CancelToken token) -> QCoro::Task<void> {
            task.setState(State::uploading(1));
            const bool reached = co_await clock.sleepFor(seconds(3600), token);
            if (!reached)
                throw CancellationError();
            task.setState(State::finished());
            task.setFinishedAt(clock.wall().now());
        };
    }
    UploadTask* listed(State state)
    {
        auto* task = new UploadTask(spec(), state, clock.wall());
        center.addSamples({task});
        return task;
    }

    ManualClock clock;
    JournalCapture journal;
    Host host;
    QList<qsizetype> saved;
    UploadTaskCenter center{clock.wall()};
};

} // namespace

TEST_F(Center, ScheduleMakesAWaitingOrARefusedTaskAndJournalsIt)
{
    struct Row {
        const char* name;
        std::optional<double> after;
        std::optional<QString> refusal;
        Case state;
        std::optional<qint64> fireInSeconds;
    };
    const Row rows[] = {
        {"a delay in the past", -5.0, std::nullopt, Case::scheduled, 0},
        {"an hour on", 3600.0, std::nullopt, Case::scheduled, 3600},
        {"at once", std::nullopt, std::nullopt, Case::waitingQuiet, std::nullopt},
        {"refused", std::nullopt, u"Two of the chosen items are named Shoot."_s, Case::failed, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host.refusal = row.refusal;
        const qsizetype savesBefore = saved.size();
        const int refreshesBefore = host.powerRefreshes;
        UploadTask* task = center.schedule(spec(), row.after);
        EXPECT_EQ(center.tasks().first(), task);
        EXPECT_EQ(task->state().is, row.state);
        const QDateTime now = clock.wall().now();
        if (row.fireInSeconds) {
            EXPECT_EQ(task->fireDate(), now.addSecs(*row.fireInSeconds));
            EXPECT_EQ(task->scheduledFor(), task->fireDate());
        } else {
            EXPECT_FALSE(task->fireDate().has_value());
        }
        EXPECT_EQ(task->finishedAt().has_value(), row.refusal.has_value());
        if (row.refusal) {
            EXPECT_EQ(task->state().text, *row.refusal);
            // The refusal names the item on screen; the journal's copy of it does not.
            const QList<JournalEvent> states = journal.named(u"upload.state"_s);
            ASSERT_FALSE(states.isEmpty());
            EXPECT_EQ(fieldOf(states.constLast(), u"reason"_s).text(),
                      u"Two of the chosen items are named <name>."_s);
        }
        EXPECT_FALSE(center.hasRunner(task->id()));
        EXPECT_EQ(saved.size(), savesBefore + 1);
        EXPECT_EQ(host.powerRefreshes, refreshesBefore + 1);

        const QList<JournalEvent> events = journal.take(u"upload.scheduled"_s);
        ASSERT_EQ(events.size(), 1);
        const JournalEvent& e = events.first();
        EXPECT_EQ(
            JournalCapture::keys(e),
            (QStringList{u"id"_s, u"items"_s, u"folders"_s, u"dst"_s, u"after_s"_s, u"now"_s, u"wait_quiet"_s,
                         u"quiet_s"_s, u"last_check"_s, u"report"_s, u"keeps"_s, u"refused"_s}));
        EXPECT_EQ(fieldOf(e, u"items"_s).toInt(), 2);
        EXPECT_EQ(fieldOf(e, u"folders"_s).toInt(), 1);
        EXPECT_EQ(fieldOf(e, u"after_s"_s).toDouble(), row.after.value_or(0));
        EXPECT_EQ(fieldOf(e, u"now"_s).toBool(), !row.after);
        EXPECT_EQ(fieldOf(e, u"refused"_s).toBool(), row.refusal.has_value());
    }
    EXPECT_EQ(center.pendingCount(), 3);
    EXPECT_EQ(center.nextFire(), clock.wall().now());
    EXPECT_TRUE(center.hasFinished());

    const QUuid parent = QUuid::createUuid();
    host.refusal.reset();
    UploadTask* replacing = center.schedule(spec(), std::nullopt, true, parent);
    EXPECT_EQ(host.askedExcept, parent);
    EXPECT_TRUE(replacing->replacesAll);
    EXPECT_EQ(replacing->waitingFor, parent);
}

TEST_F(Center, TrimmingLetsTheOldestEndedTasksGoAndNeverAWaitingOne)
{
    struct Row {
        int total;
        int ended;
        int kept;
    };
    for (const Row row : {Row{31, 5, 30}, Row{40, 3, 37}, Row{30, 30, 30}}) {
        SCOPED_TRACE(row.total);
        UploadTaskCenter fresh(clock.wall());
        QList<UploadTask*> made;
        // Newest first: the ended tasks at the end are the oldest.
        for (int i = 0; i < row.total; ++i)
            made.append(new UploadTask(
                spec(), i >= row.total - row.ended ? State::cancelled() : State::scheduled(), clock.wall()));
        fresh.addSamples(made);
        fresh.changed();
        EXPECT_EQ(fresh.tasks().size(), row.kept);
        EXPECT_EQ(fresh.pendingCount(), row.total - row.ended);
        const int dropped = row.total - row.kept;
        for (int i = 0; i < row.total; ++i)
            EXPECT_EQ(fresh.tasks().contains(made[i]), i < row.total - dropped) << i;
    }
}

TEST_F(Center, StartNowCancelAndRemoveActOnlyInTheStatesTheyKnow)
{
    struct Row {
        State state;
        bool skipped;     // startNow cut the wait
        Case afterStart;  // the state after startNow
        Case afterCancel; // the state after cancel (no runner)
        bool removable;
    };
    const QDateTime later = clock.wall().now().addSecs(60);
    const Row rows[] = {
        {State::scheduled(), true, Case::scheduled, Case::cancelled, false},
        {State::overdue(), false, Case::waitingQuiet, Case::cancelled, false},
        {State::waitingConfig(u"x"_s), false, Case::waitingConfig, Case::cancelled, false},
        {State::waitingQuiet(), true, Case::waitingQuiet, Case::cancelled, false},
        {State::uploading(1), false, Case::uploading, Case::cancelled, false},
        {State::settling(later, 1), true, Case::settling, Case::cancelled, false},
        {State::verifying(), true, Case::verifying, Case::cancelled, false},
        {State::finished(), false, Case::finished, Case::finished, true},
        {State::failed(u"x"_s), false, Case::failed, Case::failed, true},
        {State::cancelled(), false, Case::cancelled, Case::cancelled, true},
        {State::interrupted(), false, Case::interrupted, Case::interrupted, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state.name().toStdString());
        UploadTask* task = listed(row.state);
        task->setFireDate(later);
        int woke = 0;
        task->skipWait = [&woke] { ++woke; };
        center.startNow(*task);
        EXPECT_EQ(task->skipRequested, row.skipped);
        EXPECT_EQ(woke, row.skipped ? 1 : 0);
        EXPECT_EQ(task->state().is, row.afterStart);
        EXPECT_EQ(task->fireDate().has_value(), row.state.is != Case::overdue);

        // Not removable while it waits or runs.
        center.remove(*task);
        EXPECT_EQ(center.tasks().contains(task), !row.removable);
        if (row.removable)
            continue;
        center.cancel(*task);
        EXPECT_EQ(task->state().is, row.afterCancel);
        EXPECT_TRUE(task->finishedAt().has_value());
        const qsizetype savesBefore = saved.size();
        center.remove(*task);
        EXPECT_FALSE(center.tasks().contains(task));
        EXPECT_EQ(saved.size(), savesBefore + 1);
    }
}

TEST_F(Center, ARunnerHoldsItsTaskUntilItEndsOrIsCancelled)
{
    useHourRunner();
    UploadTask* done = center.schedule(spec(), std::nullopt);
    UploadTask* stopped = center.schedule(spec(), std::nullopt);
    EXPECT_TRUE(center.hasRunner(done->id()));
    EXPECT_EQ(done->state(), State::uploading(1));
    EXPECT_EQ(center.pendingCount(), 2);

    center.cancel(*stopped);
    ASSERT_TRUE(spinUntil([&] { return stopped->state().isEnded(); }));
    EXPECT_EQ(stopped->state(), State::cancelled());
    EXPECT_TRUE(stopped->finishedAt().has_value());
    EXPECT_FALSE(center.hasRunner(stopped->id()));

    const int refreshes = host.powerRefreshes;
    clock.advance(seconds(3600));
    ASSERT_TRUE(spinUntil([&] { return !center.hasRunner(done->id()); }));
    EXPECT_EQ(done->state(), State::finished());
    EXPECT_EQ(center.pendingCount(), 0);
    EXPECT_GT(host.powerRefreshes, refreshes);

    // An overdue task started now gets a runner of its own.
    UploadTask* overdue = listed(State::overdue());
    center.startNow(*overdue);
    EXPECT_TRUE(center.hasRunner(overdue->id()));
    EXPECT_EQ(overdue->state(), State::uploading(1));
    center.clearFinished();
    EXPECT_EQ(center.tasks(), QList<UploadTask*>{overdue});
}

TEST_F(Center, ARunThatFailsEndsItsTaskWithTheSentence)
{
    center.runner = [](UploadTask&, bool, CancelToken) -> QCoro::Task<void> {
        throw Ferrow::UploadFailure(u"The folder Shoot is gone."_s);
        co_return;
    };
    UploadTask* task = center.schedule(spec(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }));
    EXPECT_EQ(task->state(), State::failed(u"The folder Shoot is gone."_s));
    EXPECT_FALSE(center.hasRunner(task->id()));
}

TEST_F(Center, TheTypeOfAnAliasIsTheTypeOfWhatItLeadsTo)
{
    EXPECT_EQ(center.type(RemoteLocation(u"mem"_s, u"x"_s)), u"memory"_s);
    EXPECT_EQ(center.type(RemoteLocation(u"shortcut"_s, u"x"_s)), u"drive"_s);
    EXPECT_EQ(center.type(RemoteLocation(u"bare"_s, u"x"_s)), std::nullopt);
    EXPECT_EQ(center.type(RemoteLocation(u"unlisted"_s, u"x"_s)), std::nullopt);
    center.setHost(nullptr);
    EXPECT_EQ(center.type(RemoteLocation(u"mem"_s, u"x"_s)), std::nullopt);
}

// The figures of a running pass move with every file that lands: they are kept at most once a
// second of the center's clock, as soon as the last save is that old, and a save for any other
// change takes them along, so nothing waits behind it.
TEST_F(Center, FiguresAreKeptAtMostOnceASecondAndEveryOtherSaveTakesThemAlong)
{
    using namespace std::chrono_literals;
    center.setClock(clock);
    QList<qsizetype> soon;
    center.saveSoon = [&](const QList<UploadTask*>& tasks) { soon.append(tasks.size()); };
    listed(State::uploading(1));
    center.changed();
    ASSERT_EQ(saved.size(), 1);
    struct Step {
        const char* what;
        std::function<void()> act;
        int soonAfter;
        int savedAfter;
    };
    const Step steps[] = {
        {"a thousand landings in the second of a save wait",
         [&] {
             for (int i = 0; i < 1000; ++i)
                 center.figuresChanged();
         },
         0, 1},
        {"0.9 s on, still within the second", [&] { clock.advance(900ms); }, 0, 1},
        {"a second after the save, they are kept once", [&] { clock.advance(100ms); }, 1, 1},
        {"with nothing new, nothing more is kept", [&] { clock.advance(5s); }, 1, 1},
        {"landings long after the last save are kept at once", [&] { center.figuresChanged(); }, 2, 1},
        {"and the next ones wait their second",
         [&] {
             clock.advance(200ms);
             center.figuresChanged();
             center.figuresChanged();
         },
         2, 1},
        {"a change of state saves them with it", [&] { center.changed(); }, 2, 2},
        {"and what waited is not kept again", [&] { clock.advance(2s); }, 2, 2},
        {"the end of a pass's jobs keeps what waits at once",
         [&] {
             center.changed();
             center.figuresChanged();
             center.keepFigures();
         },
         3, 3},
        {"and nothing when nothing waits",
         [&] {
             center.keepFigures();
             clock.advance(2s);
         },
         3, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(soon.size(), step.soonAfter);
        EXPECT_EQ(saved.size(), step.savedAfter);
    }
    // Without a save of their own, the figures go through the plain one.
    center.saveSoon = {};
    clock.advance(2s);
    center.figuresChanged();
    EXPECT_EQ(saved.size(), 4);
    EXPECT_EQ(soon.size(), 3);
}
