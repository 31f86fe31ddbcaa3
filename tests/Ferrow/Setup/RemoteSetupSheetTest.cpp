// The remote setup sheet over the root model and real rclones: adding a server and a Drive remote by
// clicks, the sign-in step with and without a browser rclone could open, closing during a sign-in,
// renaming and removing, the drive picker's list, the forms' checks and every step drawn.
#include "Ferrow/Setup/RemoteSetupSheet.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Setup/SetupLaunch.h"
#include "Ferrow/Setup/SetupRows.h"
#include "Ferrow/Setup/TypingRest.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Util/SecretStore.h"
#include "support/FakePrograms.h"
#include "support/FakeSignIn.h"
#include "support/Fixtures.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"
#include "support/ScopedVariable.h"
#include "support/ServedSftp.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using FerrowTest::waitFor;
using Model = RemoteSetupModel;
using S = RemoteSetupModel::Step::Case;

namespace {

QCoro::Task<QList<RemoteEntry>> listNothing(RcloneService, RemoteLocation, CancelToken)
{
    // The co_return is what makes this function a coroutine; without it there would be no task for
    // the panel to await.
    co_return QList<RemoteEntry>{};
}

// The panel lists nothing, so opening a new Drive or Dropbox remote never reaches the real service.
BrowserListers quietListers()
{
    // Starts from the standard listers and replaces the one for remotes, so the rest of the panel
    // behaves as in the window.
    BrowserListers listers = BrowserListers::standard();
    listers.remote = &listNothing;
    return listers;
}

// Two drives of one name and one of its own, as the account of the Drive sign-in has them.
QCoro::Task<QList<SharedDriveChoice>> teamDrives(RcloneService, QString)
{
    // The two ids named Team differ in their last four characters, 1111 and 2222, because the rows
    // tell drives of one name apart by exactly that ending.
    co_return QList<SharedDriveChoice>{{u"0AteamAAAA1111"_s, u"Team"_s},
                                       {u"0AteamBBBB2222"_s, u"Team"_s},
                                       {u"0AmediaCCC3333"_s, u"Media"_s}};
}

// The desktop's side: which addresses it was asked to open.
class RecordingDesktop final : public Desktop {
public:
    void open(const QString&) override {}
    void reveal(const QString&) override {}
    void openAddress(const QUrl& address) override { opened.append(address); }
    // Keeps the order and the repeats, so a test can tell the automatic opening from the one a
    // click caused by the length of the list.
    QList<QUrl> opened;
};

} // namespace

namespace FerrowTest {

// A key as the user presses it in the sheet, whose window is the active one.
inline void press(QWidget* window, Qt::Key key)
{
    ASSERT_TRUE(window);
    // Key shortcuts and focus in Qt depend on which window is active, and a test window does not
    // become active by itself on every platform.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, key);
}

} // namespace FerrowTest

namespace {

void type(BrandField* field, const QString& text)
{
    ASSERT_TRUE(field);
    // A BrandField wraps a QLineEdit, and the key events have to reach that inner widget.
    auto* line = field->findChild<QLineEdit*>();
    ASSERT_TRUE(line);
    // Selecting all and pressing Backspace clears the old text, so the result is exactly the new
    // text. Sending keys instead of calling setText() makes the field report an edit by the user,
    // which is what the sheet listens to.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

// The control of that name in the view the sheet shows now, not in one on its way out.
template <typename T> T* inView(const RemoteSetupSheet& sheet, const QString& name)
{
    // shown() is the object name of the current view. Searching direct children keeps a control
    // deeper down with the same name from being taken for the view.
    auto* view = sheet.findChild<QWidget*>(sheet.shown(), Qt::FindDirectChildrenOnly);
    return view ? view->findChild<T*>(name) : nullptr;
}

// The root model on a real rclone and a throw-away configuration, with the remote panel and the
// sheets of its panel as the window makes them.
class SetupSheet : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be checked here before program() and the configuration are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        config.addRemote(
            u"nas"_s, u"sftp"_s,
            {{u"host"_s, u"nas.example.org"_s}, {u"user"_s, u"ann"_s}, {u"description"_s, u"Studio NAS"_s}});
        // nas2 shares a prefix with nas, and NAS below differs from it in case alone. The removal
        // test relies on both to show that names are compared whole and exactly.
        config.addRemote(u"nas2"_s, u"sftp"_s, {{u"host"_s, u"other.example.org"_s}});
        config.addRemote(u"NAS"_s, u"sftp"_s, {{u"host"_s, u"third.example.org"_s}});
        // Everything the app would take from the user's machine is replaced here: the home folder,
        // the rclone to run, the file of pending sign-ins and the desktop.
        AppModel::Options options;
        options.home = QDir::tempPath();
        options.candidates = QStringList{program()};
        options.pendingSignIns = pending.filePath(PendingSignIns::fileName());
        options.desktop = desktop;
        // The settings live in memory, so a run neither reads nor changes the settings of whoever
        // runs the tests.
        app = std::make_unique<AppModel>(
            std::make_unique<AppSettings>(std::make_shared<MemoryStore>(
                QVariantHash{{u"configPath"_s, config.configPath()}, {u"detectAccounts"_s, 0}})),
            std::nullopt, options);
        runTask(app->start());
        ASSERT_TRUE(app->service());
        browser = std::make_unique<BrowserModel>(*app, BrowserModel::Side::remote, quietListers());
        SheetCommands commands;
        // Does the window's part: turns the sheet the panel asks for into the mode of a model. A
        // sheet that is not a rename, removal or edit falls through to adding.
        commands.remoteSetup = [this](BrowserModel& panel, const BrowserSheet& sheet, QWidget* window) {
            Model::Mode mode = Model::Mode::add();
            if (const auto* rename = sheet.as<BrowserSheet::RenameRemote>())
                mode = Model::Mode::rename(rename->remote);
            if (const auto* remove = sheet.as<BrowserSheet::RemoveRemote>())
                mode = Model::Mode::remove(remove->remote);
            if (const auto* edit = sheet.as<BrowserSheet::EditRemote>())
                mode = Model::Mode::edit(edit->remote);
            auto model = Model::make(*app, panel, mode);
            // Has to be replaced before a sign-in gets as far as listing drives; from then on the
            // picker shows the three drives of teamDrives.
            model->listDrives = &teamDrives;
            // Kept as a weak pointer so that the test does not prolong the model's life and can
            // watch it expire after the sheet closes.
            made = model;
            return RemoteSetupSheet::make(w.env, model, links, window);
        };
        host = std::make_unique<SheetHost>(w.env, *browser, commands, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the host refers to the browser, and the browser to the app, so each
        // goes before what it refers to.
        host.reset();
        // The closed sheet goes before the root model it speaks of.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        browser.reset();
        app.reset();
        RcloneRuns::TearDown();
    }

    RemoteSetupSheet* sheet() const
    {
        // Null once the sheet has closed, which is why the helpers below check it before they use
        // it.
        return host->open() ? host->open()->findChild<RemoteSetupSheet*>() : nullptr;
    }
    // An empty string stands for "no sheet", so showing() simply times out if the sheet closes
    // while it waits.
    QString shown() const { return sheet() ? sheet()->shown() : QString(); }
    QString title() const { return host->open() ? host->open()->titleLabel()->text() : QString(); }
    template <typename T = CapsButton> T* find(const QString& name) const
    {
        // Looks in the current view alone: during a change of step the old view can still exist
        // with controls of the same names.
        return sheet() ? inView<T>(*sheet(), name) : nullptr;
    }
    void click(const QString& name) const
    {
        // Searches by the common base class, so the same helper clicks buttons and choice rows.
        // The assertion leaves click() but not the calling test.
        auto* control = find<BrandControl>(name);
        ASSERT_TRUE(control) << name.toStdString() << " in " << shown().toStdString();
        control->click();
    }
    // The limit is generous because a real rclone process runs behind most of these steps; the
    // wait ends as soon as the view is there.
    bool showing(const QString& view, std::chrono::milliseconds limit = 60s) const
    {
        return waitFor([&] { return shown() == view; }, limit);
    }
    Remote remote(const QString& name) const
    {
        // Reads the app's own list, so a remote written straight into the configuration is found
        // only after a reload.
        for (const Remote& r : app->remotes())
            if (r.name == name)
                return r;
        ADD_FAILURE() << "no remote " << name.toStdString();
        return {};
    }
    QJsonObject section(const QString& name) const
    {
        // Asks a separate rclone process to dump the configuration, so the tests check what was
        // really written and not what the app believes. An absent remote gives an empty object,
        // whose values read as empty strings.
        const auto dump = FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program());
        return QJsonDocument::fromJson(dump.output).object().value(name).toObject();
    }
    // Asks rclone afresh on every call, which lets waitFor() poll it until a deletion has taken
    // effect.
    QStringList names() const { return runTask(RemoteSetup::names(RcloneService(settings))); }
    void press(Qt::Key key) const { FerrowTest::press(host->open(), key); }

