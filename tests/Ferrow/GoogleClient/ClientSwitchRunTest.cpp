// Switch runs on both real rclones: rclone signs each remote in again through loopback stand-ins of
// Google's sign-in, and the account that signed in is asked of a loopback stand-in of Google's
// account service, as the account checks ask it.
#include "Ferrow/GoogleClient/ClientSwitchModel.h"

#include "Ferrow/GoogleClient/SwitchLaunch.h"
#include "support/FakeSignIn.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;
using Model = ClientSwitchModel;
using State = ClientSwitchModel::ItemState;
using C = RemoteSetupFailure::Case;

namespace {

class SwitchRuns : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
        fake = std::make_unique<FerrowTest::FakeSignIn>();
    }
    // A fresh configuration with the Drive remotes "gd" (last seen as Ada) and "work" (never seen),
    // and a root model over it; the remotes' tokens are good for years with `freshTokens`.
    void launch(bool freshTokens = false)
    {
        app.reset();
        config = std::make_unique<FerrowTest::TempRcloneConfig>();
        config->addRemote(u"gd"_s, u"drive"_s, FerrowTest::driveKeys(u"tok-gd-1"_s, freshTokens));
        config->addRemote(u"work"_s, u"drive"_s, FerrowTest::driveKeys(u"tok-work-2"_s, freshTokens));
        app = FerrowTest::switchLaunch(program(), config->configPath(), std::make_shared<MemoryStore>(),
                                       &accounts);
        runTask(app->start());
        ASSERT_TRUE(app->service());
        FerrowTest::expectAccount(*app, u"gd"_s, u"Ada@Example.com"_s);
    }
    QJsonObject dump() const { return FerrowTest::dumpOf(program(), config->configPath()); }
    // A model that plays the browser for every sign-in page it shows, and calls `atLink` there first.
    std::shared_ptr<Model> model(std::function<void(Model&)> atLink = {})
    {
        auto made = Model::make(*app, FerrowTest::ownClient());
        Model* raw = made.get();
        QObject::connect(raw, &Model::changed, raw,
                         [this, raw, atLink, seen = std::optional<QUrl>()]() mutable {
                             if (!raw->link() || raw->link() == seen)
                                 return;
                             seen = raw->link();
                             if (atLink)
                                 atLink(*raw);
                             const QUrl link = *seen;
                             QTimer::singleShot(0, raw, [this, link] { fake->visit(link); });
                         });
        return made;
    }
    void runToTheEnd(const std::shared_ptr<Model>& m)
    {
        m->start();
        ASSERT_TRUE(m->isRunning());
        ASSERT_TRUE(FerrowTest::waitFor([&] { return !m->isRunning(); }, std::chrono::seconds(90)));
    }
    static State stateOf(const std::shared_ptr<Model>& m, const QString& name)
    {
        for (const Model::Item& item : m->items())
            if (item.name == name)
                return item.state;
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    // Nothing of a switch is left: no copy, no record, no mark, the queue free.
    void expectNothingLeft(const QJsonObject& after)
    {
        EXPECT_EQ(FerrowTest::backupsIn(after), QStringList());
        EXPECT_TRUE(app->settings().clientSwitchBackups().isEmpty());
        EXPECT_TRUE(app->settings().clientSwitchLeftovers().isEmpty());
        EXPECT_TRUE(app->switching().isEmpty());
        EXPECT_TRUE(app->hiddenRemotes().isEmpty());
        EXPECT_FALSE(app->clientSwitchRunning());
        EXPECT_FALSE(app->queue().isHeld());
    }

    FerrowTest::JournalCapture journal;
    std::unique_ptr<FerrowTest::FakeSignIn> fake;
    FerrowTest::FakeAccounts accounts;
    std::unique_ptr<FerrowTest::TempRcloneConfig> config;
    std::unique_ptr<AppModel> app;
};

