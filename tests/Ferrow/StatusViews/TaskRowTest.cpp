// Upload tasks in the status panel over a real task center and a real queue: the rows stand in their
// groups before the jobs, the counts and Clear finished take both kinds of row, every button and
// menu entry reaches the center, the held job, the desktop or Run again, and pictures of a row in
// each state.

#include "Ferrow/StatusViews/TaskRow.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/ProblemLines.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusLinks/ShareStatusSheet.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/StatusViews/TransferDetail.h"
#include "Ferrow/StatusViews/TransferRow.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "StatusTestSupport.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using RcloneKit::CancelToken;
using RcloneKit::JobPlan;
using RcloneKit::LocalItem;
using RcloneKit::PassResult;
using RcloneKit::RemoteLocation;
using RcloneKit::TransferJob;
using RcloneKit::UploadSpec;
using TaskState = UploadTask::State;
using Case = UploadTask::State::Case;

namespace {

class Uploads final : public UploadHost {
public:
    QList<RcloneKit::Remote> listed{{u"photos"_s, u"drive"_s, std::nullopt}};
    QHash<QString, RcloneKit::RemoteFacts> known;
    std::optional<QString> whyNotUpload(const QList<LocalItem>&, const RemoteLocation&,
                                        const std::optional<QUuid>&) const override
    {
        return std::nullopt;
    }
    void refreshPower() override {}
    const QList<RcloneKit::Remote>& remotes() const override { return listed; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return known; }
    std::optional<RcloneKit::RcloneService> service() const override { return std::nullopt; }
    RcloneKit::TransferQueue* transferQueue() const override { return nullptr; }
    AppSettings& settings() const override { return *appSettings; }
    std::unique_ptr<AppSettings> appSettings = std::make_unique<AppSettings>(std::make_shared<MemoryStore>());
};

UploadSpec spec(const QString& name)
{
    return UploadSpec(name, {LocalItem(u"/home/ann/"_s + name, true)}, RemoteLocation(u"photos"_s, u"2026"_s),
                      RcloneKit::UploadOptions());
}

JobPlan passPlan(const QString& title)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = JobPlan::Kind::upload;
    p.title = title;
    p.source = u"/home/ann/"_s + title;
    p.destination = u"photos:2026"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

// The panel over a real center whose runner waits in whatever state the test puts its task, counting
// the waits that Start now, Check now and Skip cut short.
class TaskPanel : public ::testing::Test {
protected:
    TaskPanel()
    {
        StatusTest::brand();
        center.setHost(&uploads);
        center.runner = [this](UploadTask& task, bool, CancelToken token) -> QCoro::Task<void> {
            task.skipWait = [this] { ++woken; };
            const bool reached = co_await host.manual.sleepFor(24h, token);
            if (!reached)
                throw RcloneKit::CancellationError();
        };
        host.tasks = &center;
    }
    ~TaskPanel() override { center.drain(); }

    UploadTask* sample(const QString& name, TaskState state)
    {
        auto* task = new UploadTask(spec(name), std::move(state), host.manual.wall());
        center.addSamples({task});
        return task;
    }

    StatusTest::Host host;
    Uploads uploads;
    UploadTaskCenter center{host.manual.wall()};
    int woken = 0;
};

QStringList headTexts(const StatusPanel& panel)
{
    QStringList out;
    for (const StatusGroupHead* head : panel.groupHeads())
        out.append(StatusGroups::title(head->group()) + u" "_s + QString::number(head->count()));
    return out;
}

// The rows of the panel in the order they stand, tasks and jobs alike, by name.
QStringList standing(const StatusPanel& panel)
{
    QStringList out;
    for (QWidget* row : panel.allRows()) {
        if (auto* t = qobject_cast<TaskRow*>(row))
            out.append(t->look().spec.name);
        else if (auto* j = qobject_cast<TransferRow*>(row))
            out.append(j->look().plan.title);
    }
    return out;
}

QStringList buttonTitles(const TaskRow& row)
{
    QStringList out;
    for (const RowAction* b : row.buttons())
        out.append(b->look().title);
    return out;
}

} // namespace

