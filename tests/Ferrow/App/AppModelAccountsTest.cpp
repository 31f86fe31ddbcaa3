// The root model's account passes over a fake rclone of 1.60.1: an account learnt takes its remote's
// daily meter counts with it, a pass that only renewed tokens does not hide an edit of the
// configuration, switching detection off mid-pass forgets every check, a transfer that finds a sign-in
// dead marks its remote, and the watch for a new sign-in ends once the configuration brings one.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Net/LockedHttp.h"

#include "support/FakePrograms.h"
#include "support/FakeRclone.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Case = AccountFailure::Case;

namespace {

const char* kStats = R"({"level":"warning","msg":"stats","stats":{"bytes":1000,"checks":0,"deletes":0,)"
                     R"("elapsedTime":0.5,"errors":0,"speed":0,"totalBytes":1000,"totalChecks":0,)"
                     R"("totalTransfers":1,"transfers":1},"time":"2025-03-05T09:07:00.000000+00:00"})";

QByteArray dumpOf(const QString& access, const QString& description = u"Work"_s)
{
    const QJsonObject token{{u"access_token"_s, access}, {u"token_type"_s, u"Bearer"_s}};
    const QJsonObject gd{
        {u"type"_s, u"drive"_s},
        {u"description"_s, description},
        {u"token"_s, QString::fromUtf8(QJsonDocument(token).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(QJsonObject{{u"gd"_s, gd}, {u"box"_s, QJsonObject{{u"type"_s, u"sftp"_s}}}})
        .toJson(QJsonDocument::Compact);
}

// Stands in for rclone's side of detection: the dumps in turn (the last again), an optional stall of
// every dump until the pass is cancelled, and a hook run at each dump.
class StandInRclone final : public AccountRclone {
public:
    std::deque<QByteArray> dumps{dumpOf(u"tok"_s)};
    bool stall = false;
    bool stalled = false;
    std::function<void()> onDump;

    QCoro::Task<QByteArray> configDump(CancelToken cancel) override
    {
        if (onDump)
            onDump();
        if (stall) {
            AsyncEvent woke;
            CancelRegistration registration(cancel, &woke, [&woke] { woke.setSoon(); });
            stalled = true;
            co_await woke.wait();
            throw RcloneError::cancelled();
        }
        QByteArray out = dumps.front();
        if (dumps.size() > 1)
            dumps.pop_front();
        co_return out;
    }
    QCoro::Task<void> refreshToken(Remote, bool, bool, CancelToken) override { co_return; }
};

class StandInService final : public AccountHTTP {
public:
    int sent = 0;
    bool offline = false;
    QCoro::Task<AccountResponse> send(AccountRequest, CancelToken) override
    {
        ++sent;
        if (offline)
            throw LockedHttpError(LockedHttpError::Kind::failed);
        co_return AccountResponse{200, R"({"user":{"emailAddress":"Ada@Example.com","displayName":"Ada"}})"};
    }
};

// Gives a file a modification time of its own, as an edit would.
void touch(const QString& path, int secondsAhead)
{
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    const utimbuf times{info.st_atime, info.st_mtime + secondsAhead};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// A model over the fake rclone with a Drive remote "gd" and an SFTP remote "box"; account passes ask
// the stand-ins above.
struct AccountsLaunch {
    explicit AccountsLaunch(bool detecting, QString copy = {})
    {
        QFile(config.configPath()).open(QIODevice::Append);
        if (copy.isEmpty())
            copy = u"command copy\nstderr "_s + QString::fromLatin1(kStats) + u"\nexit 0\n"_s;
        fake.scenario(
            u"version v1.60.1\ncommand file\nstdout "_s + config.configPath() +
            u"\ncommand dump\nstdout {\"gd\":{\"type\":\"drive\"},\"box\":{\"type\":\"sftp\"}}\n"_s +
            u"command reconnect\nexit 0\n"_s + copy);
        qputenv("FAKE_RCLONE_SCENARIO", QFile::encodeName(fake.scenarioPath()));
        AppModel::Options options;
        options.home = QDir::tempPath();
        options.candidates = QStringList{FerrowTest::FakeRclone::program()};
        options.clock = clock;
        options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
        options.accounts.rclone = rclone;
        options.accounts.http = service;
        model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(QVariantHash{
                {u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, detecting ? 1 : 0}})),
            std::nullopt, options);
    }
    ~AccountsLaunch() { qunsetenv("FAKE_RCLONE_SCENARIO"); }

    bool passEnds()
    {
        return FerrowTest::spinUntil([&] { return !model->accounts().isAskingAccounts(); });
    }
    const Remote& gd() const
    {
        return model->remotes().at(0).name == u"gd"_s ? model->remotes()[0] : model->remotes()[1];
    }

    FerrowTest::FakeRclone fake;
    FerrowTest::TempRcloneConfig config;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<StandInRclone> rclone = std::make_shared<StandInRclone>();
    std::shared_ptr<StandInService> service = std::make_shared<StandInService>();
    std::unique_ptr<AppModel> model;
};

JobPlan upload(const QString& remote)
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = JobPlan::Kind::upload;
    p.title = u"job"_s;
    p.source = u"/tmp/none/src"_s;
    p.destination = remote + u":Backup"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

} // namespace

TEST(AppModelAccounts, ADetectedAccountTakesTheMetersCountsOfItsRemote)
{
    FerrowTest::JournalCapture journal;
    AccountsLaunch launch(false);
    FerrowTest::runTask(launch.model->start());
    ASSERT_EQ(launch.model->phase(), AppModel::Phase::ready);
    const auto job = launch.model->queue().add({upload(u"gd"_s)}).value(0);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return job->state().isFinished(); }));
    const QDateTime now = launch.clock->wall().now();
    EXPECT_EQ(launch.model->quota().ledger().used(u"remote:gd"_s, now), 1000);
    EXPECT_EQ(launch.service->sent, 0) << "nothing is asked while detection is off";

    launch.model->settings().setDetectAccounts(true);
    launch.model->applyDetectSwitch();
    EXPECT_EQ(launch.model->accountChecks().value(u"gd"_s), AccountCheck::checking());
    ASSERT_TRUE(launch.passEnds());
    EXPECT_TRUE(launch.model->accountChecks().isEmpty());
    const auto detected = launch.model->settings().detectedAccounts();
    ASSERT_TRUE(detected.contains(u"gd"_s));
    EXPECT_EQ(detected[u"gd"_s].email, u"Ada@Example.com"_s);
    EXPECT_EQ(launch.model->quota().ledger().accounts(), QStringList{u"account:ada@example.com"_s});
    EXPECT_EQ(launch.model->quota().ledger().used(u"account:ada@example.com"_s, now), 1000);

    QList<JournalEvent> passes;
    QList<JournalEvent> results;
    for (const JournalEvent& event : journal.take()) {
        if (event.area == JournalArea::account && event.name == u"pass"_s)
            passes.append(event);
        if (event.area == JournalArea::account && event.name == u"result"_s)
            results.append(event);
    }
    ASSERT_EQ(passes.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(passes[0], u"asking"_s).toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(passes[0], u"of"_s).toInt(), 2);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(FerrowTest::fieldOf(results[0], u"ok"_s).toBool());

    // Known and fresh: the next activation asks nothing.
    FerrowTest::runTask(launch.model->reloadIfConfigChanged());
    EXPECT_FALSE(launch.model->accounts().isAskingAccounts());
    EXPECT_EQ(launch.service->sent, 1);
}

