// The real program as a person's launch, in a throw-away home: a Ferrow killed while it downloaded
// comes back after the crash and resumes the cut-off download, even while the killed process waits to
// be reaped; the session's end (SIGTERM, SIGHUP) then quits it without asking, within the quit road's
// bound, and no rclone outlives it.

#include "RcloneKit/Journal/JournalRunMarker.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/RunningJobsStore.h"
#include "support/HomeEnvironment.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/ServedSftp.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Who held the marker of the run that was cut off, when the next Ferrow starts.
enum class Previous { gone, notReaped, idTakenByAnother };

struct Row {
    const char* name;
    Previous previous;
    int signal;
};

const Row kRows[] = {
    {"GoneThenSigterm", Previous::gone, SIGTERM},
    {"GoneThenSighup", Previous::gone, SIGHUP},
    {"NotReapedThenSigterm", Previous::notReaped, SIGTERM},
    {"IdTakenByAnotherThenSighup", Previous::idTakenByAnother, SIGHUP},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

using Param = std::tuple<FerrowTest::RealRclone, Row>;

// The rclone runs whose command line names `folder`.
QList<qint64> rclonesNaming(const QString& folder)
{
    const QByteArray wanted = QFile::encodeName(folder);
    return FerrowTest::processesWhere([&](const QByteArray& line) { return line.contains(wanted); });
}

class SessionEnd : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(std::get<0>(GetParam()));
        program = FerrowTest::rcloneProgram(std::get<0>(GetParam()));
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"config/Ferrow", "data/Ferrow", "state/Ferrow/logs", "cache", "runtime"}) {
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
            ::chmod(QFile::encodeName(home.filePath(QString::fromLatin1(folder))).constData(), 0700);
        }
    }
    void TearDown() override
    {
        if (zombie > 0)
            ::waitpid(zombie, nullptr, 0);
    }

    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }
    QString log() const
    {
        QFile file(home.filePath(u"state/Ferrow/logs/ferrow.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The marker a Ferrow killed mid-download left, naming the process `previous` says.
    void writeMarker(Previous previous)
    {
        JournalRunMarker marker;
        marker.launch = u"cut0ff00"_s;
        marker.started = u"2026-12-19T10:00:00Z"_s;
        marker.boot = JournalRunMarker::bootId();
        switch (previous) {
        case Previous::gone:
            // Above every pid_max Linux allows.
            marker.pid = 0x3FFFFFF0;
            break;
        case Previous::notReaped:
            zombie = ::fork();
            ASSERT_GE(zombie, 0);
            if (zombie == 0)
                ::_exit(0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return JournalRunMarker::stateOf(zombie) == 'Z'; }, 10'000));
            marker.pid = zombie;
            marker.processStart = JournalRunMarker::startTimeOf(zombie);
            break;
        case Previous::idTakenByAnother:
            // This test's own process: alive, started when the marker says, and no Ferrow.
            marker.pid = qint32(::getpid());
            marker.processStart = JournalRunMarker::startTimeOf(::getpid());
            break;
        }
        ASSERT_TRUE(marker.write(home.filePath(u"state/Ferrow/logs/running.marker"_s)));
    }

    QProcessEnvironment environment() const { return FerrowTest::homeEnvironment(QDir(home.path())); }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir home;
    QString program;
    pid_t zombie = 0;
};

} // namespace

TEST_P(SessionEnd, ACutOffDownloadComesBackAndTheSessionsEndQuitsWithoutAsking)
{
    const Row& row = std::get<1>(GetParam());
    QDir().mkpath(data(u"served"_s));
    QDir().mkpath(data(u"down"_s));
    QDir().mkpath(data(u"shown"_s));
    // The real program downloads here, and it rightly refuses to eat into the disk's reserve.
    const std::optional<std::string> noRoom = FerrowTest::noRoomForDownloads(data(u"down"_s), 4 << 20);
    ASSERT_FALSE(noRoom.has_value()) << *noRoom;
    {
        QFile big(data(u"served/big.bin"_s));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(4 << 20, 'x'));
    }
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // The paused server holds the resumed download mid-way for as long as the test needs.
    const pid_t server = static_cast<pid_t>(sftp.pid());
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};

    QFile settings(home.filePath(u"config/Ferrow/ferrow.json"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(QJsonObject{{u"configPath"_s, config.configPath()},
                                             {u"rclonePath"_s, program},
                                             {u"lastRemote"_s, u"local"_s},
                                             {u"lastPath"_s, data(u"shown"_s)},
                                             {u"lastMacPath"_s, data(u"shown"_s)}})
                       .toJson());
    settings.close();
    const QList<JobPlan> plans = JobPlanner::downloads(
        {RemoteItem{RemoteLocation(sftp.remote(), u"big.bin"_s), false}}, data(u"down"_s));
    ASSERT_EQ(plans.size(), 1);
    RunningJobsStore(home.filePath(u"data/Ferrow/running-jobs.json"_s))
        .save({SavedJob{plans[0], 0, QDateTime::currentDateTimeUtc().addSecs(-60)}});
    writeMarker(row.previous);
    if (HasFatalFailure())
        return;

    QProcess ferrow;
    ferrow.setProcessEnvironment(environment());
    ferrow.start(QStringLiteral(FERROW_EXECUTABLE), {});
    ASSERT_TRUE(ferrow.waitForStarted());
    const FerrowTest::KillAtEnd kill{ferrow};

    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains(u" app.launch "_s); }, 20'000))
        << ferrow.readAllStandardError().toStdString();
    EXPECT_TRUE(log().contains(u"app.launch launch="_s) && log().contains(u" previous=unclean"_s))
        << "the run that was cut off is a crash: " << log().toStdString();
    // The cut-off download runs again, held by the paused server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rclonesNaming(data(u"down"_s)).isEmpty(); }, 30'000))
        << log().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(ferrow.processId()), row.signal), 0);
    // The quit road's bound, and room for the teardown of a sanitized build on a loaded machine.
    ASSERT_TRUE(ferrow.waitForFinished(30'000)) << "Ferrow did not end: " << log().toStdString();
    EXPECT_EQ(ferrow.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ferrow.exitCode(), 0);
    const QString journal = log();
    const QString cause = row.signal == SIGTERM ? u"SIGTERM"_s : u"SIGHUP"_s;
    EXPECT_TRUE(journal.contains(u"ui.quit_unasked cause="_s + cause + u" transfers=1"_s))
        << journal.toStdString();
    EXPECT_FALSE(journal.contains(u"ui.quit_prompt"_s)) << "nobody is there to answer at a logout";
    EXPECT_TRUE(journal.contains(u"app.quit reason=quit"_s)) << journal.toStdString();
    EXPECT_FALSE(QFile::exists(home.filePath(u"state/Ferrow/logs/running.marker"_s)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rclonesNaming(data(u"down"_s)).isEmpty(); }, 10'000))
        << "the download's rclone outlived Ferrow";
}

INSTANTIATE_TEST_SUITE_P(
    Real, SessionEnd,
    ::testing::Combine(::testing::Values(FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest),
                       ::testing::ValuesIn(kRows)),
    [](const ::testing::TestParamInfo<Param>& named) {
        return std::string(std::get<0>(named.param) == FerrowTest::RealRclone::debian ? "Debian" : "Newest") +
               "_" + std::get<1>(named.param).name;
    });