    FerrowTest::WindowEnv w{false};
    // Shared between the fixture and the app's options, so the fixture can still read which
    // addresses were opened.
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    QTemporaryDir pending;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<BrowserModel> browser;
    std::unique_ptr<SheetHost> host;
    SetupSheetLinks links;
    // Expired as soon as the sheet and its running work let go of the model. Tests that may run
    // past that point check lock() before using it.
    std::weak_ptr<Model> made;
};

TEST_P(SetupSheet, AServerIsAddedByClicksAndOpensInThePanel)
{
    // The served remote is a real SFTP server run by the same rclone over the configuration's data
    // folder, so a file put there later shows up through the remote that the sheet adds.
    FerrowTest::ServedSftp served(config, config.dataFolder(), program(), u"served"_s);
    ASSERT_TRUE(served.serving()) << served.failure().toStdString();
    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    ASSERT_EQ(shown(), u"choose"_s);
    EXPECT_EQ(title(), u"Add remote"_s);
    QStringList rows;
    // Collects the titles in the order of the children, so the comparison below fixes both the
    // choices and their order.
    for (ChoiceRow* row : sheet()->findChildren<ChoiceRow*>())
        rows.append(row->look().title);
    EXPECT_EQ(rows, (QStringList{u"Google Drive"_s, u"Dropbox"_s, u"Server (SFTP)"_s, u"Another kind"_s}));

    click(u"server"_s);
    ASSERT_EQ(shown(), u"addForm"_s);
    EXPECT_EQ(title(), u"Add a server"_s);
    // This computer's list of known servers holds the served one, on its own port.
    made.lock()->knownHostsFile = served.knownHostsFile();
    // Finds the line afresh on every call, because going back and forth between steps can replace
    // the view it sits in. isVisibleTo() asks about hiding inside the sheet, whether or not the
    // window itself is on screen.
    const auto unchecked = [&] {
        auto* line = find<QWidget>(u"identityUnchecked"_s);
        return line && line->isVisibleTo(sheet());
    };
    EXPECT_FALSE(unchecked()) << "nothing is said of a server not typed yet";
    EXPECT_EQ(host->open()->width(), 520);
    // Until the fields make a server, the button is off and says why; Return does nothing then.
    EXPECT_FALSE(find(u"go"_s)->isOn());
    // Compares with the model's own reason rather than fixed words: the button has to repeat what
    // the model says, whatever that is.
    EXPECT_EQ(find(u"go"_s)->look().whyOff, made.lock()->whyNot());
    type(find<BrandField>(u"nameField"_s), u"Home server"_s);
    type(find<BrandField>(u"hostField"_s), u"127.0.0.1"_s);
    EXPECT_EQ(find(u"go"_s)->look().whyOff, made.lock()->whyNot());
    EXPECT_FALSE(unchecked()) << "said once the name has been typed, not of each letter";
    // On port 22 the list knows no such server: once the typing rests the sheet says so, before any
    // password is typed.
    w.clock.advance(TypingRest::pause);
    // The pause is measured on the test's clock, which was just moved forward, so the wait covers
    // the delivery of the change and not the pause itself.
    EXPECT_TRUE(QTest::qWaitFor(unchecked, 5000));
    EXPECT_EQ(find<BrandLabel>(u"identityUncheckedText"_s)->text(),
              u"This computer does not know this server (it is not in ~/.ssh/known_hosts), so the server's "
              u"identity will not be checked."_s);
    // Address and name are there but the login is not, so the button is off and Return must not
    // get past it.
    press(Qt::Key_Return);
    EXPECT_EQ(shown(), u"addForm"_s);

    // Back forgets the kind only: the same kind again shows what was typed.
    click(u"back"_s);
    ASSERT_EQ(shown(), u"choose"_s);
    // Forgetting the kind returns the sheet to its choices, while the typed fields stay in the
    // model; that is what fills hostField again below.
    EXPECT_EQ(made.lock()->kind(), std::nullopt);
    click(u"server"_s);
    EXPECT_EQ(find<BrandField>(u"hostField"_s)->text(), u"127.0.0.1"_s);
    // With the served port the lookup matches the entry in the list, so the warning shown for port
    // 22 has to go.
    type(find<BrandField>(u"portField"_s), QString::number(served.port()));
    EXPECT_FALSE(unchecked()) << "a known server is checked, so nothing is said";
    type(find<BrandField>(u"userField"_s), QString::fromLatin1(FerrowTest::ServedSftp::user));
    // The way of logging in swaps the password for the key file and back; each keeps its value.
    auto* password = find<BrandField>(u"passwordField"_s);
    // Both pointers stay in use across the switches below, so this also relies on the rows being
    // hidden and shown rather than built anew.
    auto* keyRow = find<QWidget>(u"keyFileRow"_s);
    EXPECT_EQ(password->isVisibleTo(sheet()), true);
    EXPECT_EQ(keyRow->isVisibleTo(sheet()), false);
    type(password, QString::fromLatin1(FerrowTest::ServedSftp::password));
    // Item 1 is the key file and item 0 the password. The password typed before the switch must
    // still be in the model after switching back.
    find<Segmented>(u"loginChoice"_s)->item(1)->click();
    EXPECT_EQ(password->isVisibleTo(sheet()), false);
    EXPECT_EQ(keyRow->isVisibleTo(sheet()), true);
    find<Segmented>(u"loginChoice"_s)->item(0)->click();
    EXPECT_EQ(password->isVisibleTo(sheet()), true);
    EXPECT_EQ(made.lock()->password(), QString::fromLatin1(FerrowTest::ServedSftp::password));
    ASSERT_TRUE(find(u"go"_s)->isOn()) << made.lock()->whyNot().value_or(QString()).toStdString();

    press(Qt::Key_Return);
    // The model clears the panel's sheet once the remote is made, so an empty sheet is the sign of
    // success. In a failure the sheet stays open and the wait runs out.
    ASSERT_TRUE(waitFor([&] { return !browser->sheet(); }, 60s));
    EXPECT_FALSE(host->open());
    std::optional<Remote> added;
    // Looked up by its list name, because the name rclone knows it by is picked by the setup and
    // is not assumed here.
    for (const Remote& r : app->remotes())
        if (r.description == u"Home server"_s)
            added = r;
    ASSERT_TRUE(added);
    // Both assertions are fatal since the next lines dereference the optionals.
    ASSERT_TRUE(browser->location());
    EXPECT_EQ(browser->location()->remote, added->name);
    FerrowTest::write(config.dataFolder() + u"/hello.txt"_s, "hi");
    // rclone checks the server's key against the list that knows it.
    EXPECT_EQ(section(added->name).value("known_hosts_file"_L1).toString(), served.knownHostsFile());
    // Lists the remote with a process of its own: that proves the stored login works without
    // anything the app holds in memory.
    const auto listing = FerrowTest::runRealRclone(config, {u"lsf"_s, added->name + u":"_s}, program());
    EXPECT_EQ(listing.status, 0) << listing.errors.toStdString();
    EXPECT_TRUE(listing.output.contains("hello.txt"));
    // rclone prints this notice when it has no list of known hosts to check against, so its
    // absence confirms that the stored file is in use.
    EXPECT_FALSE(listing.errors.contains("No host key validation"));
}

