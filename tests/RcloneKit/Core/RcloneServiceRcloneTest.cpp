// The rclone service against both real rclone programs (Debian's 1.60.1 and the newest) on a throw-away
// configuration. Expectations follow the probed version, never fixed 1.60.1 results.

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/TimeLimit.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include "support/Fixtures.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/TempRcloneConfig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <mutex>

using namespace RcloneKit;
using FerrowTest::runTask;
using Kind = JobPlan::Kind;
using namespace std::chrono_literals;

namespace {

// Every journal event of the test, as recorded.
class JournalCapture {
public:
    JournalCapture()
    {
        m_writer = std::make_shared<JournalWriter>(m_dir.path(), JournalWriter::Limits(), true, m_dir.path(),
                                                   m_dir.path());
        m_writer->setForward([this](const JournalForwarded& f) {
            std::lock_guard lock(m_mutex);
            m_events.append(f.event);
        });
        Journal::install(m_writer);
    }
    ~JournalCapture()
    {
        Journal::uninstall();
        // The writer's thread may still forward events: it must end before the list it fills.
        m_writer->flush();
        m_writer.reset();
    }

    QList<JournalEvent> take()
    {
        m_writer->flush();
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<JournalWriter> m_writer;
    std::mutex m_mutex;
    QList<JournalEvent> m_events;
};

const JournalValue* field(const JournalEvent& event, const char* key)
{
    for (const auto& f : event.fields)
        if (f.key == QLatin1String(key))
            return &f.value;
    return nullptr;
}

void write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

QStringList names(const QList<RemoteEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.name());
    out.sort();
    return out;
}

struct Drained {
    QStringList stderrLines;
    ProcessEnd end;
    bool statsWhileRunning = false;
    bool sawLimitLine = false;
};

// Reads a transfer's lines as they come; `onStats` runs at the first statistics line.
QCoro::Task<Drained> drain(RunningProcess& run, std::function<void()> onStats = {})
{
    Drained d;
    while (auto event = co_await run.events().next()) {
        if (const auto* err = event->asStderr()) {
            d.stderrLines.append(err->line);
            d.sawLimitLine = d.sawLimitLine || TimeLimit::isLimitText(err->line);
            if (!d.statsWhileRunning && err->line.contains(QLatin1String("\"stats\""))) {
                d.statsWhileRunning = run.isRunning();
                if (onStats)
                    std::exchange(onStats, {})();
            }
        } else if (const auto* exited = event->asExited()) {
            d.end = exited->end;
        }
    }
    co_return d;
}

class RcloneServiceReal : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // rclone's cache stays inside the throw-away folder.
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + QStringLiteral("/cache")));
        const auto install =
            runTask(RcloneLocator::probe(program(), RcloneLocator::probeLimit, RcloneInstall::Origin::found));
        ASSERT_TRUE(install.has_value());
        settings.executable = install->url;
        settings.configPath = config.configPath();
        settings.features = RcloneFeatures::of(install->version);
        settings.transfers = 2;
    }
    void TearDown() override { qunsetenv("RCLONE_CACHE_DIR"); }

    RcloneService service() const { return RcloneService(settings); }
    QString data(const QString& relative = {}) const
    {
        return relative.isEmpty() ? config.dataFolder() : config.dataFolder() + u'/' + relative;
    }
    RemoteLocation local(const QString& relative = {}) const
    {
        return {QStringLiteral("local"), data(relative)};
    }

    static JobPlan plan(Kind kind, QStringList arguments, bool keeps = false)
    {
        JobPlan p;
        p.id = QUuid::createUuid();
        p.kind = kind;
        p.source = arguments.value(1);
        p.destination = arguments.value(2);
        p.arguments = std::move(arguments);
        p.keepsExisting = keeps;
        return p;
    }

    FerrowTest::TempRcloneConfig config;
    RcloneSettings settings;
    JournalCapture journal;
};

} // namespace

