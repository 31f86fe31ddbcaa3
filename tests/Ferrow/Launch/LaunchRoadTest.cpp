/*
 * Drives the launch of an AppModel against a real or a faked rclone and checks both what the model
 * reports and what it writes to the journal. A test sets up a configuration file, usually installs
 * a journal of its own, builds a Launch around an in-memory settings store, and runs the model's
 * coroutines to their end with runTask. The journal and the environment variables belong to the
 * whole process, so each test that sets them puts them back. Where a test has a journal, it is
 * declared before the Launch, so the model is destroyed while the journal is still installed. The
 * last two tests run on both rclones through a parameterised fixture.
 */
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Journal/Journal.h"
#include "support/FakeRclone.h"
#include "support/Fixtures.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using FerrowTest::runTask;
using RcloneKit::Journal;
using RcloneKit::JournalWriter;

namespace {

// The journal of one test, in its own folder.
class JournalCapture {
public:
    // Detailed: the debug lines too, among them one "rclone.cmd" per rclone run.
    explicit JournalCapture(bool detailed = false)
        : m_writer(std::make_shared<JournalWriter>(m_dir.filePath(QStringLiteral("logs")),
                                                   JournalWriter::Limits(), detailed))
    {
        // The installed journal is shared by the process, so two captures must not be alive at
        // once in one test.
        Journal::install(m_writer);
    }
    ~JournalCapture() { Journal::uninstall(); }

    // Reads back every file the writer has, so lines are still found if the journal went on in a
    // second file. A file that can't be opened is passed over, and empty lines are dropped, which
    // keeps the counts in the tests exact.
    QStringList lines() const
    {
        // Without the flush, lines still on their way to the disk would be missing from the counts
        // below.
        Journal::flush();
        QStringList all;
        for (const QString& path : m_writer->files()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return all;
    }
    // The name is matched with a space on each side, so "remote.list" does not also count a
    // "remote.list_failed" line. The name must therefore be followed by at least one more field to
    // be found.
    QStringList events(const QString& name) const
    {
        return lines().filter(QLatin1Char(' ') + name + QLatin1Char(' '));
    }

private:
    // Declared before the writer because members are built in this order: the constructor takes
    // the log folder's path from it. On the way out the order is reversed, so this object lets go
    // of the writer before the folder is deleted.
    QTemporaryDir m_dir;
    std::shared_ptr<JournalWriter> m_writer;
};

// A model that is ready to start but has not been started. The test keeps a share of the settings
// store, so it can look at what the model saved.
struct Launch {
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<AppModel> model;

    explicit Launch(const QString& configPath,
                    QStringList candidates = {FerrowTest::TempRcloneConfig::rcloneProgram()},
                    QVariantHash values = {}, AppModel::Options options = {})
    {
        // Set after the caller's values, so the configuration path given as the first argument
        // wins over one in the hash.
        values.insert(QStringLiteral("configPath"), configPath);
        // Replaces the empty store made by the member's initialiser; from here on the model's
        // settings and the test use the same object.
        store = std::make_shared<MemoryStore>(values);
        options.home = QDir::tempPath();
        options.candidates = std::move(candidates);
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
        // Replaces the reading of the real disk, so the outcome of a transfer does not depend on
        // how much room the test machine has.
        model->queue().readDisk = &FerrowTest::roomyDisk;
    }
};

// Keeps the order of the list, so comparing the result with a QStringList checks the order of the
// remotes as well as their names.
QStringList names(const QList<RcloneKit::Remote>& remotes)
{
    QStringList out;
    for (const auto& remote : remotes)
        out.append(remote.name);
    return out;
}

// The flag is set only once the awaited reload has returned, so it tells a finished reload from
// one still under way. Both pointers are used after the suspension: the model and the flag must
// outlive the task.
QCoro::Task<void> reloadThenMark(AppModel* model, bool* done)
{
    co_await model->reloadRemotes();
    *done = true;
}

// Moves the modification time 30 seconds ahead. A rewrite just after a load could otherwise carry
// nearly the same time as the file already read, and the change might go unnoticed. A failed
// ASSERT leaves only this helper; the calling test goes on.
void touchLater(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(30), QFileDevice::FileModificationTime);
}

} // namespace