TEST_P(SetupSheet, ADriveRemoteSignsInPicksASharedDriveAndIsNamed)
{
    FerrowTest::FakeSignIn fake;
    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    click(u"googleDrive"_s);
    ASSERT_EQ(shown(), u"addForm"_s);
    EXPECT_EQ(title(), u"Add Google Drive"_s);
    EXPECT_EQ(find(u"go"_s)->look().title, u"Sign in with Google"_s);
    // rclone waits for the sign-in on a fixed local port. One still held by an earlier sign-in
    // would make this one fail, so the port has to be free before the click.
    ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    click(u"go"_s);
    ASSERT_TRUE(showing(u"signingIn"_s));
    EXPECT_EQ(title(), u"Sign in in your browser"_s);
    // The step appears before rclone has named its address, so the link needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return made.lock()->link().has_value(); }, 60s));
    const QUrl link = *made.lock()->link();
    // rclone handed its page to the desktop itself: the words say so, and the link shows to be copied.
    EXPECT_EQ(find<BrandLabel>(u"signingInText"_s)->text(),
              SetupWords::signingIn(NewRemoteKind::googleDrive, false));
    EXPECT_TRUE(find(u"openAgain"_s)->isOn());
    EXPECT_EQ(find<QLabel>(u"linkText"_s)->text(), link.toString());
    click(u"copyLink"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link.toString());
    // rclone opened the page itself, so a request to the desktop as well would show the user the
    // page twice.
    EXPECT_TRUE(desktop->opened.isEmpty());
    // Plays the browser: visiting the link completes the sign-in that rclone is waiting for.
    ASSERT_TRUE(fake.visit(link));

    ASSERT_TRUE(showing(u"pickingDrive"_s));
    EXPECT_EQ(title(), u"Which drive?"_s);
    EXPECT_FALSE(find<BrandField>(u"driveFilter"_s));
    // Four rows of 38 pixels: the personal drive and the three shared ones, 152 in all. With so
    // few drives there is no filter field either.
    EXPECT_EQ(find<QScrollArea>(u"driveList"_s)->height(), 38 * 4);
    // The two drives called Team show the ends of their addresses; the drive of its own name does not.
    const auto row = [&](const QString& id) { return find<DriveRow>(u"drive:"_s + id); };
    ASSERT_TRUE(row(u"0AteamAAAA1111"_s) && row(u"0AteamBBBB2222"_s) && row(u"0AmediaCCC3333"_s));
    // The ending is the last four characters of the id: 0AteamAAAA1111 gives 1111.
    EXPECT_EQ(row(u"0AteamAAAA1111"_s)->look().idEnd, u"1111"_s);
    EXPECT_EQ(
        row(u"0AteamBBBB2222"_s)->look().help,
        u"Another shared drive is also called Team. This one's address in Google Drive ends in 2222."_s);
    EXPECT_EQ(row(u"0AmediaCCC3333"_s)->look().idEnd, std::nullopt);
    EXPECT_EQ(row(u"0AmediaCCC3333"_s)->look().help, u"The shared drive Media."_s);
    // After a sign-in the way out is Cancel, since the sign-in has already made a remote that
    // leaving has to undo. The edit form, which made nothing, says Close.
    EXPECT_EQ(find(u"cancel"_s)->look().title, u"Cancel"_s);
    EXPECT_FALSE(find(u"useDrive"_s)->isOn());
    // Nothing is chosen yet, so Return must not fall back on the personal drive.
    press(Qt::Key_Return);
    EXPECT_EQ(shown(), u"pickingDrive"_s);
    row(u"0AteamBBBB2222"_s)->click();
    EXPECT_TRUE(row(u"0AteamBBBB2222"_s)->look().chosen);
    // One choice at a time: taking the shared drive leaves the personal row unmarked.
    EXPECT_FALSE(find<DriveRow>(u"personalDrive"_s)->look().chosen);
    EXPECT_TRUE(find(u"useDrive"_s)->isOn());
    click(u"useDrive"_s);

    ASSERT_TRUE(showing(u"naming"_s));
    EXPECT_EQ(find<BrandLabel>(u"driveWords"_s)->text(), u"Shared drive Team"_s);
    // Blanks count as no name, so neither the button nor Return may finish the setup.
    type(find<BrandField>(u"nameField"_s), u"  "_s);
    EXPECT_FALSE(find(u"go"_s)->isOn());
    press(Qt::Key_Return);
    EXPECT_EQ(shown(), u"naming"_s);
    type(find<BrandField>(u"nameField"_s), u"Team files"_s);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !browser->sheet(); }, 60s));
    // The remote keeps the name "Google Drive" it got at the sign-in. The typed "Team files"
    // becomes its list name, which is why the two checks use different names.
    EXPECT_EQ(section(u"Google Drive"_s).value(u"team_drive"_s).toString(), u"0AteamBBBB2222"_s);
    EXPECT_EQ(remote(u"Google Drive"_s).label(), u"Team files"_s);
    ASSERT_TRUE(browser->location());
    EXPECT_EQ(browser->location()->remote, u"Google Drive"_s);
}

// rclone could not open a browser: the step says so instead of claiming it did, the desktop opens
// the page, and the link shows to be opened by hand. rclone 1.60 never says so (it starts the
// xdg-open beside itself and does not look at the outcome), so with it the step keeps its usual words
// and the desktop is not asked.
TEST_P(SetupSheet, WithoutABrowserTheDesktopOpensTheLinkAndTheStepSaysSo)
{
    FerrowTest::FakeSignIn fake;
    // Decides every expectation that differs between the two rclones in this test.
    const bool says = GetParam() == FerrowTest::RealRclone::newest;
    // No program of this machine on PATH: the newest rclone finds no xdg-open to start.
    std::optional<FerrowTest::FakePrograms> noBrowser;
    // The optional holds the changed environment until the test ends; it has to be in place before
    // the click that starts rclone.
    if (says)
        noBrowser.emplace(true);
    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    click(u"dropbox"_s);
    EXPECT_EQ(title(), u"Add Dropbox"_s);
    ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    click(u"go"_s);
    // Checks lock() and the link inside the condition, because the wait polls while the model is
    // still on its way to this state.
    ASSERT_TRUE(
        waitFor([&] { return made.lock() && made.lock()->link() && shown() == u"signingIn"_s; }, 60s));
    // rclone's word that no browser opened can arrive after the link, so the texts are not read
    // until both are known.
    if (says) {
        ASSERT_TRUE(waitFor([&] { return made.lock()->browserNotOpened(); }, 60s));
    }
    const QUrl link = *made.lock()->link();
    const QString words = find<BrandLabel>(u"signingInText"_s)->text();
    EXPECT_EQ(words, SetupWords::signingIn(NewRemoteKind::dropbox, says));
    EXPECT_EQ(words.contains(u"rclone asked for"_s), !says);
    EXPECT_TRUE(words.contains(u"Dropbox's sign-in page"_s));
    // With the newest rclone the desktop was asked exactly once without a click; with the other
    // one it was not asked.
    EXPECT_EQ(desktop->opened, says ? QList<QUrl>{link} : QList<QUrl>{});
    EXPECT_EQ(find<QLabel>(u"linkText"_s)->text(), link.toString());
    EXPECT_TRUE(find<QLabel>(u"linkText"_s)->textInteractionFlags() & Qt::TextSelectableByMouse);
    click(u"openAgain"_s);
    // The click adds one request to those already made: 1 + 1 = 2 with the newest rclone, 0 + 1 =
    // 1 with the other.
    EXPECT_EQ(desktop->opened.size(), says ? 2 : 1);
    EXPECT_EQ(desktop->opened.last(), link);

    // Closing now, by the panel dropping the sheet, stops the sign-in and leaves nothing behind.
    browser->setSheet(std::nullopt);
    EXPECT_FALSE(host->open());
    // The frame goes once events run; from the test's own level they run only when asked to.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The model outlives the sheet while it stops rclone and cleans up, so its end marks the point
    // where the checks below mean something.
    ASSERT_TRUE(waitFor([&] { return made.expired(); }, 60s));
    EXPECT_FALSE(names().contains(u"Dropbox"_s));
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
    // The file records sign-ins under way so that a leftover can be recognised later; after an
    // orderly close it must be empty.
    EXPECT_TRUE(PendingSignIns::read(pending.filePath(PendingSignIns::fileName())).isEmpty());
}

// A sign-in that finished made the remote; leaving at the naming step deletes it again.
TEST_P(SetupSheet, EscapeAfterASignInDropsTheRemoteItMade)
{
    FerrowTest::FakeSignIn fake;
    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    click(u"dropbox"_s);
    ASSERT_TRUE(FerrowTest::FakeSignIn::waitForFreePort());
    click(u"go"_s);
    ASSERT_TRUE(waitFor([&] { return made.lock()->link().has_value(); }, 60s));
    ASSERT_TRUE(fake.visit(*made.lock()->link()));
    ASSERT_TRUE(showing(u"naming"_s));
    EXPECT_FALSE(find<QWidget>(u"driveLine"_s));
    // The remote is in the configuration before it has been named, which is what makes the
    // clean-up below necessary.
    EXPECT_TRUE(names().contains(u"Dropbox"_s));
    press(Qt::Key_Escape);
    // The sheet closes at once and the deletion runs on behind it, so the remote's disappearance
    // is waited for instead of checked right away.
    EXPECT_FALSE(browser->sheet());
    ASSERT_TRUE(waitFor([&] { return !names().contains(u"Dropbox"_s); }, 60s));
    // The name is released at the very end of the clean-up, so hiddenRemotes() is read after the
    // model is gone.
    ASSERT_TRUE(waitFor([&] { return made.expired(); }, 60s));
    EXPECT_TRUE(app->hiddenRemotes().isEmpty());
}

