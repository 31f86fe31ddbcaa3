// An upload task of one large file, slowed so that the stop lands mid-file, stopped by the task's
// cancel or by the quit road, on both real rclones, into a local remote and one served over SFTP: the
// remote keeps no part of the file under its name or a partial name, no note says that the file is
// still uploading, no report claims an end, and the next launch from the same state files finds a
// cancelled task cancelled and brings a quit one back to send the file whole.
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/StatusViews/TaskParts.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/SeededFiles.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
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
using Case = UploadTask::State::Case;

namespace {

enum class Way { cancel, quit };

struct StopRow {
    Way way;
    bool overSftp;
    const char* name;
};

const StopRow kStops[] = {
    {Way::cancel, false, "CancelIntoLocal"},
    {Way::cancel, true, "CancelOverSftp"},
    {Way::quit, false, "QuitIntoLocal"},
    {Way::quit, true, "QuitOverSftp"},
};

using Param = std::tuple<FerrowTest::RealRclone, StopRow>;

constexpr qsizetype kFileSize = 6 << 20;

class UploadStop : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(std::get<0>(GetParam()));
        program = FerrowTest::rcloneProgram(std::get<0>(GetParam()));
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(state.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        FerrowTest::writeSeededFile(source(), kFileSize, 91);
        if (row().overSftp) {
            ASSERT_TRUE(QDir().mkpath(data(u"served"_s)));
            sftp = std::make_unique<FerrowTest::ServedSftp>(config, data(u"served"_s), program);
            ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
        } else {
            ASSERT_TRUE(QDir().mkpath(data(u"remote/Backup"_s)));
        }
    }
    void TearDown() override
    {
        sftp.reset();
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    const StopRow& row() const { return std::get<1>(GetParam()); }
    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }
    QString source() const { return data(u"up/big.bin"_s); }
    // The destination folder, as this computer sees it.
    QString landed() const { return row().overSftp ? data(u"served/Backup"_s) : data(u"remote/Backup"_s); }
    RemoteLocation destination() const
    {
        return row().overSftp ? RemoteLocation(sftp->remote(), u"Backup"_s)
                              : RemoteLocation(u"local"_s, data(u"remote/Backup"_s));
    }
    QString tasksFile() const { return state.filePath(u"uploads.json"_s); }
    QString reports() const { return state.filePath(u"Reports"_s); }