// Tasks stand before the jobs of their group, heads count both, a pass job is never a row of its own,
// and Clear finished takes ended tasks and ended jobs alike.
TEST_F(TaskPanel, TasksStandInTheirGroupsBeforeJobs)
{
    StatusPanel empty(StatusTest::stillEnv(), host);
    EXPECT_TRUE(empty.showsNotice());

    UploadTask* scheduled = center.schedule(spec(u"Later"_s), 3600);
    UploadTask* failed = sample(u"Broken"_s, TaskState::failed(u"The remote said no."_s));
    UploadTask* done = sample(u"Done"_s, TaskState::finished());
    const auto jobs = host.queue().add({passPlan(u"Plain"_s)});
    const auto pass = host.queue().add({passPlan(u"Pass 1"_s)}, true);
    const auto earlier = host.queue().add({passPlan(u"Pass 0"_s)}, true);
    earlier.first()->stop();
    const auto endedPlain = host.queue().add({passPlan(u"Ended"_s)});
    endedPlain.first()->stop();
    UploadTask* moving = sample(u"Moving"_s, TaskState::uploading(2));
    moving->setJobs({earlier.first(), pass.first()});
    pass.first()->begin();

    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(420, 1600);
    panel.show();
    panel.refreshNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.showsNotice());
    EXPECT_EQ(headTexts(panel),
              (QStringList{u"Needs you 1"_s, u"Moving 1"_s, u"Waiting 2"_s, u"Finished 2"_s}));
    EXPECT_EQ(standing(panel),
              (QStringList{u"Broken"_s, u"Moving"_s, u"Later"_s, u"Plain"_s, u"Done"_s, u"Ended"_s}));
    EXPECT_EQ(panel.rows().size(), 2) << "pass jobs show in their task's row";

    // Clear finished is on for ended tasks alone, and takes only them.
    EXPECT_TRUE(panel.clearButton()->control()->isOn());
    panel.clearButton()->click();
    panel.refreshNow();
    EXPECT_EQ(QSet<UploadTask*>(center.tasks().begin(), center.tasks().end()),
              (QSet<UploadTask*>{moving, scheduled}));
    EXPECT_EQ(headTexts(panel), (QStringList{u"Moving 1"_s, u"Waiting 2"_s}));
    EXPECT_FALSE(panel.clearButton()->control()->isOn());
    EXPECT_EQ(panel.taskRowFor(failed->id()), nullptr);
    EXPECT_EQ(panel.taskRowFor(done->id()), nullptr);
    // The ended pass job of a task still listed stays, for the task reads it; the ended plain job goes.
    EXPECT_TRUE(host.queue().jobs().contains(earlier.first()));
    EXPECT_FALSE(host.queue().jobs().contains(endedPlain.first()));
    EXPECT_EQ(panel.rowFor(endedPlain.first()->id()), nullptr);

    // A task that changes state moves group with its row kept.
    TaskRow* row = panel.taskRowFor(scheduled->id());
    scheduled->setState(TaskState::settling(host.manual.wall().now().addSecs(120), 1));
    panel.refreshNow();
    EXPECT_EQ(panel.taskRowFor(scheduled->id()), row);
    EXPECT_EQ(headTexts(panel), (QStringList{u"Moving 2"_s, u"Waiting 1"_s}));
}

