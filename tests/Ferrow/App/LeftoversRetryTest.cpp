// What a cancelled upload left on a remote whose server was gone when the task ended: a note that
// still says the folder is uploading, a partial file of its stopped copy. Launched with the server
// still away, the model tries them again round after round on its own clock, each round waiting
// longer, and lives through every failed round; once the server answers, the next round takes them
// away and the task owes nothing more. Served over SFTP by both real rclones.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::fieldOf;
using FerrowTest::spinUntil;

namespace {

class Leftovers : public ::testing::TestWithParam<FerrowTest::RealRclone> {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(GetParam());
        program = FerrowTest::rcloneProgram(GetParam());
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(state.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        ASSERT_TRUE(QDir().mkpath(served() + u"/Backup"_s));
        ASSERT_TRUE(QDir().mkpath(config.dataFolder() + u"/up"_s));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, served(), program);
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
    }
    void TearDown() override
    {
        sftp.reset();
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QString served() const { return config.dataFolder() + u"/served"_s; }
    QString note() const { return served() + u"/Backup/"_s + UploadLanding::noteName(); }
    RemoteLocation destination() const { return RemoteLocation(sftp->remote(), u"Backup"_s); }
    QString tasksFile() const { return state.filePath(u"uploads.json"_s); }

    // What the ended run left: a cancelled task of which nothing arrived, its note still standing,
    // or the ids of its stopped pass.
    QUuid storeCancelledTask(bool noteLeft, const QList<QList<QUuid>>& passPlans = {})
    {
        StoredUpload stored;
        stored.id = QUuid::createUuid();
        stored.spec.name = u"film.bin"_s;
        stored.spec.items = {LocalItem(config.dataFolder() + u"/up/film.bin"_s, false)};
        stored.spec.destination = destination();
        stored.spec.options.report = true;
        stored.createdAt = clock->wall().now().addSecs(-120);
        stored.startedAt = stored.createdAt;
        stored.finishedAt = clock->wall().now().addSecs(-60);
        stored.state = u"cancelled"_s;
        stored.landings = QList<Landing>{};
        if (noteLeft)
            stored.notesLeft = {destination()};
        stored.passPlans = passPlans;
        QFile file(tasksFile());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(UploadTaskStore::encode({stored}));
        return stored.id;
    }

    std::unique_ptr<AppModel> launch()
    {
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program};
        options.uploadTasksFile = tasksFile();
        options.reportsFolder = state.filePath(u"Reports"_s);
        options.clock = clock;
        options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
        options.lastRunEndedUnclean = false;
        // A server that is gone refuses at once; one try of each command is enough to say so.
        const QVariantHash values{
            {u"configPath"_s, config.configPath()},
            {u"detectAccounts"_s, false},
            {u"rcloneOptions"_s, u"--retries 1 --low-level-retries 1 --contimeout 2s"_s}};
        auto model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(values)), std::nullopt, options);
        model->setShowTransfers(false);
        FerrowTest::runTask(model->start(), 60s);
        EXPECT_EQ(model->phase(), AppModel::Phase::ready);
        return model;
    }

    // The note's rewrites tried so far, each the last step of a round that could not delete it.
    qsizetype rewrites()
    {
        qsizetype count = 0;
        for (const JournalEvent& event : journal.named(u"upload.note"_s))
            if (fieldOf(event, u"step"_s).text() == u"rewrite"_s)
                ++count;
        return count;
    }
    QList<StoredUpload> stored()
    {
        const auto decoded = UploadTaskStore::decode([&] {
            QFile file(tasksFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        return std::holds_alternative<QList<StoredUpload>>(decoded) ? std::get<QList<StoredUpload>>(decoded)
                                                                    : QList<StoredUpload>{};
    }

    FerrowTest::JournalCapture journal;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir runtime;
    QTemporaryDir state;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    QString program;
};

} // namespace

TEST_P(Leftovers, ANoteTheServerCannotTakeIsTriedAgainAfterLongerWaitsAndGoesOnceItIsBack)
{
    {
        QFile file(note());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("This folder is still uploading.\n");
    }
    const QUuid id = storeCancelledTask(true);
    sftp->kill();

    std::unique_ptr<AppModel> model = launch();
    ASSERT_TRUE(model);
    UploadTask* task = model->uploads().task(id);
    ASSERT_TRUE(task);
    ASSERT_EQ(task->state().is, UploadTask::State::Case::cancelled);

    // The launch's round comes at once and fails: the note stays owed.
    ASSERT_TRUE(spinUntil([&] { return rewrites() == 1 && !task->notesLeft.isEmpty(); }, 60s))
        << "the launch never tried the note";
    EXPECT_EQ(task->notesLeft, QList<RemoteLocation>{destination()});

    // Each later round waits twice as long as the one before, from the first wait on: a round that
    // failed at once is never followed by another straight away.
    std::chrono::milliseconds wait = AppModel::leftoversFirstWait;
    for (qsizetype round = 2; round <= 5; ++round) {
        SCOPED_TRACE(round);
        clock->advance(wait - 1s);
        QCoreApplication::processEvents();
        EXPECT_EQ(rewrites(), round - 1) << "a round came before its wait was over";
        clock->advance(1s);
        ASSERT_TRUE(spinUntil([&] { return rewrites() == round && !task->notesLeft.isEmpty(); }, 60s))
            << "no round " << round;
        EXPECT_TRUE(QFileInfo::exists(note()));
        wait = std::min(2 * wait, AppModel::leftoversLongestWait);
    }

    // The server is back: the next round takes the note away, and the task keeps no note owed.
    ASSERT_TRUE(sftp->restart()) << sftp->failure().toStdString();
    clock->advance(wait);
    // Settled once the task, as stored, owes nothing.
    EXPECT_TRUE(spinUntil(
        [&] {
            model->uploadStore().flush();
            const QList<StoredUpload> kept = stored();
            return kept.size() == 1 && kept.first().notesLeft.isEmpty();
        },
        60s))
        << "the task still owes the note";
    EXPECT_FALSE(QFileInfo::exists(note())) << "the note still says the upload goes on";
    EXPECT_TRUE(task->notesLeft.isEmpty());
}

TEST_P(Leftovers, APartialFileAStoppedCopyLeftGoesOnceTheServerIsBackInTheSameProcess)
{
    if (!RcloneFeatures::of(FerrowTest::rcloneVersion(program)).partialSuffix)
        GTEST_SKIP() << "below 1.65 rclone writes under the real name, which the transfer queue takes away";
    {
        QFile source(config.dataFolder() + u"/up/film.bin"_s);
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(QByteArray(4096, 'f'));
    }
    // What the stopped copy left: its partial file under the pass's own suffix.
    const QUuid plan = QUuid::createUuid();
    const QString partial = served() + u"/Backup/film.bin.0123abcd"_s + PartialFiles::suffix(plan);
    {
        QFile file(partial);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024, 'f'));
    }
    const QUuid id = storeCancelledTask(false, {{plan}});
    sftp->kill();

    std::unique_ptr<AppModel> model = launch();
    ASSERT_TRUE(model);
    UploadTask* task = model->uploads().task(id);
    ASSERT_TRUE(task);
    const auto tries = [&] { return journal.named(u"transfer.partial_remove"_s).size(); };
    ASSERT_TRUE(spinUntil([&] { return tries() == 1; }, 60s)) << "the launch never tried the partial file";
    EXPECT_EQ(task->passPlans, QList<QList<QUuid>>{{plan}});

    // Still away at the next round: tried again, kept owed.
    clock->advance(AppModel::leftoversFirstWait);
    ASSERT_TRUE(spinUntil([&] { return tries() == 2; }, 60s)) << "no second round";
    EXPECT_TRUE(QFileInfo::exists(partial));
    EXPECT_EQ(task->passPlans, QList<QList<QUuid>>{{plan}});

    ASSERT_TRUE(sftp->restart()) << sftp->failure().toStdString();
    clock->advance(2 * AppModel::leftoversFirstWait);
    EXPECT_TRUE(spinUntil([&] { return task->passPlans.isEmpty() && !QFileInfo::exists(partial); }, 60s))
        << "the partial file stayed until a relaunch";
    EXPECT_TRUE(QFileInfo::exists(config.dataFolder() + u"/up/film.bin"_s));
    EXPECT_TRUE(spinUntil(
        [&] {
            model->uploadStore().flush();
            const QList<StoredUpload> kept = stored();
            return kept.size() == 1 && kept.first().passPlans.isEmpty();
        },
        10s));
}

INSTANTIATE_TEST_SUITE_P(Real, Leftovers,
                         ::testing::Values(FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest),
                         [](const ::testing::TestParamInfo<FerrowTest::RealRclone>& named) {
                             return std::string(named.param == FerrowTest::RealRclone::debian ? "Debian"
                                                                                              : "Newest");
                         });
