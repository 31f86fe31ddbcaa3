// Uploads started from a panel, carried out by the real root model over Debian's rclone into a
// `local` remote and a served SFTP remote: an immediate upload with the default options becomes a
// task the task center holds at once, one with the three options off becomes plain jobs whose files
// land, a later start waits its countdown and keeps it, and the refusals leave nothing queued.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadLaterSheet.h"
#include "Ferrow/Window/UploadSheetLink.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::JournalCapture;
using FerrowTest::read;
using FerrowTest::spinUntil;
using FerrowTest::write;

namespace {

// Each test has its own rclone configuration, its own SFTP server process and a root model started
// on both, with two linked panels. Uploads start from `remote`, and what they leave is read
// straight from the disk.
class PanelUploads : public ::testing::Test {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
        ASSERT_TRUE(m_runtime.isValid());
        // The runtime folder gets mode 0700, since the XDG rules ask for one that only its owner
        // can enter.
        QFile::setPermissions(m_runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Both variables belong to the whole process, so they are set before the server and the
        // model start, and TearDown takes them back.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        QDir().mkpath(served(QString()));
        QDir().mkpath(landed(QString()));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, served(QString()));
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
        config.addRemote(u"gd"_s, u"drive"_s);
        write(mine(u"Shoot/a.mov"_s), "first take");
        write(mine(u"Shoot/Stills/b.jpg"_s), "a still");
        write(mine(u"notes.txt"_s), "call the lab");

        // The test keeps the store beside the settings built on it, so that it can read what an
        // upload wrote there.
        store = std::make_shared<MemoryStore>(
            QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, false}});
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{FerrowTest::realRclone()};
        // An aliasing pointer: it leads to the wall clock inside the manual clock but counts as an
        // owner of the whole manual clock, which therefore lives as long as the model needs it.
        options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        FerrowTest::runTask(model->start(), 60s);
        ASSERT_EQ(model->phase(), AppModel::Phase::ready);
        remote = std::make_unique<BrowserModel>(*model, BrowserModel::Side::remote);
        local = std::make_unique<BrowserModel>(*model, BrowserModel::Side::local);
        BrowserModel::link(*remote, *local);
        // Off at first, so that finding it on after an upload shows that the upload switched it
        // on.
        model->setShowTransfers(false);
    }
    // This also runs after a failed assertion in SetUp, which is why the server and the model are
    // tested for null.
    void TearDown() override
    {
        // A test that ended early may have left the server stopped by SIGSTOP, and no job could
        // finish against it. A process that already runs is not disturbed.
        if (sftp)
            ::kill(static_cast<pid_t>(sftp->pid()), SIGCONT);
        if (model) {
            model->queue().stopAll();
            spinUntil([&] { return settled(); }, 20s);
        }
        // The panels were built on the model and the model's jobs use the server, so the panels go
        // first and the server last.
        remote.reset();
        local.reset();
        model.reset();
        sftp.reset();
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("RCLONE_CACHE_DIR");
    }

public:
    // These helpers are public because a test body lives in a class derived from this one, and
    // there `&PanelUploads::landed` would not compile for a protected member.
    QString mine(const QString& name) const { return config.dataFolder() + u"/mine/"_s + name; }
    QString served(const QString& name) const { return config.dataFolder() + u"/served/"_s + name; }
    QString landed(const QString& name) const { return config.dataFolder() + u"/landed/"_s + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(mine(name)); }
    RemoteLocation localPlace() const { return RemoteLocation(u"local"_s, landed(QString())); }
    RemoteLocation sftpPlace() const { return RemoteLocation(sftp->remote(), u"in"_s); }