TEST_P(RcloneServiceReal, ListsRemotesAndFoldersWithOneEventPerCommand)
{
    write(data("a.txt"), "alpha");
    QDir().mkpath(data("sub"));
    journal.take();

    const QList<Remote> remotes = runTask(RemoteCommands::listRemotes(service()));
    ASSERT_EQ(remotes.size(), 2);
    EXPECT_EQ(remotes.at(0).name, QStringLiteral("local"));
    EXPECT_EQ(remotes.at(0).type, QStringLiteral("local"));
    EXPECT_EQ(remotes.at(1).name, QStringLiteral("mem"));
    EXPECT_EQ(remotes.at(1).type, QStringLiteral("memory"));

    EXPECT_EQ(names(runTask(ListingCommands::list(service(), local()))), (QStringList{"a.txt", "sub"}));
    write(data("sub/b.bin"), QByteArray(1234, 'b'));
    EXPECT_EQ(runTask(ListingCommands::folderSize(service(), local())), 1234 + 5);
    EXPECT_EQ(runTask(RemoteCommands::configFilePath(service())), config.configPath());
    EXPECT_EQ(RcloneFeatures::of(runTask(RemoteCommands::version(service()))), settings.features);

    // Older rclone has no JSON list of remotes: the long list and the configuration give the same.
    const QStringList verbs = settings.features.listremotesJson
                                  ? QStringList{"listremotes", "lsjson", "size", "version"}
                                  : QStringList{"listremotes", "config", "lsjson", "size", "version"};
    const QList<JournalEvent> events = journal.take();
    QStringList seen;
    for (const auto& e : events) {
        ASSERT_EQ(e.full(), QStringLiteral("rclone.cmd"));
        EXPECT_EQ(e.level, JournalLevel::debug);
        seen.append(field(e, "verb")->text());
        EXPECT_TRUE(field(e, "ok")->toBool());
        const QStringList args = field(e, "args")->list();
        EXPECT_TRUE(args.contains(QStringLiteral("--ask-password=false")));
        EXPECT_TRUE(args.contains(QStringLiteral("--use-json-log")));
        EXPECT_EQ(args.at(args.indexOf(QStringLiteral("--config")) + 1), config.configPath());
    }
    EXPECT_EQ(seen, verbs);
    EXPECT_TRUE(field(events.at(0), "args")
                    ->list()
                    .contains(settings.features.listremotesJson ? QStringLiteral("--json")
                                                                : QStringLiteral("--long")));
}

TEST_P(RcloneServiceReal, MakesRenamesAndDeletes)
{
    write(data("a.txt"), "alpha");
    write(data("old/inner/deep.txt"), "deep");
    runTask(RemoteCommands::makeFolder(service(), local("made")));
    EXPECT_TRUE(QFileInfo(data("made")).isDir());

    runTask(RemoteCommands::rename(service(), local("a.txt"), QStringLiteral("b.txt")));
    EXPECT_FALSE(QFile::exists(data("a.txt")));
    EXPECT_TRUE(QFile::exists(data("b.txt")));

    runTask(RemoteCommands::deleteFile(service(), local("b.txt")));
    EXPECT_FALSE(QFile::exists(data("b.txt")));

    // A folder goes through a delete plan as a transfer.
    auto run = runTask(
        TransferCommand::launch(service(), plan(Kind::delete_, {"purge", local("old").argument()}), {}, {}));
    const Drained purged = runTask(drain(*run));
    EXPECT_TRUE(purged.end.isCleanExit());
    EXPECT_FALSE(QFileInfo::exists(data("old")));

    journal.take();
    runTask(RemoteCommands::rename(service(), RemoteLocation(QStringLiteral("local"), QString()),
                                   QStringLiteral("x")));
    EXPECT_TRUE(journal.take().isEmpty()) << "a remote's root is never renamed";
}

TEST_P(RcloneServiceReal, NamesThatStartWithADashAreNeverFlags)
{
    write(data("-notes.txt"), "notes");
    const QString before = QDir::currentPath();
    QDir::setCurrent(data());
    try {
        runTask(RemoteCommands::copyFile(service(), QStringLiteral("-notes.txt"), local("copied.txt")));
    } catch (...) {
        QDir::setCurrent(before);
        throw;
    }
    QDir::setCurrent(before);
    QFile copied(data("copied.txt"));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "notes");

    journal.take();
    EXPECT_THROW(
        runTask(ListingCommands::list(service(), RemoteLocation(QStringLiteral("-v"), QStringLiteral("x")))),
        RcloneError);
    EXPECT_TRUE(journal.take().isEmpty()) << "nothing runs";
}