    // One launch of the root model over the same state files.
    std::unique_ptr<AppModel> launch(const QVariantHash& more = {})
    {
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program};
        options.uploadTasksFile = tasksFile();
        options.reportsFolder = reports();
        options.runningJobs = RunningJobsStore(state.filePath(u"running-jobs.json"_s));
        options.lastRunEndedUnclean = false;
        QVariantHash values{{u"configPath"_s, config.configPath()},
                            {u"detectAccounts"_s, false},
                            {u"uploadOptions"_s, u"--bwlimit 1M"_s}};
        values.insert(more);
        auto store = std::make_shared<MemoryStore>(values);
        auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        model->setShowTransfers(false);
        FerrowTest::runTask(model->start(), 60s);
        EXPECT_EQ(model->phase(), AppModel::Phase::ready);
        return model;
    }

    QStringList remoteFiles() const
    {
        return QDir(landed()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QList<StoredUpload> stored() const
    {
        auto decoded = UploadTaskStore::decode(FerrowTest::contentsOf(tasksFile()));
        return std::holds_alternative<QList<StoredUpload>>(decoded) ? std::get<QList<StoredUpload>>(decoded)
                                                                    : QList<StoredUpload>{};
    }
    QList<qint64> rclonesRunning() const
    {
        return FerrowTest::processesWhere([&](const QByteArray& cmdline) {
            const QList<QByteArray> argv = cmdline.split('\0');
            return argv.contains(QFile::encodeName(config.configPath())) && !argv.contains("serve");
        });
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QTemporaryDir state;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    QString program;
};

// Cancels the task and waits until it, its run and its jobs have ended.
void cancelAndWait(AppModel& model, UploadTask& task, std::chrono::seconds bound)
{
    const QUuid id = task.id();
    model.uploads().cancel(task);
    ASSERT_TRUE(spinUntil(
        [&] {
            return task.state().isEnded() && !model.uploads().hasRunner(id) &&
                   model.queue().runningCount() == 0;
        },
        bound));
}

// The job of the task's pass, once it runs.
std::shared_ptr<TransferJob> jobOf(const UploadTask& task)
{
    return task.jobs().isEmpty() ? nullptr : task.jobs().first();
}

// The task's pass has sent a part of the file.
bool midFile(const UploadTask& task)
{
    return spinUntil(
        [&] {
            const auto job = jobOf(task);
            return job && job->stats().bytes >= 512 * 1024;
        },
        60s);
}

} // namespace

TEST_P(UploadStop, AStoppedUploadLeavesNoPartOfTheFileNoFalseNoteAndNoReport)
{
    // An upload at once: no quiet wait, no check pass, a report.
    UploadOptions options;
    options.waitUntilQuiet = false;
    options.lastCheck = false;
    options.report = true;
    QUuid id;
    {
        std::unique_ptr<AppModel> model = launch();
        ASSERT_TRUE(model);
        model->scheduleUpload(UploadSpec(std::nullopt, {LocalItem(source(), false)}, destination(), options),
                              std::nullopt);
        ASSERT_EQ(model->uploads().tasks().size(), 1);
        UploadTask* task = model->uploads().tasks().first();
        id = task->id();
        // Mid-file: a part has gone, most of it has not.
        ASSERT_TRUE(midFile(*task)) << "the upload never got going";
        ASSERT_LT(jobOf(*task)->stats().bytes, kFileSize / 2) << "the throttle did not hold the copy back";

        if (row().way == Way::cancel) {
            cancelAndWait(*model, *task, 30s);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(task->state().is, Case::cancelled);
        } else {
            std::optional<QuitPrompt::Words> asked;
            AppDelegate delegate([&asked](const QuitPrompt::Words& words) {
                asked = words;
                return true;
            });
            delegate.setWork(model.get());
            QTimer::singleShot(0, &delegate, [&] { delegate.requestQuit(); });
            ASSERT_EQ(FerrowTest::execFor(AppDelegate::quitBound + 20s), std::optional<int>(0))
                << "the quit was approved, and the application never ended";
            EXPECT_TRUE(delegate.quitApproved());
            // The question says what the next launch below shows: the upload, which runs and is no
            // scheduled one, goes on.
            ASSERT_TRUE(asked);
            EXPECT_EQ(asked->detail, u"Quitting stops it. The upload goes on when Ferrow starts again."_s);
        }
    }
    ASSERT_TRUE(spinUntil([&] { return rclonesRunning().isEmpty(); }, 10s))
        << "an rclone outlived its launch";

    // Nothing of the file under its own name, nor under a partial name of it.
    const QStringList left = remoteFiles();
    for (const QString& file : left)
        EXPECT_FALSE(file.startsWith(u"big.bin"_s)) << "left on the remote: " << file.toStdString();
    for (const QString& file : left)
        EXPECT_FALSE(file.startsWith(UploadReport::filePrefix())) << "a report: " << file.toStdString();
    EXPECT_TRUE(QDir(reports()).entryList({UploadReport::filePrefix() + u'*'}, QDir::Files).isEmpty())
        << "a report on this computer";
    const QString note = landed() + u'/' + UploadLanding::noteName();
    if (row().way == Way::cancel) {
        EXPECT_FALSE(QFileInfo::exists(note)) << "the note of an upload of which nothing arrived stays";
    } else {
        EXPECT_TRUE(QString::fromUtf8(FerrowTest::contentsOf(note)).contains(u"when Ferrow was quit"_s))
            << FerrowTest::contentsOf(note).toStdString();
        const QList<StoredUpload> tasks = stored();
        ASSERT_EQ(tasks.size(), 1);
        EXPECT_TRUE(UploadTaskCenter::runningStates().contains(tasks.first().state))
            << tasks.first().state.toStdString();
        EXPECT_TRUE(tasks.first().stoppedByQuit);
    }

    // The next launch after this clean end, from the same files.
    std::unique_ptr<AppModel> again = launch();
    ASSERT_TRUE(again);
    UploadTask* task = again->uploads().task(id);
    ASSERT_TRUE(task);
    if (row().way == Way::cancel) {
        EXPECT_EQ(task->state().is, Case::cancelled);
        EXPECT_FALSE(again->uploads().hasRunner(id));
        return;
    }
    EXPECT_NE(task->state().is, Case::interrupted);
    ASSERT_TRUE(spinUntil([&] { return task->state().isEnded(); }, 90s))
        << task->state().name().toStdString();
    EXPECT_EQ(task->state().is, Case::finished) << task->state().text.toStdString();
    EXPECT_EQ(task->crashResumes(), 0) << "a quit is no crash";
    EXPECT_EQ(FerrowTest::contentsOf(landed() + u"/big.bin"_s), FerrowTest::contentsOf(source()));
    QStringList reportsThere;
    for (const QString& file : remoteFiles())
        if (file.startsWith(UploadReport::filePrefix()))
            reportsThere.append(file);
    EXPECT_EQ(reportsThere.size(), 1);
    QStringList whole = reportsThere + QStringList{u"big.bin"_s};
    whole.sort();
    EXPECT_EQ(remoteFiles(), whole);
}

// A cancel while the upload waits for the server, which has gone: what the stop cannot take away yet
// (below 1.63 the truncated file under its own name, from 1.65 its partial file, and the note on every
// rclone) is named on the row, and the next launch, with the server back, takes the file away and
// settles the note.
TEST_P(UploadStop, WhatACancelCouldNotTakeAwayGoesAtTheNextLaunch)
{
    if (!row().overSftp || row().way != Way::cancel)
        GTEST_SKIP() << "only a cancel over SFTP can lose its server";
    const bool halfFiles = !RcloneFeatures::of(FerrowTest::rcloneVersion(program)).partialFiles;
    UploadOptions options;
    options.waitUntilQuiet = false;
    options.lastCheck = false;
    options.report = true;
    const QString note = landed() + u'/' + UploadLanding::noteName();
    QUuid id;
    {
        std::unique_ptr<AppModel> model =
            launch({{u"rcloneOptions"_s, u"--retries 1 --low-level-retries 1 --timeout 3s"_s}});
        ASSERT_TRUE(model);
        model->scheduleUpload(UploadSpec(std::nullopt, {LocalItem(source(), false)}, destination(), options),
                              std::nullopt);
        UploadTask* task = model->uploads().tasks().first();
        id = task->id();
        ASSERT_TRUE(midFile(*task)) << "the upload never got going";
        sftp->kill();
        ASSERT_TRUE(spinUntil(
            [&] {
                const auto job = jobOf(*task);
                return job && (job->waitsToTryAgain() || job->connectionLost());
            },
            60s))
            << "the upload never waited for the connection";
        cancelAndWait(*model, *task, 90s);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(task->state().is, Case::cancelled);
        EXPECT_TRUE(QFileInfo::exists(note));
        EXPECT_EQ(task->notesLeft, QList<RemoteLocation>{destination()});
        EXPECT_EQ(QFileInfo::exists(landed() + u"/big.bin"_s), halfFiles);
        // Below 1.63 the truncated file under its own name, from 1.65 the partial file beside it.
        EXPECT_EQ(task->halfLeft.names, QStringList{u"big.bin"_s});
        // The row reads both, not only "Cancelled".
        const TaskLook look =
            TaskLook::of(*task, QDateTime::currentDateTimeUtc(), model->clock().now(),
                         [](const QString& remote) { return std::optional<QString>(remote); });
        EXPECT_EQ(TaskParts::stateParts(look, QDateTime::currentDateTimeUtc()).word, u"Cancelled"_s);
        const std::optional<QString> left = TaskParts::leftBehind(look);
        ASSERT_TRUE(left);
        EXPECT_TRUE(left->contains(u"may be left: big.bin."_s)) << left->toStdString();
        EXPECT_TRUE(left->contains(u"!STILL UPLOADING.txt is still in Backup"_s)) << left->toStdString();
    }
    ASSERT_TRUE(sftp->restart()) << sftp->failure().toStdString();

    std::unique_ptr<AppModel> again = launch();
    ASSERT_TRUE(again);
    UploadTask* task = again->uploads().task(id);
    ASSERT_TRUE(task);
    EXPECT_TRUE(spinUntil([&] { return task->notesLeft.isEmpty() && !QFileInfo::exists(note); }, 60s))
        << "the note still says the upload goes on";
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(landed() + u"/big.bin"_s); }, 60s))
        << "the truncated file stayed under its own name";
    EXPECT_TRUE(spinUntil(
        [&] { return !QFileInfo::exists(state.filePath(QLatin1StringView(TransferQueue::halfUploadsName))); },
        10s));
}

INSTANTIATE_TEST_SUITE_P(
    Real, UploadStop,
    ::testing::Combine(::testing::Values(FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest),
                       ::testing::ValuesIn(kStops)),
    [](const ::testing::TestParamInfo<Param>& named) {
        return std::string(std::get<0>(named.param) == FerrowTest::RealRclone::debian ? "Debian" : "Newest") +
               "_" + std::get<1>(named.param).name;
    });