protected:
    // Starts from the defaults of a start now and changes just three switches, so the other
    // options keep their values. Both a drop and the sheet take them from the settings.
    void threeOff()
    {
        UploadOptions options = UploadOptions::now();
        options.report = false;
        options.waitUntilQuiet = false;
        options.lastCheck = false;
        model->settings().setNowOptions(options);
    }
    // An empty queue counts as settled too. A test that has just asked for an upload must first
    // wait for its job to appear, or this wait can end before anything began.
    bool settled() const
    {
        for (const auto& job : model->queue().jobs())
            if (job->isActive())
                return false;
        return model->tasks().running() == 0;
    }
    // Null when no sheet is open or the open one is of another kind, such as a refusal's message.
    // The pointer leads into the panel's sheet, so a test that wants other values copies the
    // draft.
    const UploadLaterDraft* draft() const
    {
        const auto* sheet = remote->sheet() ? remote->sheet()->as<BrowserSheet::UploadLater>() : nullptr;
        return sheet ? &sheet->draft : nullptr;
    }
    // Nothing went anywhere and the panel says why.
    void expectRefused(const QString& sentence, qsizetype jobsBefore)
    {
        // A drop is looked at on the disk threads first.
        EXPECT_TRUE(spinUntil([&] { return remote->sheet() == BrowserSheet::message(sentence); }));
        EXPECT_EQ(model->queue().jobs().size(), jobsBefore);
        EXPECT_TRUE(model->uploads().tasks().isEmpty());
        // Takes the message away, so that the next check cannot be met by an old sheet.
        remote->setSheet(std::nullopt);
    }

    FerrowTest::TempRcloneConfig config;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<MemoryStore> store;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BrowserModel> remote;
    std::unique_ptr<BrowserModel> local;
    QTemporaryDir m_runtime;
    JournalCapture journal;
};

} // namespace

TEST_F(PanelUploads, TheDefaultOptionsMakeATaskTheCenterHoldsAtOnce)
{
    remote->loadSample(sftpPlace(), {});
    EXPECT_TRUE(remote->upload({url(u"Shoot"_s)}, std::nullopt));
    // A drop returns before its task exists, so the first task is awaited; the sheet's send below
    // has added its task by the time it returns.
    ASSERT_TRUE(spinUntil([&] { return model->uploads().tasks().size() == 1; }));
    remote->requestUpload({LocalItem(mine(u"notes.txt"_s), false)}, std::nullopt, true);
    ASSERT_NE(draft(), nullptr);
    remote->send(*draft(), sftpPlace());

    const QList<UploadTask*>& tasks = model->uploads().tasks();
    ASSERT_EQ(tasks.size(), 2);
    for (const UploadTask* task : tasks) {
        EXPECT_EQ(task->fireDate(), std::nullopt);
        EXPECT_FALSE(task->state().isWaitingToStart()) << task->state().name().toStdString();
        EXPECT_EQ(task->spec().destination, sftpPlace());
        EXPECT_TRUE(task->spec().options.report);
        EXPECT_TRUE(task->spec().asksWhenKept);
    }
    EXPECT_TRUE(model->queue().jobs().isEmpty());
    EXPECT_TRUE(model->showTransfers());
    EXPECT_EQ(journal.named(u"ui.upload"_s).size(), 1);
}