TEST_P(SetupSheet, ARemoteGetsANewListNameAndKeepsItsRcloneName)
{
    browser->setSheet(BrowserSheet(BrowserSheet::RenameRemote{remote(u"nas"_s)}));
    ASSERT_EQ(shown(), u"rename"_s);
    EXPECT_EQ(title(), u"Rename Studio NAS"_s);
    EXPECT_EQ(find<BrandField>(u"nameField"_s)->text(), u"Studio NAS"_s);
    // The field starts with the current name, and saving that would change nothing, so the button
    // is off until the text differs.
    EXPECT_FALSE(find(u"go"_s)->isOn());
    EXPECT_EQ(find(u"go"_s)->look().whyOff, u"Type a new name first."_s);
    press(Qt::Key_Return);
    EXPECT_EQ(shown(), u"rename"_s);
    type(find<BrandField>(u"nameField"_s), u"Media NAS"_s);
    EXPECT_TRUE(find(u"go"_s)->isOn());
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !browser->sheet(); }, 60s));
    // The new name goes into the description under the unchanged key nas, and the host beside it
    // shows that the other options survive the write.
    EXPECT_EQ(section(u"nas"_s).value(u"description"_s).toString(), u"Media NAS"_s);
    EXPECT_EQ(section(u"nas"_s).value(u"host"_s).toString(), u"nas.example.org"_s);
    EXPECT_EQ(remote(u"nas"_s).label(), u"Media NAS"_s);
}

TEST_P(SetupSheet, ARemovalWarnsOfItsOwnPendingUploadsAndOnlyAClickRemoves)
{
    // Makes a task for a given remote and state; the rest of the upload is the same throughout
    // since it plays no part in the count.
    const auto task = [&](const QString& target, UploadTask::State state) {
        const UploadSpec spec(u"t"_s, {}, RemoteLocation(target, u"in"_s), UploadOptions());
        return new UploadTask(spec, state, app->wallClock());
    };
    browser->setSheet(BrowserSheet(BrowserSheet::RemoveRemote{remote(u"nas"_s)}));
    ASSERT_EQ(shown(), u"remove"_s);
    EXPECT_EQ(title(), u"Remove Studio NAS?"_s);
    EXPECT_FALSE(find<QWidget>(u"uploadsWarning"_s)->isVisibleTo(sheet()));
    // Only tasks still to run, and only those of this exact name, count; the line follows the list.
    app->uploads().adopt(
        {task(u"nas"_s, UploadTask::State::scheduled()), task(u"nas"_s, UploadTask::State::interrupted()),
         task(u"NAS"_s, UploadTask::State::scheduled()), task(u"nas2"_s, UploadTask::State::scheduled())});
    // One of the four counts: the scheduled one for nas. The interrupted one will not run, and NAS
    // and nas2 are other remotes.
    EXPECT_TRUE(find<QWidget>(u"uploadsWarning"_s)->isVisibleTo(sheet()));
    EXPECT_EQ(find<BrandLabel>(u"uploadsWarningText"_s)->text(),
              u"One scheduled upload sends to it and will fail."_s);
    // adopt() adds to the list, so the running and the scheduled task join the one counted before:
    // 1 + 2 = 3. The open sheet has to follow without being opened again.
    app->uploads().adopt(
        {task(u"nas"_s, UploadTask::State::uploading(1)), task(u"nas"_s, UploadTask::State::scheduled())});
    EXPECT_EQ(find<BrandLabel>(u"uploadsWarningText"_s)->text(),
              u"3 scheduled uploads send to it and will fail."_s);

    // Return is kept from confirming because a removal cannot be taken back; it takes a click on
    // the button.
    press(Qt::Key_Return);
    EXPECT_EQ(shown(), u"remove"_s);
    EXPECT_TRUE(names().contains(u"nas"_s));
    click(u"go"_s);
    ASSERT_TRUE(waitFor([&] { return !browser->sheet(); }, 60s));
    EXPECT_FALSE(names().contains(u"nas"_s));
    // rclone's section names are case-sensitive, so removing nas has to leave NAS in place.
    EXPECT_TRUE(names().contains(u"NAS"_s));
    EXPECT_TRUE(names().contains(u"nas2"_s));
    EXPECT_TRUE(std::none_of(app->remotes().begin(), app->remotes().end(),
                             [](const Remote& r) { return r.name == u"nas"_s; }));
}

// The edit form of each kind: the server's fields with the prompts that keep the secret, Drive's and
// Dropbox's sign-in rows, and for any other kind only the way to rclone's own setup.
TEST_P(SetupSheet, EachKindOfRemoteIsEditedItsOwnWay)
{
    config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}, {u"team_drive"_s, u"0Ax"_s}});
    config.addRemote(u"db"_s, u"dropbox"_s);
    config.addRemote(u"disk"_s, u"local"_s);
    config.addRemote(u"keyed"_s, u"sftp"_s,
                     {{u"host"_s, u"keyed.example.org"_s}, {u"key_file"_s, u"/home/ann/.ssh/id_ed25519"_s}});
    // The remotes above were written behind the app's back, so without this reload remote() would
    // not find them.
    runTask(app->reloadRemotes(false, {}));
    QStringList calls;
    // Each callback notes whether the panel still had its sheet when it ran. That turns the order,
    // close first and then call, into something the final comparison can check.
    links.otherKind = [&] { calls.append(u"terminal:"_s + (browser->sheet() ? u"open"_s : u"closed"_s)); };
    links.signInAgain = [&](const QString& name) {
        calls.append(u"signIn:"_s + name + u':' + (browser->sheet() ? u"open"_s : u"closed"_s));
    };
    // An identity for gd alone, so the Dropbox form further down shows how the account line is
    // left out when nothing is known.
    links.accountIdentity = [](const Remote& r) -> std::optional<AccountIdentity> {
        if (r.name == u"gd"_s)
            return AccountIdentity{u"ada@example.com"_s, std::nullopt, AccountSource::detected, true};
        return std::nullopt;
    };
    links.avatar = [](const QList<Remote>&, const QString& label) {
        return std::optional(AvatarSpec::of(label));
    };

    browser->setSheet(BrowserSheet(BrowserSheet::EditRemote{remote(u"nas"_s)}));
    ASSERT_EQ(shown(), u"editForm"_s);
    EXPECT_EQ(title(), u"Edit Studio NAS"_s);
    EXPECT_EQ(find<BrandField>(u"hostField"_s)->text(), u"nas.example.org"_s);
    // Only the way the remote logs in now is kept by an empty field.
    EXPECT_EQ(find<BrandField>(u"passwordField"_s)->pictureText(),
              u"New password (empty keeps the current one)"_s);
    EXPECT_EQ(find<BrandField>(u"keyFileField"_s)->pictureText(), u"Private key file"_s);
    EXPECT_EQ(find(u"go"_s)->look().title, u"Save"_s);
    press(Qt::Key_Escape);
    EXPECT_FALSE(browser->sheet());

    browser->setSheet(BrowserSheet(BrowserSheet::EditRemote{remote(u"keyed"_s)}));
    ASSERT_EQ(shown(), u"editForm"_s);
    // The reverse of nas: this remote logs in with a key file, so an empty path keeps it, while a
    // switch to a password needs one typed.
    EXPECT_EQ(find<BrandField>(u"passwordField"_s)->pictureText(), u"Password"_s);
    EXPECT_EQ(find<BrandField>(u"keyFileField"_s)->pictureText(),
              u"Key file (empty keeps the current one)"_s);
    press(Qt::Key_Escape);
    EXPECT_FALSE(browser->sheet());

    browser->setSheet(BrowserSheet(BrowserSheet::EditRemote{remote(u"gd"_s)}));
    EXPECT_EQ(find<BrandLabel>(u"accountLabel"_s)->text(), u"ada@example.com"_s);
    EXPECT_TRUE(find<AccountAvatar>(u"accountAvatar"_s));
    // The form knows from team_drive that the drive is shared, but no listing was made, so it
    // cannot name it.
    EXPECT_EQ(find<BrandLabel>(u"driveWhere"_s)->text(), u"Shared drive"_s);
    EXPECT_TRUE(find<ChoiceRow>(u"changeDrive"_s));
    // This form has nothing to save: its rows act by themselves, so there is no main button.
    EXPECT_FALSE(find(u"go"_s));
    click(u"signInAgain"_s);
    // The click closes the sheet as well; the recorded call at the end shows that this happened
    // first.
    EXPECT_FALSE(browser->sheet());

    browser->setSheet(BrowserSheet(BrowserSheet::EditRemote{remote(u"db"_s)}));
    // Dropbox has no drives to choose between, and no identity was supplied, so both lines are
    // missing rather than empty.
    EXPECT_FALSE(find<QWidget>(u"accountLine"_s));
    EXPECT_FALSE(find<QWidget>(u"driveLine"_s));
    EXPECT_FALSE(find<ChoiceRow>(u"changeDrive"_s));
    EXPECT_TRUE(find<ChoiceRow>(u"signInAgain"_s));
    press(Qt::Key_Escape);

    browser->setSheet(BrowserSheet(BrowserSheet::EditRemote{remote(u"disk"_s)}));
    EXPECT_EQ(title(), u"Edit disk"_s);
    // With a kind the form cannot edit there is nothing to cancel, hence the word Close.
    EXPECT_EQ(find(u"cancel"_s)->look().title, u"Close"_s);
    click(u"openTerminal"_s);
    EXPECT_FALSE(browser->sheet());

    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    click(u"otherKind"_s);
    // A kind the sheet does not set up leaves through the same callback as openTerminal, so the
    // list below holds the terminal twice.
    EXPECT_FALSE(browser->sheet());
    // The sheet is gone before the terminal opens; no remote was made by the sheet.
    EXPECT_EQ(calls, (QStringList{u"signIn:gd:closed"_s, u"terminal:closed"_s, u"terminal:closed"_s}));
}

