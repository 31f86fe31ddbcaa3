#include "RcloneKit/Setup/SignInRun.h"

#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "support/FakePrograms.h"
#include "support/FakeSignIn.h"
#include "support/MachineTurn.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using C = RemoteSetupFailure::Case;
using Event = SignInRun::Event;

namespace {

Event failed(C c)
{
    return Event::failed(RemoteSetupFailure(c));
}

// Every event a run gives, in order; `onLink` plays the user at each link.
QCoro::Task<QList<Event>> readAll(SignInRun& run, std::function<void(const QUrl&)> onLink = {})
{
    QList<Event> seen;
    while (const std::optional<Event> event = co_await run.next()) {
        seen.append(*event);
        if (const auto* link = event->asLink(); link && onLink)
            onLink(link->url);
    }
    co_return seen;
}

TEST(SignInLink, TakesOnlyRclonesLoopbackSignInPage)
{
    const QString page = u"http://127.0.0.1:53682/auth?state=Ab-9_x"_s;
    const struct {
        const char* why;
        QString line;
        std::optional<QString> link;
    } rows[] = {
        {"at the end of prose, query kept", u"NOTICE: go to the following link: "_s + page, page},
        {"ends at a double quote", u"see \""_s + page + u"\" now"_s, page},
        {"ends at a blank", page + u" and more"_s, page},
        {"localhost", u"link: http://localhost:53682/auth?state=s"_s,
         u"http://localhost:53682/auth?state=s"_s},
        {"127.0.0.1 wins though localhost comes first", u"http://localhost:1/auth "_s + page, page},
        {"another path", u"http://127.0.0.1:53682/?code=x"_s, std::nullopt},
        {"no port", u"http://127.0.0.1/auth"_s, std::nullopt},
        {"https", u"https://127.0.0.1:53682/auth"_s, std::nullopt},
        {"neither prefix", u"Waiting for code..."_s, std::nullopt},
        // Only the first occurrence counts.
        {"a bad first occurrence", u"http://127.0.0.1:1/x "_s + page, std::nullopt},
        {"a lookalike host", u"http://127.0.0.1:53682@evil.example/auth"_s, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto found = SignInRun::link(row.line);
        EXPECT_EQ(found ? std::optional(found->toString()) : std::nullopt, row.link) << row.why;
    }
}

// The end rules over what a child prints and how it ends; a small script stands in for rclone's
// error output, which a real sign-in prints only against a real service.
TEST(SignInEnd, FollowsThePhrasesAndTheStop)
{
    const QString page = u"http://127.0.0.1:53682/auth?state=s"_s;
    const struct {
        const char* why;
        QByteArray script;
        bool stop;
        QList<Event> events;
    } rows[] = {
        {"status 0 finishes", "echo 'token = {\"access_token\":\"x\"}'; exit 0", false, {Event::finished()}},
        {"the port is taken",
         "echo 'listen tcp 127.0.0.1:53682: bind: address already in use' >&2; exit 1",
         false,
         {failed(C::signInBusy)}},
        {"no code alone",
         "echo 'Description: No code returned by remote server' >&2; exit 1",
         false,
         {failed(C::signInFailed)}},
        {"an admin policy, in one line",
         "echo 'No code returned by remote server: admin_policy_enforced: x' >&2; exit 1",
         false,
         {failed(C::signInRefused)}},
        {"refused before busy",
         "echo 'address already in use' >&2; echo 'No code returned by remote server admin_policy_enforced' "
         ">&2;"
         " exit 2",
         false,
         {failed(C::signInRefused)}},
        {"the phrase split over lines is no refusal",
         "echo 'No code returned by remote server' >&2; echo 'admin_policy_enforced' >&2; exit 1",
         false,
         {failed(C::signInFailed)}},
        {"a link, then no browser",
         "echo \"go to the following link: " + page.toUtf8() +
             "\" >&2; echo \"Failed to open browser "
             "automatically (exec: not found) - please go to the following link: " +
             page.toUtf8() + "\" >&2; exit 1",
         false,
         {Event::link(QUrl(page)), Event::link(QUrl(page)), Event::noBrowser(), failed(C::signInFailed)}},
        {"stopped, though it exits 0",
         "trap 'exit 0' INT; echo ready >&2; while :; do sleep 0.02; done",
         true,
         {failed(C::cancelled)}},
    };
    for (const auto& row : rows) {
        auto process = runTask(
            RunningProcess::launch(u"/bin/sh"_s, {u"-c"_s, QString::fromUtf8(row.script)}, std::nullopt));
        SignInRun run(std::move(process));
        if (row.stop) {
            ASSERT_TRUE(FerrowTest::waitFor([&] { return run.process().events().pending() > 0; })) << row.why;
            run.stop();
        }
        EXPECT_EQ(runTask(readAll(run)), row.events) << row.why;
        EXPECT_EQ(runTask(run.next()), std::nullopt) << row.why;
    }
}

// Another suite of this computer (another build folder or worktree, with a temporary folder of its own)
// that has the sign-in port's turn keeps this suite's sign-ins waiting until it gives the turn back.
TEST(SignInPort, WaitsWhileAnotherSuiteOfThisComputerHasTheTurn)
{
    const QString name = u"rclone-sign-in-port"_s;
    const QString lockFile = FerrowTest::MachineTurn::lockFile(name);
    {
        const FerrowTest::ScopedVariable elsewhere("TMPDIR", "/var/tmp/another-suite");
        EXPECT_EQ(FerrowTest::MachineTurn::lockFile(name), lockFile);
    }
    QProcess other;
    other.start(u"flock"_s, {lockFile, u"-c"_s, u"echo held; read line"_s});
    ASSERT_TRUE(FerrowTest::waitFor([&] { return other.canReadLine(); }, 4min));
    EXPECT_FALSE(FerrowTest::FakeSignIn::waitForFreePort(500ms));
    other.write("\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_TRUE(FerrowTest::FakeSignIn::waitForFreePort(30s));
}

// Real sign-ins on both rclones, against loopback stand-ins of the service's endpoints.
class SignIns : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    }
    RcloneService service() const { return RcloneService(settings); }
    std::unique_ptr<SignInRun> start(const QString& name, NewRemoteKind kind,
                                     std::optional<GoogleClient> client = std::nullopt)
    {
        // Other sign-ins of this machine take turns with ours for rclone's one port.
        EXPECT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
        return runTask(RemoteSetup::startSignIn(service(), name, kind, std::move(client)));
    }
    QJsonObject section(const QString& name) const
    {
        const auto dump = FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program());
        return QJsonDocument::fromJson(dump.output).object().value(name).toObject();
    }
    QStringList names() const
    {
        QStringList out = runTask(RemoteSetup::names(service()));
        out.sort();
        return out;
    }
    std::unique_ptr<FerrowTest::FakeSignIn> fake = std::make_unique<FerrowTest::FakeSignIn>();
};

