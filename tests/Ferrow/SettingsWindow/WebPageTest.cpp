// The Web page of the settings window: the status line, the code and the link buttons of every state,
// the every-file switch that is off limits while remote control is off yet shows what the mode holds,
// the folder rows with the refusals of the folders not added, the forget confirmation, and the page
// over the root model's engine and the stand-in cloud, switched on, paired, linked and forgotten.

#include "Ferrow/SettingsWindow/WebPage.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/WebControl/WebControlApp.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "RcloneKit/WebControl/PairingCode.h"
#include "SettingsFixture.h"
#include "SettingsModels.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/WebAppStand.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using RcloneKit::WebControlState;

namespace {

// What web control reads of the root model, over the recording host's settings: no remotes, tasks or
// queue, which the page never asks for.
class SettingsWebApp final : public WebControlApp {
public:
    explicit SettingsWebApp(RecordingHost& host) : m_host(host) {}

    // The host's own settings object, so the model, the page and the test read and write the same
    // values.
    AppSettings& settings() const override { return m_host.settings(); }
    const QList<RcloneKit::Remote>& remotes() const override { return m_remotes; }
    const QSet<QString>& hiddenRemotes() const override { return m_hidden; }
    bool writesHere(const RcloneKit::Remote&) const override { return false; }
    std::optional<QString> scope(const RcloneKit::Remote&) const override { return std::nullopt; }
    std::optional<RcloneKit::AccountIdentity> accountIdentity(const RcloneKit::Remote&) const override
    {
        return std::nullopt;
    }
    QString label(const QString& remote) const override { return remote; }
    QList<RcloneKit::RackUnit> rackUnits() const override { return {}; }
    std::optional<RcloneKit::MeterFigures> meterFigures(const QString&, qint64,
                                                        const QDateTime&) const override
    {
        return std::nullopt;
    }
    const std::optional<RcloneKit::RcloneInstall>& install() const override { return m_install; }
    UploadTaskCenter* uploadTasks() const override { return nullptr; }
    RcloneKit::TransferQueue* transferQueue() const override { return nullptr; }
    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>&, const RcloneKit::RemoteLocation&,
                                        const std::optional<QUuid>&) const override
    {
        return std::nullopt;
    }

private:
    // Held by reference, so the host must live longer than this object. SampleWeb ensures that by
    // declaring the host first.
    RecordingHost& m_host;
    // These empty members exist because the functions above return references, which need an
    // object that lives on after the call.
    QList<RcloneKit::Remote> m_remotes;
    QSet<QString> m_hidden;
    std::optional<RcloneKit::RcloneInstall> m_install;
};

// A recording host whose web control model is fixed in one state, on a manual clock. Off, the model is
// one of a build that can reach the cloud project but was never switched on (nothing here tells it
// to: that is the window's watch); `available` false gives the model of a build without one.
struct SampleWeb {
    explicit SampleWeb(const WebControlState& state, bool on = false, bool available = true)
    {
        // The shared pointers are tied to this dummy count but point at the member clock, so
        // releasing the last one frees the int and leaves the clock alone. The clock must
        // therefore outlive the model, which the order of the members ensures.
        const auto keepAlive = std::make_shared<int>(0);
        WebControlModel::Clocks clocks{std::shared_ptr<RcloneKit::ContinuousClock>(keepAlive, &clock),
                                       std::shared_ptr<RcloneKit::WallClock>(keepAlive, &clock.wall())};
        // Two different models can be off. Off and available builds a real one with empty parts;
        // any other combination, off without availability included, takes the sample, whose
        // available() a test below expects to be false.
        if (state == WebControlState::off() && available)
            model = std::make_unique<WebControlModel>(&app, WebControlModel::Parts{}, clocks);
        else
            model = WebControlModel::sample(state, &app, clocks);
        host.settings().setWebControlOn(on);
        host.web = model.get();
    }
    // The model is declared last and so destroyed first. Clearing the pointer here keeps the host
    // from holding the address of a destroyed model while the other members go.
    ~SampleWeb() { host.web = nullptr; }