TEST(LaunchRoad, FindsRcloneAndLoadsTheRemotes)
{
    FerrowTest::TempRcloneConfig config;
    JournalCapture journal(true);
    // One account record, used under two names below: "local" is a remote of the configuration and
    // "gone" is not, so after the load only the first may be left.
    const QString gone = QStringLiteral(
        R"({"email":"a@example.com","displayName":"A","checkedAt":1,"facts":{"type":"local","sharedDrive":false,"folderRoot":false,"serviceAccount":false}})");
    Launch launch(
        config.configPath(), {FerrowTest::TempRcloneConfig::rcloneProgram()},
        {{QStringLiteral("detectedAccounts"), QStringLiteral(R"({"local":%1,"gone":%1})").arg(gone)}});
    AppModel& model = *launch.model;
    EXPECT_EQ(model.phase(), AppModel::Phase::starting);
    EXPECT_FALSE(model.service());

    // Runs the whole launch: finding rclone, then loading the remotes. Everything checked up to
    // the second start() comes from this one call.
    runTask(model.start());
    EXPECT_EQ(model.phase(), AppModel::Phase::ready);
    ASSERT_TRUE(model.install());
    EXPECT_EQ(model.install()->url, FerrowTest::TempRcloneConfig::rcloneProgram());
    EXPECT_EQ(names(model.remotes()), (QStringList{QStringLiteral("local"), QStringLiteral("mem")}));
    EXPECT_EQ(model.facts().value(QStringLiteral("mem")).type, QStringLiteral("memory"));
    EXPECT_EQ(model.configFile(), config.configPath());
    EXPECT_FALSE(model.loadingRemotes());
    EXPECT_FALSE(model.remotesError());
    EXPECT_EQ(model.settings().detectedAccounts().keys(), QStringList{QStringLiteral("local")})
        << "the account of a remote that is gone is forgotten";

    const QStringList found = journal.events(QStringLiteral("rclone.found"));
    ASSERT_EQ(found.size(), 1);
    // One candidate was offered and no pick was stored, hence one install, nothing chosen by hand
    // and no chosen program missing.
    EXPECT_TRUE(found[0].contains(QStringLiteral("installs=1 by_hand=0 chosen_missing=0")))
        << found[0].toStdString();
    EXPECT_TRUE(found[0].contains(QStringLiteral("place=system")));
    const QStringList listed = journal.events(QStringLiteral("remote.list"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].contains(QStringLiteral("count=2"))) << listed[0].toStdString();
    EXPECT_TRUE(listed[0].contains(QStringLiteral("config_custom=1 config_exists=1")));
    EXPECT_TRUE(listed[0].contains(QStringLiteral("kind.local=1 kind.memory=1 hidden=0")));

    // The facts are read once per load: on Debian's rclone one dump gives the list, the descriptions
    // and the facts, and the file named in the settings is the file, with no "config file" to ask.
    // With no record of a cut-off client switch nothing more is read: the load itself tells the
    // backup copies left behind.
    const QStringList commands = journal.events(QStringLiteral("rclone.cmd"));
    // These lines exist only because the journal was opened as detailed. A second command here
    // would mean that the launch had begun to ask rclone for something twice.
    ASSERT_EQ(commands.size(), 1) << commands.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(commands[0].contains(QStringLiteral("args=\"config dump\""))) << commands[0].toStdString();
    EXPECT_TRUE(model.orphanCopies().isEmpty());

    runTask(model.start());
    EXPECT_EQ(journal.events(QStringLiteral("rclone.found")).size(), 1) << "the launch work runs once";
}

