// The switch run's rules that need no sign-in, over Debian's rclone and a throw-away configuration:
// which remotes are rows, when a run is refused, the remotes skipped before anything is written, and a
// copy that failed yet exists, which the launch recovery then puts right.
#include "Ferrow/GoogleClient/ClientSwitchModel.h"

#include "Ferrow/GoogleClient/SwitchLaunch.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Model = ClientSwitchModel;
using State = ClientSwitchModel::ItemState;

namespace {

const QString kRestart = u"Restart Ferrow to put this remote back first."_s;

class SwitchRules : public ::testing::Test {
protected:
    void SetUp() override { FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian); }
    void launch()
    {
        app = FerrowTest::switchLaunch(FerrowTest::realRclone(), config.configPath(), store, nullptr);
        runTask(app->start());
        ASSERT_TRUE(app->service());
    }
    QJsonObject dump() const { return FerrowTest::dumpOf(FerrowTest::realRclone(), config.configPath()); }
    // In the order of the remote list, which is rclone's.
    static QStringList names(const std::shared_ptr<Model>& model)
    {
        QStringList out;
        for (const Model::Item& item : model->items())
            out.append(item.name);
        return out;
    }
    static State stateOf(const std::shared_ptr<Model>& model, const QString& name)
    {
        for (const Model::Item& item : model->items())
            if (item.name == name)
                return item.state;
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    void runToTheEnd(const std::shared_ptr<Model>& model)
    {
        model->start();
        ASSERT_TRUE(FerrowTest::waitFor([&] { return !model->isRunning(); }));
    }

    FerrowTest::TempRcloneConfig config;
    FerrowTest::JournalCapture journal;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<AppModel> app;
};

TEST_F(SwitchRules, RowsAreTheDriveRemotesNotYetOnTheOwnClientOrSignedOutOnIt)
{
    config.addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"a"_s));
    config.addRemote(u"other"_s, u"drive"_s,
                     {{u"client_id"_s, u"someone-else.apps.googleusercontent.com"_s}});
    config.addRemote(u"mine"_s, u"drive"_s, {{u"client_id"_s, FerrowTest::ownClient().id}});
    config.addRemote(u"sa"_s, u"drive"_s, {{u"service_account_file"_s, u"/k/sa.json"_s}});
    config.addRemote(u"ferrow-switch-abcdef"_s, u"drive"_s, FerrowTest::driveKeys(u"b"_s));
    launch();
    FerrowTest::expectAccount(*app, u"gd"_s, u"ada@example.com"_s);

    auto model = Model::make(*app, FerrowTest::ownClient());
    EXPECT_EQ(names(model), (QStringList{u"gd"_s, u"other"_s}));
    EXPECT_EQ(model->items().first().expect, std::optional<QString>(u"ada@example.com"_s));
    EXPECT_EQ(model->items().last().expect, std::nullopt);
    EXPECT_TRUE(std::all_of(model->items().cbegin(), model->items().cend(),
                            [](const Model::Item& item) { return item.state == State::waiting(); }));
    EXPECT_FALSE(model->isRunning());

    // A remote on the own client whose sign-in was found dead is worth a new one.
    app->noteSignInExpired(u"mine"_s, AccountFailure(AccountFailure::Case::signedOut));
    EXPECT_EQ(names(Model::make(*app, FerrowTest::ownClient())),
              (QStringList{u"gd"_s, u"mine"_s, u"other"_s}));
    app->noteSignInExpired(u"mine"_s, AccountFailure(AccountFailure::Case::offline));
    EXPECT_EQ(names(Model::make(*app, FerrowTest::ownClient())), (QStringList{u"gd"_s, u"other"_s}));
}