    // The order matters: app refers to host, and model uses app and clock. Members are built from
    // top to bottom and destroyed from bottom to top, so each one finds what it depends on alive.
    RcloneKit::ManualClock clock;
    RecordingHost host;
    SettingsWebApp app{host};
    std::unique_ptr<WebControlModel> model;
};

// The names of the folder rows from top to bottom, so a comparison checks the order as well as the
// content.
QStringList rowLabels(const WebPage& page)
{
    QStringList out;
    for (const WebFolderRow* row : page.folderRows())
        out.append(row->labelText()->text());
    return out;
}

// Many pages here are never shown as windows, and isVisible() would be false for everything on
// them. isVisibleTo asks whether the widget would be visible if the page were. A null widget
// counts as not shown.
bool shows(const QWidget* widget, const WebPage& page)
{
    return widget && widget->isVisibleTo(&page);
}

// The code as the engine holds it, without a separator. The page shows it in two groups of four,
// as K7PX-2MQH.
const QString kCode = u"K7PX2MQH"_s;

} // namespace

TEST(WebPage, EachStateHasItsStatusAndOnlyAWaitingCodeOrALostLinkShowsItsRowAndButton)
{
    SettingsEnv w;
    // One case of the table: the state and the stored switch go in, and the status text and the
    // presence of the code, the link button and Pair again come out.
    struct Row {
        std::optional<WebControlState> state; // none: no model
        bool on;
        QString status;
        bool code;
        bool link;
        bool pairAgain;
    };
    // Off reads as "Off" or "Starting" depending on the stored switch. Without a model the last
    // two cases must read exactly the same as a model that is off.
    const Row rows[] = {
        {WebControlState::off(), false, u"Off"_s, false, false, false},
        {WebControlState::off(), true, u"Starting"_s, false, false, false},
        {WebControlState::connecting(), true, u"Connecting"_s, false, false, false},
        {WebControlState::needsPairing(kCode), true, u"Not linked yet"_s, true, true, false},
        {WebControlState::online(), true, u"Linked and online"_s, false, false, false},
        {WebControlState::offline(), true, u"Linked, offline"_s, false, false, false},
        {WebControlState::signedOut(), true, u"Signed out"_s, false, false, true},
        {WebControlState::unavailable(u"This computer's clock is more than an hour out"_s), true,
         u"This computer's clock is more than an hour out"_s, false, false, false},
        // A state the engine left behind shows as it is, even once the switch went off.
        {WebControlState::needsPairing(kCode), false, u"Not linked yet"_s, true, true, false},
        {std::nullopt, false, u"Off"_s, false, false, false},
        {std::nullopt, true, u"Starting"_s, false, false, false},
    };
    for (const Row& row : rows) {
        SampleWeb sample(row.state.value_or(WebControlState::off()), row.on);
        // A case without a state still builds a sample, but its model is taken from the host
        // before the page is made, so the page never gets to see it.
        if (!row.state)
            sample.host.web = nullptr;
        WebPage page(w.env, sample.host);
        SCOPED_TRACE(row.status.toStdString() + (row.state ? "" : " (no model)"));
        EXPECT_EQ(headings(page.sections()), (QStringList{u"Remote control"_s, u"Every file and folder"_s,
                                                          u"Folders the web may upload from"_s, u"Link"_s}));
        EXPECT_EQ(page.remoteToggle()->value(), row.on);
        EXPECT_EQ(page.statusRow()->look().value, row.status);
        EXPECT_FALSE(page.statusRow()->look().mono);
        EXPECT_EQ(page.statusRow()->problemSign(), nullptr);
        EXPECT_EQ(shows(page.codeRow(), page), row.code);
        if (row.code) {
            EXPECT_EQ(page.codeRow()->look().value, u"K7PX-2MQH"_s);
            EXPECT_TRUE(page.codeRow()->look().mono);
        }
        EXPECT_EQ(shows(page.linkButton(), page), row.link);
        EXPECT_EQ(shows(page.pairAgainButton(), page), row.pairAgain);
        // The parent of the link button is the row that holds both buttons. It must show when
        // either of them does and hide when neither does.
        EXPECT_EQ(shows(page.linkButton()->parentWidget(), page), row.link || row.pairAgain)
            << "an empty button row takes no room";
        // Whatever the state, the folders, their button and the forgetting stay usable.
        EXPECT_TRUE(page.addButton()->isOn());
        EXPECT_TRUE(page.forgetButton()->isOn());
        // This switch follows the stored setting and not the state: in the case with needsPairing
        // and the setting off, the code is shown and yet the switch is off limits.
        EXPECT_EQ(page.allFilesToggle()->isOn(), row.on);
    }

    // A build that cannot reach the cloud project says so, whatever the switch.
    SampleWeb none(WebControlState::off(), true, false);
    ASSERT_FALSE(none.model->available());
    EXPECT_EQ(WebPage(w.env, none.host).statusRow()->look().value, u"Not available in this build"_s);
}