// Remotes no command could reach by name are not offered, and they are counted and named; a remote
// of the environment, which only "listremotes" knows, is still listed.
TEST(LaunchRoad, RemotesThatCannotBeReachedAreLeftOutAndCounted)
{
    FerrowTest::TempRcloneConfig config;
    // A comma and a colon both have a meaning in rclone's remote syntax, so neither name can be
    // used as the plain start of a path. They are added in reverse order, while the list expected
    // below is sorted.
    config.addRemote(QStringLiteral("c,d"), QStringLiteral("memory"));
    config.addRemote(QStringLiteral("a:b"), QStringLiteral("local"));
    JournalCapture journal;
    Launch launch(config.configPath());
    AppModel& model = *launch.model;
    runTask(model.start());
    EXPECT_EQ(names(model.remotes()), (QStringList{QStringLiteral("local"), QStringLiteral("mem")}));
    EXPECT_EQ(model.leftOutRemotes(), (QStringList{QStringLiteral("a:b"), QStringLiteral("c,d")}));
    const QStringList listed = journal.events(QStringLiteral("remote.list"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].contains(QStringLiteral("count=2"))) << listed[0].toStdString();
    // The count covers the remotes on offer and leaves out the hidden ones: four in the file give
    // count=2 and hidden=2.
    EXPECT_TRUE(listed[0].endsWith(QStringLiteral("hidden=2"))) << listed[0].toStdString();

    // rclone takes RCLONE_CONFIG_<NAME>_TYPE as the definition of a remote, and lists this one in
    // lower case as "envr". The variable is set for this one reload and removed before the checks,
    // so that later tests in the process don't see the remote.
    qputenv("RCLONE_CONFIG_ENVR_TYPE", "memory");
    runTask(model.reloadRemotes());
    qunsetenv("RCLONE_CONFIG_ENVR_TYPE");
    EXPECT_EQ(names(model.remotes()),
              (QStringList{QStringLiteral("envr"), QStringLiteral("local"), QStringLiteral("mem")}));
    EXPECT_EQ(model.leftOutRemotes().size(), 2);
}

TEST(LaunchRoad, WithoutRcloneThePhaseIsNoRclone)
{
    FerrowTest::TempRcloneConfig config;
    JournalCapture journal;
    // With an empty candidate list and no stored pick there is nowhere to find a program, whatever
    // is installed on the machine.
    Launch launch(config.configPath(), {});
    runTask(launch.model->start());
    EXPECT_EQ(launch.model->phase(), AppModel::Phase::noRclone);
    EXPECT_FALSE(launch.model->install());
    EXPECT_TRUE(launch.model->remotes().isEmpty());
    // The launch stops at the missing program: no load of the remotes is even recorded.
    EXPECT_TRUE(journal.events(QStringLiteral("remote.list")).isEmpty());
    const QStringList missing = journal.events(QStringLiteral("rclone.missing"));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing[0].endsWith(QStringLiteral("by_hand=0")));
}

TEST(LaunchRoad, APickThatIsGoneFallsBackToTheBestAndSaysSo)
{
    FerrowTest::TempRcloneConfig config;
    JournalCapture journal;
    // The folder "gone" is never created, so the stored pick names a program that does not exist.
    const QString deleted = config.folder() + QStringLiteral("/gone/rclone");
    Launch launch(config.configPath(), {FerrowTest::TempRcloneConfig::rcloneProgram()},
                  {{QStringLiteral("rclonePath"), deleted}});
    runTask(launch.model->discover());
    EXPECT_EQ(launch.model->phase(), AppModel::Phase::ready);
    EXPECT_EQ(launch.model->settings().rclonePath(), deleted) << "the pick applies again once it is back";
    const QStringList found = journal.events(QStringLiteral("rclone.found"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0].contains(QStringLiteral("WARN"))) << found[0].toStdString();
    // The program in use was not picked by hand, since it is the fallback; the lost pick is told
    // in its own field, and the line is raised to a warning.
    EXPECT_TRUE(found[0].contains(QStringLiteral("by_hand=0 chosen_missing=1")));

    // A refused choice must leave the stored pick as it was, which the next line checks.
    EXPECT_FALSE(runTask(launch.model->choose(config.configPath()))) << "a text file is no rclone";
    EXPECT_EQ(launch.model->settings().rclonePath(), deleted);
    EXPECT_TRUE(runTask(launch.model->choose(FerrowTest::TempRcloneConfig::rcloneProgram())));
    EXPECT_FALSE(launch.model->settings().rclonePath()) << "picking the best program clears the pick";
    // discover() alone does not load the remotes; the accepted choice does, so the two remotes
    // appear here.
    EXPECT_EQ(names(launch.model->remotes()).size(), 2);
}