TEST_P(SignIns, DriveAndDropboxFinishThroughTheBrowser)
{
    const GoogleClient own{u"own-id.apps.example"_s, u"own-secret"_s};
    const struct {
        QString name;
        NewRemoteKind kind;
        std::optional<GoogleClient> client;
    } rows[] = {
        {u"Google Drive"_s, NewRemoteKind::googleDrive, std::nullopt},
        {u"Own Drive"_s, NewRemoteKind::googleDrive, own},
        {u"Dropbox"_s, NewRemoteKind::dropbox, own},
    };
    for (const auto& row : rows) {
        auto run = start(row.name, row.kind, row.client);
        const QList<Event> events = runTask(readAll(*run, [&](const QUrl& link) { fake->visit(link); }));
        ASSERT_EQ(events.size(), 2) << row.name.toStdString();
        ASSERT_TRUE(events.at(0).asLink());
        EXPECT_EQ(events.at(1), Event::finished());
        // rclone starts xdg-open without waiting for it, so its record may come after the end.
        const QStringList page{events.at(0).asLink()->url.toString()};
        EXPECT_TRUE(FerrowTest::waitFor([&] { return fake->opened().contains(page); }));

        const QJsonObject made = section(row.name);
        EXPECT_EQ(made.value("type"_L1).toString(), rcloneType(row.kind));
        const auto token = QJsonDocument::fromJson(made.value("token"_L1).toString().toUtf8()).object();
        EXPECT_EQ(token.value("access_token"_L1).toString(), u"fake-access"_s);
        const bool ownClient = row.client && row.kind == NewRemoteKind::googleDrive;
        EXPECT_EQ(made.value("client_id"_L1).toString(), ownClient ? own.id : QString());
        // The authorisation page was asked for the client the remote keeps.
        const QByteArray asked = fake->server().requests().at(fake->server().requests().size() - 2).target;
        EXPECT_EQ(asked.contains(own.id.toUtf8()), ownClient) << asked.toStdString();
    }
    EXPECT_EQ(names(), (QStringList{u"Dropbox"_s, u"Google Drive"_s, u"Own Drive"_s, u"local"_s, u"mem"_s}));
}

