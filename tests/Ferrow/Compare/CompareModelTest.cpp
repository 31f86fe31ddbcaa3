// The compare model on real comparisons by both rclone programs, through a `local` remote and a served
// SFTP remote: its stages, its journal events, its report, its count of running comparisons and what
// happens when its sheet goes away.

#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Compare/CompareTestHost.h"
#include "RcloneKit/Journal/JournalTypes.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::spinUntil;
using FerrowTest::write;

namespace {

void fill(const QString& root)
{
    write(root + u"/a.txt"_s, "alpha\n");
    write(root + u"/b/c.txt"_s, "charlie\n");
    write(root + u"/b/d.bin"_s, QByteArray(4000, 'd'));
}

// The events of one name as "key=value" lists, in order.
QList<QStringList> fieldsOf(FerrowTest::JournalCapture& journal, const QString& name)
{
    QList<QStringList> out;
    for (const JournalEvent& e : journal.named(name)) {
        QStringList fields;
        for (const JournalField& f : e.fields)
            fields.append(f.key + u'=' + f.value.text());
        out.append(fields);
    }
    return out;
}

CompareModel::TrashTools noTrash()
{
    CompareModel::TrashTools tools;
    tools.moveToTrash = [](QString, FolderPin) -> QCoro::Task<std::optional<QString>> {
        co_return u"not in this test"_s;
    };
    tools.home = u"/home/nobody"_s;
    tools.isMountPoint = [](const QString&) { return false; };
    return tools;
}

// A paused server holds rclone until it is stopped. It is paused from the moment rclone's check is
// about to start, once the look whether the remote folder is this folder has had its answer.
void stallAtTheCheck(CompareModel& m, const FerrowTest::ServedSftp& sftp, bool& stalled)
{
    QObject::connect(&m, &CompareModel::changed, &m, [&m, &sftp, &stalled] {
        const auto* r = m.stageAs<CompareModel::Running>();
        if (!stalled && r && r->progress.phase == CompareProgress::Phase::comparing)
            stalled = ::kill(static_cast<pid_t>(sftp.pid()), SIGSTOP) == 0;
    });
}

class CompareModelRun : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        FerrowTest::BothRclones::SetUp();
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        RcloneSettings settings;
        settings.executable = program();
        settings.configPath = config.configPath();
        host.rclone = RcloneService(settings);
        host.addRemote(u"local"_s);
        fill(local());
        fill(copy());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_saved); }

    QString local() const { return config.dataFolder() + u"/mine"_s; }
    QString copy() const { return config.dataFolder() + u"/copy"_s; }

    std::unique_ptr<CompareModel> model(const QString& localFolder, const QString& remote)
    {
        return std::make_unique<CompareModel>(host, CompareDraft{QUuid::createUuid(), localFolder, remote},
                                              CompareModel::Setup{}, std::nullopt, noTrash());
    }
    bool idle() { return host.owner.running() == 0; }
    QStringList reports() const { return QDir(host.reports).entryList(QDir::Files); }

    FerrowTest::JournalCapture journal;
    FerrowTest::TempRcloneConfig config;
    FerrowTest::CompareTestHost host;
    QTemporaryDir m_runtime;
    QByteArray m_saved;
};

TEST_P(CompareModelRun, StagesEventsAndReportOfASafeFolder)
{
    // One trailing "/" is dropped before the folder goes to rclone.
    auto m = model(local() + u"/"_s, u"local:"_s + copy());
    QList<CompareModel::Stage> seen;
    QObject::connect(m.get(), &CompareModel::changed, [&] {
        if (seen.isEmpty() || !(seen.last() == m->stage()))
            seen.append(m->stage());
    });
    ASSERT_TRUE(m->canStart());
    m->start();
    EXPECT_FALSE(m->canStart()); // one run at a time
    EXPECT_EQ(host.running, 1);
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(60)));

    ASSERT_GE(seen.size(), 4);
    using Phase = CompareProgress::Phase;
    EXPECT_EQ(seen.first(), CompareModel::Stage(CompareModel::Running{{Phase::counting, 0, 0}}));
    EXPECT_EQ(seen.at(1), CompareModel::Stage(CompareModel::Running{{Phase::comparing, 0, 3}}));
    EXPECT_EQ(seen.at(seen.size() - 2), CompareModel::Stage(CompareModel::Running{{Phase::finishing, 3, 3}}));
    const auto* done = m->stageAs<CompareModel::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result.local(), local());
    EXPECT_EQ(done->result.verdict().kind, CompareVerdict::Kind::safe);
    EXPECT_TRUE(m->canTrash()) << m->whyNotTrash().toStdString();

    ASSERT_TRUE(m->reportPath());
    EXPECT_EQ(reports(), QStringList{QFileInfo(*m->reportPath()).fileName()});
    EXPECT_TRUE(reports().first().startsWith(u"!COMPARISON REPORT "_s));
    EXPECT_EQ(fieldsOf(journal, u"compare.start"_s), (QList<QStringList>{{u"remote=local"_s}}));
    EXPECT_EQ(fieldsOf(journal, u"compare.end"_s),
              (QList<QStringList>{{u"state=done"_s, u"verdict=safe"_s}}));
    EXPECT_EQ(journal.named(u"compare.end"_s).first().level, JournalLevel::info);
    EXPECT_EQ(host.running, 0);
    EXPECT_EQ(host.ended, 1);
    EXPECT_FALSE(m->hasRunner());

    // Back to setup with both folders kept; the report stays.
    m->again();
    EXPECT_TRUE(m->stageAs<CompareModel::Setup>());
    EXPECT_EQ(m->local(), local() + u"/"_s);
    EXPECT_TRUE(m->reportPath());
}

