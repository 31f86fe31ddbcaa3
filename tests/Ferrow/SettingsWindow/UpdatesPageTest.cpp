// The Updates page: its sections follow which updaters this launch has, the rclone rows say which
// program runs, where it came from and how it was checked, each button is on exactly when its model
// can act, and the programs found, Choose… and Newest pick the rclone in use (with real rclones too).

#include "Ferrow/SettingsWindow/UpdatesPage.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/InstallRow.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "SettingsFixture.h"
#include "SettingsModels.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/Spin.h"
#include "support/StubRelease.h"
#include "support/TempRcloneConfig.h"
#include "support/TlsStandIn.h"
#include "support/pictures/Picture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using RcloneKit::RcloneInstall;
using RcloneKit::UpdateCheck;
using RcloneKit::UpdateRecord;
using RcloneKit::UpdateState;

namespace {

// Used where the content of the page is tested. The tests that draw the page use the laptop's
// screen below.
SettingsWindow::Options updates()
{
    return onLargeScreen(SettingsTab::updates);
}

// The Updates page on a 1280 × 800 laptop's screen.
SettingsWindow::Options updatesOnALaptop()
{
    SettingsWindow::Options options;
    options.tab = SettingsTab::updates;
    options.screenArea = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
    return options;
}

// The two programs differ in path, version and origin, so each row of the page shows which of them
// it was filled from. The origin, not the path, decides how the tests expect From to read.
const RcloneInstall kOwn{u"/home/ann/.local/share/Ferrow/rclone/rclone"_s, u"1.76.0"_s,
                         RcloneInstall::Origin::ferrow, std::nullopt};
const RcloneInstall kFound{u"/usr/bin/rclone"_s, u"1.60.1-DEV"_s, RcloneInstall::Origin::found, std::nullopt};

} // namespace

TEST(UpdatesPage, WithoutAnyProgramNothingIsInUseAndNewestWaitsForAProgramChosenByHand)
{
    SettingsEnv w;
    for (const bool byHand : {false, true}) {
        QVariantHash stored;
        // The stored path names a program the host doesn't list, so nothing is in use in either
        // pass. What differs is that the second pass has a choice made by hand.
        if (byHand)
            stored.insert(u"rclonePath"_s, u"/opt/gone/rclone"_s);
        RecordingHost host(stored);
        // ferrowUpdates stays null, which is why the page is expected to have the rclone section
        // alone.
        host.rcloneUpdates = std::make_unique<UpdateModel>(host, UpdateState::current(), UpdateRecord());
        SettingsWindow window(w.env, host, updates());
        UpdatesPage& page = *window.updatesPage();
        EXPECT_EQ(headings(page.sections()), QStringList{u"rclone"_s})
            << "no Ferrow section without its update";
        ASSERT_NE(page.fact(u"In use"_s), nullptr);
        EXPECT_EQ(page.fact(u"In use"_s)->look().value, u"None"_s);
        EXPECT_EQ(page.fact(u"From"_s), nullptr);
        EXPECT_EQ(page.fact(u"Checked by"_s), nullptr);
        ASSERT_NE(page.notFound(), nullptr);
        EXPECT_EQ(qobject_cast<BrandLabel*>(page.notFound())->look().color, Palette::flag());
        EXPECT_TRUE(page.installRows().isEmpty());
        // Newest undoes a choice made by hand, so it depends on the stored path and not on a
        // program being in use. With /opt/gone/rclone stored it is on although In use says None.
        EXPECT_EQ(page.newestButton()->isOn(), byHand);
        EXPECT_TRUE(page.chooseButton()->isOn());
    }
}

