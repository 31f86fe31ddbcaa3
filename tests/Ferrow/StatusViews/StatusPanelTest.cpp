// The status panel over a real queue: jobs moved by hand into every state for the groups, heads,
// buttons and pictures; a detail of 48,000 file lines in its fixed list; and jobs made by the
// transfer engine from a real rclone copy of a local folder, run to done in the panel.

#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ProblemLines.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/ClashBar.h"
#include "Ferrow/StatusViews/FilesMemo.h"
#include "Ferrow/StatusViews/TransferDetail.h"
#include "Ferrow/StatusViews/TransferRow.h"
#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "StatusTestSupport.h"
#include "support/FakeRclone.h"
#include "support/Fixtures.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using RcloneKit::JobPlan;
using RcloneKit::TransferFiles;
using RcloneKit::TransferJob;
using RcloneKit::TransferQueue;
using State = TransferJob::State;
using FerrowTest::write;

namespace {

JobPlan plan(const QString& title, JobPlan::Kind kind = JobPlan::Kind::upload)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = kind;
    p.title = title;
    p.source = u"/home/ann/"_s + title;
    p.destination = u"photos:Albums"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

QStringList headTexts(const StatusPanel& panel)
{
    QStringList out;
    for (const StatusGroupHead* head : panel.groupHeads())
        out.append(StatusGroups::title(head->group()) + u" "_s + QString::number(head->count()));
    return out;
}

QStringList rowTitles(const StatusPanel& panel)
{
    QStringList out;
    for (const TransferRow* row : panel.rows())
        out.append(row->look().plan.title);
    return out;
}

// One job in each state a user meets, moved there by hand on a queue without rclone.
struct Jobs {
    TransferQueue::Job waiting, held, running, stopped, failed, ofUpload;
};

Jobs everyState(StatusTest::Host& host)
{
    TransferQueue& queue = host.queue();
    Jobs jobs;
    const auto made = queue.add(
        {plan(u"Waiting"_s), plan(u"Held"_s), plan(u"Running"_s), plan(u"Stopped"_s), plan(u"Failed"_s)});
    jobs.waiting = made[0];
    jobs.held = made[1];
    jobs.running = made[2];
    jobs.stopped = made[3];
    jobs.failed = made[4];
    jobs.ofUpload = queue.add({plan(u"Pass 1"_s)}, true).first();
    jobs.held->setHoldUntil(host.manual.now() + 5h);
    jobs.running->begin();
    RcloneKit::TransferStats stats;
    stats.bytes = 500'000'000;
    stats.totalBytes = 1'000'000'000;
    stats.speed = 2'000'000;
    stats.eta = 250;
    jobs.running->seeStats(stats);
    jobs.stopped->stop();
    jobs.failed->begin();
    jobs.failed->conclude(1, false);
    return jobs;
}

// rclone's line for a 100-byte file that landed, as the job reads it.
void land(TransferJob& job, const QString& name)
{
    RcloneKit::LogLine landed;
    landed.level = RcloneKit::LogLevel::info;
    landed.message = u"Copied (new)"_s;
    landed.object = name;
    landed.size = 100;
    job.note(landed);
}

// rclone's statistics with one 100-byte file on the move, `bytes` of it sent.
void move(TransferJob& job, const QString& name, qint64 bytes = 1)
{
    RcloneKit::TransferStats stats;
    stats.transferring = {{name, bytes, 100, bytes, 5.0, 20}};
    job.seeStats(stats);
}

} // namespace

TEST(StatusPanel, TheEmptyNoticeAndJobsOfUploadsAlone)
{
    StatusTest::brand();
    StatusTest::Host host;
    StatusPanel panel(StatusTest::stillEnv(), host);
    EXPECT_TRUE(panel.showsNotice());
    EXPECT_FALSE(panel.stopAllButton()->control()->isOn());
    EXPECT_FALSE(panel.clearButton()->control()->isOn());
    host.queue().add({plan(u"Pass 1"_s)}, true);
    panel.refreshNow();
    EXPECT_TRUE(panel.showsNotice()) << "a job of an upload task is never a row of its own";
    EXPECT_TRUE(panel.groupHeads().isEmpty());
    panel.resize(420, 400);
    const auto shot = FerrowTest::picture(panel, u"panel-empty"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());
}

