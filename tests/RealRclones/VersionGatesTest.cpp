// Every version gate of RcloneFeatures, and the changes of rclone that one form meets on every version,
// checked with the same assertions on both real programs. The expectations follow the probed version,
// so the older branch runs on Debian's 1.60.1 and the newer one on the newest rclone.

#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <gtest/gtest.h>

using namespace RcloneKit;
using FerrowTest::runTask;
using namespace std::chrono_literals;

namespace {

void write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

class VersionGate : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The service gives rclone our own environment: its cache stays in the throw-away folder.
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + QStringLiteral("/cache")));
        features = RcloneFeatures::of(version());
        settings.executable = program();
        settings.configPath = config.configPath();
        settings.features = features;
        settings.transfers = 1;
    }
    void TearDown() override { qunsetenv("RCLONE_CACHE_DIR"); }

    // For the changes that no gate reads because one form works on every version.
    bool atLeast(const char* first) const
    {
        return RcloneLocator::compare(version(), QString::fromLatin1(first)) != std::strong_ordering::less;
    }
    RcloneService service() const { return RcloneService(settings); }
    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }
    QString local(const QString& relative) const { return QStringLiteral("local:") + data(relative); }
    FerrowTest::RcloneAnswer rclone(const QStringList& arguments) const
    {
        return FerrowTest::runRealRclone(config, arguments, program());
    }

    FerrowTest::TempRcloneConfig config;
    RcloneSettings settings;
    RcloneFeatures features;
};

} // namespace

// listremotesJson: "listremotes --json" from 1.68.0; before it the long list and "config dump" give
// the same remotes, types and descriptions.
TEST_P(VersionGate, TheRemoteListIsTheSameFromEitherForm)
{
    config.addRemote(QStringLiteral("work"), QStringLiteral("alias"),
                     {{QStringLiteral("remote"), QStringLiteral("local:") + config.dataFolder()},
                      {QStringLiteral("description"), QStringLiteral("Work files")}});
    const QList<Remote> remotes = runTask(RemoteCommands::listRemotes(service()));
    QStringList seen;
    for (const Remote& r : remotes)
        seen << r.name + u' ' + r.type + u' ' + r.label();
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"local local local", "mem memory mem", "work alias Work files"}));

    // The form the gate chooses is the one this version has.
    EXPECT_EQ(rclone({"listremotes", "--json"}).status == 0, features.listremotesJson);
}

// hostKeyAlgorithms (1.63.0): the SFTP backend's "host_key_algorithms", which tells rclone which kinds
// of host key to ask a server for; an older rclone refuses its flag.
TEST_P(VersionGate, TheHostKeyKindsAreAnOptionFromTheGateOn)
{
    const FerrowTest::RcloneAnswer asked =
        rclone({"lsf", "--sftp-host-key-algorithms", "ssh-ed25519", "--help"});
    EXPECT_EQ(asked.status == 0, features.hostKeyAlgorithms) << asked.errors.toStdString();
}

// partialSuffix (1.65.0) and partialFiles (1.63.0): a file in flight lies under a temporary name that
// ends in the plan's suffix, and a stopped run leaves nothing under the real name; older rclone writes
// in place and leaves a truncated file.
TEST_P(VersionGate, PartialFilesFollowTheVersion)
{
    write(data(QStringLiteral("src/big.bin")), QByteArray(20'000'000, 'x'));
    settings.speedFlags = {"--bwlimit", "1M"};
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::download;
    plan.arguments = {"copy", local(QStringLiteral("src")), local(QStringLiteral("dst"))};
    plan.source = plan.arguments.at(1);
    plan.destination = plan.arguments.at(2);
    const QString suffix = QStringLiteral(".p") + plan.id.toString(QUuid::WithoutBraces).left(8);
    const QStringList line = TransferCommand::arguments(service(), plan, std::nullopt, std::nullopt);
    EXPECT_EQ(line.contains(suffix), features.partialSuffix);

    auto run = runTask(TransferCommand::launch(service(), plan, std::nullopt, std::nullopt));
    QStringList inFlight;
    QStringList errors;
    const auto drain = [&]() -> QCoro::Task<void> {
        while (auto event = co_await run->events().next()) {
            const auto* err = event->asStderr();
            if (!err)
                continue;
            if (!err->line.contains(QLatin1String("\"stats\""))) {
                errors << err->line;
            } else if (inFlight.isEmpty()) {
                inFlight = QDir(data(QStringLiteral("dst"))).entryList(QDir::Files);
                if (!inFlight.isEmpty())
                    run->stop();
            }
        }
    };
    runTask(drain(), 30s);
    ASSERT_TRUE(run->wasStopped()) << errors.join(u'\n').toStdString();
    ASSERT_EQ(inFlight.size(), 1);
    if (features.partialSuffix) {
        // rclone puts a hash of its own between the name and the suffix.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^big\\.bin\\.[0-9a-f]{8}") +
                                       QRegularExpression::escape(suffix) + u'$')
                        .match(inFlight.at(0))
                        .hasMatch())
            << inFlight.at(0).toStdString();
    } else if (features.partialFiles) {
        EXPECT_TRUE(inFlight.at(0).endsWith(QLatin1String(".partial"))) << inFlight.at(0).toStdString();
    } else {
        EXPECT_EQ(inFlight.at(0), QStringLiteral("big.bin"));
    }
    const QFileInfo left(data(QStringLiteral("dst/big.bin")));
    if (features.partialFiles) {
        EXPECT_FALSE(left.exists()) << "a stopped run left a file under the real name";
    } else {
        EXPECT_TRUE(left.exists());
        EXPECT_LT(left.size(), 20'000'000);
    }
}