TEST_F(SwitchRules, ARunIsRefusedWhileSomethingMovesAndChangesNothing)
{
    config.addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"a"_s));
    launch();
    const QJsonObject before = dump();
    auto model = Model::make(*app, FerrowTest::ownClient());
    ASSERT_EQ(model->refusal(), std::nullopt);

    app->hide(u"being-set-up"_s);
    EXPECT_EQ(model->refusal(), (Model::Refusal{u"Wait until nothing is moving or scheduled."_s, u"busy"_s}));
    journal.take();
    model->start();
    EXPECT_FALSE(model->isRunning());
    EXPECT_FALSE(app->clientSwitchRunning());
    EXPECT_EQ(stateOf(model, u"gd"_s), State::waiting());
    const auto runs = journal.named(u"remote.client_switch_run"_s);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(runs[0], u"step"_s).text(), u"refused"_s);
    EXPECT_EQ(FerrowTest::fieldOf(runs[0], u"why"_s).text(), u"busy"_s);
    EXPECT_EQ(dump(), before);

    // Nor does a run start while the launch recovery works on the remotes. With no record of a
    // cut-off switch the recovery has nothing to do, so it is given one whose copy is long gone.
    app->unhide(u"being-set-up"_s);
    ASSERT_EQ(model->refusal(), std::nullopt);
    app->settings().setClientSwitchBackups({{u"ferrow-switch-kkkkkk"_s, u"gd"_s}});
    QCoro::Task<void> recovering = app->recoverClientSwitch();
    EXPECT_EQ(model->refusal(), (Model::Refusal{u"Wait until nothing is moving or scheduled."_s, u"busy"_s}));
    runTask(std::move(recovering));
    EXPECT_EQ(model->refusal(), std::nullopt);
}

// Each of these is judged before anything is written, so the configuration stays as it was.
TEST_F(SwitchRules, RemotesThatCannotBeSwitchedAreSkippedUntouched)
{
    config.addRemote(u"123"_s, u"drive"_s, FerrowTest::driveKeys(u"a"_s));
    config.addRemote(u"Work"_s, u"drive"_s, FerrowTest::driveKeys(u"b"_s));
    config.addRemote(u"work"_s, u"drive"_s, FerrowTest::driveKeys(u"c"_s));
    config.addRemote(u"kept"_s, u"drive"_s, FerrowTest::driveKeys(u"d"_s));
    config.addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"e"_s));
    // A copy's name every try comes up with.
    config.addRemote(u"ferrow-switch-aaaaaa"_s, u"local"_s);
    launch();
    // The record of a switch the next launch is still to put back.
    app->settings().setClientSwitchBackups({{u"ferrow-switch-kkkkkk"_s, u"kept"_s}});
    const QJsonObject before = dump();

    auto model = Model::make(*app, FerrowTest::ownClient());
    int tries = 0;
    model->letters = [&tries] {
        ++tries;
        return u"aaaaaa"_s;
    };
    runToTheEnd(model);

    struct Row {
        QString name;
        QString sentence;
        QString why;
        bool lasting;
    };
    const QString sameName = RemoteNameRules::words(RemoteNameRules::Problem::taken);
    const Row rows[] = {
        {u"123"_s, u"A name that is only digits cannot be switched here."_s, u"digits"_s, true},
        {u"Work"_s, sameName, u"name_problem"_s, true},
        {u"work"_s, sameName, u"name_problem"_s, true},
        {u"kept"_s, kRestart, u"kept_record"_s, true},
        {u"gd"_s, u"rclone could not do that."_s, u"working_name"_s, false},
    };
    QStringList whys;
    for (const auto& event : journal.named(u"remote.client_switch"_s))
        whys.append(FerrowTest::fieldOf(event, u"why"_s).text());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(stateOf(model, row.name), State::skipped(row.sentence));
        EXPECT_EQ(model->lastingSkips().contains(row.name), row.lasting);
        EXPECT_EQ(model->canTryAgain(row.name), !row.lasting);
        EXPECT_EQ(whys.count(row.why), row.why == u"name_problem"_s ? 2 : 1);
    }
    EXPECT_EQ(whys.size(), 5);
    // Ten names are tried, never an eleventh.
    EXPECT_EQ(tries, 10);
    EXPECT_EQ(model->counts(), (Model::Counts{0, 0, 5}));
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(app->settings().clientSwitchBackups().size(), 1);
    EXPECT_TRUE(app->switching().isEmpty());
    EXPECT_FALSE(app->clientSwitchRunning());
    EXPECT_FALSE(app->queue().isHeld());

    // A lasting skip stays; the other one goes back in line for a run of its own.
    model->tryAgain(u"kept"_s);
    EXPECT_EQ(stateOf(model, u"kept"_s), State::skipped(kRestart));
    EXPECT_FALSE(model->isRunning());
    model->letters = [next = 0]() mutable { return QString(6, QChar(u'b' + next++)); };
    model->makeSignIn = [](RcloneService, QString, GoogleClient) -> QCoro::Task<std::unique_ptr<SignInRun>> {
        throw RemoteSetupFailure(RemoteSetupFailure::Case::couldNotStart);
    };
    model->tryAgain(u"gd"_s);
    EXPECT_TRUE(model->isRunning());
    ASSERT_TRUE(FerrowTest::waitFor([&] { return !model->isRunning(); }));
    EXPECT_EQ(stateOf(model, u"gd"_s),
              State::putBack(RemoteSetupFailure(RemoteSetupFailure::Case::couldNotStart)));
    EXPECT_EQ(dump(), before);
}