// The groups in their order with their counts, the head's buttons and what they do, and the rows
// kept per job while they move from group to group.
TEST(StatusPanel, GroupsCountsAndHeadButtons)
{
    StatusTest::brand();
    StatusTest::Host host;
    const Jobs jobs = everyState(host);
    int activity = 0;
    host.queue().onActivityChange = [&] { ++activity; };
    StatusPanel panel(StatusTest::stillEnv(), host);
    EXPECT_FALSE(panel.showsNotice());
    EXPECT_EQ(headTexts(panel),
              (QStringList{u"Needs you 1"_s, u"Moving 1"_s, u"Waiting 2"_s, u"Finished 1"_s}));
    EXPECT_EQ(rowTitles(panel),
              (QStringList{u"Failed"_s, u"Running"_s, u"Waiting"_s, u"Held"_s, u"Stopped"_s}));
    EXPECT_TRUE(panel.stopAllButton()->control()->isOn());
    EXPECT_TRUE(panel.clearButton()->control()->isOn());
    EXPECT_TRUE(panel.detailsButton()->filled()) << "details are on by default";

    panel.resize(420, 1500);
    const auto shot = FerrowTest::picture(panel, u"panel-every-state"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());

    // A change of a job reaches the panel in one gathered redraw.
    TransferRow* running = panel.rowFor(jobs.running->id());
    const int before = panel.refreshes();
    RcloneKit::TransferStats more = jobs.running->stats();
    for (int i = 0; i < 20; ++i) {
        more.bytes += 1000;
        jobs.running->seeStats(more);
    }
    EXPECT_EQ(panel.refreshes(), before);
    ASSERT_TRUE(StatusTest::waitFor([&] { return panel.refreshes() > before; }, 2000));
    EXPECT_EQ(panel.refreshes(), before + 1);
    EXPECT_EQ(panel.rowFor(jobs.running->id()), running) << "the row is kept and changed in place";

    // Stop on a row stops its job, saves the running list and tells the activity hook.
    const int saved = host.queue().runningJobs.saves();
    panel.rowFor(jobs.running->id())->buttons().last()->click();
    EXPECT_EQ(jobs.running->state(), State::stopped());
    EXPECT_EQ(host.queue().runningJobs.saves(), saved + 1);
    EXPECT_EQ(activity, 1);
    panel.refreshNow();
    EXPECT_EQ(headTexts(panel), (QStringList{u"Needs you 1"_s, u"Waiting 2"_s, u"Finished 2"_s}));
    EXPECT_EQ(panel.rowFor(jobs.running->id()), running) << "the row moved group, kept its widget";

    // Try now on a held row ends the hold; the queue has no rclone, so the job stays queued.
    TransferRow* held = panel.rowFor(jobs.held->id());
    ASSERT_EQ(held->buttons().size(), 2);
    held->buttons().first()->click();
    EXPECT_FALSE(jobs.held->holdUntil() > host.manual.now());

    // Details flips the stored setting and the button's fill.
    panel.detailsButton()->click();
    EXPECT_FALSE(host.settings().showTransferDetails());
    panel.refreshNow();
    EXPECT_FALSE(panel.detailsButton()->filled());

    // Clear finished takes the ended jobs; Stop all stops the rest; then only Clear is on.
    panel.clearButton()->click();
    panel.refreshNow();
    EXPECT_EQ(rowTitles(panel), (QStringList{u"Waiting"_s, u"Held"_s}));
    panel.stopAllButton()->click();
    panel.refreshNow();
    EXPECT_EQ(headTexts(panel), (QStringList{u"Finished 2"_s}));
    EXPECT_FALSE(panel.stopAllButton()->control()->isOn());
    EXPECT_TRUE(panel.clearButton()->control()->isOn());

    panel.hideButton()->click();
    EXPECT_FALSE(host.showTransfers);
}

// Open questions put the clash bar over the list; answering them takes it away.
TEST(StatusPanel, TheClashBarComesAndGoesWithTheQuestions)
{
    StatusTest::brand();
    StatusTest::Host host;
    StatusPanel panel(StatusTest::stillEnv(), host);
    EXPECT_EQ(panel.clashBar(), nullptr);
    host.questions.set({u"a.mov"_s, u"b.mov"_s});
    ASSERT_NE(panel.clashBar(), nullptr);
    panel.resize(420, 500);
    const auto shot = FerrowTest::picture(panel, u"panel-clash"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());
    panel.clashBar()->skipButton()->click();
    EXPECT_EQ(panel.clashBar(), nullptr);
    EXPECT_EQ(host.questions.answers, (QList<StatusTest::HandQuestions::Answer>{{false, false}}));
}