// How the program in use was checked shows only for the own copy this updater installed at that
// version; a program found on this computer has a plain From line in the fixed-pitch face.
TEST(UpdatesPage, TheRcloneRowsSayWhereTheProgramInUseCameFromAndHowItWasChecked)
{
    const QDateTime installedAt(QDate(2026, 12, 1), QTime(8, 0), QTimeZone::utc());
    // One case of the table. An empty checkedBy means the page must have no Checked by row at all,
    // not a row without text.
    struct Row {
        const char* what;
        RcloneInstall inUse;
        std::optional<UpdateCheck> by;
        QString recordedVersion;
        std::optional<QString> checkedBy;
    };
    const QString checksum =
        u"A checksum only. This is the weaker way, used because there was no rclone on this "
        u"computer to do it."_s;
    const QString signature = u"rclone's own check, which includes the signature on its release list."_s;
    // The last three cases each break one condition for the Checked by row: 1.75.0 is recorded
    // while 1.76.0 runs, no way of checking is recorded, or the program was found here even though
    // its version matches the record.
    const Row rows[] = {
        {"own copy, checksum only", kOwn, UpdateCheck::checksumOnly, u"1.76.0"_s, checksum},
        {"own copy, rclone's signature", kOwn, UpdateCheck::rcloneSignature, u"1.76.0"_s, signature},
        {"own copy, another version recorded", kOwn, UpdateCheck::checksumOnly, u"1.75.0"_s, std::nullopt},
        {"own copy, no proof recorded", kOwn, std::nullopt, u"1.76.0"_s, std::nullopt},
        {"a program found here", kFound, UpdateCheck::checksumOnly, u"1.60.1-DEV"_s, std::nullopt},
    };
    SettingsEnv w;
    for (const Row& row : rows) {
        RecordingHost host;
        host.programs = {kOwn, kFound};
        host.inUse = row.inUse;
        UpdateRecord record;
        record.installedVersion = row.recordedVersion;
        record.installedAt = installedAt;
        record.installedBy = row.by;
        host.rcloneUpdates = std::make_unique<UpdateModel>(host, UpdateState::current(), record);
        SettingsWindow window(w.env, host, updates());
        UpdatesPage& page = *window.updatesPage();
        // The origin alone settles four expectations below: the From text, its typeface, its help,
        // and which of the two install rows is marked as in use.
        const bool own = row.inUse.origin == RcloneInstall::Origin::ferrow;
        EXPECT_EQ(page.fact(u"In use"_s)->look().value, row.inUse.version) << row.what;
        ASSERT_NE(page.fact(u"From"_s), nullptr) << row.what;
        EXPECT_EQ(page.fact(u"From"_s)->look().value, own ? u"Ferrow's own copy, from rclone.org"_s
                                                          : u"Found on this computer: /usr/bin/rclone"_s)
            << row.what;
        EXPECT_EQ(page.fact(u"From"_s)->look().mono, !own) << row.what;
        EXPECT_EQ(page.fact(u"From"_s)->look().help,
                  own ? RcloneKit::Tip::rcloneFromOwn(installedAt) : u"Where the rclone in use came from."_s)
            << row.what;
        FactRow* checked = page.fact(u"Checked by"_s);
        // An absent row becomes nullopt, so one comparison covers both whether the row exists and
        // what it says.
        EXPECT_EQ(checked ? std::optional(checked->look().value) : std::nullopt, row.checkedBy) << row.what;
        EXPECT_EQ(page.notFound(), nullptr);
        // The rows keep the order of host.programs: kOwn at 0 and kFound at 1. The size is
        // asserted before either is read.
        ASSERT_EQ(page.installRows().size(), 2);
        EXPECT_EQ(page.installRows().at(0)->inUse(), own) << row.what;
        EXPECT_EQ(page.installRows().at(1)->inUse(), !own) << row.what;
    }

    // A switch to the found program takes the row away and turns From to the fixed-pitch face.
    RecordingHost host;
    host.programs = {kOwn, kFound};
    host.inUse = kOwn;
    UpdateRecord record;
    record.installedVersion = kOwn.version;
    record.installedBy = UpdateCheck::checksumOnly;
    host.rcloneUpdates = std::make_unique<UpdateModel>(host, UpdateState::current(), record);
    SettingsWindow window(w.env, host, updates());
    UpdatesPage& page = *window.updatesPage();
    // The row has to be there first, or its absence after the switch would prove nothing.
    ASSERT_NE(page.fact(u"Checked by"_s), nullptr);
    // The host is changed by hand in the order a real switch would need: the new program and the
    // stored path come first, then changed() tells the page. The facts are looked up again
    // afterwards because the page may take rows away or replace them.
    host.inUse = kFound;
    host.settings().setRclonePath(kFound.url);
    host.changed();
    EXPECT_EQ(page.fact(u"Checked by"_s), nullptr);
    EXPECT_TRUE(page.fact(u"From"_s)->look().mono);
    // The same path read "Found on this computer" in the table above. It now reads "Chosen by you"
    // because the stored rclonePath names it, and that stored choice also turns Newest on.
    EXPECT_EQ(page.fact(u"From"_s)->look().value, u"Chosen by you: /usr/bin/rclone"_s);
    EXPECT_TRUE(page.newestButton()->isOn());
}