TEST_P(SwitchRuns, EveryDriveRemoteMovesToTheOwnClientAndNoCopyStays)
{
    launch();
    const QJsonObject before = dump();
    struct Seen {
        bool running = false;
        bool held = false;
        bool moving = true;
        QStringList switching;
        QMap<QString, QString> records;
    };
    QList<Seen> seen;
    auto m = model([&](Model&) {
        seen.append({app->clientSwitchRunning(), app->queue().isHeld(), !app->isNothingMoving(),
                     app->switching().values(), app->settings().clientSwitchBackups()});
    });
    runToTheEnd(m);

    EXPECT_EQ(stateOf(m, u"gd"_s), State::done());
    EXPECT_EQ(stateOf(m, u"work"_s), State::done());
    const QJsonObject after = dump();
    for (const QString& name : {u"gd"_s, u"work"_s}) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject remote = after.value(name).toObject();
        EXPECT_EQ(remote.value("client_id"_L1).toString(), FerrowTest::ownClient().id);
        EXPECT_EQ(remote.value("client_secret"_L1).toString(), FerrowTest::ownClient().secret);
        EXPECT_EQ(remote.value("team_drive"_L1), before.value(name).toObject().value("team_drive"_L1));
    }
    expectNothingLeft(after);
    // While a remote signed in, the run held the queue and marked the remote and its recorded copy.
    ASSERT_EQ(seen.size(), 2);
    for (const Seen& at : seen) {
        EXPECT_TRUE(at.running && at.held && at.moving);
        ASSERT_EQ(at.records.size(), 1);
        EXPECT_EQ(QSet<QString>(at.switching.cbegin(), at.switching.cend()),
                  (QSet<QString>{at.records.firstKey(), at.records.first()}));
    }
    EXPECT_EQ(seen[0].records.first(), u"gd"_s);
    const auto runs = journal.named(u"remote.client_switch_run"_s);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(runs[1], u"done"_s).toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(runs[1], u"stopped"_s), JournalValue::boolean(false));
}

// What signs in decides: a different account, the Drive API off in the user's project, or a sign-in an
// administrator refused each give the remote back exactly as it was; the last two stop the run. The
// first two are about what Google answers after the sign-in, which rclone then makes without a
// browser. rclone 1.60.1 does not tell an administrator's refusal from another failed sign-in.
TEST_P(SwitchRuns, AFailedSwitchPutsTheRemoteBackAsItWas)
{
    const bool oldRclone = GetParam() == FerrowTest::RealRclone::debian;
    struct Case {
        const char* what;
        QString email;
        QString reason;
        bool browser;
        C because;
        bool stops;
    };
    const Case cases[] = {
        {"another account", u"bob@example.com"_s, {}, false, C::anotherAccount, false},
        {"Drive API off", {}, u"accessNotConfigured"_s, false, C::driveAPIOff, true},
        {"refused", {}, {}, true, oldRclone ? C::signInFailed : C::signInRefused, !oldRclone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        accounts.email = c.email.isEmpty() ? u"ada@example.com"_s : c.email;
        accounts.reason = c.reason;
        fake->answer(FerrowTest::FakeSignIn::Answer::adminPolicy);
        launch(!c.browser);
        const QJsonObject before = dump();
        journal.take();
        auto m = model();
        if (!c.browser)
            m->makeSignIn = FerrowTest::quietSignIn();
        runToTheEnd(m);

        const State back = State::putBack(RemoteSetupFailure(c.because));
        EXPECT_EQ(stateOf(m, u"gd"_s), back);
        const QJsonObject after = dump();
        EXPECT_EQ(after.value("gd"_L1), before.value("gd"_L1));
        // "work" was never seen signed in, so any account will do for it.
        const State work = c.stops ? State::waiting() : c.browser ? back : State::done();
        EXPECT_EQ(stateOf(m, u"work"_s), work);
        expectNothingLeft(after);
        const auto notes = journal.named(u"remote.client_switch"_s);
        ASSERT_FALSE(notes.isEmpty());
        EXPECT_EQ(FerrowTest::fieldOf(notes[0], u"state"_s).text(), u"put_back"_s);
        EXPECT_EQ(FerrowTest::fieldOf(notes[0], u"why"_s).text(), RemoteSetupFailure(c.because).word());
        const auto runs = journal.named(u"remote.client_switch_run"_s);
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(FerrowTest::fieldOf(runs[1], u"stopped"_s), JournalValue::boolean(c.stops));
    }
}

// Stop while the first of two remotes signs in: that remote is given back, the other stays in line
// for a later Start, which then switches it.
TEST_P(SwitchRuns, StopEndsTheRunAfterTheCurrentRemote)
{
    launch();
    const QJsonObject before = dump();
    bool stopped = false;
    auto m = model([&](Model& running) {
        if (!stopped) {
            stopped = true;
            running.stop();
        }
    });
    runToTheEnd(m);
    EXPECT_EQ(stateOf(m, u"gd"_s), State::putBack(RemoteSetupFailure(C::cancelled)));
    EXPECT_EQ(stateOf(m, u"work"_s), State::waiting());
    const QJsonObject after = dump();
    EXPECT_EQ(after, before);
    expectNothingLeft(after);

    ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    runToTheEnd(m);
    EXPECT_EQ(stateOf(m, u"work"_s), State::done());
    EXPECT_EQ(stateOf(m, u"gd"_s), State::putBack(RemoteSetupFailure(C::cancelled)));
    EXPECT_EQ(dump().value("work"_L1).toObject().value("client_id"_L1).toString(),
              FerrowTest::ownClient().id);
}

FERROW_ON_BOTH_RCLONES(SwitchRuns);

} // namespace
