// The self-test's own pieces: which environment lets a run change its configuration, the report path,
// the polling wait on an injected clock, the report's words, the soft limit's reading of rclone's
// lines, the journal check on a real journal, and a run on a computer without rclone.

#include "Ferrow/SelfTest/SelfTest.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/SelfTest/FixtureTransfers.h"
#include "Ferrow/SelfTest/JournalCheck.h"
#include "Ferrow/SelfTest/ReportLines.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestLaunch.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/SelfTest/SoftLimitCheck.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/ClashDesk.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/SeededFiles.h"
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

// Only a marked file named by RCLONE_CONFIG, with the fixture switch and neither of the reading
// switches, may be changed; every other run reads the user's configuration and nothing more.
TEST(SelfTestSwitches, OnlyAMarkedFixtureMayBeChanged)
{
    const QString marked = u"/fixture.conf"_s;
    const auto firstLine = [&](const QString& path) {
        return path == marked ? QString::fromLatin1(SelfTest::fixtureMarker) : u"[drive]"_s;
    };
    struct Row {
        const char* name;
        SelfTest::Environment env;
        bool real;
        bool update;
        bool services;
    };
    const SelfTest::Environment fixture{{u"RCLONE_CONFIG"_s, marked}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}};
    const auto with = [](SelfTest::Environment env, const QString& name, const QString& value) {
        env.insert(name, value);
        return env;
    };
    const QList<Row> rows{
        {"empty environment", {}, true, false, false},
        {"marked fixture with the switch", fixture, false, false, false},
        {"the switch but the user's unmarked file",
         {{u"RCLONE_CONFIG"_s, u"/home/me/.config/rclone/rclone.conf"_s}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}},
         true,
         false,
         false},
        {"a marked file without the switch", {{u"RCLONE_CONFIG"_s, marked}}, true, false, false},
        {"the switch not exactly 1",
         {{u"RCLONE_CONFIG"_s, marked}, {u"FR_SELFTEST_FIXTURE"_s, u"yes"_s}},
         true,
         false,
         false},
        {"an empty RCLONE_CONFIG",
         {{u"RCLONE_CONFIG"_s, {}}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}},
         true,
         false,
         false},
        {"a requested remote, even empty", with(fixture, u"FR_SELFTEST_REMOTE"_s, {}), true, false, false},
        {"facts, empty", {{u"FR_SELFTEST_FACTS"_s, {}}}, true, false, true},
        {"facts with accounts 0",
         {{u"FR_SELFTEST_FACTS"_s, {}}, {u"FR_SELFTEST_ACCOUNTS"_s, u"0"_s}},
         true,
         false,
         false},
        {"facts with accounts 00",
         {{u"FR_SELFTEST_FACTS"_s, {}}, {u"FR_SELFTEST_ACCOUNTS"_s, u"00"_s}},
         true,
         false,
         true},
        {"accounts 0 without facts", {{u"FR_SELFTEST_ACCOUNTS"_s, u"0"_s}}, true, false, false},
        {"update 1", {{u"FR_SELFTEST_UPDATE"_s, u"1"_s}}, true, true, false},
        {"update yes", {{u"FR_SELFTEST_UPDATE"_s, u"yes"_s}}, true, false, false},
        {"update with a blank", {{u"FR_SELFTEST_UPDATE"_s, u" 1"_s}}, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SelfTest::usesRealConfiguration(row.env, firstLine), row.real);
        EXPECT_EQ(SelfTest::runsUpdateCheck(row.env), row.update);
        EXPECT_EQ(SelfTest::asksServices(row.env), row.services);
    }
}

TEST(SelfTestSwitches, TheMarkerIsReadFromTheFilesFirstLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rclone.conf"_s);
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const SelfTest::Environment env{{u"RCLONE_CONFIG"_s, path}, {u"FR_SELFTEST_FIXTURE"_s, u"1"_s}};
    write("# ferrow-selftest-fixture\n[fx]\ntype = alias\n");
    EXPECT_FALSE(SelfTest::usesRealConfiguration(env));
    write("[fx]\ntype = alias\n# ferrow-selftest-fixture\n");
    EXPECT_TRUE(SelfTest::usesRealConfiguration(env)) << "only the first line counts";
    QFile::remove(path);
    EXPECT_TRUE(SelfTest::usesRealConfiguration(env)) << "a missing file is no fixture";
}

TEST(SelfTestSwitches, TheReportPathFollowsTheFirstSwitch)
{
    EXPECT_EQ(SelfTest::reportPath({u"ferrow"_s}), std::nullopt);
    EXPECT_EQ(SelfTest::reportPath({u"ferrow"_s, u"--selftest"_s}), std::nullopt) << "last argument";
    EXPECT_EQ(SelfTest::reportPath({u"ferrow"_s, u"--selftest"_s, u"/a"_s, u"--selftest"_s, u"/b"_s}),
              u"/a"_s);
}