TEST_P(RcloneServiceReal, AFailedCommandIsOneWarning)
{
    journal.take();
    try {
        runTask(ListingCommands::list(service(), local("missing")));
        FAIL() << "listed a missing folder";
    } catch (const RcloneError& error) {
        ASSERT_TRUE(error.is<RcloneError::Failed>());
        EXPECT_EQ(error.as<RcloneError::Failed>()->status, 3);
    }
    const QList<JournalEvent> events = journal.take();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).level, JournalLevel::warning);
    EXPECT_FALSE(field(events.at(0), "ok")->toBool());
    EXPECT_EQ(field(events.at(0), "status")->toInt(), 3);
    EXPECT_EQ(field(events.at(0), "cause")->text(), QStringLiteral("failed"));
    EXPECT_FALSE(field(events.at(0), "err")->text().isEmpty());
}

// The configuration file's place, given without a run where the file is named by an absolute path,
// is the place rclone itself gives for the same name.
TEST_P(RcloneServiceReal, TheConfigurationsPlaceIsTheOneRcloneGives)
{
    const QString top = config.folder();
    const QStringList named{top + QStringLiteral("/rclone.conf"),  top + QStringLiteral("/a/../b.conf"),
                            top + QStringLiteral("//c//./d.conf"), top + QStringLiteral("/e/"),
                            QStringLiteral("relative/f.conf"),     QStringLiteral("./g.conf")};
    for (const QString& name : named) {
        settings.configPath = name;
        QProcess rclone;
        rclone.setWorkingDirectory(QDir::currentPath());
        rclone.start(settings.executable,
                     {QStringLiteral("config"), QStringLiteral("file"), QStringLiteral("--config"), name});
        ASSERT_TRUE(rclone.waitForFinished(30'000));
        const QString said = QString::fromUtf8(rclone.readAllStandardOutput()).trimmed();
        journal.take();
        EXPECT_EQ(runTask(RemoteCommands::configFilePath(service())), said.section(u'\n', -1))
            << name.toStdString();
        // Only a relative name needs rclone to resolve it.
        EXPECT_EQ(journal.take().size(), QDir::isAbsolutePath(name) ? 0 : 1) << name.toStdString();
    }
}

TEST_P(RcloneServiceReal, AMissingConfigurationWithACopyBesideItIsNamed)
{
    const QString folder = config.folder() + QStringLiteral("/moved");
    QDir().mkpath(folder);
    settings.configPath = folder + QStringLiteral("/rclone.conf");
    // No copy beside it: a machine without remotes yet.
    EXPECT_TRUE(runTask(RemoteCommands::listRemotes(service())).isEmpty());

    write(folder + QStringLiteral("/rclone.conf.old"), "[gone]\ntype = local\n");
    try {
        runTask(RemoteCommands::listRemotes(service()));
        FAIL() << "a configuration with a copy beside it read as empty";
    } catch (const RcloneError& error) {
        EXPECT_EQ(error, RcloneError::configMissing(*settings.configPath));
    }
}

TEST_P(RcloneServiceReal, ReadsTheFactsOfTheConfiguration)
{
    config.addRemote(QStringLiteral("gd"), QStringLiteral("drive"),
                     {{QStringLiteral("client_id"), QStringLiteral("mine.apps.googleusercontent.com")},
                      {QStringLiteral("token"), QStringLiteral("{\"access_token\":\"secret-token\"}")}});
    journal.take();
    const auto both =
        runTask(RemoteCommands::configFacts(service(), QStringLiteral("mine.apps.googleusercontent.com")));
    EXPECT_EQ(both.facts.value(QStringLiteral("local")).type, QStringLiteral("local"));
    EXPECT_EQ(both.facts.value(QStringLiteral("gd")).type, QStringLiteral("drive"));
    EXPECT_EQ(both.clients.value(QStringLiteral("gd")), DriveClient::yours);
    EXPECT_EQ(runTask(RemoteCommands::configFacts(service())).size(), 3);
    for (const auto& e : journal.take())
        for (const auto& f : e.fields)
            EXPECT_FALSE(f.value.text().contains(QStringLiteral("secret-token")));
}

TEST_P(RcloneServiceReal, CopiesAFolderWithLiveStatistics)
{
    write(data("src/big.bin"), QByteArray(3'000'000, 'x'));
    write(data("src/small.txt"), "small");
    settings.extraFlags = {"--bwlimit", "3M"};
    auto run = runTask(TransferCommand::launch(
        service(), plan(Kind::upload, {"copy", local("src").argument(), local("dst").argument()}), {}, {}));
    const Drained copied = runTask(drain(*run), 30s);
    EXPECT_TRUE(copied.end.isCleanExit()) << copied.stderrLines.join('\n').toStdString();
    EXPECT_TRUE(copied.statsWhileRunning);
    EXPECT_EQ(names(runTask(ListingCommands::list(service(), local("dst")))),
              (QStringList{"big.bin", "small.txt"}));
}

TEST_P(RcloneServiceReal, StopsALongCopyMidway)
{
    write(data("src/big.bin"), QByteArray(20'000'000, 'x'));
    settings.extraFlags = {"--bwlimit", "1M"};
    auto run = runTask(TransferCommand::launch(
        service(), plan(Kind::upload, {"copy", local("src").argument(), local("dst").argument()}), {}, {}));
    RunningProcess* process = run.get();
    const Drained stopped = runTask(drain(*run, [process] { process->stop(); }), 30s);
    EXPECT_TRUE(run->wasStopped());
    EXPECT_FALSE(stopped.end.isCleanExit());
    EXPECT_FALSE(TimeLimit::reached(stopped.end.status, stopped.sawLimitLine));
    EXPECT_LT(QFileInfo(data("dst/big.bin")).size(), 20'000'000);
}

TEST_P(RcloneServiceReal, ASoftLimitedLegEndsAtItsLimit)
{
    for (int i = 0; i < 12; ++i)
        write(data(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QLatin1Char('0'))), QByteArray(200'000, 'y'));
    settings.extraFlags = {"--bwlimit", "1M"};
    settings.transfers = 1;
    auto run = runTask(TransferCommand::launch(
        service(), plan(Kind::download, {"copy", local("src").argument(), local("dst").argument()}), {}, 1));
    const Drained leg = runTask(drain(*run), 30s);
    EXPECT_TRUE(TimeLimit::reached(leg.end.status, leg.sawLimitLine))
        << leg.end.status << "\n"
        << leg.stderrLines.join('\n').toStdString();
    // One test for both: 1.64.0 and newer exit 10, older ones 7 with the limit line.
    const bool tenAtLimit =
        RcloneLocator::compare(version(), QStringLiteral("1.64.0")) != std::strong_ordering::less;
    EXPECT_EQ(leg.end.status, tenAtLimit ? TransferCommand::softLimitStatus : 7);
    EXPECT_TRUE(leg.sawLimitLine) << "every version also says why it stopped";
    EXPECT_LT(QDir(data("dst")).entryList(QDir::Files).size(), 12);
}

TEST_P(RcloneServiceReal, DryRunsCountFoundFilesAndClashes)
{
    write(data("src/a.txt"), "new text");
    write(data("src/same.txt"), "same");
    write(data("src/sub/b.txt"), "bee");
    write(data("dst/a.txt"), "old");
    write(data("dst/same.txt"), "same");
    write(data("dst/sub/b.txt"), "bee");
    // rclone finds the link but will not send it: it still counts as found.
    ASSERT_TRUE(QFile::link(QStringLiteral("a.txt"), data("src/link.txt")));
    write(data("list.txt"), "a.txt\nsub/b.txt\nlink.txt\nmissing.txt\n");

    JobPlan upload = plan(Kind::upload, {"copy", local("src").argument(), local("dst").argument()}, true);
    EXPECT_EQ(runTask(TransferCommand::found(service(), upload, data("list.txt"))),
              (QSet<QString>{"a.txt", "sub/b.txt", "link.txt"}));
    EXPECT_EQ(runTask(TransferCommand::clashes(service(), upload, std::nullopt)), (QStringList{"a.txt"}));
    EXPECT_TRUE(QFile::exists(data("dst/a.txt")));
    QFile kept(data("dst/a.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old") << "a dry run changes nothing";
}

// A file the dry run would copy is a clash only where a different file is at the destination: one
// that never arrived (it could not be read) or that was moved away since is no question.
TEST_P(RcloneServiceReal, AFileNotAtTheDestinationIsNoClash)
{
    for (const QString& side : {QStringLiteral("mine"), QStringLiteral("theirs")}) {
        write(data(side + QStringLiteral("/differs.txt")), side.toUtf8());
        write(data(side + QStringLiteral("/same.txt")), "same");
        write(data(side + QStringLiteral("/sub/deep.txt")), side.toUtf8() + "-deep");
    }
    write(data("mine/unsent.txt"), "never arrived");
    write(data("mine/sub/gone.txt"), "moved away since");
    const QStringList clashing{"differs.txt", "sub/deep.txt"};
    // rclone names them in the order its checkers end.
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };

    const JobPlan upload = plan(Kind::upload, {"copy", data("mine"), local("theirs").argument()}, true);
    const JobPlan download = plan(Kind::download, {"copy", local("theirs").argument(), data("mine")}, true);
    // The same both ways, the destination's folder on the remote once and on this computer once.
    EXPECT_EQ(sorted(runTask(TransferCommand::clashes(service(), upload, std::nullopt))), clashing);
    write(data("theirs/only-there.txt"), "downloaded, then moved away");
    EXPECT_EQ(sorted(runTask(TransferCommand::clashes(service(), download, std::nullopt))), clashing);

    write(data("list.txt"), "differs.txt\nunsent.txt\nsub/gone.txt\n");
    EXPECT_EQ(runTask(TransferCommand::clashes(service(), upload, data("list.txt"))),
              QStringList{"differs.txt"});
    const JobPlan one =
        plan(Kind::upload, {"copyto", data("mine/unsent.txt"), local("theirs/unsent.txt").argument()}, true);
    EXPECT_TRUE(runTask(TransferCommand::clashes(service(), one, std::nullopt)).isEmpty());
    const JobPlan other = plan(
        Kind::upload, {"copyto", data("mine/differs.txt"), local("theirs/differs.txt").argument()}, true);
    EXPECT_EQ(runTask(TransferCommand::clashes(service(), other, std::nullopt)), QStringList{"differs.txt"});
}

TEST_P(RcloneServiceReal, AClashIsAskedAboutWhateverOurEnvironmentSays)
{
    // Same size, other content, the kept one newer: only a look at size and time together shows it.
    write(data("src/a.txt"), "AAAA");
    write(data("dst/a.txt"), "BBBB");
    QFile kept(data("dst/a.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        kept.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
    kept.close();
    const JobPlan upload =
        plan(Kind::upload, {"copy", local("src").argument(), local("dst").argument()}, true);

    // rclone reads every flag from an RCLONE_<FLAG> variable too; the question goes without them.
    const struct {
        const char* variable;
        QByteArray value;
    } rows[] = {
        {"RCLONE_SIZE_ONLY", "true"},      {"RCLONE_UPDATE", "true"},   {"RCLONE_IGNORE_EXISTING", "true"},
        {"RCLONE_MODIFY_WINDOW", "1000h"}, {"RCLONE_EXCLUDE", "a.txt"}, {"RCLONE_MAX_AGE", "1ms"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable);
        const FerrowTest::ScopedVariable variable(row.variable, row.value);
        EXPECT_EQ(runTask(TransferCommand::clashes(service(), upload, std::nullopt)), (QStringList{"a.txt"}));
    }
}

TEST_P(RcloneServiceReal, TheConfigurationPasswordGoesThroughTheEnvironmentOnly)
{
    const QString locked = config.folder() + QStringLiteral("/locked.conf");
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), locked));
    settings.configPath = locked;

    try {
        runTask(RemoteCommands::listRemotes(service()), 30s);
        FAIL() << "a locked configuration was read without its password";
    } catch (const RcloneError& error) {
        EXPECT_EQ(error, RcloneError::passwordNeeded());
    }
    settings.configPassword = QStringLiteral("not-the-password");
    try {
        runTask(RemoteCommands::listRemotes(service()), 30s);
        FAIL() << "a wrong password unlocked the configuration";
    } catch (const RcloneError& error) {
        EXPECT_EQ(error, RcloneError::passwordWrong());
    }

    settings.configPassword = QStringLiteral("ferrow-test-pass");
    journal.take();
    const QList<Remote> remotes = runTask(RemoteCommands::listRemotes(service()), 30s);
    ASSERT_EQ(remotes.size(), 1);
    EXPECT_EQ(remotes.at(0).name, QStringLiteral("local"));
    for (const auto& e : journal.take())
        for (const auto& f : e.fields)
            EXPECT_FALSE(f.value.text().contains(QStringLiteral("ferrow-test-pass")) ||
                         f.value.list().join(' ').contains(QStringLiteral("ferrow-test-pass")));
}

FERROW_ON_BOTH_RCLONES(RcloneServiceReal);