// Each Check now is on exactly when its updater can start a check, and says why when it cannot;
// Restart shows only with a new version ready and waits for the rest of the application.
TEST(UpdatesPage, EachButtonIsOnWhenItsModelCanAct)
{
    const QString busy = u"Already working on it. Wait until it is done."_s;
    // One case of the table. checkWhy is the reason the button itself holds. An empty restartOn
    // means there is no Restart button, while false means it is shown but off.
    struct AppRow {
        AppUpdateState state;
        bool idle;
        bool checkOn;
        std::optional<QString> checkWhy;
        std::optional<bool> restartOn;
    };
    // While a check, download or installation runs, Check now is off with the busy sentence.
    // switchedOff() turns it off without a reason. With a new version ready it is on again, and
    // the two ready cases differ just in whether the application is idle.
    const AppRow appRows[] = {
        {AppUpdateState::idle(), true, true, std::nullopt, std::nullopt},
        {AppUpdateState::checking(), true, false, busy, std::nullopt},
        {AppUpdateState::downloading(u"2.0"_s, 0.5), true, false, busy, std::nullopt},
        {AppUpdateState::installing(u"2.0"_s), true, false, busy, std::nullopt},
        {AppUpdateState::switchedOff(), true, false, std::nullopt, std::nullopt},
        {AppUpdateState::ready(u"2.0"_s), true, true, std::nullopt, true},
        {AppUpdateState::ready(u"2.0"_s), false, true, std::nullopt, false},
    };
    SettingsEnv w;
    for (const AppRow& row : appRows) {
        // Names the case in a failure message. The two ready cases share a journal word, so the
        // suffix tells them apart.
        const std::string what =
            AppUpdateState::journalWord(row.state).toStdString() + (row.idle ? "" : " busy");
        RecordingHost host;
        host.idle = row.idle;
        host.ferrowUpdates = std::make_unique<AppUpdateModel>(row.state, u"1.4.2"_s, false);
        SettingsWindow window(w.env, host, updates());
        UpdatesPage& page = *window.updatesPage();
        EXPECT_EQ(headings(page.sections()), (QStringList{u"Ferrow"_s, u"rclone"_s})) << what;
        EXPECT_EQ(page.ferrowCheck()->isOn(), row.checkOn) << what;
        EXPECT_EQ(page.ferrowCheck()->look().whyOff, row.checkWhy) << what;
        // The ordinary tip stays in two situations: the button is on, or it is off without a
        // reason of its own, as with switchedOff().
        EXPECT_EQ(page.ferrowCheck()->tip()->text,
                  row.checkOn || !row.checkWhy ? u"Look for a newer Ferrow now."_s : *row.checkWhy)
            << what;
        // Compares whether the button exists with whether the case wants one. It is asserted
        // because the block below reads through the button.
        ASSERT_EQ(page.restartButton() != nullptr, row.restartOn.has_value()) << what;
        if (row.restartOn) {
            EXPECT_TRUE(page.restartButton()->look().emphasis);
            EXPECT_EQ(page.restartButton()->isOn(), *row.restartOn) << what;
            EXPECT_EQ(
                page.restartButton()->tip()->text,
                *row.restartOn
                    ? u"Quit and open the new version. Scheduled uploads are kept and start again."_s
                    : u"Something is transferring or waiting for an answer. Restart when it is done."_s);
        }
    }

    using Kind = UpdateState::Kind;
    const QDateTime at(QDate(2026, 12, 20), QTime(9, 0), QTimeZone::utc());
    // The first three states leave Check now on and the other five turn it off. A failed state
    // depends on the kind of failure and has its own test further down.
    const UpdateState rcloneStates[] = {
        UpdateState::upToDate(u"1.76.0"_s, at),
        UpdateState::installed(u"1.76.0"_s, at),
        UpdateState::current(),
        UpdateState::waiting(u"1.77.0"_s),
        UpdateState::downloading(u"1.77.0"_s, 0.2),
        UpdateState::verifying(u"1.77.0"_s),
        UpdateState::installing(u"1.77.0"_s),
        UpdateState::checking(),
    };
    for (const UpdateState& state : rcloneStates) {
        const std::string what = RcloneKit::word(state.kind()).toStdString();
        RecordingHost host;
        // The hold applies to every state of this loop, and still upToDate, installed and current
        // keep the button on: transfers under way don't stop a check from being started.
        host.hold = UpdateHold::transfers;
        host.rcloneUpdates = std::make_unique<UpdateModel>(host, state, UpdateRecord());
        SettingsWindow window(w.env, host, updates());
        UpdatesPage& page = *window.updatesPage();
        const bool on = state.kind() == Kind::upToDate || state.kind() == Kind::installed ||
                        state.kind() == Kind::current;
        EXPECT_EQ(page.rcloneCheck()->isOn(), on) << what;
        // The expected reason comes from the model itself, so this shows that the page passes it
        // on unchanged and doesn't depend on its wording.
        EXPECT_EQ(page.rcloneCheck()->look().whyOff, on ? std::nullopt : host.rcloneUpdates->whyCheckIsOff())
            << what;
        // The model words its line for a given time. Passing the host's own time makes the
        // expected line comparable with the one on the page.
        EXPECT_EQ(page.fact(u"Status"_s)->look().value, host.rcloneUpdates->line(host.at)) << what;
    }
}