// Changing a Drive remote's drive from its edit form: no sign-in happened, so the picker's way out
// is Close, and nothing is chosen in advance.
TEST_P(SetupSheet, TheDriveOfADriveRemoteChangesFromItsEditForm)
{
    config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}});
    runTask(app->reloadRemotes(false, {}));
    browser->setSheet(BrowserSheet(BrowserSheet::EditRemote{remote(u"gd"_s)}));
    // A Drive remote without team_drive is one on the personal drive.
    EXPECT_EQ(find<BrandLabel>(u"driveWhere"_s)->text(), u"Personal drive"_s);
    click(u"changeDrive"_s);
    ASSERT_TRUE(showing(u"pickingDrive"_s));
    EXPECT_EQ(find(u"cancel"_s)->look().title, u"Close"_s);
    EXPECT_EQ(find(u"cancel"_s)->look().help, u"Close this without doing anything."_s);
    // Choosing the current drive in advance would let one click rewrite the remote, so the button
    // waits for a choice.
    EXPECT_FALSE(find(u"useDrive"_s)->isOn());
    find<DriveRow>(u"drive:0AmediaCCC3333"_s)->click();
    click(u"useDrive"_s);
    ASSERT_TRUE(waitFor([&] { return !browser->sheet(); }, 60s));
    // Reading the configuration proves that the choice was saved to the existing remote, with no
    // naming step after it.
    EXPECT_EQ(section(u"gd"_s).value(u"team_drive"_s).toString(), u"0AmediaCCC3333"_s);
}

// A TEST_P does not run until its suite is instantiated. This line does that, and supplies the
// rclone that program() and GetParam() refer to.
FERROW_ON_BOTH_RCLONES(SetupSheet);

// The sheet over a model whose steps are set as a picture would set them, on Debian's rclone.
class SetupViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
        // The fixture needs one remote of each kind that has an edit form of its own: a server, a
        // Drive and a Dropbox.
        config.addRemote(u"nas"_s, u"sftp"_s,
                         {{u"host"_s, u"nas.example.org"_s}, {u"description"_s, u"Studio NAS"_s}});
        config.addRemote(u"gd"_s, u"drive"_s, {{u"scope"_s, u"drive"_s}});
        config.addRemote(u"db"_s, u"dropbox"_s);
        app = FerrowTest::setupLaunch({FerrowTest::realRclone()}, config.configPath());
        runTask(app->start());
        ASSERT_TRUE(app->service());
        browser = std::make_unique<BrowserModel>(*app, BrowserModel::Side::remote, quietListers());
    }
    Remote remote(const QString& name) const
    {
        for (const Remote& r : app->remotes())
            if (r.name == name)
                return r;
        ADD_FAILURE() << "no remote " << name.toStdString();
        return {};
    }
    // A sheet in its frame; it goes with the test.
    RemoteSetupSheet& open(Model::Mode mode, const ViewEnv& env)
    {
        // Replaces the fixture's model, so after a call `model` and frames.back() belong together.
        // Earlier frames stay alive, each with its own sheet.
        model = Model::make(*app, *browser, std::move(mode));
        // make() returns a bare pointer and there is no parent window, so the frame is owned by
        // the vector.
        frames.emplace_back(RemoteSetupSheet::make(env, model, links, nullptr));
        return *frames.back()->findChild<RemoteSetupSheet*>();
    }
    static QList<SharedDriveChoice> drives(int count)
    {
        QList<SharedDriveChoice> out;
        // Counts from 0, so drives(40) holds "Drive 0" to "Drive 39"; the filter test depends on
        // these names.
        for (int i = 0; i < count; ++i)
            out.append({u"0Adrive%1xyz"_s.arg(i), u"Drive %1"_s.arg(i)});
        return out;
    }
    void TearDown() override
    {
        // The sheets go first because they speak of the model, then the model, the browser and the
        // app it was made over.
        frames.clear();
        model.reset();
        browser.reset();
        app.reset();
    }

    FerrowTest::WindowEnv w{false};
    FerrowTest::TempRcloneConfig config;
    std::unique_ptr<AppModel> app;
    std::unique_ptr<BrowserModel> browser;
    std::shared_ptr<Model> model;
    SetupSheetLinks links;
    std::vector<std::unique_ptr<SheetFrame>> frames;
};

TEST_F(SetupViews, TheDriveListKeepsItsHeightAndFiltersBeyondSixDrives)
{
    struct Row {
        int drives;
        int height;
        bool filter;
    };
    // Each drive adds a row of 38 to the personal one: 1 drive gives 76 and 5 give 228. Six would
    // need 7 × 38 = 266 and are capped at 260, where the list starts to scroll. The filter appears
    // one drive later, at seven.
    for (const Row& row : {Row{0, 38, false}, Row{1, 76, false}, Row{5, 228, false}, Row{6, 260, false},
                           Row{7, 260, true}, Row{40, 260, true}}) {
        RemoteSetupSheet& sheet = open(Model::Mode::add(), w.env);
        model->showSample(Model::Step::of(S::pickingDrive), NewRemoteKind::googleDrive, drives(row.drives),
                          std::nullopt, std::nullopt);
        // Focus needs a window that is shown and active, or hasEntryFocus() below could not become
        // true.
        frames.back()->show();
        QApplication::setActiveWindow(frames.back().get());
        EXPECT_EQ(sheet.findChild<QScrollArea*>(u"driveList"_s)->height(), row.height) << row.drives;
        auto* filter = sheet.findChild<BrandField*>(u"driveFilter"_s);
        EXPECT_EQ(filter != nullptr, row.filter) << row.drives;
        // One more row than drives, for the personal drive, also when the list is longer than its
        // visible height.
        EXPECT_EQ(sheet.findChildren<DriveRow*>().size(), row.drives + 1) << row.drives;
        if (filter) {
            EXPECT_TRUE(waitFor([&] { return filter->hasEntryFocus(); }, 5s)) << row.drives;
        }
    }
    // The first frame is the one opened with no drives; the loop kept all of them.
    EXPECT_EQ(frames.front()->titleLabel()->text(), u"No shared drives"_s);

    // Typing in the filter changes the rows, not the field or the list's height.
    RemoteSetupSheet& sheet = *frames.back()->findChild<RemoteSetupSheet*>();
    // The last frame is the one with 40 drives. The pointer is kept to prove further down that
    // typing does not replace the field.
    auto* filter = sheet.findChild<BrandField*>(u"driveFilter"_s);
    type(filter, u"Drive 1"_s);
    EXPECT_EQ(sheet.findChild<BrandField*>(u"driveFilter"_s), filter);
    EXPECT_TRUE(filter->hasEntryFocus());
    // Rows that do not match may stay as hidden children, so they are left out here instead of
    // counting all children.
    const auto rows = [&] {
        QStringList out;
        for (DriveRow* r : sheet.findChildren<DriveRow*>())
            if (!r->isHidden())
                out.append(r->look().title);
        return out;
    };
    // "Drive 1" and "Drive 10" to "Drive 19" match: 1 + 10 = 11. "Personal drive" does not contain
    // the filter's text.
    ASSERT_TRUE(waitFor([&] { return rows().size() == 11; }, 5s)) << rows().join(u", "_s).toStdString();
    EXPECT_EQ(rows().first(), u"Drive 1"_s);
    type(filter, u"nothing like it"_s);
    ASSERT_TRUE(waitFor([&] { return rows().isEmpty(); }, 5s));
    // The height stays at 260 with no rows left, so the sheet does not jump while the user types.
    EXPECT_EQ(sheet.findChild<QScrollArea*>(u"driveList"_s)->height(), 260);
}

