// From the settings window over a root model and each real rclone: the Accounts page's Google client
// block shows rclone's shared client, its Set up opens the setup sheet, a typed client is kept in the
// store and the Drive remote already on it reads as the user's own while the others are counted for
// the switch, and Remove forgets it again. The page is drawn before and after.
#include "ClientHostFixture.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/GoogleClient/ClientSetupSheet.h"
#include "Ferrow/GoogleClient/ClientSheets.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/GoogleClient/ClientSwitchSheet.h"
#include "Ferrow/GoogleClient/GoogleClientSection.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/SettingsWindow/AccountsPage.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"

#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"
#include "support/pictures/Picture.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

// Presses the settings window's own buttons over a model that runs a real rclone on a temporary
// configuration. The fixture writes the remotes and waits for the model to start; each test then
// opens the window on the Accounts page and works through its block and sheets. Results are
// compared in several places: the client store the fixture shares with the model, the model's view
// of each Drive remote, and the text on screen. Saving, removing and switching finish later, so
// the tests wait for the sheet to close or the run to end before they check. No real Google
// sign-in is made: the switch test puts a failing one in its place.
const GoogleClient kOwn{u"123-ownc"_s + GoogleClient::idSuffix(), u"GOCSPX-own"_s};

class ClientFromSettings : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        // A skip or fatal failure in the base only returns from the base's `SetUp`, so it must be
        // asked for here. `app` then stays null, which `TearDown` copes with.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Four remotes, one of each kind: "mine" has the id of `kOwn`, "theirs" a different id,
        // "plain" none, and "box" is not a Drive remote and is never counted. With no client kept
        // 3 are to be moved, with `kOwn` kept 2. The secret of "mine" differs from that of `kOwn`,
        // so reading it as the user's own rests on the id.
        config.addRemote(u"mine"_s, u"drive"_s, {{u"client_id"_s, kOwn.id}, {u"client_secret"_s, u"x"_s}});
        config.addRemote(u"theirs"_s, u"drive"_s, {{u"client_id"_s, u"other"_s + GoogleClient::idSuffix()}});
        config.addRemote(u"plain"_s, u"drive"_s);
        config.addRemote(u"box"_s, u"memory"_s);
        AppModel::Options options;
        options.home = config.folder();
        options.candidates = QStringList{program()};
        // The fixture keeps the same store, so a test can read what the model wrote without asking
        // the model.
        options.googleClients = store;
        app = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, 0}})),
            std::nullopt, options);
        // The window is built only after the start has finished, so the block's first count
        // already covers the remotes.
        runTask(app->start(), std::chrono::seconds(60));
    }
    void TearDown() override
    {
        // The model works on the configuration and program the base provides, so it has to go
        // before the base takes them down.
        app.reset();
        RcloneRuns::TearDown();
    }

    SettingsWindow::Options onAccounts() const
    {
        SettingsWindow::Options o;
        o.tab = SettingsTab::accounts;
        // A fixed area in place of the real screen, so what the window derives from it does not
        // change from machine to machine.
        o.screenArea = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
        return o;
    }

    std::shared_ptr<MemoryGoogleClientStore> store = std::make_shared<MemoryGoogleClientStore>();
    std::unique_ptr<AppModel> app;
};

// What the pictures show wrong, but for the page column, which reaches below the window to scroll.
QStringList faultsOf(const FerrowTest::Picture& shot, const SettingsWindow& window)
{
    QStringList out;
    for (const QString& fault : FerrowTest::faults(shot, window))
        if (!fault.startsWith(u"pageColumn"_s))
            out.append(fault);
    return out;
}

// The setup sheet the window shows now.
ClientSetupSheet* setupSheet(const SettingsWindow& window)
{
    SheetFrame* frame = window.clientSheets()->frame();
    // Null both when no sheet is open and when the open one is of another kind, so callers assert
    // before using it.
    return frame ? frame->findChild<ClientSetupSheet*>() : nullptr;
}

