// What an upload task leaves on the remote once it has ended, on both real rclones, through the root
// model over state files that outlive it: a task that failed leaves no note or folder name that says
// it is still uploading, also after the next launch, its run again replaces its failed report, and a folder
// task the quit cut off takes away, when it goes on, the partial files its stopped copies left, so that the
// folder it reports complete holds only what was sent.
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/SeededFiles.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;
using FerrowTest::write;
using Case = UploadTask::State::Case;

namespace {

class UploadLeftovers : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(state.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        ASSERT_TRUE(QDir().mkpath(landed()));
    }
    void TearDown() override
    {
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }
    QString landed() const { return data(u"remote/Backup"_s); }
    RemoteLocation destination() const { return RemoteLocation(u"local"_s, landed()); }
    QString reports() const { return state.filePath(u"Reports"_s); }

    // One launch of the root model over the same state files, its uploads given `uploadOptions`.
    std::unique_ptr<AppModel> launch(const QString& uploadOptions)
    {
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program()};
        options.uploadTasksFile = state.filePath(u"uploads.json"_s);
        options.reportsFolder = reports();
        options.runningJobs = RunningJobsStore(state.filePath(u"running-jobs.json"_s));
        options.lastRunEndedUnclean = false;
        auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                                {u"detectAccounts"_s, false},
                                                                {u"uploadOptions"_s, uploadOptions}});
        auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        model->setShowTransfers(false);
        FerrowTest::runTask(model->start(), 60s);
        EXPECT_EQ(model->phase(), AppModel::Phase::ready);
        return model;
    }

    // Every file below the destination, relative to it, in order.
    QStringList remoteFiles() const
    {
        QStringList files;
        QDirIterator it(landed(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(landed()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QTemporaryDir state;
};

UploadOptions atOnce()
{
    UploadOptions options;
    options.waitUntilQuiet = false;
    options.lastCheck = false;
    options.report = true;
    return options;
}

} // namespace

// rclone refuses an upload option it does not know before it sends anything.
TEST_P(UploadLeftovers, AFailedTaskLeavesNoNoteThatSaysItIsStillUploading)
{
    write(data(u"up/a.txt"_s), "a");
    QUuid id;
    {
        std::unique_ptr<AppModel> model = launch(u"--no-such-upload-option"_s);
        ASSERT_TRUE(model);
        model->scheduleUpload(
            UploadSpec(std::nullopt, {LocalItem(data(u"up/a.txt"_s), false)}, destination(), atOnce()),
            std::nullopt);
        ASSERT_EQ(model->uploads().tasks().size(), 1);
        UploadTask* task = model->uploads().tasks().first();
        id = task->id();
        ASSERT_TRUE(
            spinUntil([&] { return task->state().isEnded() && !model->uploads().hasRunner(id); }, 60s));
        ASSERT_EQ(task->state().is, Case::failed) << task->state().text.toStdString();
    }
    const auto saysStillUploading = [&] {
        return FerrowTest::contentsOf(landed() + u'/' + UploadLanding::noteName())
            .contains("still uploading");
    };
    EXPECT_FALSE(saysStillUploading()) << remoteFiles().join(u", "_s).toStdString();
    std::unique_ptr<AppModel> again = launch(u"--no-such-upload-option"_s);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->uploads().task(id));
    EXPECT_EQ(again->uploads().task(id)->state().is, Case::failed);
    EXPECT_FALSE(saysStillUploading());
}

// A quit may end the program before rclone has cleared a partial file of its own; the stopped pass's
// plans stay with the task, and its next run takes away what they left, and nobody else's.
TEST_P(UploadLeftovers, AFolderTaskCutOffByTheQuitTakesAwayWhatItsCopiesLeftWhenItGoesOn)
{
    for (int i = 0; i < 8; ++i)
        FerrowTest::writeSeededFile(data(u"up/Shoot/part%1.dat"_s.arg(i)), 512 * 1024, 30 + i);
    UploadOptions options = atOnce();
    QUuid id;
    QString partial;
    const QString stranger = u"part1.dat.89abcdef"_s + PartialFiles::suffix(QUuid::createUuid());
    {
        std::unique_ptr<AppModel> model = launch(u"--bwlimit 1M"_s);
        ASSERT_TRUE(model);
        model->scheduleUpload(
            UploadSpec(std::nullopt, {LocalItem(data(u"up/Shoot"_s), true)}, destination(), options),
            std::nullopt);
        ASSERT_EQ(model->uploads().tasks().size(), 1);
        UploadTask* task = model->uploads().tasks().first();
        id = task->id();
        std::shared_ptr<TransferJob> job;
        ASSERT_TRUE(spinUntil(
            [&] {
                job = task->jobs().isEmpty() ? nullptr : task->jobs().first();
                return job && job->stats().transfers >= 1;
            },
            60s))
            << "the upload never got going";
        const QString folder = task->landings().value_or(QList<Landing>{}).value(0).folder;
        ASSERT_FALSE(folder.isEmpty());
        // What a copy the quit cut short would leave beside the files, and a stranger's partial file.
        partial = u"part7.dat.0123abcd"_s + PartialFiles::suffix(job->plan().id);

        AppDelegate delegate([](const QuitPrompt::Words&) { return true; });
        delegate.setWork(model.get());
        QTimer::singleShot(0, &delegate, [&] { delegate.requestQuit(); });
        ASSERT_EQ(FerrowTest::execFor(AppDelegate::quitBound + 20s), std::optional<int>(0));
        write(landed() + u'/' + folder + u'/' + partial, "half of part 7");
        write(landed() + u'/' + folder + u'/' + stranger, "someone else's");
    }

    std::unique_ptr<AppModel> again = launch(QString());
    ASSERT_TRUE(again);
    UploadTask* task = again->uploads().task(id);
    ASSERT_TRUE(task);
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }, 90s))
        << task->state().name().toStdString();
    ASSERT_EQ(task->state().is, Case::finished) << task->state().text.toStdString();
    EXPECT_TRUE(task->passPlans.isEmpty());

    // The folder has its own name back: everything in it is what was sent, the report, and what is
    // not the task's.
    QStringList sent;
    for (int i = 0; i < 8; ++i)
        sent.append(u"Shoot/part%1.dat"_s.arg(i));
    for (const QString& file : sent)
        EXPECT_EQ(FerrowTest::contentsOf(landed() + u'/' + file),
                  FerrowTest::contentsOf(data(u"up/"_s) + file));
    QStringList rest;
    for (const QString& file : remoteFiles())
        if (!sent.contains(file) && !QFileInfo(file).fileName().startsWith(UploadReport::filePrefix()))
            rest.append(file);
    // Below 1.63 rclone writes no partial file: such a name is none of its own.
    const bool partials = FerrowTest::rcloneVersion(program()) != u"1.60.1-DEV"_s;
    QStringList expected{u"Shoot/"_s + stranger};
    if (!partials)
        expected.append(u"Shoot/"_s + partial);
    expected.sort();
    EXPECT_EQ(rest, expected);
}