// What the picker offers when the listing found nothing or failed, in each mode.
TEST_F(SetupViews, AFailedOrEmptyListingStillOffersThePersonalDrive)
{
    const RemoteSetupFailure failure(RemoteSetupFailure::Case::drivesUnreadable);
    struct Row {
        const char* why;
        Model::Mode mode;
        std::optional<RemoteSetupFailure> problem;
        QString title;
        bool chosenAtOnce;
    };
    // The personal drive is taken in advance in one case alone: a new remote with a listing that
    // worked and found nothing. After a failure there may be shared drives nobody saw, and an edit
    // must not change a drive unasked.
    for (const Row& row :
         {Row{"empty, add", Model::Mode::add(), std::nullopt, u"No shared drives"_s, true},
          Row{"empty, edit", Model::Mode::edit(remote(u"gd"_s)), std::nullopt, u"No shared drives"_s, false},
          Row{"failed, add", Model::Mode::add(), failure, u"Which drive?"_s, false}}) {
        RemoteSetupSheet& sheet = open(row.mode, w.env);
        model->showSample(Model::Step::of(S::pickingDrive), NewRemoteKind::googleDrive, {}, row.problem,
                          std::nullopt);
        // The model chooses the personal drive in advance after a listing that found none in an add.
        if (row.chosenAtOnce)
            model->setChosenDrive(Model::DriveChoice::personal());
        EXPECT_EQ(frames.back()->titleLabel()->text(), row.title) << row.why;
        EXPECT_EQ(sheet.findChild<QScrollArea*>(u"driveList"_s)->height(), 38) << row.why;
        auto* problem = sheet.findChild<BrandLabel*>(u"drivesProblemText"_s);
        // Comparing optionals covers both directions: a problem shows its own words, and no
        // problem means that the label does not exist at all.
        EXPECT_EQ(problem ? std::optional(problem->text()) : std::nullopt,
                  row.problem ? std::optional(row.problem->words()) : std::nullopt)
            << row.why;
        auto* use = sheet.findChild<CapsButton*>(u"useDrive"_s);
        EXPECT_EQ(use->isOn(), row.chosenAtOnce) << row.why;
        auto* personal = sheet.findChild<DriveRow*>(u"personalDrive"_s);
        personal->click();
        // The click can rebuild the rows, so the old pointer must not be used after it; the row is
        // looked up again.
        personal = sheet.findChild<DriveRow*>(u"personalDrive"_s);
        EXPECT_TRUE(personal->look().chosen) << row.why;
        EXPECT_TRUE(sheet.findChild<CapsButton*>(u"useDrive"_s)->isOn()) << row.why;
        // Clicking the chosen row again changes nothing.
        personal->click();
        EXPECT_EQ(model->chosenDrive(), Model::DriveChoice::personal()) << row.why;
    }
}

TEST_F(SetupViews, TheWordsFollowTheRemoteAndTheKind)
{
    Remote named{u"nas"_s, u"sftp"_s};
    named.description = u"Studio NAS"_s;
    Remote blank{u"nas"_s, u"sftp"_s};
    // A description of blanks is to count as none, just like the missing one of `bare`.
    blank.description = u"   "_s;
    const Remote bare{u"nas"_s, u"sftp"_s};
    EXPECT_EQ(SetupWords::renameTitle(named), u"Rename Studio NAS"_s);
    EXPECT_EQ(SetupWords::removeTitle(named), u"Remove Studio NAS?"_s);
    // Both fall back to rclone's name, so a title cannot end up with a gap where the name belongs.
    for (const Remote& r : {blank, bare}) {
        EXPECT_EQ(SetupWords::renameTitle(r), u"Rename nas"_s);
        EXPECT_EQ(SetupWords::removeTitle(r), u"Remove nas?"_s);
    }
    // With no uploads there is no sentence at all, rather than one that speaks of zero.
    EXPECT_EQ(SetupWords::uploadsWarning(0), std::nullopt);
    EXPECT_EQ(SetupWords::uploadsWarning(1), u"One scheduled upload sends to it and will fail."_s);
    EXPECT_EQ(SetupWords::uploadsWarning(3), u"3 scheduled uploads send to it and will fail."_s);
    // Every kind but Dropbox signs in with Google.
    for (const std::optional<NewRemoteKind>& kind :
         {std::optional(NewRemoteKind::googleDrive), std::optional(NewRemoteKind::server),
          std::optional<NewRemoteKind>()})
        EXPECT_TRUE(
            SetupWords::signingIn(kind, false).startsWith(u"rclone asked for Google's sign-in page"_s));
    EXPECT_TRUE(
        SetupWords::signingIn(NewRemoteKind::dropbox, false).startsWith(u"rclone asked for Dropbox's"_s));
    // Whether a browser came up is not known: both words say how to go on without one.
    for (const bool notOpened : {false, true})
        EXPECT_TRUE(SetupWords::signingIn(NewRemoteKind::dropbox, notOpened).contains(u"the link below"_s));
    const QList<SharedDriveChoice> listed{{u"0Ateam"_s, u"Team"_s}};
    EXPECT_EQ(
        SetupWords::driveLine(NewRemoteKind::googleDrive, Model::DriveChoice::shared(u"0Ateam"_s), listed),
        u"Shared drive Team"_s);
    // A drive that is no longer in the list still gets a line, without a name.
    EXPECT_EQ(
        SetupWords::driveLine(NewRemoteKind::googleDrive, Model::DriveChoice::shared(u"gone"_s), listed),
        u"Shared drive"_s);
    EXPECT_EQ(SetupWords::driveLine(NewRemoteKind::googleDrive, Model::DriveChoice::personal(), listed),
              u"Personal drive"_s);
    // For Dropbox the result is empty even though a drive choice is passed in: the kind decides
    // first.
    EXPECT_EQ(SetupWords::driveLine(NewRemoteKind::dropbox, Model::DriveChoice::personal(), listed),
              std::nullopt);
}

TEST_F(SetupViews, TheSignInPageOpensAgainOnlyOnceRcloneNamedIt)
{
    RemoteSetupSheet& sheet = open(Model::Mode::add(), w.env);
    // No address is passed, which is the moment between the start of rclone and its first message.
    model->showSample(Model::Step::of(S::signingIn), NewRemoteKind::googleDrive, {}, std::nullopt,
                      std::nullopt);
    auto* again = sheet.findChild<CapsButton*>(u"openAgain"_s);
    EXPECT_FALSE(again->isOn());
    EXPECT_EQ(again->tip()->text, u"rclone has not said yet where its sign-in page is."_s);
    EXPECT_FALSE(sheet.findChild<QLabel*>(u"linkText"_s));
    // The same step with an address has to redraw the view, although the step itself has not
    // changed.
    model->showSample(Model::Step::of(S::signingIn), NewRemoteKind::googleDrive, {}, std::nullopt,
                      QUrl(u"http://127.0.0.1:53682/auth?state=x"_s));
    // The button is looked up again because the redraw may have replaced the one found before.
    again = sheet.findChild<CapsButton*>(u"openAgain"_s);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isOn());
    EXPECT_EQ(again->tip()->text, u"Open rclone's sign-in page in your browser again."_s);
    EXPECT_EQ(sheet.findChild<QLabel*>(u"linkText"_s)->text(), u"http://127.0.0.1:53682/auth?state=x"_s);
}

// The picker opens in ~/.ssh with hidden files shown; what it gives becomes the field, and a cancel
// leaves the field as it was.
TEST_F(SetupViews, TheKeyFilePickerStartsInTheSshFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(u".ssh"_s));
    // Has to be set before the dialog is made, since the home folder is read from HOME. The old
    // value comes back when the variable goes out of scope.
    FerrowTest::ScopedVariable homeVar("HOME", home.path().toUtf8());
    const auto dialog = RemoteSetupSheet::keyFileDialog();
    // Canonical paths on both sides, because the temporary folder can be reached through a
    // symbolic link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(home.filePath(u".ssh"_s)).canonicalPath());
    EXPECT_TRUE(dialog->filter() & QDir::Hidden);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), u"Use"_s);

    // The callback captures this by reference, so resetting it later turns the next answer into a
    // cancel.
    std::optional<QString> gives = home.filePath(u".ssh/id_ed25519"_s);
    // Takes the place of the file dialog, which would otherwise block the test. It is set before
    // open() passes the links to the sheet.
    links.chooseKeyFile = [&](QWidget*) { return gives; };
    RemoteSetupSheet& sheet = open(Model::Mode::add(), w.env);
    model->choose(NewRemoteKind::server);
    model->setLogin(Model::Login::keyFile);
    sheet.findChild<CapsButton*>(u"chooseKeyFile"_s)->click();
    // Both the model and the field are checked, as the path reaches the sheet by way of a callback
    // and not by typing.
    EXPECT_EQ(model->keyFile(), *gives);
    EXPECT_EQ(sheet.findChild<BrandField*>(u"keyFileField"_s)->text(), *gives);
    gives.reset();
    sheet.findChild<CapsButton*>(u"chooseKeyFile"_s)->click();
    EXPECT_EQ(sheet.findChild<BrandField*>(u"keyFileField"_s)->text(), home.filePath(u".ssh/id_ed25519"_s));
}