// rclone said the copy failed, yet the copy is there: the remote keeps its record, the run stops, and
// the next recovery leaves the remote as it was with no copy beside it.
TEST_F(SwitchRules, ACopyThatFailedButExistsIsLeftToTheRecovery)
{
    config.addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"a"_s));
    config.addRemote(u"work"_s, u"drive"_s, FerrowTest::driveKeys(u"b"_s));
    launch();
    const QJsonObject before = dump();
    auto model = Model::make(*app, FerrowTest::ownClient());
    model->makeCopy = [](RcloneService service, QString from, QString to) -> QCoro::Task<void> {
        co_await RemoteSetup::copyRemote(service, from, to);
        throw RemoteSetupFailure(RemoteSetupFailure::Case::failed);
    };
    runToTheEnd(model);

    EXPECT_EQ(stateOf(model, u"gd"_s), State::skipped(kRestart));
    EXPECT_TRUE(model->lastingSkips().contains(u"gd"_s));
    EXPECT_EQ(stateOf(model, u"work"_s), State::waiting());
    const QMap<QString, QString> records = app->settings().clientSwitchBackups();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first(), u"gd"_s);
    EXPECT_EQ(FerrowTest::backupsIn(dump()), QStringList{records.firstKey()});
    // The copy is hidden from the remote list even though nothing hides it any more.
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
    for (const Remote& remote : app->remotes())
        EXPECT_FALSE(remote.name.startsWith(u"ferrow-switch-"_s));

    runTask(app->recoverClientSwitch());
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(app->settings().clientSwitchBackups().isEmpty());
    EXPECT_TRUE(app->settings().clientSwitchLeftovers().isEmpty());
    EXPECT_TRUE(app->orphanCopies().isEmpty());
}

// The put-back never leaves the remote's name empty: the copy vanishes just after the switched remote
// stepped aside, so the copy cannot take the name, and the switched remote takes it back.
TEST_F(SwitchRules, APutBackThatCannotRenameTheCopyKeepsTheRemoteUnderItsName)
{
    config.addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"a"_s));
    launch();
    const QJsonObject before = dump();
    auto model = Model::make(*app, FerrowTest::ownClient());
    model->makeSignIn = [](RcloneService, QString, GoogleClient) -> QCoro::Task<std::unique_ptr<SignInRun>> {
        throw RemoteSetupFailure(RemoteSetupFailure::Case::signInFailed);
    };
    model->reached = [this](const QString& step) {
        if (step != u"aside"_s)
            return;
        for (const QString& copy : app->settings().clientSwitchBackups().keys())
            QProcess::execute(FerrowTest::realRclone(),
                              {u"config"_s, u"delete"_s, copy, u"--config"_s, config.configPath()});
    };
    runToTheEnd(model);

    EXPECT_EQ(stateOf(model, u"gd"_s), State::skipped(kRestart));
    const QJsonObject after = dump();
    EXPECT_EQ(after.value("gd"_L1), before.value("gd"_L1));
    EXPECT_EQ(FerrowTest::backupsIn(after), QStringList());
    const auto failed = journal.named(u"remote.client_switch_put_back_failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(failed[0], u"cause"_s).text(), u"not_there"_s);
    // The record stays for the next launch, which finds no copy and lets it go.
    EXPECT_EQ(app->settings().clientSwitchBackups().size(), 1);
    runTask(app->recoverClientSwitch());
    EXPECT_TRUE(app->settings().clientSwitchBackups().isEmpty());
    EXPECT_TRUE(app->settings().clientSwitchLeftovers().isEmpty());
    EXPECT_EQ(dump(), before);
}

} // namespace