// Thirty finished tasks whose report notes were built from an error sentence of 15,000 characters:
// what is kept and shown is cut, and the panel lays each row's text out once per width, not in every
// height-for-width pass of every row above it.
TEST_F(TaskPanel, LongReportNotesAreCutAndMeasuredOncePerWidth)
{
    QString sentence;
    while (sentence.size() < 15'000)
        sentence += u"Failed to copy: the remote said the quota of the shared drive was reached again. "_s;
    for (int i = 0; i < 30; ++i) {
        UploadTask* task = sample(u"Shoot "_s + QString::number(i), TaskState::finished());
        task->setReportNote(u"The report could not be sent to photos: "_s + sentence);
        ASSERT_TRUE(task->reportNote());
        EXPECT_LE(task->reportNote()->size(), 600);
        EXPECT_TRUE(
            task->reportNote()->startsWith(u"The report could not be sent to photos: Failed to copy"_s));
    }
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(420, 800);
    panel.show();
    panel.refreshNow();
    QCoreApplication::processEvents();
    TaskRow* first = panel.taskRowFor(center.tasks().first()->id());
    ASSERT_TRUE(first);
    EXPECT_LE(first->problemLines()->reasonLabel()->text().size(), 600);

    // Laid out again at the same width (a refresh, a scroll): nothing is measured anew.
    {
        BrandText::Recorder recorder;
        for (int pass = 0; pass < 3; ++pass) {
            panel.refreshNow();
            panel.updateGeometry();
            panel.layout()->invalidate();
            panel.layout()->activate();
            QCoreApplication::processEvents();
        }
        EXPECT_LT(recorder.measured(), 30) << "no row's note is measured again at a width it had";
    }
    // And a message shown in the row directly is cut the same way, its tip longer but bounded.
    ProblemLines lines(StatusTest::stillEnv(), sentence, false);
    EXPECT_LE(lines.reasonLabel()->text().size(), 600);
    EXPECT_LE(lines.message().size(), 2000);
    BrandText::Recorder recorder;
    for (int pass = 0; pass < 10; ++pass)
        for (const int width : {280, 300, 320})
            lines.reasonLabel()->heightForWidth(width);
    lines.reasonLabel()->sizeHint();
    lines.reasonLabel()->sizeHint();
    EXPECT_EQ(recorder.measured(), 4);
}

// Each button and menu entry reaches what it names.
TEST_F(TaskPanel, ButtonsAndMenuReachTheCenter)
{
    std::vector<const UploadTask*> again;
    UploadTask* task = center.schedule(spec(u"Shoot"_s), 3600);
    ASSERT_TRUE(center.hasRunner(task->id()));
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.setRunAgain([&](const UploadTask& t) { again.push_back(&t); });
    TaskRow* row = panel.taskRowFor(task->id());
    ASSERT_NE(row, nullptr);

    // Start now cuts the countdown short; Check now the settle wait; Skip the checksum comparison.
    ASSERT_EQ(buttonTitles(*row), (QStringList{u"Start now"_s, u"Cancel"_s}));
    row->buttons().first()->click();
    EXPECT_TRUE(task->skipRequested);
    EXPECT_EQ(woken, 1);
    task->skipRequested = false;
    task->setState(TaskState::settling(host.manual.wall().now().addSecs(120), 1));
    panel.refreshNow();
    ASSERT_EQ(buttonTitles(*row), (QStringList{u"Check now"_s, u"Cancel"_s}));
    row->buttons().first()->click();
    EXPECT_EQ(woken, 2);
    task->setState(TaskState::verifying());
    panel.refreshNow();
    ASSERT_EQ(buttonTitles(*row), (QStringList{u"Skip"_s, u"Cancel"_s}));
    row->buttons().first()->click();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(task->skipRequested) << "the report then says the check was skipped";

    // Try now ends the hold of the pass job that waits, and the queue is pumped.
    const auto pass = host.queue().add({passPlan(u"Pass 1"_s)}, true).first();
    pass->setHoldUntil(host.manual.now() + 5h);
    task->setJobs({pass});
    task->setState(TaskState::uploading(1));
    panel.refreshNow();
    ASSERT_EQ(buttonTitles(*row), (QStringList{u"Try now"_s, u"Cancel"_s}));
    EXPECT_EQ(row->stateLine()->word(), u"Waiting for Google's daily limit"_s);
    EXPECT_FALSE(row->detailShown()) << "a held job keeps the detail closed";
    row->buttons().first()->click();
    EXPECT_FALSE(pass->holdUntil() > host.manual.now()) << "the hold ends now";

    // Cancel cancels the run, which ends the task cancelled.
    row->buttons().last()->click();
    ASSERT_TRUE(StatusTest::waitFor([&] { return task->state().is == Case::cancelled; }, 5000));
    panel.refreshNow();
    EXPECT_EQ(buttonTitles(*row), QStringList{u"Run again"_s});
    row->buttons().first()->click();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front(), task);

    // An ended task with a report opens it first; the menu still runs it again, shows the folder
    // in the file manager and clears the row.
    task->setReportPath(u"/home/ann/.local/share/Ferrow/Reports/Shoot.txt"_s);
    panel.refreshNow();
    EXPECT_EQ(buttonTitles(*row), QStringList{u"Open report"_s});
    row->buttons().first()->click();
    EXPECT_EQ(host.files.opened, QStringList{u"/home/ann/.local/share/Ferrow/Reports/Shoot.txt"_s});
    QStringList menu;
    for (const auto& entry : row->menuEntries())
        menu.append(entry.title);
    EXPECT_EQ(menu, (QStringList{u"Open report"_s, u"Run again"_s, u"Show in File Manager"_s, u"Clear"_s}));
    row->run(TaskParts::Act::show);
    EXPECT_EQ(host.files.revealed, QStringList{u"/home/ann/Shoot"_s});
    row->run(TaskParts::Act::clear);
    EXPECT_TRUE(center.tasks().isEmpty());
    panel.refreshNow();
    EXPECT_TRUE(panel.showsNotice());
}