TEST(LaunchRoad, ALockedConfigurationAsksForItsPassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    // Works on a copy, so the shared fixture is never the file that rclone has open as its
    // configuration.
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), path));
    JournalCapture journal;
    Launch launch(path);
    AppModel& model = *launch.model;

    runTask(model.start());
    // Locked is not a phase of its own: rclone was found, so the phase is ready, and the lock is
    // told by isLocked() and the prompt.
    EXPECT_EQ(model.phase(), AppModel::Phase::ready);
    EXPECT_TRUE(model.isLocked());
    EXPECT_EQ(model.passwordPrompt(), AppModel::PasswordPrompt::needed);
    EXPECT_TRUE(model.remotes().isEmpty());
    EXPECT_EQ(journal.events(QStringLiteral("remote.locked")).size(), 1)
        << journal.lines().join(QLatin1Char(10)).toStdString();

    // Loading again without a password must not turn the prompt into "wrong", because no password
    // was tried.
    runTask(model.reloadRemotes());
    EXPECT_EQ(model.passwordPrompt(), AppModel::PasswordPrompt::needed);

    runTask(model.submit(QStringLiteral("not-the-password")));
    EXPECT_TRUE(model.isLocked());
    EXPECT_EQ(model.passwordPrompt(), AppModel::PasswordPrompt::wrong);
    const QStringList wrong = journal.events(QStringLiteral("remote.locked"));
    // One line each from start(), from the plain reload and from the wrong password; only the last
    // is checked for the warning and password_wrong=1.
    ASSERT_EQ(wrong.size(), 3);
    EXPECT_TRUE(wrong.last().contains(QStringLiteral("WARN")));
    EXPECT_TRUE(wrong.last().endsWith(QStringLiteral("password_wrong=1")));

    runTask(model.submit(QStringLiteral("ferrow-test-pass")));
    EXPECT_FALSE(model.isLocked());
    EXPECT_FALSE(model.passwordPrompt());
    EXPECT_EQ(names(model.remotes()), QStringList{QStringLiteral("local")});
    ASSERT_TRUE(model.service());
    // The service now holds the password, yet the text describing its settings must not show it.
    EXPECT_FALSE(model.service()->settings().description().contains(QStringLiteral("ferrow-test-pass")));

    // Read after both attempts, so it covers the lines written for the wrong password as well as
    // for the right one.
    const QString everything = journal.lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(everything.contains(QStringLiteral("ferrow-test-pass")));
    EXPECT_FALSE(everything.contains(QStringLiteral("not-the-password")));
    EXPECT_FALSE(launch.store->values().keys().contains(QStringLiteral("password")));
    for (const QVariant& value : launch.store->values())
        EXPECT_FALSE(value.toString().contains(QStringLiteral("ferrow-test-pass"))) << "never stored";
}

TEST(LaunchRoad, AConfigurationEditedWhileFerrowRunsIsReloaded)
{
    FerrowTest::TempRcloneConfig config;
    Launch launch(config.configPath());
    AppModel& model = *launch.model;
    // Before the first load the model has no state of the file to compare with, so the answer is
    // no change and nothing is loaded.
    EXPECT_FALSE(runTask(model.reloadIfConfigChanged())) << "nothing to compare before the launch";
    runTask(model.start());
    EXPECT_FALSE(runTask(model.reloadIfConfigChanged()));
    // The load done by start() does not count; the counter goes up only for reloads caused by a
    // change of the file.
    EXPECT_EQ(model.configReloads(), 0);

    config.addRemote(QStringLiteral("extra"), QStringLiteral("memory"));
    touchLater(config.configPath());
    EXPECT_TRUE(runTask(model.reloadIfConfigChanged()));
    EXPECT_EQ(model.configReloads(), 1);
    EXPECT_TRUE(names(model.remotes()).contains(QStringLiteral("extra")));
    // The reload took note of the file's new time. Although that time lies in the future, the same
    // file does not count as changed again.
    EXPECT_FALSE(runTask(model.reloadIfConfigChanged())) << "read once, unchanged again";
}