// A copy that cannot update itself shows its switch off and off limits with the reason as its tip,
// whatever the stored choice; one switched off by the user keeps a live switch.
TEST(UpdatesPage, TheFerrowSwitchIsLiveOnlyWhereTheCopyCanUpdateItself)
{
    // One case of the table. why is the tip expected on a switch off limits; it is empty for the
    // cases where the switch is live.
    struct Row {
        AppUpdateState state;
        bool live;
        QString why;
    };
    const Row rows[] = {
        {AppUpdateState::switchedOff(AppUpdateState::Off::notInThisBuild), false,
         u"This build does not update itself."_s},
        {AppUpdateState::switchedOff(AppUpdateState::Off::packageManager), false,
         u"Ferrow is updated by your package manager."_s},
        {AppUpdateState::switchedOff(), true, {}},
        {AppUpdateState::idle(), true, {}},
    };
    SettingsEnv w;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why.toStdString());
        // The stored choice is off for the three switchedOff cases and on for idle. The two live
        // cases therefore expect different positions of the switch, off and then on.
        RecordingHost host({{u"keepFerrowUpdated"_s, row.state.kind != AppUpdateState::Kind::off}});
        host.ferrowUpdates = std::make_unique<AppUpdateModel>(row.state, u"1.4.2"_s, false);
        SettingsWindow window(w.env, host, updatesOnALaptop());
        window.show();
        QCoreApplication::processEvents();
        BrandToggle& toggle = *window.updatesPage()->ferrowToggle();
        EXPECT_EQ(toggle.isOn(), row.live);
        if (row.live) {
            EXPECT_EQ(toggle.value(), host.settings().keepFerrowUpdated());
            // The rest of the loop concerns a switch off limits, so the live cases stop here.
            continue;
        }
        EXPECT_FALSE(toggle.value()) << "shown off beside the sentence";
        ASSERT_TRUE(toggle.tip());
        EXPECT_EQ(toggle.tip()->text, row.why);
        // This write would move a live switch to on. The switch is fetched from the page again
        // afterwards, so the check holds even if the page has rebuilt it.
        host.settings().setKeepFerrowUpdated(true);
        EXPECT_FALSE(window.updatesPage()->ferrowToggle()->value()) << "a stored choice changes nothing";
        // One of the two off-limits cases is enough for a picture, as they differ in the sentence
        // and not in the controls.
        if (row.state.off == AppUpdateState::Off::notInThisBuild) {
            const Picture drawn = picture(window, u"updates-not-in-this-build-1280x800"_s);
            EXPECT_EQ(windowFaults(drawn, window), QStringList());
        }
    }
}