// A build without the web service: whatever the stored switch says, nothing on the page looks as if it
// could act, and each control says why; a folder kept from before can still be removed.
TEST(WebPage, ADefaultBuildShowsEveryControlOffLimitsAndSaysWhy)
{
    SettingsEnv w;
    // The stored switch is on. The toggles must still show off, which proves that they don't
    // simply repeat the setting.
    SampleWeb none(WebControlState::off(), true, false);
    none.host.settings().setWebFolders(
        WebFolderChoice::array({{u"Photos"_s, u"/home/ann/Pictures/Photos"_s}}));
    SettingsWindow::Options options;
    options.tab = SettingsTab::web;
    options.screenArea = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
    SettingsWindow window(w.env, none.host, options);
    window.show();
    QCoreApplication::processEvents();
    WebPage& page = *window.webPage();
    const QString why = u"Web control is not available in this build."_s;
    EXPECT_EQ(page.statusRow()->look().value, u"Not available in this build"_s);
    // Both switches and both buttons must give the same sentence as their reason. Status has its
    // own, shorter text.
    for (BrandToggle* toggle : {page.remoteToggle(), page.allFilesToggle()}) {
        SCOPED_TRACE(toggle->accessibleName().toStdString());
        EXPECT_FALSE(toggle->value()) << "shown off";
        EXPECT_FALSE(toggle->isOn()) << "and off limits";
        ASSERT_TRUE(toggle->tip());
        EXPECT_EQ(toggle->tip()->text, why);
    }
    for (CapsButton* button : {page.addButton(), page.forgetButton()}) {
        SCOPED_TRACE(button->look().title.toStdString());
        EXPECT_FALSE(button->isOn());
        ASSERT_TRUE(button->tip());
        EXPECT_EQ(button->tip()->text, why);
    }
    // All three clicks come first and the checks after them: the setting is still on, no
    // confirmation is open and no folder picker was asked for.
    page.remoteToggle()->click();
    page.forgetButton()->click();
    page.addButton()->click();
    EXPECT_TRUE(none.host.settings().webControlOn()) << "the stored choice is left as it was";
    EXPECT_FALSE(page.confirmingForget()) << "nothing to forget";
    EXPECT_EQ(none.host.calls, QStringList()) << "no folder is asked for";
    ASSERT_EQ(page.folderRows().size(), 1);
    EXPECT_TRUE(page.folderRows().first()->removeButton()->isOn()) << "a kept folder can still go";

    const Picture drawn = picture(window, u"web-not-in-this-build-1280x800"_s);
    EXPECT_EQ(windowFaults(drawn, window), QStringList());
}