TEST_P(ClientFromSettings, AClientIsSetUpAndRemovedFromTheAccountsPage)
{
    FerrowTest::SheetEnv w;
    SettingsWindow window(w.env, *app, onAccounts());
    window.show();
    AccountsPage& page = *window.accountsPage();
    QStringList headings;
    for (const SettingsSection* section : page.sections())
        headings.append(section->heading());
    EXPECT_EQ(headings, (QStringList{u"Accounts"_s, u"Google client ID"_s, u"Daily upload limit"_s,
                                     u"Configuration file"_s, u"Log"_s}));
    // The same block is read through to the end of the test, so saving and removing must update it
    // in place rather than build a new one.
    GoogleClientSection& block = *page.googleClientSection();
    EXPECT_EQ(block.inUseRow()->valueLabel()->text(), u"rclone's shared one, retired during 2026"_s);
    EXPECT_EQ(block.switchButton()->look().title, u"Switch all (3)"_s);
    EXPECT_FALSE(block.switchButton()->isOn());
    const FerrowTest::Picture shared = FerrowTest::picture(window, u"accounts-shared"_s);
    EXPECT_EQ(faultsOf(shared, window), QStringList());

    block.setupButton()->click();
    ClientSetupSheet* sheet = setupSheet(window);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->removeButton()->isVisibleTo(sheet));
    // Typed as key presses into the inner line edit, since `setText` would not emit `textEdited`
    // as a user's typing does.
    QTest::keyClicks(sheet->idField()->findChild<QLineEdit*>(), kOwn.id);
    QTest::keyClicks(sheet->secretField()->findChild<QLineEdit*>(), kOwn.secret);
    sheet->saveButton()->click();
    // The save runs on after the click; the sheet closing is the sign that it succeeded, and the
    // checks below rely on that.
    QTRY_COMPARE_WITH_TIMEOUT(window.clientSheets()->shown(), std::nullopt, 30'000);

    EXPECT_EQ(store->current(), kOwn);
    EXPECT_EQ(app->googleClient(), kOwn);
    EXPECT_EQ(app->driveClients().value(u"mine"_s), DriveClient::yours);
    EXPECT_EQ(app->driveClients().value(u"plain"_s), DriveClient::shared);
    // The tail is the end of the id before the common suffix: "123-ownc" gives "ownc".
    EXPECT_EQ(block.inUseRow()->valueLabel()->text(), u"Yours, \u2026ownc"_s);
    EXPECT_EQ(block.inUseRow()->problemSign(), nullptr);
    EXPECT_EQ(block.switchButton()->look().title, u"Switch all (2)"_s) << "the remote already on it stays";
    EXPECT_TRUE(block.switchButton()->isOn());
    const FerrowTest::Picture own = FerrowTest::picture(window, u"accounts-own"_s);
    EXPECT_EQ(faultsOf(own, window), QStringList());

    block.setupButton()->click();
    // Fetched anew, because the first sheet has closed and its pointer must not be used again.
    sheet = setupSheet(window);
    ASSERT_NE(sheet, nullptr);
    sheet->removeButton()->click();
    sheet->confirmButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.clientSheets()->shown(), std::nullopt, 30'000);
    EXPECT_EQ(store->current(), std::nullopt);
    EXPECT_EQ(app->googleClient(), std::nullopt);
    // Removing forgets only the kept client. The remote still carries its id, which now belongs to
    // no known client, so "mine" goes from `yours` to `another` and the count returns to 3.
    EXPECT_EQ(app->driveClients().value(u"mine"_s), DriveClient::another);
    EXPECT_EQ(block.inUseRow()->valueLabel()->text(), u"rclone's shared one, retired during 2026"_s);
    EXPECT_EQ(block.switchButton()->look().title, u"Switch all (3)"_s);
}

