// The account names sheet over the root model and a real rclone: which source each remote's badge
// names, Save that trims the names and takes the daily meter's counts along, Cancel that keeps the
// settings, Check again that forces a pass and says why it cannot, and the sheet drawn.
#include "Ferrow/Accounts/AccountsSheet.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/AsyncEvent.h"

#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Case = AccountFailure::Case;

namespace {

// rclone's side of a pass: a dump in which both Drive and Dropbox remotes have a token.
class StandInRclone final : public AccountRclone {
public:
    // Gives a token to "gd" and "db" and has no entry for "box", so the SFTP server brings no
    // token into a pass.
    QCoro::Task<QByteArray> configDump(CancelToken) override
    {
        // rclone keeps a token as JSON text inside a string value, so the object is serialized
        // first and then placed in the dump as a string, not as a nested object.
        const QString token = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"access_token"_s, u"tok"_s}, {u"token_type"_s, u"Bearer"_s}})
                .toJson(QJsonDocument::Compact));
        QByteArray out =
            QJsonDocument(QJsonObject{{u"gd"_s, QJsonObject{{u"type"_s, u"drive"_s}, {u"token"_s, token}}},
                                      {u"db"_s, QJsonObject{{u"type"_s, u"dropbox"_s}, {u"token"_s, token}}}})
                .toJson(QJsonDocument::Compact);
        co_return out;
    }
    // Finishes at once and changes nothing: a dump read after a refresh still holds the same
    // token.
    QCoro::Task<void> refreshToken(Remote, bool, bool, CancelToken) override { co_return; }
};

// The service's answers; while `gate` is not set, each waits for it, so a pass can be seen under way.
class StandInService final : public AccountHTTP {
public:
    // Counted before the wait on the gate, so a request that is being held already shows in the
    // number.
    int sent = 0;
    // Starts set, so the pass at launch runs straight through. A test that wants to hold a pass
    // puts an unset event here before it starts the pass, and sets that event to let it go on.
    std::shared_ptr<AsyncEvent> gate = opened();
    static std::shared_ptr<AsyncEvent> opened()
    {
        auto event = std::make_shared<AsyncEvent>();
        event->set();
        return event;
    }
    QCoro::Task<AccountResponse> send(AccountRequest, CancelToken) override
    {
        ++sent;
        // The local copy keeps this event alive while the coroutine is suspended and ties the
        // request to the gate it met on arrival, even if a test puts another one in `gate`
        // meanwhile.
        const std::shared_ptr<AsyncEvent> waitFor = gate;
        co_await waitFor->wait();
        // The same status and body answer each request, whichever remote it is for. The assertions
        // on a detected address are made for "gd".
        co_return AccountResponse{200, R"({"user":{"emailAddress":"ada@example.com","displayName":"Ada"}})"};
    }
};

// A root model over a real rclone with a Drive remote "gd", a Dropbox remote "db" and an SFTP server
// "box", and the configuration's own local and memory remotes.
struct Sheet {
    // Returns only after start() has finished and the launch pass is over, so a test begins with
    // settled accounts. With `withService` false, options.accounts keeps its defaults and
    // `service` is not connected to the model.
    explicit Sheet(bool detecting = true, bool withService = true)
    {
        Fonts::registerAll();
        config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}});
        config.addRemote(u"db"_s, u"dropbox"_s);
        config.addRemote(u"box"_s, u"sftp"_s, {{u"host"_s, u"rack.example.org"_s}, {u"user"_s, u"ann"_s}});
        AppModel::Options options;
        options.home = QDir::tempPath();
        options.candidates = QStringList{FerrowTest::realRclone()};
        if (withService) {
            options.accounts.rclone = std::make_shared<StandInRclone>();
            // The model shares this object with the fixture, which is how a test can read `sent`
            // and swap `gate` while the model is using it.
            options.accounts.http = service;
        }
        model = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(QVariantHash{
                {u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, detecting ? 1 : 0}})),
            std::nullopt, options);
        FerrowTest::runTask(model->start());
        // A fatal ASSERT returns from the function it stands in, which a constructor does not
        // allow. A wait that runs out is therefore recorded as a failure and the test goes on.
        EXPECT_TRUE(FerrowTest::spinUntil([&] { return !model->accounts().isAskingAccounts(); }));
    }
    // An unknown name is recorded as a failure, and the first remote is returned only so that the
    // caller has a valid reference. This needs a model with at least one remote.
    const Remote& remote(const QString& name) const
    {
        for (const Remote& r : model->remotes())
            if (r.name == name)
                return r;
        ADD_FAILURE() << name.toStdString();
        return model->remotes().front();
    }
    // Builds the badge directly from the model, without a sheet. `typed` plays the text in the
    // name field, and its default means that nothing was typed.
    AccountBadge badge(const QString& name, const QString& typed = {}) const
    {
        return AccountBadge::make(remote(name), typed, model->accounts());
    }

    // Members are destroyed in reverse order, so the model goes before the service it shares and
    // before the configuration whose path it was given. Keep `model` below both.
    FerrowTest::TempRcloneConfig config;
    std::shared_ptr<StandInService> service = std::make_shared<StandInService>();
    std::unique_ptr<AppModel> model;
    ViewEnv env;
};

} // namespace