TEST(WebPage, TheButtonsLookAsTheyShouldAndTheLostLinkForgetsWithoutAsking)
{
    SettingsEnv w;
    SampleWeb sample(WebControlState::signedOut(), true);
    WebPage page(w.env, sample.host);
    // The look expected of one button. The page holds all six from the start and hides those that
    // don't apply, so they can be checked here although the state signedOut shows just some of
    // them.
    struct Face {
        CapsButton* button;
        QString title;
        QString icon;
        bool emphasis;
    };
    // Emphasis marks the step that moves things on: linking, pairing again and confirming. Add
    // folder, Forget and Keep go without it.
    const Face faces[] = {
        {page.linkButton(), u"Link this computer"_s, u"person.badge.key"_s, true},
        {page.pairAgainButton(), u"Pair again"_s, u"arrow.clockwise"_s, true},
        {page.addButton(), u"Add folder\u2026"_s, u"folder.badge.plus"_s, false},
        {page.forgetButton(), u"Forget web access"_s, u"trash"_s, false},
        {page.confirmButton(), u"Confirm forget"_s, u"checkmark"_s, true},
        {page.keepButton(), u"Keep"_s, u"xmark"_s, false},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.title.toStdString());
        EXPECT_EQ(face.button->look().title, face.title);
        EXPECT_EQ(face.button->look().icon, face.icon);
        EXPECT_EQ(face.button->look().emphasis, face.emphasis);
        EXPECT_EQ(face.button->look().tone, CapsButton::Tone::grey);
        EXPECT_EQ(face.button->look().keys, std::nullopt);
        ASSERT_TRUE(face.button->tip());
        EXPECT_EQ(face.button->tip()->side, TipSide::above);
    }

    // The mode is on, so its end shows that the model forgot.
    sample.model->setAllFiles(true, sample.clock.wall().now());
    // Asserted first, because the mode going off is the sign of forgetting that the rest of the
    // test relies on.
    ASSERT_TRUE(sample.model->allFilesOn());
    // With the link already lost there is nothing left to protect, so this button forgets in one
    // click. The Forget button in the next test asks first.
    page.pairAgainButton()->click();
    EXPECT_FALSE(sample.model->allFilesOn()) << "forgotten at once";
    EXPECT_FALSE(page.confirmingForget()) << "with no confirmation";
}

TEST(WebPage, ForgettingAsksFirstAndKeepLeavesTheModelAlone)
{
    SettingsEnv w;
    SampleWeb sample(WebControlState::online(), true);
    sample.model->setAllFiles(true, sample.clock.wall().now());
    WebPage page(w.env, sample.host);
    // First whether Forget shows, then whether Confirm and Keep show together. The pair (true,
    // false) is the resting page and (false, true) the open question; a page showing one of the
    // two answers alone would match neither step properly.
    const auto confirming = [&] {
        return std::pair{shows(page.forgetButton(), page),
                         shows(page.confirmButton(), page) && shows(page.keepButton(), page)};
    };
    EXPECT_EQ(confirming(), std::pair(true, false));

    page.forgetButton()->click();
    EXPECT_TRUE(page.confirmingForget());
    EXPECT_EQ(confirming(), std::pair(false, true));
    EXPECT_TRUE(sample.model->allFilesOn()) << "only asked";
    page.keepButton()->click();
    EXPECT_EQ(confirming(), std::pair(true, false));
    EXPECT_TRUE(sample.model->allFilesOn()) << "Keep never reaches the model";

    page.forgetButton()->click();
    // The same first click as before, now answered with Confirm. This time the model forgets, and
    // the page also returns to its resting state.
    page.confirmButton()->click();
    EXPECT_FALSE(page.confirmingForget());
    EXPECT_EQ(confirming(), std::pair(true, false));
    EXPECT_FALSE(sample.model->allFilesOn()) << "forgotten";

    // Without a model the confirmation still closes.
    RecordingHost bare;
    WebPage alone(w.env, bare);
    alone.forgetButton()->click();
    alone.confirmButton()->click();
    EXPECT_FALSE(alone.confirmingForget());
    EXPECT_TRUE(shows(alone.forgetButton(), alone));
}