// A build that holds nothing to prove a download with cannot keep rclone current: beside the sentence
// that says so, the switch shows off and off limits with that sentence as its tip, and the stored
// choice stays for a build that can act on it. Any other failure leaves the switch live.
TEST(UpdatesPage, TheRcloneSwitchIsOffWhereThisBuildCannotUpdateRclone)
{
    const QDateTime at(QDate(2026, 12, 20), QTime(9, 0), QTimeZone::utc());
    // The failure's plain() sentence is expected in three places: the Status row, the tip of the
    // switch and the tip of Check now.
    const RcloneKit::UpdateFailure noKey = RcloneKit::UpdateFailure::noReleaseKey(u"/usr/bin/rclone"_s);
    SettingsEnv w;
    // The switch must look the same for both stored choices. With true stored, a switch that
    // simply followed the setting would show on and fail here.
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored on" : "stored off");
        RecordingHost host({{u"keepRcloneUpdated"_s, stored ? 1 : 0}});
        host.rcloneUpdates =
            std::make_unique<UpdateModel>(host, UpdateState::failed(noKey, at), UpdateRecord());
        SettingsWindow window(w.env, host, updatesOnALaptop());
        window.show();
        QCoreApplication::processEvents();
        UpdatesPage& page = *window.updatesPage();
        EXPECT_EQ(page.fact(u"Status"_s)->look().value, noKey.plain());
        BrandToggle& toggle = *page.rcloneToggle();
        EXPECT_FALSE(toggle.value()) << "shown off beside the sentence";
        EXPECT_FALSE(toggle.isOn());
        ASSERT_TRUE(toggle.tip());
        EXPECT_EQ(toggle.tip()->text, noKey.plain());
        // The click is tested before the setting is written below, since that write would hide
        // whether the click had changed anything. The second pass is the telling one for the
        // write: the stored choice really goes from off to on.
        toggle.click();
        EXPECT_EQ(host.settings().keepRcloneUpdated(), stored) << "a switch off limits changes nothing";
        host.settings().setKeepRcloneUpdated(true);
        EXPECT_FALSE(page.rcloneToggle()->value()) << "a stored choice changes nothing";
        // Another check would only be refused again: Check now is off and says why.
        CapsButton& check = *page.rcloneCheck();
        EXPECT_FALSE(check.isOn());
        ASSERT_TRUE(check.tip());
        EXPECT_EQ(check.tip()->text, noKey.plain());
        EXPECT_EQ(check.focusPolicy(), Qt::NoFocus) << "no Tab stop that does nothing";
        if (stored) {
            const Picture drawn = picture(window, u"updates-no-release-key-1280x800"_s);
            EXPECT_EQ(windowFaults(drawn, window), QStringList());
        }
    }

    // The counterpart: being offline can pass, so after this failure the switch stays live, shows
    // the stored choice, and Check now can be pressed to try again.
    RecordingHost host({{u"keepRcloneUpdated"_s, 1}});
    host.rcloneUpdates = std::make_unique<UpdateModel>(
        host, UpdateState::failed(RcloneKit::UpdateFailure(RcloneKit::UpdateFailure::Case::offline), at),
        UpdateRecord());
    SettingsWindow window(w.env, host, updates());
    EXPECT_TRUE(window.updatesPage()->rcloneToggle()->isOn());
    EXPECT_TRUE(window.updatesPage()->rcloneToggle()->value());
    EXPECT_TRUE(window.updatesPage()->rcloneCheck()->isOn());
}