// 48,000 file lines live in a 248-point list of drawn rows: no widget per line, any place reachable.
TEST(TransferDetail, FortyEightThousandLinesScrollInTheirList)
{
    StatusTest::brand();
    TransferFiles files;
    for (int i = 0; i < 48'000; ++i)
        (i < 20'000 ? files.done : files.waiting)
            .append({u"shots/take %1.exr"_s.arg(i, 5, 10, QChar(u'0')), 12'000'000, std::nullopt,
                     i == 7 ? 3 : 1});
    DetailFigures figures;
    figures.figures.bytes = 240'000'000'000;
    figures.figures.totalBytes = 576'000'000'000;
    figures.listed = DetailFigures::Listed{20'000, 48'000};
    TransferDetail detail(StatusTest::stillEnv());
    const QDateTime now(QDate(2026, 12, 18), QTime(9, 30), QTimeZone::utc());
    detail.set(figures, files, now, QTimeZone::utc());
    StatusTest::fit(detail, 380);
    EXPECT_TRUE(detail.scrolls());
    EXPECT_EQ(detail.list()->height(), TransferDetail::kListHeight);
    EXPECT_EQ(detail.model()->rowCount(), 48'002) << "two heads and every line";
    EXPECT_LT(detail.findChildren<QWidget*>().size(), 20) << "no widget per line";
    const auto top = FerrowTest::picture(detail, u"detail-48000-top"_s, 2);
    EXPECT_EQ(FerrowTest::faults(top, detail), QStringList());
    QScrollBar* bar = detail.list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const auto middle = FerrowTest::picture(detail, u"detail-48000-middle"_s, 2);
    EXPECT_EQ(FerrowTest::faults(middle, detail), QStringList());
    const QModelIndex shown = detail.list()->indexAt(QPoint(30, 100));
    ASSERT_TRUE(shown.isValid());
    EXPECT_GT(shown.row(), 20'000) << "half way down stands in the waiting lines";

    // The same shape again changes lines in place and keeps the scroll place; so does a file moving
    // from one group to another, which leaves as many rows: 48,000 of them are not laid out again.
    files.waiting.first().size = 1;
    detail.set(figures, files, now, QTimeZone::utc());
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    const QSignalSpy resets(detail.model(), &QAbstractItemModel::modelReset);
    files.done.prepend(files.waiting.takeFirst());
    detail.set(figures, files, now, QTimeZone::utc());
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(detail.model()
                  ->data(detail.model()->index(int(files.waiting.size()) + 2), Qt::DisplayRole)
                  .toString(),
              u"shots/take 20000.exr"_s)
        << "the landed file heads the done lines";

    // Six lines stand without scrolling; in a picture even thousands do.
    TransferFiles six;
    for (int i = 0; i < 6; ++i)
        six.done.append({u"f%1"_s.arg(i), 10, std::nullopt, 1});
    TransferDetail small(StatusTest::stillEnv());
    small.set(figures, six, now, QTimeZone::utc());
    EXPECT_FALSE(small.scrolls());
    ViewEnv snapshot = StatusTest::stillEnv();
    snapshot.isSnapshot = true;
    TransferDetail still(snapshot);
    still.set(figures, files, now, QTimeZone::utc());
    EXPECT_FALSE(still.scrolls());
    EXPECT_LE(still.list()->height(), TransferDetail::kListHeight);
}

namespace {

class PanelOnRealRclone : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        const auto install = FerrowTest::runTask(RcloneKit::RcloneLocator::probe(
            program(), RcloneKit::RcloneLocator::probeLimit, RcloneKit::RcloneInstall::Origin::found));
        ASSERT_TRUE(install.has_value());
        settings.executable = install->url;
        settings.configPath = config.configPath();
        settings.features = RcloneKit::RcloneFeatures::of(install->version);
    }
    void TearDown() override
    {
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir m_runtime;
    RcloneKit::RcloneSettings settings;
};

} // namespace

// A download of a real local folder runs through the queue to done; the panel shows it move and end,
// and Show hands the downloaded folder to the file manager.
TEST_P(PanelOnRealRclone, ADownloadRunsToDoneInThePanel)
{
    StatusTest::brand();
    write(data(u"remote/Photos/p1.jpg"_s), QByteArray(3000, 'a'));
    write(data(u"remote/Photos/p2.jpg"_s), QByteArray(5000, 'b'));
    QDir().mkpath(data(u"down"_s));
    StatusTest::Host host;
    TransferQueue& queue = host.queue();
    queue.serviceProvider = [this] {
        return std::optional<RcloneKit::RcloneService>(RcloneKit::RcloneService(settings));
    };
    queue.readDisk = [](const QString&) {
        return std::optional<RcloneKit::DiskRoom::Disk>(
            {u"/"_s, u"test disk"_s, 900'000'000'000, 1'000'000'000'000});
    };
    StatusPanel panel(StatusTest::stillEnv(), host);
    const auto plans = RcloneKit::JobPlanner::downloads(
        {RcloneKit::RemoteItem{RcloneKit::RemoteLocation(u"local"_s, data(u"remote/Photos"_s)), true}},
        data(u"down"_s));
    ASSERT_EQ(plans.size(), 1);
    const auto job = queue.add(plans).first();
    ASSERT_TRUE(StatusTest::waitFor([&] { return job->state().isFinished(); }, 60'000));
    ASSERT_TRUE(StatusTest::waitFor([&] { return queue.tasksPending() == 0; }, 10'000));
    EXPECT_EQ(job->state(), State::done());
    ASSERT_TRUE(StatusTest::waitFor(
        [&] { return panel.rowFor(job->id()) && panel.rowFor(job->id())->look().state == State::done(); },
        2000));
    TransferRow* row = panel.rowFor(job->id());
    EXPECT_EQ(headTexts(panel), QStringList{u"Finished 1"_s});
    EXPECT_EQ(row->stateLine()->word(), u"Done"_s);
    ASSERT_TRUE(row->detailShown());
    EXPECT_EQ(row->detail()->model()->files().done.size(), 2);
    ASSERT_EQ(row->buttons().size(), 1);
    row->buttons().first()->click();
    EXPECT_EQ(host.files.revealed, QStringList{data(u"down/Photos"_s)});
    panel.resize(420, 700);
    const auto shot = FerrowTest::picture(panel, u"panel-real-download"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());
}

FERROW_ON_BOTH_RCLONES(PanelOnRealRclone);

// A long list costs the rows in sight: a row far below keeps its last look until it is scrolled to.
TEST(StatusPanel, RowsOutOfSightCatchUpWhenScrolledTo)
{
    StatusTest::brand();
    StatusTest::Host host;
    host.settings().setShowTransferDetails(false);
    QList<JobPlan> plans;
    for (int i = 0; i < 40; ++i)
        plans.append(plan(u"clip %1.mov"_s.arg(i)));
    const auto jobs = host.queue().add(plans);
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(420, 400);
    panel.show();
    QCoreApplication::processEvents();
    const auto last = jobs.last();
    last->stop();
    panel.refreshNow();
    TransferRow* row = panel.rowFor(last->id());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->look().state, State::queued()) << "out of sight: not looked at again yet";
    EXPECT_EQ(headTexts(panel), (QStringList{u"Waiting 39"_s, u"Finished 1"_s}))
        << "the groups are always current";
    QScrollArea* scroll = panel.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(row->look().state, State::stopped());

    // A job from the bottom that starts moves to the top and is looked at where it stands now.
    scroll->verticalScrollBar()->setValue(0);
    const auto starting = jobs.at(38);
    starting->begin();
    panel.refreshNow();
    EXPECT_EQ(rowTitles(panel).first(), u"clip 38.mov"_s);
    EXPECT_EQ(panel.rowFor(starting->id())->look().state, State::running());
}

// A statistics tick that moves only the progress of the same files patches the lines it made.
TEST(FilesMemo, MakesLinesAgainOnlyWhenTheyChange)
{
    RcloneKit::ManualClock clock;
    TransferJob job(plan(u"Reel"_s), {&clock.wall(), &clock});
    job.begin();
    FilesMemo memo;
    RcloneKit::TransferStats stats;
    stats.transferring = {{u"a.exr"_s, 10, 100, 10, 5.0, 18}};
    job.seeStats(stats);
    EXPECT_EQ(memo.of(job).sending.size(), 1);
    EXPECT_EQ(memo.made(), 1);
    stats.transferring.first().bytes = 50;
    stats.transferring.first().percentage = 50;
    job.seeStats(stats);
    EXPECT_EQ(memo.of(job).sending.first().moving->percentage, 50);
    EXPECT_EQ(memo.made(), 1) << "the same file on the move: patched, not made again";
    RcloneKit::LogLine landed;
    landed.level = RcloneKit::LogLevel::info;
    landed.message = u"Copied (new)"_s;
    landed.object = u"a.exr"_s;
    landed.size = 100;
    job.note(landed);
    stats.transferring = {{u"b.exr"_s, 1, 100, 1, 5.0, 20}};
    job.seeStats(stats);
    const TransferFiles& files = memo.of(job);
    EXPECT_EQ(memo.made(), 2);
    EXPECT_EQ(files, job.files());
    EXPECT_EQ(files.done.size(), 1);
    EXPECT_EQ(files.sending.first().name, u"b.exr"_s);
}

// Files landing and starting in a job of the same plan make its lines again at most every
// remakeEvery; a file sent again or the end makes them at once, and what shows then is the job's own.
TEST(FilesMemo, MakesTheLinesOfManyLandingFilesAtMostEveryHalfSecond)
{
    RcloneKit::ManualClock clock;
    TransferJob job(plan(u"Reel"_s), {&clock.wall(), &clock});
    job.begin();
    FilesMemo memo;
    move(job, u"a.exr"_s);
    EXPECT_EQ(memo.of(job, clock.now()).sending.size(), 1);
    EXPECT_EQ(memo.made(), 1);
    land(job, u"a.exr"_s);
    move(job, u"b.exr"_s);
    clock.advance(FilesMemo::remakeEvery / 2);
    memo.of(job, clock.now());
    EXPECT_EQ(memo.made(), 1) << "a file landed and one started within half a second: the lines stay";
    clock.advance(FilesMemo::remakeEvery / 2);
    EXPECT_EQ(memo.of(job, clock.now()), job.files());
    EXPECT_EQ(memo.made(), 2);
    EXPECT_EQ(memo.of(job, clock.now()).done.size(), 1);

    land(job, u"b.exr"_s);
    EXPECT_EQ(memo.of(job).done.size(), 2) << "without the time, every change makes the lines";
    EXPECT_EQ(memo.made(), 3);

    move(job, u"c.exr"_s);
    job.stop();
    ASSERT_TRUE(job.state().isFinished());
    EXPECT_EQ(memo.of(job, clock.now()), job.files()) << "the end makes the lines at once";
    EXPECT_EQ(memo.made(), 4);
}

// A task's lines merge its jobs' lines; a tick that only moves the progress of the same files
// merges nothing but the files on the move, and what shows is always the whole merge.
TEST(TaskFilesMemo, MergesTheJobsAgainOnlyWhenTheirLinesWereMadeAgain)
{
    RcloneKit::ManualClock clock;
    TransferJob first(plan(u"Day 1"_s), {&clock.wall(), &clock});
    TransferJob second(plan(u"Day 2"_s), {&clock.wall(), &clock});
    first.begin();
    second.begin();
    TaskFilesMemo memo;
    const auto whole = [&] {
        return mergedFiles({{first.plan().title, first.files()}, {second.plan().title, second.files()}});
    };
    move(first, u"a.exr"_s, 1);
    move(second, u"b.exr"_s, 1);
    EXPECT_EQ(memo.of({&first, &second}), whole());
    move(first, u"a.exr"_s, 60);
    const TransferFiles ticked = memo.of({&first, &second});
    EXPECT_EQ(ticked, whole()) << "the progress of the same files";
    ASSERT_EQ(ticked.sending.size(), 2);
    EXPECT_EQ(ticked.sending.first().moving->percentage, 60);
    land(first, u"a.exr"_s);
    move(first, u"c.exr"_s, 1);
    EXPECT_EQ(memo.of({&first, &second}), whole()) << "a file landed";
    land(second, u"b.exr"_s);
    move(second, u"d.exr"_s, 30);
    EXPECT_EQ(memo.of({&first, &second}), whole());
    EXPECT_EQ(memo.of({&first, &second}).done.size(), 2);
    EXPECT_EQ(memo.of({&second}), second.files()) << "one job keeps its own lines";
}

// What no real rclone can show: an upload that meets Google's daily limit (the fake rclone imitates
// Drive's answer) waits in the panel with the hold's words and its Try now, and a running job that
// stops moving stands under Needs you with the stall sentence.
TEST(StatusPanel, ADailyLimitHoldAndAStall)
{
    StatusTest::brand();
    FerrowTest::FakeRclone fake;
    fake.scenario(FerrowTest::Fixtures::text(u"rclone-log/imitated/drive-upload-limit.scenario"_s));
    const QProcessEnvironment fakeEnv = fake.environment(QProcessEnvironment());
    for (const QString& key : fakeEnv.keys())
        qputenv(key.toLocal8Bit().constData(), fakeEnv.value(key).toLocal8Bit());
    FerrowTest::TempRcloneConfig config;
    RcloneKit::RcloneSettings settings;
    settings.executable = FerrowTest::FakeRclone::program();
    settings.configPath = config.configPath();
    settings.features = RcloneKit::RcloneFeatures::of(u"1.60.1"_s);

    StatusTest::Host host;
    TransferQueue& queue = host.queue();
    queue.serviceProvider = [settings] {
        return std::optional<RcloneKit::RcloneService>(RcloneKit::RcloneService(settings));
    };
    queue.readDisk = [](const QString&) {
        return std::optional<RcloneKit::DiskRoom::Disk>(
            {u"/"_s, u"test disk"_s, 900'000'000'000, 1'000'000'000'000});
    };
    JobPlan up = plan(u"Day 2"_s);
    up.destination = u"gd:Backup"_s;
    const auto held = queue.add({up}).first();
    ASSERT_TRUE(
        StatusTest::waitFor([&] { return queue.runningCount() == 0 && held->waitsToTryAgain(); }, 20'000));
    queue.setHeld(true);

    // A second job, begun by hand, makes no progress for three minutes.
    JobPlan down = plan(u"Photos"_s, JobPlan::Kind::download);
    down.source = u"gd:Photos"_s;
    down.destination = u"/home/ann/Downloads"_s;
    const auto stalled = queue.add({down}).first();
    stalled->begin();
    host.manual.advance(180s);
    stalled->lookForStall(host.manual.now());
    ASSERT_EQ(stalled->stalledMinutes(), 3);

    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.setZone(QTimeZone::utc());
    panel.refreshNow();
    EXPECT_EQ(headTexts(panel), (QStringList{u"Needs you 1"_s, u"Waiting 1"_s}));
    TransferRow* waiting = panel.rowFor(held->id());
    EXPECT_EQ(waiting->stateLine()->word(), u"Waiting for Google's daily limit"_s);
    ASSERT_EQ(waiting->buttons().size(), 2);
    EXPECT_EQ(waiting->buttons().first()->look().help,
              u"Try now instead of waiting for Google's daily upload limit to free up."_s);
    const QDateTime until = host.manual.wall().now().addMSecs(
        std::chrono::duration_cast<std::chrono::milliseconds>(*held->holdUntil() - host.manual.now())
            .count());
    EXPECT_EQ(waiting->detailLines(),
              (QList<DetailLine>{
                  {u"Next try today at "_s + until.toUTC().toString(u"HH:mm"_s), LineFit::sentence}}));
    TransferRow* stuck = panel.rowFor(stalled->id());
    ASSERT_FALSE(stuck->problemLines()->isHidden());
    EXPECT_EQ(stuck->problemLines()->message(), u"No progress for 3 min: gd may be offline"_s);
    EXPECT_EQ(stuck->frame()->glyph()->color(), Palette::flag());
    panel.resize(420, 900);
    const auto shot = FerrowTest::picture(panel, u"panel-hold-and-stall"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());

    waiting->buttons().first()->click();
    EXPECT_FALSE(held->holdUntil() > host.manual.now()) << "Try now ends the hold";
    queue.stopAll();
    EXPECT_TRUE(StatusTest::waitFor([&] { return queue.runningCount() == 0; }, 20'000));
    for (const QString& key : fakeEnv.keys())
        qunsetenv(key.toLocal8Bit().constData());
}