TEST_P(CompareModelRun, OverSftpAMissingFileIsNotSafe)
{
    QFile::remove(copy() + u"/b/c.txt"_s);
    FerrowTest::ServedSftp sftp(config, copy(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    host.addRemote(sftp.remote(), u"sftp"_s);
    auto m = model(local(), sftp.remote() + u":"_s);
    m->start();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(60)));
    const auto* done = m->stageAs<CompareModel::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result.verdict().kind, CompareVerdict::Kind::notSafe);
    EXPECT_FALSE(m->canTrash());
    EXPECT_EQ(fieldsOf(journal, u"compare.start"_s), (QList<QStringList>{{u"remote=sftp"_s}}));
    EXPECT_EQ(fieldsOf(journal, u"compare.end"_s),
              (QList<QStringList>{{u"state=done"_s, u"verdict=not_safe"_s}}));
}

TEST_P(CompareModelRun, ClosingTheSheetMidRunStopsRcloneAndEndsOnceAsCancelled)
{
    FerrowTest::ServedSftp sftp(config, copy(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    host.addRemote(sftp.remote(), u"sftp"_s);
    auto m = model(local(), sftp.remote() + u":"_s);
    bool stalled = false;
    stallAtTheCheck(*m, sftp, stalled);
    m->start();
    ASSERT_TRUE(spinUntil([&] { return stalled; }));
    EXPECT_EQ(host.running, 1);
    // The sheet disappears: it stops the run and forgets it, and the model goes with the sheet.
    m->stopRunner();
    EXPECT_FALSE(m->hasRunner());
    m.reset();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(30)));
    ::kill(static_cast<pid_t>(sftp.pid()), SIGCONT);
    EXPECT_EQ(fieldsOf(journal, u"compare.end"_s), (QList<QStringList>{{u"state=cancelled"_s}}));
    EXPECT_EQ(host.running, 0);
    EXPECT_EQ(host.ended, 1);
    EXPECT_TRUE(reports().isEmpty());
}

TEST_P(CompareModelRun, StopReturnsToSetupWithBothFolders)
{
    FerrowTest::ServedSftp sftp(config, copy(), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    host.addRemote(sftp.remote(), u"sftp"_s);
    auto m = model(local(), sftp.remote() + u":"_s);
    bool stalled = false;
    stallAtTheCheck(*m, sftp, stalled);
    m->start();
    ASSERT_TRUE(spinUntil([&] { return stalled; }));
    m->again(); // nothing while it runs
    m->start();
    EXPECT_TRUE(m->stageAs<CompareModel::Running>());
    m->stopRunner();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(30)));
    ::kill(static_cast<pid_t>(sftp.pid()), SIGCONT);
    EXPECT_TRUE(m->stageAs<CompareModel::Setup>());
    EXPECT_EQ(m->local(), local());
    EXPECT_EQ(m->remote(), sftp.remote() + u":"_s);
    EXPECT_EQ(host.started, 1);
    EXPECT_EQ(host.ended, 1);
}

TEST_P(CompareModelRun, ARunWhoseSheetWentBeforeTheEndStillWritesItsReport)
{
    auto m = model(local(), u"local:"_s + copy());
    m->start();
    // The model goes without a stop (the run was not cancelled in time).
    m.reset();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(60)));
    EXPECT_EQ(reports().size(), 1);
    EXPECT_EQ(fieldsOf(journal, u"compare.end"_s),
              (QList<QStringList>{{u"state=done"_s, u"verdict=safe"_s}}));
    EXPECT_EQ(host.running, 0);
    EXPECT_EQ(host.ended, 1);
}