// Every local user can read a command line for as long as the sign-in waits: the own client's secret
// reaches rclone through its configuration menu alone, never on a command line nor in a sign-in's
// environment, and stays in the section, so rclone asks for tokens (the first and every renewal)
// through the user's client.
TEST_P(SignIns, AnOwnClientsSecretIsOnNoCommandLine)
{
    const GoogleClient own{u"own-id.apps.example"_s, u"GOCSPX-own-s3cret"_s};
    FerrowTest::FakePrograms wrapper;
    settings.executable = wrapper.addWrapper(u"rclone"_s, program());
    auto run = start(u"Own Drive"_s, NewRemoteKind::googleDrive, own);
    QByteArray environment;
    const QList<Event> events = runTask(readAll(*run, [&](const QUrl& link) {
        QFile file(u"/proc/%1/environ"_s.arg(run->process().processIdentifier()));
        if (file.open(QIODevice::ReadOnly))
            environment = file.readAll();
        fake->visit(link);
    }));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), Event::finished());
    EXPECT_TRUE(environment.contains("RCLONE_DRIVE_TOKEN_URL"));
    EXPECT_FALSE(environment.contains(own.secret.toUtf8()));

    const QList<QStringList> runs = wrapper.runs(u"rclone"_s);
    EXPECT_GE(runs.size(), 4);
    for (const QStringList& arguments : runs)
        EXPECT_FALSE(arguments.join(u'\n').contains(u"s3cret"_s)) << arguments.join(u' ').toStdString();

    const QJsonObject made = section(u"Own Drive"_s);
    EXPECT_EQ(made.value("client_id"_L1).toString(), own.id);
    EXPECT_EQ(made.value("client_secret"_L1).toString(), own.secret);
    EXPECT_EQ(made.value("scope"_L1).toString(), u"drive"_s);
    const auto token = QJsonDocument::fromJson(made.value("token"_L1).toString().toUtf8()).object();
    EXPECT_EQ(token.value("access_token"_L1).toString(), u"fake-access"_s);
    EXPECT_TRUE(fake->tokenAskedWith(own.id, own.secret));
}

// A client that a menu answer or a line of rclone.conf could not hold makes no section at all.
TEST_P(SignIns, AnUnsafeOwnClientMakesNothing)
{
    FerrowTest::FakePrograms wrapper;
    settings.executable = wrapper.addWrapper(u"rclone"_s, program());
    const GoogleClient forged{u"own-id.apps.example"_s, u"s\n[pwn]\ntype = local"_s};
    try {
        start(u"Own Drive"_s, NewRemoteKind::googleDrive, forged);
        ADD_FAILURE() << "no failure";
    } catch (const RemoteSetupFailure& f) {
        EXPECT_EQ(f, RemoteSetupFailure(C::failed));
    }
    EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s}));
    // Only reads: listings and dumps.
    for (const QStringList& arguments : wrapper.runs(u"rclone"_s))
        EXPECT_TRUE(arguments.value(0) != u"config"_s || arguments.value(1) == u"dump"_s)
            << arguments.join(u' ').toStdString();
}