// A click on a program, Choose… and Newest go to the root model; a cancelled dialog asks nothing.
TEST(UpdatesPage, ProgramsAreChosenThroughTheRootModel)
{
    SettingsEnv w;
    RecordingHost host({{u"rclonePath"_s, kFound.url}});
    host.programs = {kOwn, kFound};
    host.inUse = kFound;
    SettingsWindow window(w.env, host, updates());
    UpdatesPage& page = *window.updatesPage();
    // The recording host notes the call without switching, so kFound stays in use and the dialogs
    // below still start at /usr/bin/rclone.
    page.installRows().at(0)->click();
    // No file has been set as the answer yet, so this dialog counts as cancelled: chooseFile is
    // recorded with no choose after it. The second click gets a path and records both.
    page.chooseButton()->click();
    host.chosenFile = u"/opt/rclone-beta/rclone"_s;
    page.chooseButton()->click();
    page.newestButton()->click();
    // Four kinds of step give five calls: the click on a row, the cancelled dialog, the second
    // dialog with its choice, and Newest, in the order they were made.
    EXPECT_EQ(host.calls, (QStringList{u"choose(%1)"_s.arg(kOwn.url), u"chooseFile(/usr/bin/rclone,Use)"_s,
                                       u"chooseFile(/usr/bin/rclone,Use)"_s,
                                       u"choose(/opt/rclone-beta/rclone)"_s, u"useNewestRclone"_s}));

    // The toggles only write their settings; the window's reactions reach the updaters.
    host.rcloneUpdates = std::make_unique<UpdateModel>(host, UpdateState::current(), UpdateRecord());
    // The first window was built before the host had any updater. A second one, built now, has
    // both switches to click.
    host.ferrowUpdates = std::make_unique<AppUpdateModel>(AppUpdateState::idle(), u"1.4.2"_s, false);
    SettingsWindow both(w.env, host, updates());
    both.show();
    // Drops the calls recorded above, so the list below holds just what the two switches cause.
    host.calls.clear();
    both.updatesPage()->rcloneToggle()->click();
    both.updatesPage()->ferrowToggle()->click();
    EXPECT_FALSE(host.settings().keepRcloneUpdated());
    EXPECT_FALSE(host.settings().keepFerrowUpdated());
    // One call for each switch, in the order clicked, although the first window is still alive on
    // the same host.
    EXPECT_EQ(host.calls, (QStringList{u"rcloneUpdatesSwitched"_s, u"appUpdatesSwitched"_s}));
    EXPECT_FALSE(both.updatesPage()->rcloneToggle()->value());
}

// With both real rclones found: a click on the other program makes it the one in use and stores it as
// chosen by hand, and Newest goes back to the best one.
TEST(UpdatesPage, TheRealProgramsFoundAreChosenAndPutBack)
{
    // Both programs are needed: with one alone there would be no other program to switch to.
    FERROW_NEED_RCLONE(RealRclone::debian);
    FERROW_NEED_RCLONE(RealRclone::newest);
    TempRcloneConfig config;
    AppModel::Options modelOptions;
    modelOptions.home = config.folder();
    // Gives the model exactly these two candidates, so the two installs asserted below don't
    // depend on what else the computer has.
    modelOptions.candidates =
        QStringList{rcloneProgram(RealRclone::newest), rcloneProgram(RealRclone::debian)};
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}})),
                   std::nullopt, modelOptions);
    // The search for programs is part of this task. It must be finished before the installs are
    // read.
    runTask(model.start(), 60s);
    ASSERT_EQ(model.installs().size(), 2);
    // A copy, because model.install() changes with every switch below. The test takes whichever
    // program the model picked as best and doesn't assume which one that is.
    const RcloneInstall best = *model.install();
    // Takes the entry that isn't the best: if the first one is the best the index is 1, otherwise
    // 0.
    const RcloneInstall other = model.installs().at(model.installs().at(0) == best ? 1 : 0);

    SettingsEnv w;
    SettingsWindow window(w.env, model, updates());
    window.show();
    UpdatesPage& page = *window.updatesPage();
    ASSERT_EQ(page.installRows().size(), 2);
    // Nothing is chosen by hand yet, so there is nothing for Newest to undo.
    EXPECT_FALSE(page.newestButton()->isOn());
    // The row is found by its program and not by its position, as the order of the list isn't what
    // is tested.
    for (InstallRow* row : page.installRows())
        if (row->install() == other)
            row->click();
    // The switch goes on after the click has returned, so the test keeps events running until the
    // model has changed.
    QTRY_VERIFY_WITH_TIMEOUT(model.install() == other, 30000);
    EXPECT_EQ(model.settings().rclonePath(), other.url);
    QTRY_VERIFY(page.newestButton()->isOn());
    for (InstallRow* row : page.installRows())
        EXPECT_EQ(row->inUse(), row->install() == other) << row->name().toStdString();

    page.newestButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(model.install() == best, 30000);
    // Newest removes the stored path and doesn't store the best program's path in its place. That
    // lets the model pick for itself again, and it is why the button goes off afterwards.
    EXPECT_EQ(model.settings().rclonePath(), std::nullopt);
    QTRY_VERIFY(!page.newestButton()->isOn());
}