TEST_P(CompareModelRun, APlainFileWhereReportsShouldBeStillShowsTheResult)
{
    QDir().mkpath(QFileInfo(host.reports).path());
    write(host.reports, "not a folder");
    auto m = model(local(), u"local:"_s + copy());
    m->start();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(m->stageAs<CompareModel::Done>());
    EXPECT_EQ(m->reportPath(), std::nullopt);
    EXPECT_EQ(fieldsOf(journal, u"compare.end"_s),
              (QList<QStringList>{{u"state=done"_s, u"verdict=safe"_s}}));
}

TEST_P(CompareModelRun, AFolderThatIsGoneFailsWithoutAnEvent)
{
    auto m = model(config.dataFolder() + u"/gone"_s, u"local:"_s + copy());
    m->start();
    EXPECT_EQ(m->stage(),
              CompareModel::Stage(CompareModel::Failed{u"That folder is not on this computer."_s}));
    write(config.dataFolder() + u"/plain"_s, "x");
    m->setLocal(config.dataFolder() + u"/plain"_s);
    m->start();
    EXPECT_TRUE(m->stageAs<CompareModel::Failed>());
    EXPECT_TRUE(journal.named(u"compare.start"_s).isEmpty());
    EXPECT_TRUE(journal.named(u"compare.end"_s).isEmpty());
    EXPECT_EQ(host.started, 0);
    EXPECT_EQ(host.owner.running(), 0);
}

TEST_P(CompareModelRun, AFailedRunJournalsItsCause)
{
    // A remote folder that cannot be read: the server has gone.
    QString remote;
    {
        FerrowTest::ServedSftp sftp(config, copy(), program());
        ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
        remote = sftp.remote();
    }
    host.addRemote(remote, u"sftp"_s);
    RcloneSettings settings = host.rclone->settings();
    settings.extraFlags = {u"--contimeout=2s"_s, u"--low-level-retries=1"_s, u"--retries=1"_s};
    host.rclone = RcloneService(settings);
    auto m = model(local(), remote + u":"_s);
    m->start();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, std::chrono::seconds(60)));
    const auto* failed = m->stageAs<CompareModel::Failed>();
    ASSERT_TRUE(failed) << "stage " << m->stage().index();
    EXPECT_FALSE(failed->sentence.isEmpty());
    const QList<JournalEvent> ends = journal.named(u"compare.end"_s);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.first().level, JournalLevel::warning);
    ASSERT_EQ(ends.first().fields.size(), 3);
    EXPECT_EQ(ends.first().fields.at(0).value.text(), u"failed"_s);
    EXPECT_EQ(ends.first().fields.at(1).key, u"cause"_s);
    EXPECT_EQ(ends.first().fields.at(2).key, u"err"_s);
    EXPECT_EQ(host.running, 0);
}

FERROW_ON_BOTH_RCLONES(CompareModelRun);

TEST(CompareModel, WhyNotStart)
{
    FerrowTest::CompareTestHost host;
    host.addRemote(u"cloud"_s, u"sftp"_s);
    CompareModel m(host, CompareDraft{QUuid::createUuid(), u"/home/u/Shoot"_s, u"cloud:Shoot"_s},
                   CompareModel::Setup{}, std::nullopt, noTrash());
    const QString choose = u"Choose a folder on this computer and name a folder on a remote first."_s;
    // No rclone in use.
    EXPECT_FALSE(m.canStart());
    EXPECT_EQ(m.whyNotStart(), choose);
    RcloneSettings settings;
    settings.executable = u"/usr/bin/rclone"_s;
    host.rclone = RcloneService(settings);
    EXPECT_TRUE(m.canStart());
    EXPECT_EQ(m.destination(), RemoteLocation(u"cloud"_s, u"Shoot"_s));

    m.setRemote(u"nowhere:Shoot"_s);
    EXPECT_EQ(m.destination(), std::nullopt);
    EXPECT_FALSE(m.canStart());
    EXPECT_EQ(m.whyNotStart(), choose);
    m.start();
    EXPECT_TRUE(m.stageAs<CompareModel::Setup>());

    m.setRemote(u"cloud:Shoot"_s);
    host.switchRunning = true;
    EXPECT_FALSE(m.canStart());
    EXPECT_EQ(m.whyNotStart(), u"Wait until the client ID switch ends."_s);
    host.switchRunning = false;
    host.switched = {u"cloud"_s};
    EXPECT_EQ(m.whyNotStart(), u"Wait until the client ID switch ends."_s);
    host.switched.clear();
    m.setLocal(QString());
    EXPECT_FALSE(m.canStart());
    EXPECT_EQ(host.started, 0);
}

} // namespace