TEST_F(PanelUploads, WithTheThreeOptionsOffPlainJobsCarryTheFilesToEitherRemote)
{
    threeOff();
    // `where` turns a name into a path on the disk and `under` is the folder beneath it: on the
    // SFTP road, served("in/") followed by "Shoot/a.mov" is where that file must land.
    struct Road {
        const char* what;
        RemoteLocation into;
        QString (PanelUploads::*where)(const QString&) const;
        QString under;
        bool bySheet;
    };
    const QList<Road> roads{
        {"a drop into a local remote", localPlace(), &PanelUploads::landed, QString(), false},
        {"the sheet into an SFTP remote", sftpPlace(), &PanelUploads::served, u"in/"_s, true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        journal.clear();
        remote->loadSample(road.into, {});
        // Finished jobs stay in the queue, so the second road's jobs are noticed by the count
        // growing past this one.
        const qsizetype before = model->queue().jobs().size();
        if (road.bySheet) {
            remote->requestUpload({LocalItem(mine(u"Shoot"_s), true), LocalItem(mine(u"notes.txt"_s), false)},
                                  std::nullopt, true);
            ASSERT_NE(draft(), nullptr);
            remote->send(*draft(), road.into);
        } else {
            ASSERT_TRUE(remote->upload({url(u"Shoot"_s), url(u"notes.txt"_s)}, std::nullopt));
        }
        ASSERT_TRUE(spinUntil([&] { return model->queue().jobs().size() > before; }));
        EXPECT_TRUE(model->uploads().tasks().isEmpty());
        for (const auto& job : model->queue().jobs())
            EXPECT_EQ(job->plan().kind, JobPlan::Kind::upload);
        ASSERT_TRUE(spinUntil([&] { return settled(); }, 60s));
        const QString base = (this->*road.where)(road.under);
        EXPECT_EQ(read(base + u"Shoot/a.mov"_s), "first take");
        EXPECT_EQ(read(base + u"Shoot/Stills/b.jpg"_s), "a still");
        EXPECT_EQ(read(base + u"notes.txt"_s), "call the lab");
        const auto uploads = journal.named(u"ui.upload"_s);
        ASSERT_EQ(uploads.size(), 1);
        // The two chosen items are Shoot and notes.txt. Stills, the folder inside Shoot, is not
        // counted, so `folders` is 1 and not 2.
        EXPECT_EQ(FerrowTest::fieldOf(uploads[0], u"items"_s).toInt(), 2);
        EXPECT_EQ(FerrowTest::fieldOf(uploads[0], u"folders"_s).toInt(), 1);
    }
}

TEST_F(PanelUploads, ALaterStartWaitsItsCountdownAndKeepsItForTheNextSheet)
{
    remote->loadSample(localPlace(), {});
    model->settings().setLaterDelayMinutes(0);
    remote->requestUpload({LocalItem(mine(u"Shoot"_s), true)}, std::nullopt, false);
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->hours, 0);
    // A stored delay of 0 minutes opens as 0:01, so the sheet does not offer an empty countdown.
    EXPECT_EQ(draft()->minutes, 1);

    UploadLaterDraft later = *draft();
    later.hours = 1;
    later.minutes = 30;
    remote->send(later, localPlace());
    ASSERT_EQ(model->uploads().tasks().size(), 1);
    const UploadTask& task = *model->uploads().tasks().first();
    EXPECT_TRUE(task.state().isWaitingToStart());
    // 1 hour 30 minutes is 90 minutes, or 5400 seconds. The comparison can be exact because the
    // test does not move the manual clock.
    EXPECT_EQ(task.fireDate(), clock->wall().now().addSecs(5400));
    EXPECT_FALSE(task.spec().asksWhenKept);
    // The delay is kept in minutes, 1 * 60 + 30 = 90, which the next sheet splits back into 1 and
    // 30.
    EXPECT_EQ(store->integer(u"laterDelayMinutes"_s), 90);
    EXPECT_TRUE(model->queue().jobs().isEmpty());

    remote->requestUpload({LocalItem(mine(u"Shoot"_s), true)}, std::nullopt, false);
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->hours, 1);
    EXPECT_EQ(draft()->minutes, 30);
}

TEST_F(PanelUploads, RefusedUploadsSayWhyAndQueueNothing)
{
    threeOff();
    remote->loadSample(sftpPlace(), {});

    // Two names that differ only in case: the sentence names the second.
    write(mine(u"A/Clip.mov"_s), "one");
    write(mine(u"B/clip.mov"_s), "two");
    // True means only that the panel took the drop to look at; the refusal comes afterwards, as a
    // message.
    EXPECT_TRUE(remote->upload({url(u"A/Clip.mov"_s), url(u"B/clip.mov"_s)}, std::nullopt));
    expectRefused(u"Two of the chosen items are called clip.mov, so send them to separate folders."_s, 0);

    // A folder already landing there: the server is held so the first upload cannot end.
    ::kill(static_cast<pid_t>(sftp->pid()), SIGSTOP);
    ASSERT_TRUE(remote->upload({url(u"Shoot"_s)}, std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return !model->queue().jobs().isEmpty(); }));
    // Counted while the first upload hangs. The refused second upload and the refusals at the end
    // must leave this number as it is, with the finished jobs still included.
    const qsizetype jobs = model->queue().jobs().size();
    ASSERT_GT(jobs, 0);
    EXPECT_TRUE(remote->upload({url(u"Shoot"_s)}, std::nullopt));
    expectRefused(u"Shoot is already set to go to that folder, so wait for that upload or stop it first."_s,
                  jobs);
    ::kill(static_cast<pid_t>(sftp->pid()), SIGCONT);
    ASSERT_TRUE(spinUntil([&] { return settled(); }, 60s));
    EXPECT_EQ(read(served(u"in/Shoot/a.mov"_s)), "first take");

    // The top of Shared with me takes nothing, neither dropped nor picked.
    remote->loadSample(RemoteLocation(u"gd"_s, QString(), true), {});
    ASSERT_TRUE(remote->atSharedWithMeTop());
    // Here the drop is turned away at once, with false and without a message, so there is nothing
    // to wait for.
    EXPECT_FALSE(remote->upload({url(u"notes.txt"_s)}, std::nullopt));
    remote->requestUpload({LocalItem(mine(u"notes.txt"_s), false)}, std::nullopt, true);
    EXPECT_FALSE(remote->sheet().has_value());
    EXPECT_EQ(model->queue().jobs().size(), jobs);
    EXPECT_TRUE(model->uploads().tasks().isEmpty());
}