// The keys reach a row's menu as the pointer does: with one of its buttons focused, the Menu key and
// Shift+F10 open the menu of that row, a task's and a transfer's alike.
TEST_F(TaskPanel, TheMenuKeysOpenTheMenuOfTheFocusedRow)
{
    UploadTask* task = center.schedule(spec(u"Shoot"_s), 3600);
    JobPlan download = passPlan(u"Stills"_s);
    download.kind = JobPlan::Kind::download;
    const auto job = host.queue().add({download}).first();
    job->begin();
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(420, 700);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    TaskRow* taskRow = panel.taskRowFor(task->id());
    TransferRow* jobRow = panel.rowFor(job->id());
    ASSERT_TRUE(taskRow && jobRow);
    QStringList taskMenu;
    for (const auto& entry : taskRow->menuEntries())
        taskMenu.append(entry.title);
    QStringList jobMenu;
    for (const auto& item : jobRow->menuItems())
        jobMenu.append(item.title);

    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // A button the keys reach: one that can act.
    const auto reachable = [](const QList<RowAction*>& buttons) -> QWidget* {
        for (RowAction* button : buttons)
            if (button->control()->isOn())
                return button->control();
        return nullptr;
    };
    ASSERT_TRUE(reachable(taskRow->buttons()) && reachable(jobRow->buttons()));
    for (const Key& key : {Key{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}, Key{"Menu", Qt::Key_Menu, {}}}) {
        for (const auto& [focused, expected] :
             {std::pair<QWidget*, QStringList>{reachable(taskRow->buttons()), taskMenu},
              std::pair<QWidget*, QStringList>{reachable(jobRow->buttons()), jobMenu}}) {
            SCOPED_TRACE(key.name);
            QApplication::setActiveWindow(&panel);
            focused->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(focused->hasFocus())
                << "policy " << focused->focusPolicy() << ", visible " << focused->isVisible() << ", active "
                << panel.isActiveWindow() << ", focus on "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                : "none");
            QStringList shown;
            int menus = 0;
            // Closes every menu that opens, so that a second one would be counted and not wait.
            QTimer closer;
            closer.setInterval(5);
            QObject::connect(&closer, &QTimer::timeout, &panel, [&] {
                if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                    ++menus;
                    for (QAction* action : menu->actions())
                        shown.append(action->text());
                    menu->close();
                }
            });
            closer.start();
            // The menu runs its own loop inside the key's handling; a second one would follow the
            // events still posted.
            QTest::keyClick(focused, key.key, key.modifiers);
            QCoreApplication::processEvents();
            closer.stop();
            EXPECT_EQ(menus, 1);
            EXPECT_EQ(shown, expected);
        }
    }
}