// rclone writes the tokens it renews into its own file during a pass; that alone must not read as a
// change of the configuration, while an edit of anything else meanwhile must.
TEST(AppModelAccounts, APassThatOnlyRenewedTokensDoesNotHideAnEdit)
{
    for (const bool edited : {false, true}) {
        AccountsLaunch launch(false);
        FerrowTest::runTask(launch.model->start());
        const QString path = launch.config.configPath();
        launch.rclone->dumps = {dumpOf(u"old"_s), dumpOf(u"new"_s),
                                dumpOf(u"new"_s, edited ? u"Renamed"_s : u"Work"_s)};
        // The file changes while the pass runs, as a renewal (or an edit) writes it.
        int dumps = 0;
        launch.rclone->onDump = [&] {
            if (++dumps == 2)
                touch(path, 5);
        };
        launch.model->settings().setDetectAccounts(true);
        launch.model->applyDetectSwitch();
        ASSERT_TRUE(launch.passEnds());
        EXPECT_EQ(dumps, 3);
        EXPECT_EQ(launch.model->configStamp().has_value(), true);
        EXPECT_EQ(launch.model->configStamp() == launch.model->configModified(), !edited) << edited;
        EXPECT_EQ(FerrowTest::runTask(launch.model->reloadIfConfigChanged()), edited) << edited;
    }
}