// The upload sheet over the panel and the root model: Cancel stores nothing, Start with the default
// options of a start now gives a task in the real center, and with the three options off plain jobs
// whose files land.
TEST_F(PanelUploads, TheSheetStartsThroughThePanel)
{
    remote->loadSample(sftpPlace(), {});
    const UploadOptions nowBefore = model->settings().nowOptions();
    const UploadOptions laterBefore = model->settings().laterOptions();
    ViewEnv env;
    env.reduceMotion = true;
    // The frame belongs to the block that opens it and is gone at its end, before the next one
    // opens. The check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    const auto open = [&](bool startNow) {
        remote->requestUpload({LocalItem(mine(u"Shoot"_s), true)}, std::nullopt, startNow);
        EXPECT_NE(draft(), nullptr);
        return std::unique_ptr<SheetFrame>(
            PanelUploadSheet::present(env, *model, *remote, *draft(), nullptr));
    };

    {
        auto frame = open(false);
        auto* sheet = frame->findChild<UploadLaterSheet*>();
        ASSERT_NE(sheet, nullptr);
        // No delay was stored, so this is the default one; the sum does not depend on how the
        // sheet splits it into hours and minutes.
        EXPECT_EQ(sheet->draft().hours * 60 + sheet->draft().minutes, 90);
        sheet->setReport(false);
        sheet->setHours(3);
        // The report switch was changed while the sheet stood at a later start, and the last check
        // changes after the move to a start now, so Cancel has to leave both stored sets of
        // options alone.
        sheet->setStartNow(true);
        sheet->setLastCheck(true);
        sheet->cancelButton()->click();
        EXPECT_EQ(remote->sheet(), std::nullopt);
        EXPECT_EQ(model->settings().nowOptions(), nowBefore);
        EXPECT_EQ(model->settings().laterOptions(), laterBefore);
        EXPECT_EQ(model->settings().laterDelayMinutes(), 90);
    }
    {
        auto frame = open(true);
        auto* sheet = frame->findChild<UploadLaterSheet*>();
        ASSERT_TRUE(sheet->canStart());
        sheet->startButton()->click();
        ASSERT_EQ(model->uploads().tasks().size(), 1);
        EXPECT_EQ(model->uploads().tasks().first()->spec().destination, sftpPlace());
        EXPECT_TRUE(model->queue().jobs().isEmpty());
    }
    // The task ends, so that its place takes the plain upload of the same items.
    model->uploads().drain();
    {
        auto frame = open(true);
        auto* sheet = frame->findChild<UploadLaterSheet*>();
        sheet->setReport(false);
        sheet->setWaitUntilQuiet(false);
        sheet->setLastCheck(false);
        sheet->startButton()->click();
        // The ended task stays in the list, so 1 means that this start added none.
        EXPECT_EQ(model->uploads().tasks().size(), 1);
        // Plain jobs go once the disk threads have looked at the items.
        ASSERT_TRUE(spinUntil([&] { return !model->queue().jobs().isEmpty(); }));
        EXPECT_FALSE(model->settings().nowOptions().report) << "the choice is the next sheet's default";
    }
    ASSERT_TRUE(spinUntil([&] { return settled(); }, 60s));
    EXPECT_EQ(read(served(u"in/Shoot/a.mov"_s)), "first take");
}