// The wait looks first, then every 0.05 s of the clock it is given, and a last time at the deadline.
TEST(SelfTestWait, LooksUntilTheConditionHoldsOrTheTimeIsUp)
{
    struct Row {
        const char* name;
        double seconds;
        // The clock's time in milliseconds from which the condition holds; negative: never.
        int holdsFrom;
        bool result;
        int elapsedMs;
    };
    const QList<Row> rows{
        {"holds at once", 1.0, 0, true, 0},
        {"holds after 0.2 s", 1.0, 200, true, 200},
        {"holds at the deadline", 0.3, 300, true, 300},
        {"never holds", 0.3, -1, false, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        const auto start = clock.now();
        int looks = 0;
        const auto condition = [&] {
            ++looks;
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
            return row.holdsFrom >= 0 && ms >= row.holdsFrom;
        };
        bool done = false;
        bool result = false;
        auto driver = [](ManualClock& c, double s, std::function<bool()> cond, bool& d,
                         bool& r) -> QCoro::Task<void> {
            r = co_await SelfTest::wait(c, s, std::move(cond));
            d = true;
        }(clock, row.seconds, condition, done, result);
        for (int step = 0; step < 100 && !done; ++step)
            clock.advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(done);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count(),
                  row.elapsedMs);
        if (row.holdsFrom == 0) {
            EXPECT_EQ(looks, 1) << "the first look comes before any pause";
        }
    }
}

TEST(ReportWords, WritesValuesOneWay)
{
    EXPECT_EQ(ReportWords::wholeSeconds(2.5), u"3"_s);
    EXPECT_EQ(ReportWords::wholeSeconds(3.49), u"3"_s);
    EXPECT_EQ(ReportWords::wholeSeconds(-2.5), u"-3"_s);
    EXPECT_EQ(ReportWords::number(28), u"28.0"_s);
    EXPECT_EQ(ReportWords::number(1734400056.25), u"1734400056.25"_s);
    EXPECT_EQ(ReportWords::number(0.1), u"0.1"_s);
    EXPECT_EQ(ReportWords::texts({}), u"[]"_s);
    EXPECT_EQ(ReportWords::texts({u"a"_s, u"say \"hi\"\\"_s}), u"[\"a\", \"say \\\"hi\\\"\\\\\"]"_s);
    EXPECT_EQ(ReportWords::qualified(u"Ferrow.TransferJob.State"_s, u"done"_s),
              u"Ferrow.TransferJob.State.done"_s);
    EXPECT_EQ(ReportWords::rectangle(QRect(1, 2, 30, 40)), u"(1, 2, 30, 40)"_s);
    EXPECT_EQ(ReportWords::dateTime(QDateTime(QDate(2026, 12, 17), QTime(2, 7, 36), QTimeZone(3600))),
              u"2026-12-17 01:07:36 +0000"_s);
}

TEST(ReportLines, CountFactsAndGroupsAndKeepAUsersWordsOut)
{
    EXPECT_EQ(
        SelfTest::Lines::facts({}, 0),
        u"facts: 0 of 0 remotes read; by type ; shared drives=0 one-folder=0 with description=0 with host=0"_s);
    EXPECT_EQ(SelfTest::Lines::sidebar({}),
              u"sidebar: 0 services; accounts in each ; remotes with no account 0"_s);
    RemoteFacts drive;
    drive.type = u"drive"_s;
    drive.sharedDrive = true;
    RemoteFacts box;
    box.type = u"dropbox"_s;
    box.description = u"work"_s;
    const QHash<QString, RemoteFacts> facts{{u"b"_s, drive}, {u"a"_s, box}, {u"c"_s, drive}};
    EXPECT_EQ(SelfTest::Lines::facts(facts, 4),
              u"facts: 3 of 4 remotes read; by type drive=2 dropbox=1; shared drives=2 one-folder=0 with "
              "description=1 with host=0"_s);
    const Remote r1{u"r1"_s, u"drive"_s};
    const Remote r2{u"r2"_s, u"drive"_s};
    ServiceGroup labelled;
    labelled.accounts = {{u"me@example.com"_s, {r1}}, {u"you@example.com"_s, {r2}}};
    ServiceGroup mixed;
    mixed.accounts = {{u"me@example.com"_s, {r1}}, {std::nullopt, {r1, r2}}};
    EXPECT_EQ(SelfTest::Lines::sidebar({labelled, mixed}),
              u"sidebar: 2 services; accounts in each 2,1; remotes with no account 2"_s);
    EXPECT_EQ(SelfTest::Lines::configuration(true, u"cannot read /home/me/x"_s, u"/home/me/x"_s, true),
              u"locked=true error=yes, its words are not written here config=found"_s);
    EXPECT_EQ(SelfTest::Lines::configuration(false, u"cannot read /f"_s, u"/f"_s, false),
              u"locked=false error=cannot read /f config=/f"_s);
}