TEST(AccountsSheet, EachBadgeNamesWhereTheShownNameComesFrom)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Sheet s(true, false);
    AccountsModel& accounts = s.model->accounts();
    const QString signedOut = u"The sign-in has expired. Open this remote and press Sign in again."_s;
    const QString refused =
        u"The service no longer accepts rclone's sign-in. It needs a client ID of your own."_s;
    const QString offline = u"No connection. Try Refresh."_s;
    const QString typed = u"You typed this name, so it is shown instead of any address found."_s;
    const QString notYet = u"Not known yet. Use Check again, or type a name."_s;
    // `typed`, `check` and `detected` are the three inputs that compete for the badge, and `word`
    // and `tip` are what must win. An empty `check` means that no check is recorded for the
    // remote.
    struct Row {
        const char* why;
        const char* remote;
        QString typed;
        std::optional<AccountCheck> check;
        bool detected;
        QString word;
        QString tip;
    };
    // Read together, the rows fix the precedence. An expired sign-in beats a typed name, and a
    // typed name beats a lost connection. A running check or a failure beats a stored address.
    // What rclone's configuration says is used for "box", which has none of these.
    const Row rows[] = {
        {"a dead sign-in outweighs a typed name", "gd", u"Me"_s,
         AccountCheck::failed(AccountFailure(Case::signedOut)), false, u"Problem"_s, signedOut},
        {"so does a refused client",
         "gd",
         {},
         AccountCheck::failed(AccountFailure(Case::clientRefused)),
         true,
         u"Problem"_s,
         refused},
        {"a typed name hides a lost connection", "gd", u"Me"_s,
         AccountCheck::failed(AccountFailure(Case::offline)), false, u"Typed"_s, typed},
        {"blanks are no name", "gd", u"   "_s, std::nullopt, false, u"Not known"_s, notYet},
        {"a check under way hides the address",
         "gd",
         {},
         AccountCheck::checking(),
         true,
         u"Checking"_s,
         u"Asking the service who is signed in."_s},
        {"a lost connection shows",
         "gd",
         {},
         AccountCheck::failed(AccountFailure(Case::offline)),
         true,
         u"Problem"_s,
         offline},
        {"an answer",
         "gd",
         {},
         std::nullopt,
         true,
         u"Detected"_s,
         u"The service said this account is signed in."_s},
        {"a failure with no sentence is no problem",
         "db",
         {},
         AccountCheck::failed(AccountFailure(Case::notSupported)),
         false,
         u"Not known"_s,
         notYet},
        {"a server's own user",
         "box",
         {},
         std::nullopt,
         false,
         u"From rclone"_s,
         u"This comes from rclone's own configuration."_s},
        {"the local remote cannot be asked",
         "local",
         {},
         std::nullopt,
         false,
         u"Not known"_s,
         u"This kind of remote cannot be asked. Type a name if you want one shown."_s},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.remote);
        QHash<QString, AccountCheck> checks;
        if (row.check)
            checks.insert(name, *row.check);
        // Seeding replaces all the checks, also when the hash is empty. The "an answer" row relies
        // on this: it would otherwise still see the offline failure of the row before it.
        accounts.seed(checks);
        QMap<QString, DetectedAccount> detected;
        if (row.detected)
            detected.insert(name,
                            DetectedAccount{u"ada@example.com"_s, std::nullopt, std::nullopt,
                                            QDateTime::currentDateTimeUtc(), s.model->facts().value(name)});
        // Set on each turn, with an empty map too, so an address from one row cannot reach the
        // next.
        s.model->settings().setDetectedAccounts(detected);
        const AccountBadge badge = s.badge(name, row.typed);
        EXPECT_EQ(badge.word, row.word) << row.why;
        EXPECT_EQ(badge.tip, row.tip) << row.why;
        // The problem flag must agree with the word in both directions. "Me" typed over a lost
        // connection reads Typed, so it must not be flagged although a failure is recorded.
        EXPECT_EQ(badge.isProblem, row.word == u"Problem"_s) << row.why;
    }
    // The last row stored no address, so after this "db" has neither a check nor an account, and
    // the switch alone explains the tip.
    accounts.seed({});
    s.model->settings().setDetectAccounts(false);
    EXPECT_EQ(s.badge(u"db"_s).tip,
              u"Not known, because Detect accounts is off in Settings. Type a name, or turn it on."_s);
    EXPECT_EQ(AccountsSheet::placeholder(s.remote(u"db"_s), accounts), u"Account name"_s);
    EXPECT_EQ(AccountsSheet::placeholder(s.remote(u"box"_s), accounts), u"ann@rack.example.org"_s);
}