// Turning Keep rclone up to date on in the window starts a pass at once, not at the next poll: on a
// computer without rclone the own copy is fetched and put in use.
TEST(UpdatesPage, TurningRcloneUpdatesOnChecksAtOnce)
{
    FerrowTest::TestAuthority authority;
    ASSERT_TRUE(authority.isValid());
    FerrowTest::TlsStandIn site(authority);
    site.answer(u"/version.txt"_s, {.body = "rclone v1.69.0\n"});
    RcloneKit::HttpsUpdateNetwork::Options network;
    // The site runs on this computer with a certificate from the test's own authority. Allowing
    // localhost and adding that authority as a root is what lets the HTTPS client connect to it.
    network.allowedHosts = {u"localhost"_s};
    network.extraRoots = {authority.ca()};
    QTemporaryDir dir;
    FerrowTest::StubRelease release;
    // The fetcher counts through this variable's address. It is declared before the model, so it
    // is still there while the model is being destroyed.
    int fetches = 0;
    AppModel::Options options;
    options.home = dir.path();
    // An empty list, not an unset one: the model is told that there are no candidates, and so
    // starts in the phase noRclone whatever the computer has installed.
    options.candidates = QStringList{};
    RcloneKit::UpdateSchedule later;
    // Both waits are an hour while the test waits 60 seconds at most, so a fetch seen below can't
    // have come from the launch or the poll.
    later.launchDelay = std::chrono::hours(1);
    later.poll = std::chrono::hours(1);
    options.updates = UpdateModel::Parts{
        .store = RcloneKit::RcloneStore(dir.filePath(u"rclone"_s)),
        .network = std::make_shared<RcloneKit::HttpsUpdateNetwork>(network),
        .schedule = later,
        .source = RcloneKit::ReleaseSource(site.url(u"/"_s)),
        .makeFetcher =
            [&](const std::optional<RcloneInstall>&) -> std::unique_ptr<RcloneKit::ReleaseFetcher> {
            // The program itself comes from the stub and not over the network. Each fetch raises
            // the counter, which lets the test tell one pass from several.
            return std::make_unique<FerrowTest::StubFetcher>(release, &fetches, std::vector<double>{});
        }};
    // The model and its updater are given the same store folder, so a copy the updater puts there
    // is one the model can find and use. The stored 0 starts the test with updates off.
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"keepRcloneUpdated"_s, 0}})),
                   RcloneKit::RcloneStore(dir.filePath(u"rclone"_s)), std::move(options));
    runTask(model.start(), 60s);
    ASSERT_EQ(model.phase(), AppModel::Phase::noRclone);
    ASSERT_EQ(fetches, 0) << "switched off, the launch fetches nothing";

    SettingsEnv w;
    SettingsWindow window(w.env, model, updates());
    window.show();
    UpdatesPage& page = *window.updatesPage();
    EXPECT_EQ(page.fact(u"In use"_s)->look().value, u"None"_s);
    // The click has to do two things: store the choice, checked on the next line, and start a
    // pass, seen when an own copy comes into use.
    page.rcloneToggle()->click();
    ASSERT_TRUE(model.settings().keepRcloneUpdated());
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return model.install().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(model.install()->origin, RcloneInstall::Origin::ferrow);
    // The model may have its program a moment before the page has drawn it, so the row is waited
    // for and not read once.
    QTRY_COMPARE(page.fact(u"In use"_s)->look().value, u"1.69.0"_s);
    ASSERT_NE(page.fact(u"From"_s), nullptr);
    EXPECT_FALSE(page.fact(u"From"_s)->look().mono);
}