// A going task offers Share status, between its main button and Cancel and in its menu, only when the
// launch has status links; it opens one sheet for the task over the window, and Done closes it.
TEST_F(TaskPanel, ShareStatusOnlyWithLinksAndOnlyWhileGoing)
{
    UploadTask* task = center.schedule(spec(u"Shoot"_s), 3600);
    const auto menuOf = [](const TaskRow& row) {
        QStringList out;
        for (const auto& entry : row.menuEntries())
            out.append(entry.title);
        return out;
    };
    {
        StatusPanel panel(StatusTest::stillEnv(), host);
        TaskRow* row = panel.taskRowFor(task->id());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(buttonTitles(*row), (QStringList{u"Start now"_s, u"Cancel"_s}));
        EXPECT_EQ(menuOf(*row), QStringList{u"Cancel"_s});
        row->run(TaskParts::Act::share);
        EXPECT_EQ(row->shareSheet(), nullptr) << "without links nothing opens";
    }

    const std::unique_ptr<StatusLinkModel> links = StatusLinkModel::sample({}, &center, std::nullopt);
    host.links = links.get();
    QWidget window;
    window.resize(900, 700);
    StatusPanel panel(StatusTest::stillEnv(), host, &window);
    window.show();
    panel.refreshNow();
    TaskRow* row = panel.taskRowFor(task->id());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(buttonTitles(*row), (QStringList{u"Start now"_s, u"Share status"_s, u"Cancel"_s}));
    EXPECT_EQ(row->buttons()[1]->look().help,
              u"Make a link that shows how this upload is going, to send to whoever waits for it."_s);
    EXPECT_EQ(menuOf(*row), (QStringList{u"Share status"_s, u"Cancel"_s}));

    row->buttons()[1]->click();
    QPointer<SheetFrame> sheet = row->shareSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_TRUE(sheet->isVisible());
    auto* content = sheet->findChild<ShareStatusSheet*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->uploadName()->text(), u"Shoot"_s);
    row->run(TaskParts::Act::share);
    EXPECT_EQ(row->shareSheet(), sheet) << "a second press brings the open sheet forward";
    EXPECT_EQ(window.findChildren<ShareStatusSheet*>().size(), 1);
    content->doneButton()->click();
    EXPECT_EQ(row->shareSheet(), nullptr);
    ASSERT_TRUE(StatusTest::waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return sheet.isNull();
        },
        5000));

    // An ended task has no share, links or not.
    task->setState(TaskState::cancelled());
    panel.refreshNow();
    EXPECT_FALSE(buttonTitles(*row).contains(u"Share status"_s));
    EXPECT_FALSE(menuOf(*row).contains(u"Share status"_s));
    host.links = nullptr;
}