TEST(AccountsSheet, SaveTrimsTheNamesAndTakesTheMeterAlongWhileCancelKeepsThem)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Sheet s;
    // The rest depends on this address from the launch pass, because the meter's counts are kept
    // under a key made from it.
    ASSERT_EQ(s.model->settings().detectedAccounts().value(u"gd"_s).email, u"ada@example.com"_s);
    // One instant serves for adding and for both later reads, so the counts cannot fall into
    // different days if the test runs across midnight.
    const QDateTime now = s.model->now();
    s.model->quota().add(1000, u"account:ada@example.com"_s, now);
    s.model->settings().setAccountNames({{u"box"_s, u"Rack"_s}});

    {
        // Leaving this block destroys the sheet without a call to save(), which is what Cancel
        // comes to here.
        AccountsSheet sheet(s.env, s.model->accounts());
        sheet.field(u"gd"_s)->setText(u"Studio"_s);
        sheet.setName(u"gd"_s, u"Studio"_s);
        EXPECT_EQ(sheet.source(u"gd"_s)->badge().word, u"Typed"_s) << "the badge follows the typing";
        // Cancel: nothing of it reaches the settings.
    }
    EXPECT_EQ(s.model->settings().accountNames(), (QMap<QString, QString>{{u"box"_s, u"Rack"_s}}));

    AccountsSheet sheet(s.env, s.model->accounts());
    // A new sheet starts from the saved names, so "Studio" typed into the earlier one is gone.
    EXPECT_EQ(sheet.field(u"box"_s)->text(), u"Rack"_s);
    // Spaces and the line break at both ends go, which leaves "Studio". The blank name for "box"
    // removes its entry altogether instead of storing an empty string, so the saved map holds "gd"
    // alone.
    sheet.setName(u"gd"_s, u"  Studio \n"_s);
    sheet.setName(u"box"_s, u"   "_s);
    sheet.save();
    EXPECT_EQ(s.model->settings().accountNames(), (QMap<QString, QString>{{u"gd"_s, u"Studio"_s}}));
    // The key uses the name in lower case, so "Studio" is counted under "account:studio". The 1000
    // must be moved and not copied: the old key reads 0 afterwards.
    EXPECT_EQ(s.model->quota().ledger().used(u"account:studio"_s, now), 1000);
    EXPECT_EQ(s.model->quota().ledger().used(u"account:ada@example.com"_s, now), 0);
}