TEST(WebPage, TheEveryFileSwitchIsOffLimitsWhileRemoteControlIsOffYetShowsTheMode)
{
    SettingsEnv w;
    SampleWeb sample(WebControlState::online(), true);
    WebPage page(w.env, sample.host);
    BrandToggle& every = *page.allFilesToggle();
    EXPECT_TRUE(every.isOn());
    EXPECT_FALSE(every.value());

    every.click();
    EXPECT_TRUE(sample.model->allFilesOn());
    // Turning the mode on also records the time as its last use. The manual clock stands still, so
    // the two times can be compared exactly.
    EXPECT_EQ(sample.model->allFilesLastUse(), sample.clock.wall().now()) << "the hour counts from now";
    EXPECT_TRUE(every.value());

    // The setting alone goes off (the window, not the page, tells the model): the switch cannot be
    // flipped, and still shows that the mode is on.
    sample.host.settings().setWebControlOn(false);
    EXPECT_FALSE(every.isOn());
    EXPECT_TRUE(every.value());
    EXPECT_FALSE(page.remoteToggle()->value());
    // The status line keeps following the model, which nobody has told about the setting, and so
    // it still says online.
    EXPECT_EQ(page.statusRow()->look().value, u"Linked and online"_s);
    every.click();
    EXPECT_TRUE(sample.model->allFilesOn()) << "a switch off limits does nothing";

    // The mode's own end reaches the switch.
    sample.model->setAllFiles(false, sample.clock.wall().now());
    EXPECT_FALSE(every.value());

    // The page's switch writes the setting and nothing else.
    page.remoteToggle()->click();
    EXPECT_TRUE(sample.host.settings().webControlOn());
    EXPECT_TRUE(every.isOn());
    EXPECT_EQ(sample.host.calls, QStringList()) << "no window watches here";

    // Asked while the model refuses it (no model at all), the switch stays off.
    RecordingHost bare({{u"webControlOn"_s, 1}});
    WebPage alone(w.env, bare);
    alone.allFilesToggle()->click();
    EXPECT_FALSE(alone.allFilesToggle()->value());
}

// A page that isn't in a window, with remote control off, and a temporary folder to pick from.
// Folders can be added and removed in this state, so these tests need neither a link nor a running
// engine.
class WebPageFolders : public ::testing::Test {
protected:
    // Creates the folder with its parents and returns the cleaned path, the form in which it is
    // then handed to the picker.
    QString make(const QString& relative)
    {
        const QString path = dir.path() + u'/' + relative;
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }
    // Sets what the folder picker will answer and then presses Add folder. An empty path stands
    // for a cancelled picker.
    void pick(const std::optional<QString>& path)
    {
        sample.host.chosenFolder = path;
        page.addButton()->click();
    }
    // The refusal as a user would see it: while the row is hidden the result is nullopt, even if
    // the row still holds an earlier text.
    std::optional<QString> problem() const
    {
        if (!shows(page.problemRow(), page))
            return std::nullopt;
        return page.problemRow()->look().value;
    }

    // The page is declared last because it refers to the environment and to the sample's host, and
    // so it is also the first to be destroyed.
    SettingsEnv w;
    QTemporaryDir dir;
    SampleWeb sample{WebControlState::off()};
    WebPage page{w.env, sample.host};
};