TEST(SoftLimitCheck, CountsOnlyUnexpectedErrorLines)
{
    const QByteArray lines =
        R"({"level":"error","msg":"Failed to update directory timestamp or metadata: x"})"
        "\n"
        R"({"level":"error","msg":"max transfer duration reached as set by --max-duration"})"
        "\n"
        R"({"level":"error","msg":"Fatal error received - not attempting retries"})"
        "\n"
        R"({"level":"notice","msg":"some other note"})"
        "\n"
        R"({"level":"error"})"
        "\n"
        "not json at all\n"
        R"({"level":"critical","msg":"disk full"})"
        "\n";
    const SelfTest::SoftLimitLines read = SelfTest::readSoftLimitLines(lines);
    EXPECT_EQ(read.folderTimes, 1);
    EXPECT_EQ(read.otherProblems, 1);
    EXPECT_TRUE(read.sawLimit);
}

// The real journal, in a sample folder of the check's own that does not survive the call.
TEST(JournalCheck, TheJournalKeepsItsPromisesAndLeavesNothing)
{
    const std::optional<QString> folder = SelfTest::scratchFolder(u"journal"_s);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    EXPECT_EQ(QFileInfo(*folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(QFileInfo(*folder).fileName().startsWith(u"Ferrow-selftest-journal-"_s));
    EXPECT_EQ(SelfTest::journalLine(folder),
              u"journal: lines=4 names kept out=true unclean run found=true report=true ok"_s);
    EXPECT_FALSE(QFileInfo::exists(*folder));
    EXPECT_EQ(SelfTest::journalLine(std::nullopt),
              u"journal: lines=0 names kept out=false unclean run found=false report=false PROBLEM"_s);
}

// Without rclone the run says so and still reaches its end; a real configuration is only read.
TEST(SelfTestRun, AComputerWithoutRcloneSaysSoAndEnds)
{
    QTemporaryDir dir;
    AppModel::Options options;
    options.candidates = QStringList();
    AppModel app(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt,
                 std::move(options));
    FerrowTest::runTask(app.start());
    BrowserModel browser(app, BrowserModel::Side::remote);
    const QString report = dir.filePath(u"report.txt"_s);
    SelfTestLaunch launch(report, {});
    FerrowTest::runTask(launch.run(app, browser, {}), std::chrono::seconds(60));
    const QStringList lines = FerrowTest::linesOf(report);
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines.at(0).startsWith(u"self-test started "_s));
    EXPECT_EQ(lines.at(4), u"rclone phase=noRclone in use=none v- found=0"_s);
    EXPECT_EQ(lines.at(5), u"soft limit: no rclone to try"_s);
    EXPECT_TRUE(
        lines.contains(u"a real configuration: no remote is opened, downloaded from or uploaded to"_s));
    EXPECT_EQ(lines.last(), u"self-test finished"_s);
    EXPECT_EQ(launch.status(), 0);
}

namespace {

void writeFixtureFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class SelfTestFixtureSteps : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        const QString fx = QDir(config.dataFolder()).filePath(u"fx"_s);
        writeFixtureFile(fx + u"/a.txt"_s, "a");
        writeFixtureFile(fx + u"/zebra.txt"_s, "zebra");
        writeFixtureFile(fx + u"/sub/inner.txt"_s, "inner");
        config.markAsSelfTestFixture();
        config.addRemote(u"fx"_s, u"alias"_s, {{u"remote"_s, fx}});
    }
    void TearDown() override
    {
        SelfTest::removeScratchFolders();
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("RCLONE_CACHE_DIR");
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir m_runtime;
};

// The download step removes its scratch folder only after the application's own look at it (for files
// that were there already) has ended: the window is left with no question nobody asked.
TEST_P(SelfTestFixtureSteps, TheDownloadLeavesNoQuestionBehind)
{
    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{program()};
    AppModel app(std::make_unique<AppSettings>(
                     std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}})),
                 std::nullopt, std::move(options));
    app.queue().readDisk = &FerrowTest::roomyDisk;
    FerrowTest::runTask(app.start(), std::chrono::seconds(30));
    BrowserModel browser(app, BrowserModel::Side::remote);
    browser.open(u"fx"_s);
    ASSERT_TRUE(FerrowTest::spinUntil(
        [&] {
            return browser.phase().kind == BrowserModel::Phase::Kind::loaded && !browser.entries().isEmpty();
        },
        std::chrono::seconds(20)));
    QTemporaryDir dir;
    ReportFile report(dir.filePath(u"report.txt"_s));
    SelfTestRun run{report, app, browser, app.clock(), {}, {}, false};

    FerrowTest::runTask(SelfTest::downloadAndUpload(run), std::chrono::seconds(90));
    const QStringList lines = FerrowTest::linesOf(report.path());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(),
              u"download a.txt: finished=true states=[Ferrow.TransferJob.State.done] landed=true"_s);
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return app.tasks().running() == 0 && app.queue().activeCount() == 0; },
                              std::chrono::seconds(30)));
    EXPECT_EQ(app.clashes().count(), 0) << "a file that is not there is no clash";
}

FERROW_ON_BOTH_RCLONES(SelfTestFixtureSteps);