// In the working step Return does nothing and Escape closes the sheet as its window's × does, stopping
// what rclone was doing; in the failed step Return tries again and Escape closes.
TEST_F(SetupViews, TheKeysOfTheWorkingAndFailedSteps)
{
    // open() makes the frame directly, without the panel. The panel gets its sheet here so that
    // closing can be seen to clear it.
    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    RemoteSetupSheet* working = &open(Model::Mode::add(), w.env);
    frames.back()->show();
    model->choose(NewRemoteKind::server);
    model->showSample(Model::Step::of(S::working), NewRemoteKind::server, {}, std::nullopt, std::nullopt);
    // With no buttons in this view there is nothing that Return could press.
    EXPECT_TRUE(working->findChildren<CapsButton*>().isEmpty());
    FerrowTest::press(frames.back().get(), Qt::Key_Return);
    EXPECT_EQ(working->shown(), u"working"_s);
    EXPECT_TRUE(browser->sheet());
    EXPECT_TRUE(model->isOpen());
    FerrowTest::press(frames.back().get(), Qt::Key_Escape);
    // Escape has to do both: close the model, which stops its work, and take the sheet from the
    // panel.
    EXPECT_FALSE(model->isOpen());
    EXPECT_FALSE(browser->sheet());

    // The Escape above cleared the panel's sheet and closed the model, so the second half starts
    // with fresh ones.
    browser->setSheet(BrowserSheet(BrowserSheet::AddRemote{}));
    RemoteSetupSheet& sheet = open(Model::Mode::add(), w.env);
    frames.back()->show();
    model->choose(NewRemoteKind::server);

    model->showSample(Model::Step::failedWith(RemoteSetupFailure(RemoteSetupFailure::Case::notThere)),
                      NewRemoteKind::server, {}, std::nullopt, std::nullopt);
    ASSERT_EQ(sheet.shown(), u"failed"_s);
    EXPECT_EQ(frames.back()->titleLabel()->text(), u"That did not work"_s);
    EXPECT_EQ(sheet.findChild<QLabel*>(u"failureWords"_s)->text(),
              RemoteSetupFailure(RemoteSetupFailure::Case::notThere).words());
    FerrowTest::press(frames.back().get(), Qt::Key_Return);
    // Trying again leads back to the form with its fields rather than straight into the same call,
    // so the user can correct what was wrong.
    EXPECT_EQ(sheet.shown(), u"addForm"_s);
    // Return has just left the failed step, so it is set again before Escape is tried on it.
    model->showSample(Model::Step::failedWith(RemoteSetupFailure(RemoteSetupFailure::Case::notThere)),
                      NewRemoteKind::server, {}, std::nullopt, std::nullopt);
    FerrowTest::press(frames.back().get(), Qt::Key_Escape);
    EXPECT_FALSE(model->isOpen());
    EXPECT_FALSE(browser->sheet());
}

// Every step drawn, at both scales, with no text that does not fit.
TEST_F(SetupViews, Pictures)
{
    links.accountIdentity = [](const Remote& r) -> std::optional<AccountIdentity> {
        if (r.name == u"gd"_s)
            return AccountIdentity{u"ada.lovelace@analytical-engines.example.com"_s, u"Ada"_s,
                                   AccountSource::detected, true};
        return std::nullopt;
    };
    links.avatar = [](const QList<Remote>&, const QString& label) {
        return std::optional(AvatarSpec::of(label));
    };
    // Eight drives are enough for the list to scroll and for the filter to appear. Two share a
    // name to bring out the address endings, and one is too long for its row.
    QList<SharedDriveChoice> team = drives(8);
    team[1].name = u"Team"_s;
    team[2].name = u"Team"_s;
    team[3].name = u"A shared drive with a very long name that has to be cut somewhere in its middle"_s;
    const QUrl link(u"http://127.0.0.1:53682/auth?state=Zm9vYmFyYmF6cXV4"_s);
    // The mode is a function so that the remote is looked up when its shot is taken, and `set`
    // runs after the sheet is open, as a change during use would.
    struct Shot {
        const char* name;
        std::function<Model::Mode()> mode;
        std::function<void(Model&)> set;
    };
    const auto add = [] { return Model::Mode::add(); };
    const std::vector<Shot> shots{
        {"choose", add, [](Model&) {}},
        {"add-server", add,
         [](Model& m) {
             m.choose(NewRemoteKind::server);
             m.setName(u"Home server"_s);
         }},
        {"add-server-key", add,
         [](Model& m) {
             m.choose(NewRemoteKind::server);
             m.setLogin(Model::Login::keyFile);
             m.setKeyFile(u"/home/ada/.ssh/id_ed25519"_s);
         }},
        {"add-drive", add, [](Model& m) { m.choose(NewRemoteKind::googleDrive); }},
        {"add-dropbox", add, [](Model& m) { m.choose(NewRemoteKind::dropbox); }},
        {"edit-server", [&] { return Model::Mode::edit(remote(u"nas"_s)); }, [](Model&) {}},
        {"edit-drive", [&] { return Model::Mode::edit(remote(u"gd"_s)); }, [](Model&) {}},
        {"edit-dropbox", [&] { return Model::Mode::edit(remote(u"db"_s)); }, [](Model&) {}},
        {"edit-other",
         [&] {
             // Built by hand, because the fixture's configuration holds no remote of another kind
             // and the form needs nothing but its name and type.
             return Model::Mode::edit(Remote{u"disk"_s, u"local"_s});
         },
         [](Model&) {}},
        {"signing-in", add,
         [](Model& m) {
             m.showSample(Model::Step::of(S::signingIn), NewRemoteKind::googleDrive, {}, std::nullopt,
                          std::nullopt);
         }},
        {"signing-in-link", add,
         [&](Model& m) {
             m.showSample(Model::Step::of(S::signingIn), NewRemoteKind::dropbox, {}, std::nullopt, link);
         }},
        {"pick-drive", add,
         [&](Model& m) {
             m.showSample(Model::Step::of(S::pickingDrive), NewRemoteKind::googleDrive, team, std::nullopt,
                          std::nullopt);
             // Takes the second of the two drives called Team, so the picture shows a chosen row
             // that also carries an address ending.
             m.setChosenDrive(Model::DriveChoice::shared(team[2].id));
         }},
        {"pick-drive-failed", [&] { return Model::Mode::edit(remote(u"gd"_s)); },
         [](Model& m) {
             m.showSample(Model::Step::of(S::pickingDrive), NewRemoteKind::googleDrive, {},
                          RemoteSetupFailure(RemoteSetupFailure::Case::drivesUnreadable), std::nullopt);
         }},
        {"naming", add,
         [&](Model& m) {
             m.showSample(Model::Step::of(S::naming), NewRemoteKind::googleDrive, team, std::nullopt,
                          std::nullopt);
             // The drive with the very long name, to check that the drive line of the naming step
             // copes with it as well.
             m.setChosenDrive(Model::DriveChoice::shared(team[3].id));
             m.setName(u"Team files"_s);
         }},
        {"working", add,
         [](Model& m) {
             m.showSample(Model::Step::of(S::working), NewRemoteKind::server, {}, std::nullopt, std::nullopt);
         }},
        {"failed", add,
         [](Model& m) {
             m.showSample(
                 Model::Step::failedWith(RemoteSetupFailure(RemoteSetupFailure::Case::drivesUnreadable)),
                 NewRemoteKind::googleDrive, {}, std::nullopt, std::nullopt);
         }},
        {"rename", [&] { return Model::Mode::rename(remote(u"nas"_s)); }, [](Model&) {}},
        {"remove", [&] { return Model::Mode::remove(remote(u"nas"_s)); }, [](Model&) {}},
        {"remove-uploads", [&] { return Model::Mode::remove(remote(u"nas"_s)); },
         [&](Model&) {
             // The uploads stay in the app after this shot, so it has to come after the plain
             // "remove" one, which shows no warning. It runs once for each environment and adopts
             // two more tasks each time.
             const UploadSpec spec(u"t"_s, {}, RemoteLocation(u"nas"_s, u"in"_s), UploadOptions());
             app->uploads().adopt({new UploadTask(spec, UploadTask::State::scheduled(), app->wallClock()),
                                   new UploadTask(spec, UploadTask::State::overdue(), app->wallClock())});
         }},
    };
    // Imitates the environment of a still picture, in which nothing scrolls or moves; every step
    // is drawn in it as well as live.
    ViewEnv still = w.env;
    still.isSnapshot = true;
    still.drawsAppKit = false;
    for (const Shot& shot : shots) {
        for (const ViewEnv& env : {w.env, still}) {
            // A new sheet for each environment, so nothing that one shot sets in its model reaches
            // the next.
            open(shot.mode(), env);
            shot.set(*model);
            const QString name = QString::fromLatin1(shot.name) + (env.isSnapshot ? u"-still"_s : QString());
            for (qreal scale : {1.0, 2.0}) {
                const FerrowTest::Picture drawn = FerrowTest::picture(*frames.back(), name, scale);
                // A live list of more drives than it has room for scrolls: only its texts must fit.
                const bool scrolls =
                    !env.isSnapshot && model->step().is == S::pickingDrive && model->drives().size() >= 6;
                // Six drives already need 7 × 38 = 266 of the 260 pixels, which is why the
                // condition starts at six. For such a list, rows cut off at the edge are expected;
                // everything else is held to the full check.
                EXPECT_EQ(scrolls ? drawn.textsThatDoNotFit() : FerrowTest::faults(drawn, *frames.back()),
                          QStringList())
                    << name.toStdString();
                // rclone's remote names are unique: no form may say otherwise.
                for (const Ferrow::BrandText::Run& run : drawn.texts)
                    EXPECT_FALSE(run.text.contains(u"may have one name"_s)) << name.toStdString();
            }
        }
    }
}