TEST(LaunchRoad, AMissingConfigurationIsReported)
{
    FerrowTest::TempRcloneConfig config;
    JournalCapture journal;
    Launch launch(config.configPath());
    AppModel& model = *launch.model;
    runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 2);

    ASSERT_TRUE(QFile::remove(config.configPath()));
    EXPECT_TRUE(runTask(model.reloadIfConfigChanged())) << "a file that went away is a change";
    EXPECT_TRUE(model.remotes().isEmpty());
    EXPECT_EQ(model.remotesError(), QStringLiteral("rclone.conf is missing: ") + config.configPath());
    // The path stays known after the file is gone, so the error can name it and a later check can
    // see the file return.
    EXPECT_EQ(model.configFile(), config.configPath());
    const QStringList missing = journal.events(QStringLiteral("remote.config_missing"));
    ASSERT_EQ(missing.size(), 1);
    // had_remotes=1 records that remotes were listed before the file vanished, unlike a first
    // launch with no configuration yet.
    EXPECT_TRUE(missing[0].endsWith(QStringLiteral("had_remotes=1"))) << missing[0].toStdString();
    EXPECT_FALSE(runTask(model.reloadIfConfigChanged())) << "still missing";
    // No touchLater() is needed here: going from no file to a file is a change whatever its time.
    // The file is written with the two remotes it began with plus "back", which makes three.
    config.addRemote(QStringLiteral("back"), QStringLiteral("memory"));
    EXPECT_TRUE(runTask(model.reloadIfConfigChanged())) << "the file is back";
    EXPECT_EQ(model.remotes().size(), 3);
    EXPECT_FALSE(model.remotesError());
}

TEST(LaunchRoad, AnEmptyConfigurationOnAFirstLaunchIsNoProblem)
{
    QTemporaryDir dir;
    JournalCapture journal;
    // The file is never created. With no earlier list to lose, the load counts as a good one with
    // no remotes, and sets no error.
    Launch launch(dir.filePath(QStringLiteral("rclone.conf")));
    runTask(launch.model->start());
    EXPECT_TRUE(launch.model->remotes().isEmpty());
    EXPECT_FALSE(launch.model->remotesError());
    EXPECT_EQ(launch.model->configFile(), dir.filePath(QStringLiteral("rclone.conf")));
    const QStringList listed = journal.events(QStringLiteral("remote.list"));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_TRUE(listed[0].contains(QStringLiteral("count=0")));
    EXPECT_FALSE(listed[0].contains(QStringLiteral("kind.")));
    // A file that does not exist has no age, so the field is left out instead of being given a
    // made-up value.
    EXPECT_FALSE(listed[0].contains(QStringLiteral("config_age_h")));
}

