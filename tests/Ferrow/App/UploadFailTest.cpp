// A folder upload that fails, on both real rclones, into a local remote: a default upload option
// rclone does not know stops its first pass, the failure names the setting, the folder the task made
// under its temporary name holds nothing and goes, and the run again of the same upload, once the
// option is taken out, lands the folder under its own name with the one report that replaces the
// failed one.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Core/UnknownOptions.h"
#include "RcloneKit/Transfer/Landing.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;
using Case = UploadTask::State::Case;

namespace {

class UploadFail : public FerrowTest::BothRclones {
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
        ASSERT_TRUE(QDir().mkpath(data(u"remote/Backup"_s)));
        for (const char* name : {"Photos/a.jpg", "Photos/Day 2/b.jpg"}) {
            const QString path = data(u"up/"_s + QString::fromLatin1(name));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("pixels of " + QByteArray(name));
        }
    }
    void TearDown() override
    {
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }
    QString landed() const { return data(u"remote/Backup"_s); }

    std::unique_ptr<AppModel> launch()
    {
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program()};
        options.uploadTasksFile = state.filePath(u"uploads.json"_s);
        options.reportsFolder = state.filePath(u"Reports"_s);
        options.runningJobs = RunningJobsStore(state.filePath(u"running-jobs.json"_s));
        options.lastRunEndedUnclean = false;
        auto store = std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                                {u"detectAccounts"_s, false},
                                                                {u"uploadOptions"_s, u"--no-such-flag"_s}});
        auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        model->setShowTransfers(false);
        FerrowTest::runTask(model->start(), 60s);
        EXPECT_EQ(model->phase(), AppModel::Phase::ready);
        return model;
    }
    UploadTask* upload(AppModel& model)
    {
        UploadOptions options;
        options.waitUntilQuiet = false;
        options.lastCheck = false;
        options.report = true;
        const qsizetype before = model.uploads().tasks().size();
        model.scheduleUpload(UploadSpec(std::nullopt, {LocalItem(data(u"up/Photos"_s), true)},
                                        RemoteLocation(u"local"_s, landed()), options),
                             std::nullopt);
        EXPECT_EQ(model.uploads().tasks().size(), before + 1);
        UploadTask* task = model.uploads().tasks().first();
        EXPECT_TRUE(spinUntil(
            [&] { return task->state().isEnded() && !model.uploads().hasRunner(task->id()); }, 60s));
        return task;
    }
    // Every file and folder under the destination, as paths below it.
    QStringList tree() const
    {
        QStringList out;
        QDirIterator it(landed(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(landed()).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QTemporaryDir state;
};

} // namespace

TEST_P(UploadFail, AFailedFolderUploadLeavesNoStillUploadingNameAndItsRunAgainReplacesItsReport)
{
    const std::unique_ptr<AppModel> model = launch();
    ASSERT_TRUE(model);
    UploadTask* failed = upload(*model);
    EXPECT_EQ(failed->state().is, Case::failed);
    EXPECT_TRUE(
        failed->state().text.contains(UnknownOptions::runSentence(u"--no-such-flag"_s, FlagSet::upload)))
        << failed->state().text.toStdString();
    // Nothing arrived: the folder it made is gone, and its report says the upload failed.
    const QStringList afterFailure = tree();
    ASSERT_EQ(afterFailure.size(), 1) << afterFailure.join(u", "_s).toStdString();
    EXPECT_TRUE(afterFailure.first().startsWith(UploadReport::filePrefix()));
    EXPECT_FALSE(afterFailure.join(u'\n').contains(UploadLanding::suffix()));
    QFile failedReport(landed() + u'/' + afterFailure.first());
    ASSERT_TRUE(failedReport.open(QIODevice::ReadOnly));
    EXPECT_TRUE(failedReport.readAll().contains("Failed"));

    // The option taken out, the same upload again: the folder under its own name, one report.
    model->settings().setUploadOptions(QString());
    UploadTask* again = upload(*model);
    ASSERT_EQ(again->state().is, Case::finished) << again->state().text.toStdString();
    const QStringList afterAgain = tree();
    ASSERT_EQ(afterAgain.size(), 5) << afterAgain.join(u", "_s).toStdString();
    // The report inside the folder, and none left beside it.
    EXPECT_TRUE(afterAgain.at(1).startsWith(u"Photos/"_s + UploadReport::filePrefix()));
    EXPECT_EQ(afterAgain.mid(2),
              (QStringList{u"Photos/Day 2"_s, u"Photos/Day 2/b.jpg"_s, u"Photos/a.jpg"_s}));
}

FERROW_ON_BOTH_RCLONES(UploadFail);