// Under the pointer a choice row lightens; with motion reduced it does so at once.
TEST_F(SetupViews, AChoiceRowLightensUnderThePointerAtOnceOnlyWhenMotionIsReduced)
{
    for (const bool reduce : {true, false}) {
        // Works on a copy, so the fixture's own environment keeps its setting for the second pass.
        ViewEnv env = w.env;
        env.reduceMotion = reduce;
        RemoteSetupSheet& sheet = open(Model::Mode::add(), env);
        frames.back()->show();
        auto* row = sheet.findChild<ChoiceRow*>(u"server"_s);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->background().name(), Palette::panel2().name()) << reduce;
        // The event is sent by hand, so the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(row, &enter);
        // sendEvent() returns before any animation step can run. The colour is therefore already
        // the final one exactly when motion is reduced.
        EXPECT_EQ(row->background().name() == Palette::raised().name(), reduce) << reduce;
        // Both passes must end in the same colour; reduced motion changes the time it takes, not
        // the outcome.
        EXPECT_TRUE(waitFor([&] { return row->background().name() == Palette::raised().name(); }, 5s))
            << reduce;
    }
}

// While rclone's configuration is locked, Remove is off and says why; once it is unlocked the button
// comes on without the sheet being opened again.
TEST(SetupSheetLocked, RemoveWaitsForTheConfigurationToBeUnlocked)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rclone.conf"_s);
    // Works on a copy so that unlocking cannot touch the fixture file.
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), path));
    // QFile::copy() takes over the permissions of the source, which may be read-only; the copy has
    // to be writable for its owner.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    auto app = FerrowTest::setupLaunch({FerrowTest::realRclone()}, path);
    runTask(app->start());
    ASSERT_TRUE(app->isLocked());
    BrowserModel browser(*app, BrowserModel::Side::remote, quietListers());
    SetupSheetLinks links;
    // The sheet passes itself as the context, so the connection ends with the sheet and `follow`
    // is not called on one that is gone.
    links.watchApp = [&](QObject* context, std::function<void()> follow) {
        QObject::connect(app.get(), &AppModel::changed, context, std::move(follow));
    };
    // Built by hand because a locked configuration cannot be listed, so app->remotes() has nothing
    // to offer yet.
    auto model = Model::make(*app, browser, Model::Mode::remove(Remote{u"local"_s, u"local"_s}));
    std::unique_ptr<SheetFrame> frame(RemoteSetupSheet::make(w.env, model, links, nullptr));
    auto* remove = frame->findChild<CapsButton*>(u"go"_s);
    ASSERT_TRUE(remove);
    EXPECT_FALSE(remove->isOn());
    EXPECT_EQ(remove->tip()->text, u"The rclone configuration is locked. Unlock it first."_s);
    // A click on a button that is off must do nothing, so the model stays at its form.
    remove->click();
    EXPECT_EQ(model->step(), Model::Step::of(S::form));
    runTask(app->submit(u"ferrow-test-pass"_s));
    ASSERT_TRUE(waitFor([&] { return !app->isLocked(); }));
    // The same button pointer as before the unlocking: the open sheet has to follow the app's
    // change by itself.
    EXPECT_TRUE(remove->isOn());
    EXPECT_EQ(remove->tip()->text,
              u"Take this remote out of rclone's configuration. Files on the service are not touched."_s);
    // The sheet follows the app, so it is taken down while the app and the browser are still
    // there.
    frame.reset();
}

// While the keyring that keeps the own client cannot be read, a new Drive remote waits, and the form
// offers both ways on: reading the keyring again, or rclone's shared client for this remote.
TEST(SetupSheetKeyring, ALockedKeyringOffersTryAgainAndRclonesClient)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    const GoogleClient own{u"own-1234"_s + GoogleClient::idSuffix(), u"GOCSPX-own"_s};
    auto secrets = std::make_shared<MemorySecretStore>();
    // The client is stored while the keyring still works. The keyring is made unavailable after
    // that and before the launch, so the app starts out unable to read it.
    ASSERT_TRUE(runTask(
        secrets->store(QString::fromLatin1(KeyringGoogleClientStore::service), u"client"_s, own.toStored())));
    secrets->setHealth(MemorySecretStore::Health::unavailable);
    auto app = FerrowTest::setupLaunch({FerrowTest::realRclone()}, config.configPath(), std::nullopt,
                                       std::make_shared<KeyringGoogleClientStore>(secrets, u"client"_s));
    runTask(app->start());
    // Tells "cannot be read" from "no client stored"; without this state the form would show no
    // keyring problem to get past.
    ASSERT_TRUE(app->googleClientUnavailable());
    BrowserModel browser(*app, BrowserModel::Side::remote, quietListers());
    SetupSheetLinks links;

    struct Way {
        const char* name;
        const char* button;
    };
    // The order matters: the shared client leaves the keyring locked for the second pass. The
    // other way round the keyring would already be readable and the problem would not appear
    // again.
    for (const Way& way :
         {Way{"rclone's client", "useSharedClient"}, Way{"the keyring again", "keyringAgain"}}) {
        SCOPED_TRACE(way.name);
        // A new model for each pass. The choice of the shared client holds for one remote, so the
        // second pass has to meet the problem afresh.
        auto model = Model::make(*app, browser, Model::Mode::add());
        std::unique_ptr<SheetFrame> frame(RemoteSetupSheet::make(w.env, model, links, nullptr));
        auto* sheet = frame->findChild<RemoteSetupSheet*>();
        model->choose(NewRemoteKind::googleDrive);
        ASSERT_EQ(sheet->shown(), u"addForm"_s);
        auto* words = inView<BrandLabel>(*sheet, u"keyringText"_s);
        ASSERT_TRUE(words);
        EXPECT_EQ(words->text(),
                  u"Your client ID is in a keyring that is locked or unavailable. Unlock it and "
                  u"try again, or sign this remote in through rclone's shared client instead "
                  u"of yours."_s);
        auto* signIn = inView<CapsButton>(*sheet, u"go"_s);
        // The sign-in is held back rather than quietly using the shared client, because the user
        // has a client of their own.
        EXPECT_FALSE(signIn->isOn());
        EXPECT_EQ(signIn->tip()->text, u"Your client ID is in a keyring that is locked or unavailable"_s);
        for (qreal scale : {1.0, 2.0}) {
            const FerrowTest::Picture drawn = FerrowTest::picture(*frame, u"add-drive-keyring"_s, scale);
            EXPECT_EQ(FerrowTest::faults(drawn, *frame), QStringList());
        }

        // Compared as a string_view: two char pointers would compare addresses and not text.
        if (way.button == std::string_view("keyringAgain"))
            secrets->setHealth(MemorySecretStore::Health::working);
        inView<CapsButton>(*sheet, QString::fromLatin1(way.button))->click();
        // Reading the keyring takes a moment, so the test waits for the notice to leave the view
        // before it looks at the button.
        ASSERT_TRUE(waitFor([&] { return !inView<QWidget>(*sheet, u"keyringProblem"_s); }, 10s));
        EXPECT_EQ(sheet->shown(), u"addForm"_s);
        // The form may have been rebuilt when the notice went, so the button is looked up again.
        signIn = inView<CapsButton>(*sheet, u"go"_s);
        EXPECT_TRUE(signIn->isOn());
        EXPECT_EQ(signIn->tip()->text,
                  u"Open Google's sign-in page in your browser. rclone gets the sign-in itself."_s);
        // Closes this pass's sheet before the next model is made over the same app and browser.
        frame.reset();
    }
    // Only the second way read the keyring: the own client is known again.
    EXPECT_EQ(app->googleClient(), own);
}

} // namespace