// A folder task that fails leaves no folder that says it is still uploading: the one it made holds
// nothing and goes, and the failure names the setting that broke it. The same upload again, the
// option taken out, lands the folder under its own name with one report, which replaces the failed
// one beside the folders.
TEST_P(UploadLeftovers, AFailedFolderTaskLeavesNoStillUploadingNameAndItsRunAgainReplacesItsReport)
{
    write(data(u"up/Photos/a.jpg"_s), "pixels of a");
    write(data(u"up/Photos/Day 2/b.jpg"_s), "pixels of b");
    std::unique_ptr<AppModel> model = launch(u"--no-such-flag"_s);
    ASSERT_TRUE(model);
    const auto upload = [&] {
        model->scheduleUpload(
            UploadSpec(std::nullopt, {LocalItem(data(u"up/Photos"_s), true)}, destination(), atOnce()),
            std::nullopt);
        UploadTask* task = model->uploads().tasks().first();
        EXPECT_TRUE(spinUntil(
            [&] { return task->state().isEnded() && !model->uploads().hasRunner(task->id()); }, 60s));
        return task;
    };
    const auto folders = [&] { return QDir(landed()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };

    UploadTask* failed = upload();
    EXPECT_EQ(failed->state().is, Case::failed);
    EXPECT_TRUE(failed->state().text.contains(u"The option --no-such-flag, which is in Settings ▸ Defaults ▸ "
                                              u"Default upload options, is not one this rclone knows."_s))
        << failed->state().text.toStdString();
    EXPECT_EQ(folders(), QStringList()) << "the folder it made held nothing";
    const QStringList afterFailure = remoteFiles();
    ASSERT_EQ(afterFailure.size(), 1) << afterFailure.join(u", "_s).toStdString();
    EXPECT_TRUE(afterFailure.first().startsWith(UploadReport::filePrefix()));
    EXPECT_TRUE(FerrowTest::contentsOf(landed() + u'/' + afterFailure.first()).contains("Failed"));

    model->settings().setUploadOptions(QString());
    UploadTask* again = upload();
    ASSERT_EQ(again->state().is, Case::finished) << again->state().text.toStdString();
    EXPECT_EQ(folders(), QStringList{u"Photos"_s});
    const QStringList afterAgain = remoteFiles();
    ASSERT_EQ(afterAgain.size(), 3) << afterAgain.join(u", "_s).toStdString();
    // The report inside the folder, and none left beside it.
    EXPECT_TRUE(afterAgain.first().startsWith(u"Photos/"_s + UploadReport::filePrefix()));
    EXPECT_EQ(afterAgain.mid(1), (QStringList{u"Photos/Day 2/b.jpg"_s, u"Photos/a.jpg"_s}));
}

FERROW_ON_BOTH_RCLONES(UploadLeftovers);