// Switch all opens the switch sheet over a new run of the Drive remotes not on the client; the sheet
// shows each remote as the run reaches it and what became of it.
TEST_P(ClientFromSettings, SwitchAllShowsTheRunRemoteByRemote)
{
    // Kept through the model before the window exists, so the block starts out with 2 to move and
    // its switch on.
    runTask(app->setGoogleClient(kOwn));
    FerrowTest::SheetEnv w;
    SettingsWindow window(w.env, *app, onAccounts());
    window.show();
    GoogleClientSection& block = *window.accountsPage()->googleClientSection();
    ASSERT_EQ(block.switchButton()->look().title, u"Switch all (2)"_s);
    block.switchButton()->click();
    ASSERT_EQ(window.clientSheets()->shown(), ClientSheet::switchAll);
    // The run's model exists once the sheet is open, and this is the moment to replace its
    // sign-in: after opening, before Start.
    std::shared_ptr<ClientSwitchModel> first = window.clientSheets()->switchModel();
    ASSERT_TRUE(first);
    auto* sheet = window.clientSheets()->frame()->findChild<ClientSwitchSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->row(u"theirs"_s), nullptr);
    EXPECT_NE(sheet->row(u"plain"_s), nullptr);
    EXPECT_EQ(sheet->row(u"mine"_s), nullptr);

    // Google's side cannot start a sign-in: each remote is put back as it was, one after the other.
    auto signIns = std::make_shared<QStringList>();
    first->makeSignIn = [signIns](RcloneService, QString name,
                                  GoogleClient) -> QCoro::Task<std::unique_ptr<SignInRun>> {
        signIns->append(name);
        throw RemoteSetupFailure(RemoteSetupFailure::Case::couldNotStart);
        // Never reached, but it makes the lambda a coroutine: the exception then travels in the
        // task and appears where that is awaited. Without it the lambda would be a plain function
        // that throws at the call.
        co_return std::unique_ptr<SignInRun>();
    };
    sheet->startButton()->click();
    // The run must be under way when the click returns; while it lasts, Stop is the only button at
    // the bottom.
    ASSERT_TRUE(first->isRunning());
    EXPECT_EQ(sheet->bottomButtons().size(), 1);
    EXPECT_EQ(sheet->stopButton(), sheet->bottomButtons().first());
    ASSERT_TRUE(FerrowTest::waitFor([&] { return !first->isRunning(); }, std::chrono::seconds(60)));
    // In the order rclone lists them, which differs between the two.
    signIns->sort();
    EXPECT_EQ(*signIns, (QStringList{u"plain"_s, u"theirs"_s}));
    // The 2 is "plain" and "theirs", both put back; the tally on the sheet must give the same
    // number.
    EXPECT_EQ(first->counts(), (ClientSwitchModel::Counts{0, 2, 0}));
    // Built from the failure's own words, so the check follows if their wording changes.
    const QString line =
        u"Put back as it was. "_s + RemoteSetupFailure(RemoteSetupFailure::Case::couldNotStart).words();
    for (const QString& name : {u"theirs"_s, u"plain"_s}) {
        EXPECT_EQ(sheet->row(name)->findChild<BrandLabel*>(u"state"_s)->text(), u"Put back"_s)
            << name.toStdString();
        EXPECT_EQ(sheet->row(name)->findChild<BrandLabel*>(u"line"_s)->text(), line);
    }
    EXPECT_EQ(sheet->tallyNumber(u"Put back"_s), u"2"_s);
    EXPECT_EQ(app->driveClients().value(u"theirs"_s), DriveClient::another) << "put back as it was";
    const FerrowTest::Picture shot = FerrowTest::picture(*window.clientSheets()->frame(), u"switch-ended"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *window.clientSheets()->frame()), QStringList());
}

// A `TEST_P` body runs only once it is instantiated; this gives each test above a run on both
// rclones.
FERROW_ON_BOTH_RCLONES(ClientFromSettings);

} // namespace