// A row in every state, drawn and looked at: nothing cut that may not be, nothing outside its row.
TEST_F(TaskPanel, PicturesOfARowInEachState)
{
    const QDateTime now = host.manual.wall().now();
    UploadTask* scheduled = sample(u"Scheduled render"_s, TaskState::scheduled());
    scheduled->setFireDate(now.addSecs(5400));
    sample(u"Quiet wait"_s, TaskState::waitingQuiet());
    sample(u"No config"_s, TaskState::waitingConfig(u"rclone.conf is missing."_s));
    sample(u"Overdue"_s, TaskState::overdue());
    const auto running = host.queue().add({passPlan(u"Uploading"_s)}, true).first();
    running->begin();
    RcloneKit::TransferStats stats;
    stats.bytes = 125'000'000;
    stats.totalBytes = 1'000'000'000;
    stats.speed = 4'000'000;
    stats.eta = 220;
    // The bytes sent are those of the file on its way, as rclone's own line lists them.
    stats.transferring = {
        RcloneKit::CurrentTransfer{u"a.mov"_s, 125'000'000, 1'000'000'000, 12, 4'000'000, 220}};
    running->seeStats(stats);
    UploadTask* uploading = sample(u"Uploading"_s, TaskState::uploading(1));
    uploading->setJobs({running});
    UploadTask* settling = sample(u"Settling"_s, TaskState::settling(now.addSecs(100), 1));
    settling->setSummary(RcloneKit::UploadSummary{{PassResult{12, 0, 4'000'000}}});
    UploadTask* verifying = sample(u"Verifying"_s, TaskState::verifying());
    verifying->setCheckProgress(CheckProgress{40, 120});
    UploadTask* done = sample(u"Finished"_s, TaskState::finished());
    done->setSummary(RcloneKit::UploadSummary{{PassResult{12, 0, 3'400'000'000}, PassResult{}}});
    done->setStartedAt(now.addSecs(-3725));
    done->setFinishedAt(now);
    UploadTask* problems = sample(u"With problems"_s, TaskState::finished());
    PassResult bad{3, 0, 3000};
    bad.problems = {u"Failed to copy: googleapi: Error 403: The user does not have sufficient permissions"_s};
    problems->setSummary(RcloneKit::UploadSummary{{bad}});
    problems->setReportPath(u"/home/ann/report.txt"_s);
    sample(u"Cancelled"_s, TaskState::cancelled());
    sample(u"Failed"_s, TaskState::failed(u"The remote refused the folder name."_s));

    host.settings().setShowTransferDetails(false);
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(420, 2400);
    const auto shot = FerrowTest::picture(panel, u"task-rows-every-state"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());
    const TaskRow* row = panel.taskRowFor(uploading->id());
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->showsProgressLine());
    EXPECT_EQ(row->stateLine()->figures(), (QStringList{u"13%"_s, u"4 min left"_s}));
    EXPECT_EQ(panel.taskRowFor(settling->id())->detailLines(),
              (QList<DetailLine>{{u"12 files uploaded so far"_s, LineFit::sentence}}));
    EXPECT_TRUE(panel.taskRowFor(problems->id())->problemLines()->isVisibleTo(&panel));

    // With details on, the uploading row shows the job detail instead of its moving lines.
    host.settings().setShowTransferDetails(true);
    panel.refreshNow();
    EXPECT_TRUE(panel.taskRowFor(uploading->id())->detailShown());
    EXPECT_FALSE(panel.taskRowFor(scheduled->id())->detailShown());
    const auto detailed = FerrowTest::picture(panel, u"task-rows-with-details"_s, 1);
    EXPECT_EQ(FerrowTest::faults(detailed, panel), QStringList());

    // Only the countdown moves with the clock.
    const QString before = panel.taskRowFor(scheduled->id())->stateLine()->figures().first();
    host.manual.advance(10s);
    panel.taskRowFor(scheduled->id())->tick(host.manual.wall().now(), QTimeZone::utc());
    EXPECT_NE(panel.taskRowFor(scheduled->id())->stateLine()->figures().first(), before);
}

// In the status panel of a 1280 × 800 window (372 points wide) a large upload's figures stand each on
// one line: "38.0 of 82.0 GB" never breaks after its number.
TEST_F(TaskPanel, ALargeUploadsFiguresStandOnOneLineInTheNarrowestPanel)
{
    const auto running = host.queue().add({passPlan(u"Uploading"_s)}, true).first();
    running->begin();
    RcloneKit::TransferStats stats;
    stats.bytes = 38'000'000'000;
    stats.totalBytes = 82'000'000'000;
    stats.speed = 94'500'000;
    stats.eta = 465;
    stats.transfers = 1'204;
    stats.totalTransfers = 3'310;
    stats.transferring = {RcloneKit::CurrentTransfer{u"A001_C003_0412AB.mov"_s, 1'000'000'000, 4'000'000'000,
                                                     25, 94'500'000, 32}};
    running->seeStats(stats);
    UploadTask* uploading = sample(u"Uploading"_s, TaskState::uploading(1));
    uploading->setJobs({running});
    host.settings().setShowTransferDetails(true);
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(372, 900);
    panel.refreshNow();
    const TaskRow* row = panel.taskRowFor(uploading->id());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->detailShown());
    const auto* grid = row->findChild<FigureGrid*>();
    ASSERT_NE(grid, nullptr);
    const auto shot = FerrowTest::picture(panel, u"large-upload-372"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());
    QStringList broken;
    for (int i = 0; i < grid->cells().size(); ++i)
        if (grid->valueForm(i) != 1)
            broken.append(grid->cells().at(i).label + u": "_s + grid->cells().at(i).value);
    EXPECT_EQ(broken, QStringList()) << grid->width();
}

// A cancel while the server was away: the row of a 1280 × 800 window's panel reads what the stop could
// not take away, beside "Cancelled", and stops saying it once a later round took it away.
TEST_F(TaskPanel, WhatAStopCouldNotTakeAwayIsReadOnTheRowUntilItGoes)
{
    UploadTask* cancelled = sample(u"film.bin"_s, TaskState::cancelled());
    cancelled->halfLeft = {{u"film.bin"_s}, false};
    cancelled->notesLeft = {RemoteLocation(u"ch"_s, QString())};
    StatusPanel panel(StatusTest::stillEnv(), host);
    panel.resize(372, 700);
    panel.refreshNow();
    const TaskRow* row = panel.taskRowFor(cancelled->id());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->stateLine()->word(), u"Cancelled"_s);
    ASSERT_TRUE(row->leftLine()->isVisibleTo(&panel));
    EXPECT_EQ(row->leftLine()->text(),
              u"A partial file may be left: film.bin. !STILL UPLOADING.txt is still in ch."_s);
    const auto shot = FerrowTest::picture(panel, u"cancelled-row-left-behind-372"_s, 2);
    EXPECT_EQ(FerrowTest::faults(shot, panel), QStringList());

    cancelled->halfLeft = {};
    cancelled->notesLeft.clear();
    center.changed();
    panel.refreshNow();
    EXPECT_FALSE(panel.taskRowFor(cancelled->id())->leftLine()->isVisibleTo(&panel));
}

// Once a task has no pass job left to show (between passes, at its end), its row keeps none of the
// passes' file lines: with details on, a pass of 100,000 files stayed in memory, in the hidden list and
// the panel's memo of its lines, for as long as the task was listed. Once the job has gone, nothing
// but the test holds its planned list or a name of it.
TEST_F(TaskPanel, ARowWithNoPassJobLeftHoldsNoFileLinesOfItsPasses)
{
    struct Row {
        const char* when;
        TaskState after;
        // From 1,000 files the lines are made on a worker and shown once made.
        int files;
    };
    const QDateTime now = host.manual.wall().now();
    host.settings().setShowTransferDetails(true);
    for (const Row& row : {Row{"between passes", TaskState::settling(now.addSecs(60), 1), 40},
                           Row{"at the end", TaskState::finished(), 40},
                           Row{"between passes, many files", TaskState::settling(now.addSecs(60), 1), 3000},
                           Row{"at the end, many files", TaskState::finished(), 3000}}) {
        SCOPED_TRACE(row.when);
        QList<RcloneKit::PlannedFile> planned;
        for (int i = 0; i < row.files; ++i)
            planned.append({u"roll 01/frame_%1.dat"_s.arg(i, 6, 10, QChar(u'0')), 200 + i});
        TransferJob::Sample values;
        values.state = TransferJob::State::running();
        values.planned = planned;
        values.copied = {planned.constFirst().name, planned.at(1).name};
        auto job = TransferJob::sample(passPlan(u"Shoot"_s), values, {&host.manual.wall(), &host.manual});
        values = {};
        UploadTask* task = sample(u"Shoot"_s, TaskState::uploading(1));
        task->setJobs({job});
        StatusPanel panel(StatusTest::stillEnv(), host);
        panel.resize(420, 900);
        panel.refreshNow();
        TaskRow* shown = panel.taskRowFor(task->id());
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(shown->detailShown());
        // Lines made on a worker are shown by the panel's own refresh once they are there.
        EXPECT_TRUE(FerrowTest::waitFor([&] {
            return shown->detail()->model()->rowCount() == row.files + 2;
        })) << "two groups of lines, done and waiting: "
            << shown->detail()->model()->rowCount();
        ASSERT_FALSE(planned.isDetached());

        task->setJobs({});
        task->setState(row.after);
        job.reset();
        panel.refreshNow();
        EXPECT_FALSE(shown->detailShown());
        EXPECT_EQ(shown->detail(), nullptr) << "the hidden detail keeps the lines and their layout";
        // What goes on a worker has gone once the workers are done.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_TRUE(planned.isDetached()) << "the planned list is kept for the lines";
        EXPECT_TRUE(planned.constFirst().name.isDetached()) << "a landed name is kept in a line";
        EXPECT_TRUE(planned.constLast().name.isDetached()) << "a waiting name is kept in a line";
    }
}