TEST_F(WebPageFolders, ARefusedFolderSaysWhyUntilTheListChangesAndACancelKeepsIt)
{
    const QString photos = make(u"a/Photos"_s);
    const QString clips = make(u"b/Clips"_s);
    {
        QFile file(dir.filePath(u"note.txt"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(page.folderRows().isEmpty());
    EXPECT_FALSE(page.findChild<QWidget*>(u"webFolderRows"_s)->isVisibleTo(&page)) << "no rows, no room";
    EXPECT_EQ(problem(), std::nullopt);

    pick(photos);
    EXPECT_EQ(sample.host.calls, QStringList{u"chooseFolder(none)"_s}) << "no starting folder";
    EXPECT_EQ(rowLabels(page), QStringList{u"Photos"_s});
    EXPECT_EQ(problem(), std::nullopt);

    struct Refused {
        QString path;
        QString says;
    };
    // The home folder is refused for its width, Photos as a duplicate, and the last two because
    // they aren't folders. Photos is on the list by now, which the second case needs.
    const Refused refused[] = {
        {QDir::homePath(), u"That folder is too wide to share"_s},
        {photos, u"That folder is on the list already"_s},
        {dir.filePath(u"note.txt"_s), u"That is not a folder"_s},
        {dir.filePath(u"gone"_s), u"That is not a folder"_s},
    };
    // Each refusal replaces the text of the one before it, and the single folder stays on the list
    // throughout.
    for (const Refused& row : refused) {
        pick(row.path);
        EXPECT_EQ(problem(), row.says) << row.path.toStdString();
        EXPECT_EQ(rowLabels(page), QStringList{u"Photos"_s}) << "the list is unchanged";
    }
    EXPECT_EQ(page.problemRow()->look().label, u"Not added"_s);
    EXPECT_FALSE(page.problemRow()->look().mono);
    EXPECT_EQ(page.problemRow()->problemSign(), nullptr);

    // The text left from the last refusal must stay, since a cancel is no new attempt.
    pick(std::nullopt);
    EXPECT_EQ(problem(), u"That is not a folder"_s) << "a cancelled picker changes nothing";

    pick(clips);
    EXPECT_EQ(problem(), std::nullopt) << "an added folder hides it";
    EXPECT_EQ(rowLabels(page), (QStringList{u"Photos"_s, u"Clips"_s})) << "in the order added";

    // The home folder is refused again to bring the text back. The same is done before each way of
    // hiding it, so each one is tested by itself.
    pick(QDir::homePath());
    ASSERT_TRUE(problem());
    page.folderRows().first()->removeButton()->click();
    EXPECT_EQ(rowLabels(page), QStringList{u"Clips"_s});
    EXPECT_EQ(problem(), std::nullopt) << "a removal hides it";

    pick(QDir::homePath());
    ASSERT_TRUE(problem());
    // Written straight to the settings, past the page and the model. The page must notice the
    // change itself, empty its rows and hide the refusal.
    sample.host.settings().setWebFolders(QJsonArray());
    EXPECT_TRUE(page.folderRows().isEmpty());
    EXPECT_EQ(problem(), std::nullopt) << "a change from elsewhere hides it";
}

TEST_F(WebPageFolders, ARowShowsTheNameAndPathAndItsTipAndButtonNameTheFolder)
{
    const WebFolderChoice one{u"Photos"_s, u"/srv/share/Photos"_s};
    // Both paths end in Photos while the labels differ. The tip and the name of the button must
    // use the label, or the two rows could not be told apart.
    const WebFolderChoice two{u"Photos 2"_s, u"/data/Photos"_s};
    sample.host.settings().setWebFolders(WebFolderChoice::array({one, two}));
    ASSERT_EQ(page.folderRows().size(), 2);
    const WebFolderRow& row = *page.folderRows().last();
    EXPECT_EQ(row.choice(), two);
    EXPECT_EQ(row.pathText()->text(), u"/data/Photos"_s);
    // Cutting in the middle keeps the start and the end of a long name or path, and the end of a
    // path is the folder itself.
    EXPECT_EQ(row.labelText()->look().cut, Cut::middle);
    EXPECT_EQ(row.pathText()->look().cut, Cut::middle);
    EXPECT_EQ(row.removeButton()->accessibleName(), u"Remove Photos 2"_s);
    EXPECT_EQ(row.removeButton()->tip()->text, u"Stop letting the web page upload from this folder."_s);
    EXPECT_EQ(w.tips.tipOf(row)->text, u"Photos 2 is at /data/Photos. The web page sees only the name."_s);
    EXPECT_EQ(w.tips.tipOf(row)->side, TipSide::below);

    // Removing asks the model to remove exactly that folder.
    row.removeButton()->click();
    EXPECT_EQ(WebFolderChoice::list(sample.host.settings().webFolders()), QList<WebFolderChoice>{one});

    // Without a model the rows still show; their buttons and the picker change nothing.
    RecordingHost bare;
    bare.settings().setWebFolders(WebFolderChoice::array({one}));
    // A real folder that isn't on the list yet, so it would be a fair candidate if there were a
    // model to add it. The list stays the same and no refusal is shown.
    bare.chosenFolder = make(u"c/Other"_s);
    WebPage alone(w.env, bare);
    ASSERT_EQ(alone.folderRows().size(), 1);
    alone.folderRows().first()->removeButton()->click();
    alone.addButton()->click();
    EXPECT_EQ(WebFolderChoice::list(bare.settings().webFolders()), QList<WebFolderChoice>{one});
    EXPECT_EQ(alone.folderProblem(), std::nullopt);
}

// The page over the root model's own engine and the stand-in cloud, in the settings window: the switch
// reaches the engine through the window, the code shows and links, and forgetting unlinks.
TEST(WebPageLive, TheSwitchPairsAndLinksAndForgettingUnlinksThisComputer)
{
    SettingsEnv w;
    // Made with nullopt the stand starts without a link, so switching on leads to a code. The next
    // test uses the default stand, which comes online by itself.
    WebAppStand web(std::nullopt);
    SettingsWindow window(w.env, *web.app, onLargeScreen(SettingsTab::web));
    window.show();
    WebPage& page = *window.webPage();
    EXPECT_EQ(page.statusRow()->look().value, u"Off"_s);

    page.remoteToggle()->click();
    EXPECT_TRUE(web.settings().webControlOn());
    ASSERT_TRUE(spinUntil([&] { return web.web().state().is<WebControlState::NeedsPairing>(); }));
    // Copied out of the state, because the state is replaced when the switch goes off.
    const QString code = web.web().state().as<WebControlState::NeedsPairing>()->code;
    EXPECT_EQ(page.statusRow()->look().value, u"Not linked yet"_s);
    EXPECT_EQ(page.codeRow()->look().value, RcloneKit::PairingCode::shown(code));
    ASSERT_TRUE(shows(page.linkButton(), page));
    page.linkButton()->click();
    ASSERT_EQ(web.opened.size(), 1);
    // The page shows the code in groups, but the opened address must carry it exactly as the
    // engine holds it.
    EXPECT_EQ(QUrlQuery(web.opened.first()).queryItemValue(u"pair"_s), code);

    // Switching off while a code is waiting must end the pairing: the engine goes back to off, and
    // the code and its button leave the page.
    page.remoteToggle()->click();
    ASSERT_TRUE(web.reach(WebControlState::off()));
    EXPECT_EQ(page.statusRow()->look().value, u"Off"_s);
    EXPECT_FALSE(shows(page.codeRow(), page));
    EXPECT_FALSE(shows(page.linkButton(), page));
}

TEST(WebPageLive, ConfirmedForgettingUnlinksALinkedComputerAndPairsAgain)
{
    SettingsEnv w;
    WebAppStand web;
    // The setting is already on when the window is built, so there is no change for the window to
    // react to. The test therefore tells the engine itself with switchChanged().
    web.settings().setWebControlOn(true);
    SettingsWindow window(w.env, *web.app, onLargeScreen(SettingsTab::web));
    window.show();
    web.web().switchChanged();
    WebPage& page = *window.webPage();
    ASSERT_TRUE(web.reach(WebControlState::online()));
    EXPECT_EQ(page.statusRow()->look().value, u"Linked and online"_s);

    page.forgetButton()->click();
    page.confirmButton()->click();
    // The switch stays on after forgetting, so the engine doesn't stop at off: it asks for a new
    // pairing at once.
    ASSERT_TRUE(spinUntil([&] { return web.web().state().is<WebControlState::NeedsPairing>(); }));
    EXPECT_TRUE(web.stand.cloud.value(web.devicePath(u"owner"_s)).toObject().isEmpty());
    EXPECT_EQ(page.statusRow()->look().value, u"Not linked yet"_s);
    EXPECT_TRUE(shows(page.codeRow(), page));
}

// Each state drawn in the window, on a 1280×800 screen and on a large one.
TEST(WebPagePictures, EveryStateInTheWindow)
{
    SettingsEnv w;
    QTemporaryDir dir;
    // A short folder and a very long one. The long name and path can't fit at either size and show
    // how the rows cut their text.
    const QList<WebFolderChoice> folders{
        {u"Photos"_s, u"/home/ann/Pictures/Photos"_s},
        {u"Renders for the studio delivery of the winter campaign, the final and approved cuts in 4K"_s,
         u"/home/ann/Projects/2026/Winter campaign/Studio delivery/Renders/Final and approved cuts/4K masters"_s}};
    // One picture. The three flags add something to the plain state: the every-file mode, the open
    // question about forgetting, and a refused folder.
    struct Shot {
        QString name;
        WebControlState state;
        bool on;
        bool allFiles = false;
        bool confirming = false;
        bool refused = false;
    };
    const Shot shots[] = {
        {u"off"_s, WebControlState::off(), false},
        {u"starting"_s, WebControlState::off(), true},
        {u"connecting"_s, WebControlState::connecting(), true},
        {u"pairing"_s, WebControlState::needsPairing(kCode), true, false, false, true},
        {u"online"_s, WebControlState::online(), true, true},
        {u"offline"_s, WebControlState::offline(), true, false, true},
        {u"signed-out"_s, WebControlState::signedOut(), true},
        {u"unavailable"_s, WebControlState::unavailable(u"The web service turned this computer away"_s),
         true},
    };
    for (const Shot& shot : shots) {
        SampleWeb sample(shot.state, shot.on);
        sample.host.settings().setWebFolders(WebFolderChoice::array(folders));
        if (shot.allFiles)
            sample.model->setAllFiles(true, sample.clock.wall().now());
        // Both sizes share one sample but get their own window, so the clicks on the page below
        // are made again for each size.
        for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1920, 1080}}) {
            const QString size = u"%1x%2"_s.arg(width).arg(height);
            SettingsWindow::Options options;
            options.tab = SettingsTab::web;
            options.screenArea = [width, height] { return std::optional<QRect>(QRect(0, 0, width, height)); };
            SettingsWindow window(w.env, sample.host, options);
            window.show();
            WebPage& page = *window.webPage();
            if (shot.confirming)
                page.forgetButton()->click();
            if (shot.refused) {
                // The home folder is refused as too wide, so the refusal row appears while the
                // list keeps its two folders and the expected cut texts stay valid.
                sample.host.chosenFolder = QDir::homePath();
                page.addButton()->click();
            }
            // As a live window does before it is drawn again: the grown page reaches the window's size.
            QCoreApplication::processEvents();
            const Picture drawn = picture(window, u"web-"_s + shot.name + u'-' + size);
            SCOPED_TRACE((shot.name + u' ' + size).toStdString());
            EXPECT_EQ(windowFaults(drawn, window), QStringList());
            // Required on the large screen alone. On the laptop's screen the page may be taller
            // than its window and scroll.
            if (height == 1080) {
                EXPECT_EQ(window.scrollArea()->verticalScrollBar()->maximum(), 0) << "the whole page fits";
            }
            // Only the long folder's name and path lose their middle.
            EXPECT_EQ(drawn.cutTexts(), (QStringList{folders.last().label, folders.last().path}));
        }
    }
}