// A refused sign-in fails by what rclone said; the section rclone wrote first is left for the caller,
// whose discard removes it. rclone 1.60.1 drops the admin policy's code from its message.
TEST_P(SignIns, ARefusalFailsAndItsHalfMadeRemoteCanBeDiscarded)
{
    const bool oldRclone = version().startsWith(u"1.60."_s);
    const struct {
        FerrowTest::FakeSignIn::Answer answer;
        C why;
    } rows[] = {
        {FerrowTest::FakeSignIn::Answer::denied, C::signInFailed},
        {FerrowTest::FakeSignIn::Answer::adminPolicy, oldRclone ? C::signInFailed : C::signInRefused},
    };
    for (const auto& row : rows) {
        fake->answer(row.answer);
        auto run = start(u"gd"_s, NewRemoteKind::googleDrive);
        const QList<Event> events = runTask(readAll(*run, [&](const QUrl& link) { fake->visit(link); }));
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), failed(row.why));
        ASSERT_TRUE(names().contains(u"gd"_s));
        runTask(RemoteSetup::discardHalfMade(service(), u"gd"_s,
                                             SetupCommands::signIn(u"gd"_s, NewRemoteKind::googleDrive)));
        EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s}));
    }
}

TEST_P(SignIns, AHeldPortIsBusy)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, FerrowTest::FakeSignIn::port));
    auto run = runTask(RemoteSetup::startSignIn(service(), u"db"_s, NewRemoteKind::dropbox, std::nullopt));
    EXPECT_EQ(runTask(readAll(*run)).value(0), failed(C::signInBusy));
}

TEST_P(SignIns, AStopCancelsAndTheLimitFiresOnce)
{
    for (const bool byLimit : {false, true}) {
        auto run = start(u"gd"_s, NewRemoteKind::googleDrive);
        if (byLimit)
            run->limit(1s);
        const qint64 pid = run->process().processIdentifier();
        const QList<Event> events = runTask(readAll(*run, [&](const QUrl&) {
            if (!byLimit)
                run->stop();
        }));
        // A loaded machine may reach the limit before rclone has printed its link.
        const qsizetype failures = std::count_if(events.begin(), events.end(),
                                                 [](const Event& e) { return e.asFailed() != nullptr; });
        EXPECT_EQ(failures, 1) << byLimit;
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), failed(byLimit ? C::signInTookTooLong : C::cancelled));
        if (!byLimit) {
            EXPECT_TRUE(events.first().asLink());
        }
        EXPECT_FALSE(FerrowTest::isRunning(pid));
        runTask(RemoteSetup::discardHalfMade(service(), u"gd"_s,
                                             SetupCommands::signIn(u"gd"_s, NewRemoteKind::googleDrive)));
        EXPECT_FALSE(names().contains(u"gd"_s));
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    }
}

TEST_P(SignIns, StartRefusesAServerAndATakenName)
{
    const auto failureOf = [&](const QString& name, NewRemoteKind kind) {
        try {
            start(name, kind);
        } catch (const RemoteSetupFailure& f) {
            return f;
        }
        ADD_FAILURE() << "no failure";
        return RemoteSetupFailure(C::failed);
    };
    EXPECT_EQ(failureOf(u"srv"_s, NewRemoteKind::server), RemoteSetupFailure(C::failed));
    EXPECT_EQ(failureOf(u"MEM"_s, NewRemoteKind::dropbox),
              RemoteSetupFailure::ofName(RemoteNameRules::Problem::taken));
    EXPECT_EQ(section(u"mem"_s).value("type"_L1).toString(), u"memory"_s);
    EXPECT_EQ(names(), (QStringList{u"local"_s, u"mem"_s}));
}

FERROW_ON_BOTH_RCLONES(SignIns);

} // namespace