// Two loads overlap and the older one, slowed down, ends last: it is dropped and never puts back the
// list the newer one replaced.
TEST(LaunchRoad, OverlappingReloadsKeepTheNewest)
{
    QTemporaryDir dir;
    const QString configPath = dir.filePath(QStringLiteral("rclone.conf"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement. The load
    // must find a file here, or it might be taken for a missing configuration.
    QFile(configPath).open(QIODevice::WriteOnly);
    // Both scenarios give the same answers to these two commands, so they differ only in the name
    // they list and in the sleep before it.
    const QString answers =
        QStringLiteral("command file\nstdout %1\ncommand dump\nstdout {}\n").arg(configPath);
    FerrowTest::FakeRclone slow;
    slow.scenario(
        QStringLiteral(
            "version v1.75.0\ncommand listremotes\nsleep 800\n"
            "stdout [{\"name\":\"old\",\"type\":\"memory\",\"source\":\"file\",\"description\":\"\"}]\n") +
        answers);
    FerrowTest::FakeRclone fast;
    fast.scenario(
        QStringLiteral(
            "version v1.75.0\ncommand listremotes\n"
            "stdout [{\"name\":\"new\",\"type\":\"memory\",\"source\":\"file\",\"description\":\"\"}]\n") +
        answers);
    JournalCapture journal;
    // The fake program learns its scenario from the environment it is started with, so the
    // variable decides which load gets which answer.
    qputenv("FAKE_RCLONE_SCENARIO", slow.scenarioPath().toUtf8());
    Launch launch(configPath, {FerrowTest::FakeRclone::program()});
    AppModel& model = *launch.model;
    runTask(model.discover());
    ASSERT_EQ(model.phase(), AppModel::Phase::ready);

    bool olderDone = false;
    // A QCoro task starts running at once, without being awaited, so this load sets off under the
    // slow scenario. Switching the variable before this line would make both loads fast and leave
    // nothing to overlap.
    auto older = reloadThenMark(&model, &olderDone);
    qputenv("FAKE_RCLONE_SCENARIO", fast.scenarioPath().toUtf8());
    runTask(model.reloadRemotes());
    qunsetenv("FAKE_RCLONE_SCENARIO");
    EXPECT_EQ(names(model.remotes()), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(olderDone) << "the older load is still waiting for its slow rclone";

    // Lets the older load run to its end. Only now could its "old" list overwrite the newer one,
    // so the checks are repeated after it.
    runTask(std::move(older));
    EXPECT_TRUE(olderDone);
    EXPECT_EQ(names(model.remotes()), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(model.loadingRemotes());
    // The dropped load leaves no line either: two reloads, one "remote.list".
    EXPECT_EQ(journal.events(QStringLiteral("remote.list")).size(), 1);
}

// A configuration rclone cannot read is a failed load: the list empties and says why, while what
// the last good load found of the remotes stays.
TEST(LaunchRoad, AnUnreadableConfigurationFailsTheLoadAndKeepsTheFacts)
{
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir folder;
    JournalCapture journal;
    Launch launch(config.configPath());
    AppModel& model = *launch.model;
    runTask(model.start());
    ASSERT_EQ(model.remotes().size(), 2);
    const auto facts = model.facts();

    // The path now names a folder, which exists but can't be read as a configuration file. That
    // sets this case apart from a missing file.
    model.settings().setConfigPath(folder.path());
    runTask(model.reloadRemotes());
    EXPECT_TRUE(model.remotes().isEmpty());
    ASSERT_TRUE(model.remotesError());
    EXPECT_FALSE(model.remotesError()->isEmpty());
    EXPECT_EQ(model.facts(), facts);
    // Still the file of the last good load, not the folder now in the settings.
    EXPECT_EQ(model.configFile(), config.configPath());
    EXPECT_FALSE(model.isLocked());
    EXPECT_FALSE(model.passwordPrompt());
    EXPECT_FALSE(model.loadingRemotes());
    const QStringList failed = journal.events(QStringLiteral("remote.list_failed"));
    ASSERT_EQ(failed.size(), 1) << journal.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed[0].contains(QStringLiteral("ERROR"))) << failed[0].toStdString();
    // The cause is a single word, the error is free text that may hold spaces, and the time must
    // end the line.
    static const QRegularExpression fields(QStringLiteral(" cause=\\S+ err=.+ ms=\\d+$"));
    EXPECT_TRUE(fields.match(failed[0]).hasMatch()) << failed[0].toStdString();
}

// Gives the parameterised tests a suite name of their own; program() is the rclone of the current
// run.
class LaunchRoadOnRclone : public FerrowTest::BothRclones {};

// After a crash with a locked configuration the restored jobs, and jobs added before the password,
// wait: rclone would fail each of them at once. They start when the configuration opens.
TEST_P(LaunchRoadOnRclone, JobsWaitWhileTheConfigurationIsLocked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), path));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("src"))));
    {
        QFile file(dir.filePath(QStringLiteral("src/a.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a");
    }
    // Builds a copy from the "local" remote into a folder of its own. That remote is defined only
    // in the encrypted configuration, so the job can't run before the password is given.
    const auto download = [&](const QString& into) {
        RcloneKit::JobPlan plan;
        plan.id = QUuid::createUuid();
        plan.kind = RcloneKit::JobPlan::Kind::download;
        plan.title = QStringLiteral("src");
        plan.source = QStringLiteral("local:") + dir.filePath(QStringLiteral("src"));
        plan.destination = dir.filePath(into);
        plan.arguments = {QStringLiteral("copy"), plan.source, plan.destination};
        return plan;
    };
    const RcloneKit::RunningJobsStore jobsFile(dir.filePath(QStringLiteral("Ferrow/running-jobs.json")));
    // Plays the part of the run that crashed: a separate store writes one unfinished job to the
    // file which the launch then restores from.
    RcloneKit::RunningJobsStore(*jobsFile.file())
        .save({{download(QStringLiteral("restored")), 0, std::nullopt}});
    AppModel::Options options;
    options.runningJobs = jobsFile;
    options.lastRunEndedUnclean = true;
    JournalCapture journal;
    Launch launch(path, {program()}, {}, options);
    AppModel& model = *launch.model;

    runTask(model.start());
    ASSERT_TRUE(model.isLocked());
    // Added after the launch and while locked, so the queue holds both kinds of job: one restored
    // and one new.
    model.queue().add({download(QStringLiteral("added"))});
    // The same job objects are looked at again after the password, so the list is taken once here
    // and kept.
    const QList<RcloneKit::TransferQueue::Job> jobs = model.queue().jobs();
    ASSERT_EQ(jobs.size(), 2);
    for (const auto& job : jobs)
        EXPECT_EQ(job->state().is, RcloneKit::TransferJob::State::Case::queued)
            << job->plan().destination.toStdString() << ": " << job->state().text.toStdString();

    runTask(model.submit(QStringLiteral("ferrow-test-pass")));
    ASSERT_FALSE(model.isLocked());
    // submit() returns before the transfers have ended, so the event loop is kept running until
    // both have, for at most 60 seconds. Finished does not yet mean successful; the loop below
    // checks that.
    ASSERT_TRUE(FerrowTest::spinUntil(
        [&] {
            return std::all_of(jobs.begin(), jobs.end(),
                               [](const auto& job) { return job->state().isFinished(); });
        },
        std::chrono::seconds(60)));
    for (const auto& job : jobs) {
        EXPECT_EQ(job->state().is, RcloneKit::TransferJob::State::Case::done)
            << job->state().text.toStdString();
        // Copying a folder with rclone copies what is in it, so a.txt lies directly in the
        // destination and not under "src".
        EXPECT_TRUE(QFile::exists(job->plan().destination + QStringLiteral("/a.txt")));
    }
}

// A panel that reopens its last remote lists it as soon as the remote is known; the journal line of
// that listing must already name it by its tag, so the journal knows the remotes first.
TEST_P(LaunchRoadOnRclone, TheJournalKnowsTheRemotesBeforeAnyoneElse)
{
    FerrowTest::TempRcloneConfig config;
    JournalCapture journal;
    Launch launch(config.configPath(), {program()});
    AppModel& model = *launch.model;
    std::optional<QStringList> knownWhenListed;
    // Connected before start(), so the very first signal that comes with remotes is caught. Later
    // signals are ignored: by then the journal would know the remotes even if it had been told too
    // late.
    QObject::connect(&model, &AppModel::changed, &model, [&] {
        if (knownWhenListed || model.remotes().isEmpty())
            return;
        QStringList known = RcloneKit::Journal::writer()->remotes().keys();
        // Sorted so that the comparison does not depend on the order in which the journal keeps
        // its remotes.
        known.sort();
        knownWhenListed = known;
    });
    runTask(model.start());
    ASSERT_TRUE(knownWhenListed.has_value());
    EXPECT_EQ(*knownWhenListed, (QStringList{QStringLiteral("local"), QStringLiteral("mem")}));
}

FERROW_ON_BOTH_RCLONES(LaunchRoadOnRclone);