// No gate: every version takes the unsets as empty values of one "config update"; "config unset"
// itself exists from 1.75.0 only.
TEST_P(VersionGate, EmptyValuesOfOneUpdateUnsetKeysOnEveryVersion)
{
    config.addRemote(QStringLiteral("box"), QStringLiteral("sftp"),
                     {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("port"), QStringLiteral("2022")},
                      {QStringLiteral("user"), QStringLiteral("me")},
                      {QStringLiteral("key_file"), QStringLiteral("/nowhere/key")}});
    runTask(service().run({"config", "update", "box", "port=", "key_file=", "--non-interactive"}));
    const auto dumped = [&] {
        const FerrowTest::RcloneAnswer dump = rclone({"config", "dump"});
        EXPECT_EQ(dump.status, 0);
        return QJsonDocument::fromJson(dump.output).object().value(QLatin1String("box")).toObject();
    };
    const QJsonObject box = dumped();
    EXPECT_EQ(box.value(QLatin1String("port")).toString(), QString());
    EXPECT_EQ(box.value(QLatin1String("key_file")).toString(), QString());
    EXPECT_EQ(box.value(QLatin1String("host")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(box.value(QLatin1String("user")).toString(), QStringLiteral("me"));

    const FerrowTest::RcloneAnswer unset = rclone({"config", "unset", "box", "user"});
    EXPECT_EQ(unset.status == 0, atLeast("1.75.0")) << unset.status;
    EXPECT_EQ(dumped().contains(QLatin1String("user")), !atLeast("1.75.0"));
}

// unicodeNames (1.61.0) and plusAtNames (1.62.0): the names rclone takes for a remote.
TEST_P(VersionGate, RemoteNamesFollowTheVersion)
{
    enum Needs { always, unicode, plusAt, unicodeRules, never };
    const struct {
        const char* name;
        Needs needs;
    } cases[] = {
        {"plain_name-1.x y", always},
        {"café", unicode},
        {"数据", unicode},
        {"٣x", unicode},
        {"a+b", plusAt},
        {"a@b", plusAt},
        // The rules that came with the wider alphabet: no leading blank, no trailing blank. Ferrow
        // refuses both on every version.
        {" lead", unicodeRules},
        {"trail ", unicodeRules},
        // Read as a flag on every version.
        {"-lead", never},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const bool taken = rclone({"config", "create", name, "local"}).status == 0;
        switch (c.needs) {
        case always:
            EXPECT_TRUE(taken) << c.name;
            break;
        case unicode:
            EXPECT_EQ(taken, features.unicodeNames) << c.name;
            break;
        case plusAt:
            EXPECT_EQ(taken, features.plusAtNames) << c.name;
            break;
        case unicodeRules:
            EXPECT_EQ(taken, !features.unicodeNames) << c.name;
            break;
        case never:
            EXPECT_FALSE(taken) << c.name;
            break;
        }
        if (taken)
            rclone({"config", "delete", name});
    }
}

// No gate: "lsf" recurses only with -R on every version, so a list of nested names is counted with it.
TEST_P(VersionGate, ListsNestedNamesOnlyWithR)
{
    write(data(QStringLiteral("src/a.txt")), "a");
    write(data(QStringLiteral("src/sub/b.txt")), "b");
    write(data(QStringLiteral("list.txt")), "a.txt\nsub/b.txt\n");
    const QStringList lsf{"lsf", local(QStringLiteral("src")), "--files-only", "--files-from-raw",
                          data(QStringLiteral("list.txt"))};
    EXPECT_EQ(rclone(lsf).output, "a.txt\n");
    EXPECT_EQ(rclone(lsf + QStringList{"-R"}).output, "a.txt\nsub/b.txt\n");

    JobPlan plan;
    plan.kind = JobPlan::Kind::upload;
    plan.source = local(QStringLiteral("src"));
    EXPECT_EQ(runTask(TransferCommand::found(service(), plan, data(QStringLiteral("list.txt")))),
              (QSet<QString>{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}));
}

// No gate: NOTICE lines are JSON level "notice" from 1.70.0 and "warning" before; a dry run's skipped
// files are read by their text on every version.
TEST_P(VersionGate, NoticeLinesAreReadAtEitherLevel)
{
    write(data(QStringLiteral("src/a.txt")), "new");
    write(data(QStringLiteral("dst/a.txt")), "old");
    const FerrowTest::RcloneAnswer named = rclone(
        {"copy", local(QStringLiteral("src")), local(QStringLiteral("dst")), "--dry-run", "--use-json-log"});
    EXPECT_EQ(named.status, 0);
    const QString log = QString::fromUtf8(named.errors);
    bool seen = false;
    for (const LogLine& line : LogParser::parseAll(log)) {
        if (!line.message.startsWith(QLatin1String("Skipped copy as --dry-run is set")))
            continue;
        seen = true;
        EXPECT_EQ(line.level, atLeast("1.70.0") ? LogLevel::notice : LogLevel::warning);
    }
    EXPECT_TRUE(seen) << log.toStdString();
    EXPECT_EQ(TransferCommand::clashNames(log), (QStringList{"a.txt"}));
}

// liveTuning (1.75.1): tuned uploads run in soft legs with many files queued, which older rclone may
// never end (its soft cutoff deadlocked before 1.64.0). Where the gate is on, such a leg ends at its
// limit with status 10 and leaves no half file under a real name.
TEST_P(VersionGate, ASoftLegWithManyQueuedFilesEndsWhereLiveTuningIsOn)
{
    // Below the gate Ferrow runs no such legs: there is nothing to check.
    if (!features.liveTuning)
        return;
    for (int i = 0; i < 100; ++i)
        write(data(QStringLiteral("src/f%1.bin").arg(i, 3, 10, QLatin1Char('0'))), QByteArray(100'000, 'z'));
    settings.transfers = 4;
    settings.speedFlags = {"--bwlimit", "2M"};
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::upload;
    plan.arguments = {"copy", data(QStringLiteral("src")), local(QStringLiteral("dst"))};
    plan.source = plan.arguments.at(1);
    plan.destination = plan.arguments.at(2);
    auto run = runTask(TransferCommand::launch(service(), plan, std::nullopt, 1));
    std::optional<ProcessEnd> end;
    const auto drain = [&]() -> QCoro::Task<void> {
        while (auto event = co_await run->events().next())
            if (const auto* exited = event->asExited())
                end = exited->end;
    };
    runTask(drain(), 20s);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, TransferCommand::softLimitStatus);
    const QFileInfoList landed = QDir(data(QStringLiteral("dst"))).entryInfoList(QDir::Files);
    EXPECT_LT(landed.size(), 100);
    for (const QFileInfo& file : landed)
        EXPECT_EQ(file.size(), 100'000) << file.fileName().toStdString();
}

// No gate, one driver: menu answers written at once reach only the first read before 1.72.0 ("Failed
// to read line: EOF", nothing done); from 1.72.0 one shared reader takes them all and, with no terminal
// on its output, prints no prompt. The driver therefore waits for new output, never for a prompt.
TEST_P(VersionGate, MenuAnswersWrittenAtOnce)
{
    QProcess menu;
    menu.setProcessEnvironment(config.environment());
    menu.start(program(), QStringList{"config"} + config.configArguments());
    ASSERT_TRUE(menu.waitForStarted());
    menu.write("r\nlocal\nrenamed\nq\n");
    menu.closeWriteChannel();
    ASSERT_TRUE(menu.waitForFinished(20000));
    const QByteArray shown = menu.readAllStandardOutput();
    const bool shared = atLeast("1.72.0");
    EXPECT_EQ(menu.exitCode() == 0, shared);
    EXPECT_EQ(shown.contains("e/n/d/r/c/s/q> "), !shared);
    EXPECT_EQ(menu.readAllStandardError().contains("Failed to read line: EOF"), !shared);
    const QByteArray names = rclone({"listremotes"}).output;
    EXPECT_EQ(names, shared ? "mem:\nrenamed:\n" : "local:\nmem:\n");
}

// No gate: two answers every version gives that Ferrow never trusts, so it checks first itself.
TEST_P(VersionGate, AnswersFerrowChecksBeforeAsking)
{
    // Deleting a remote that does not exist "succeeds".
    EXPECT_EQ(rclone({"config", "delete", "nosuch"}).status, 0);
    // Obscuring an empty password read from standard input gives a non-empty text.
    QProcess obscure;
    obscure.start(program(), {"obscure", "-"});
    ASSERT_TRUE(obscure.waitForStarted());
    obscure.closeWriteChannel();
    ASSERT_TRUE(obscure.waitForFinished(20000));
    EXPECT_EQ(obscure.exitCode(), 0);
    EXPECT_FALSE(obscure.readAllStandardOutput().trimmed().isEmpty());
}

FERROW_ON_BOTH_RCLONES(VersionGate);