TEST(AppModelAccounts, SwitchingDetectionOffMidPassForgetsTheChecks)
{
    AccountsLaunch launch(true);
    launch.rclone->stall = true;
    FerrowTest::runTask(launch.model->start());
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return launch.rclone->stalled; }));
    EXPECT_TRUE(launch.model->accounts().isAskingAccounts());
    EXPECT_EQ(launch.model->accountChecks().value(u"gd"_s), AccountCheck::checking());

    launch.model->settings().setDetectAccounts(false);
    launch.model->applyDetectSwitch();
    EXPECT_FALSE(launch.model->accounts().isAskingAccounts());
    EXPECT_TRUE(launch.model->accountChecks().isEmpty());
    // The cancelled pass ends without leaving a word behind.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return launch.model->tasks().running() == 0; }));
    EXPECT_TRUE(launch.model->accountChecks().isEmpty());
    EXPECT_TRUE(launch.model->accountFailures().isEmpty());
    EXPECT_EQ(launch.service->sent, 0);
}

TEST(AppModelAccounts, ATransferThatFindsItsSignInDeadMarksItsRemote)
{
    AccountsLaunch launch(
        false,
        u"command copy\nstderr {\"level\":\"error\",\"msg\":\"couldn't fetch token: invalid_grant: "
        u"maybe token expired? - try config reconnect gd:\",\"time\":\"2025-03-05T09:07:01.0+00:00\"}\n"
        u"exit 1\n"_s);
    FerrowTest::runTask(launch.model->start());
    JobPlan plan = upload(u"gd"_s);
    const auto job = launch.model->queue().add({plan}).value(0);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return job->state().isFinished(); }));
    EXPECT_EQ(launch.model->accountProblem(launch.gd()), AccountFailure(Case::signedOut));
    EXPECT_EQ(launch.model->failedSignIns(), QSet<QString>{u"gd"_s});
}

TEST(AppModelAccounts, TheSignInWatchEndsOnceTheConfigurationBringsTheNewSignIn)
{
    FerrowTest::FakePrograms programs;
    programs.addRecorder(u"x-terminal-emulator"_s);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir privateFolder;
    ::chmod(QFile::encodeName(privateFolder.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(privateFolder.path()));
    {
        AccountsLaunch launch(true);
        FerrowTest::runTask(launch.model->start());
        ASSERT_TRUE(launch.passEnds());
        launch.model->noteSignInExpired(u"gd"_s, AccountFailure(Case::signedOut));

        ASSERT_TRUE(launch.model->signInAgain(u"gd"_s));
        EXPECT_TRUE(programs.waitForRuns(u"x-terminal-emulator"_s));
        EXPECT_TRUE(launch.model->accounts().isWatchingForSignIn());
        // No change yet: the watch only looks.
        launch.clock->advance(2s);
        QCoreApplication::processEvents();
        EXPECT_TRUE(launch.model->accounts().isWatchingForSignIn());
        EXPECT_EQ(launch.model->configReloads(), 0);

        // The terminal's sign-in lands in the file: the next tick reloads, asks gd again and ends.
        touch(launch.config.configPath(), 10);
        launch.clock->advance(2s);
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return !launch.model->accounts().isWatchingForSignIn(); }));
        EXPECT_EQ(launch.model->configReloads(), 1);
        EXPECT_EQ(launch.model->renewedSignIns(), QSet<QString>{u"gd"_s});
        EXPECT_FALSE(launch.model->accountProblem(launch.gd()).has_value());
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
}

// A failure met before the clock was set back waits its own length from the moment it is next looked
// at, not until the clock has caught up with the day it was met.
TEST(AppModelAccounts, AClockSetBackDoesNotLengthenAFailuresWait)
{
    AccountsLaunch launch(true);
    launch.service->offline = true;
    FerrowTest::runTask(launch.model->start());
    ASSERT_TRUE(launch.passEnds());
    ASSERT_EQ(launch.model->accountProblem(launch.gd()), AccountFailure(Case::offline));
    EXPECT_EQ(launch.service->sent, 1);

    launch.clock->setWall(launch.clock->wall().now().addDays(-1));
    launch.service->offline = false;
    // What the service was asked tells whether a pass asked for the account: a pass may already have
    // ended when detectAccounts returns, so whether one is running says nothing.
    launch.model->accounts().detectAccounts(false, {});
    ASSERT_TRUE(launch.passEnds());
    EXPECT_EQ(launch.service->sent, 1) << "the wait runs from now";
    launch.clock->advance(299s);
    launch.model->accounts().detectAccounts(false, {});
    ASSERT_TRUE(launch.passEnds());
    EXPECT_EQ(launch.service->sent, 1);
    launch.clock->advance(1s);
    launch.model->accounts().detectAccounts(false, {});
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return launch.service->sent >= 2; }));
    ASSERT_TRUE(launch.passEnds());
    EXPECT_FALSE(launch.model->accountProblem(launch.gd()).has_value());
    EXPECT_EQ(launch.service->sent, 2);
}