TEST(AccountsSheet, CheckAgainForcesAPassAndSaysWhyItCannot)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Sheet s;
    // Taken after the launch pass, so the later check can count only what the click has sent.
    const int asked = s.service->sent;
    ASSERT_EQ(asked, 2) << "the launch asked about the Drive and the Dropbox remote";
    AccountsSheet sheet(s.env, s.model->accounts());
    ASSERT_TRUE(sheet.checkAgain()->isOn());
    // The unset gate has to be in place before the click. With the open one the pass could be over
    // before the lines below look at it.
    s.service->gate = std::make_shared<AsyncEvent>();
    sheet.checkAgain()->click();
    // Read straight after the click, without spinning the event loop, so the pass must be marked
    // as running by the click itself.
    EXPECT_TRUE(s.model->accounts().isAskingAccounts()) << "fresh accounts are asked again";
    EXPECT_FALSE(sheet.checkAgain()->isOn());
    EXPECT_EQ(sheet.checkAgain()->tip()->text, u"Asking the service who is signed in to these remotes."_s);
    // The address found at launch is still stored, yet the running check takes its place on the
    // badge.
    EXPECT_EQ(sheet.source(u"gd"_s)->badge().word, u"Checking"_s);
    s.service->gate->set();
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !s.model->accounts().isAskingAccounts(); }));
    // The launch sent 2 and the forced pass sends 2 more, which makes 4: both remotes are asked
    // again although their answers are fresh.
    EXPECT_EQ(s.service->sent, asked + 2);
    EXPECT_TRUE(sheet.checkAgain()->isOn());
    EXPECT_EQ(sheet.source(u"gd"_s)->badge().word, u"Detected"_s);

    s.model->settings().setDetectAccounts(false);
    // The setting is changed first and then applied to the model. The sheet that is already open
    // must follow, with its button off and a tip that names the switch.
    s.model->applyDetectSwitch();
    EXPECT_FALSE(sheet.checkAgain()->isOn());
    EXPECT_EQ(sheet.checkAgain()->tip()->text, u"Detect accounts is off. Turn it on in Settings first."_s);
}

TEST(AccountsSheet, WithNoRemoteToAskCheckAgainSaysSo)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    // Built by hand because the Sheet fixture adds a Drive and a Dropbox remote, and this test
    // needs a configuration without either.
    FerrowTest::TempRcloneConfig config;
    config.addRemote(u"box"_s, u"sftp"_s, {{u"host"_s, u"rack.example.org"_s}});
    AppModel::Options options;
    options.home = QDir::tempPath();
    options.candidates = QStringList{FerrowTest::realRclone()};
    // Detection is on, so the button can only be off for want of a remote to ask, not because of
    // the switch.
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                       QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, 1}})),
                   std::nullopt, options);
    FerrowTest::runTask(model.start());
    const ViewEnv env;
    AccountsSheet sheet(env, model.accounts());
    EXPECT_FALSE(sheet.checkAgain()->isOn());
    EXPECT_EQ(sheet.checkAgain()->tip()->text, u"None of these remotes can be asked."_s);
}

TEST(AccountsSheet, Pictures)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    Sheet s;
    // Puts an expired sign-in on "db", so that one picture shows a problem badge beside the
    // address detected for "gd" and the user configured for "box".
    s.model->accounts().seed({{u"db"_s, AccountCheck::failed(AccountFailure(Case::signedOut))}});
    ViewEnv still = s.env;
    still.isSnapshot = true;
    for (const auto& [env, name] :
         {std::pair{s.env, "accounts-sheet"}, std::pair{still, "accounts-sheet-still"}}) {
        SheetFrame* frame = AccountsSheet::make(env, s.model->accounts(), nullptr);
        const FerrowTest::Picture drawn = FerrowTest::picture(*frame, QString::fromLatin1(name));
        // The live list scrolls, so only the still one must keep inside its box.
        EXPECT_EQ(env.isSnapshot ? FerrowTest::faults(drawn, *frame) : drawn.textsThatDoNotFit(),
                  QStringList())
            << name;
        // Each turn makes its own frame and owns it. The check above is not fatal, so the frame is
        // deleted even when a picture has faults.
        delete frame;
    }
}
