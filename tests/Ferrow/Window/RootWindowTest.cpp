/*
 * Builds whole windows over a root model and checks what they tell the user and how they answer
 * keys, clicks and damaged files. The tests share one shape: a window environment, a settings
 * store, a model, a delegate and then the window, each declared before whatever borrows it so that
 * it is destroyed later. Some models are ready-made samples; others run the real rclone or read
 * files the test has prepared, and there the checks wait for the model's asynchronous work to
 * reach the widgets. Notices are found by object name and compared word for word, so a changed
 * sentence or a renamed widget fails here.
 */
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/WindowFixture.h"
#include "Ferrow/Window/WindowLayout.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/Fixtures.h"
#include "support/JournalCapture.h"
#include "support/NoRootAccess.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/SeededFiles.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;

namespace {

// A model over a copy of the locked fixture configuration, with the real rclone.
struct LockedSetup {
    // Declared before the model because members are destroyed in reverse order: the copied
    // configuration is still on disk while the model is torn down.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;

    // A fatal gtest assertion cannot be used in a constructor, so a failed copy is recorded as a
    // failure and construction still goes on.
    LockedSetup()
    {
        const QString path = dir.filePath(QStringLiteral("rclone.conf"));
        EXPECT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), path));
        auto store = std::make_shared<MemoryStore>(QVariantHash{{QStringLiteral("configPath"), path}});
        AppModel::Options options;
        // One candidate, the test's own rclone, keeps the outcome from depending on other copies
        // installed on the machine.
        options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(store), std::nullopt, options);
    }
};

// Returns null both when no sheet is open and when one exists but is not on screen, so the same
// call serves as a wait condition and as the check that a sheet is gone.
SheetFrame* passwordSheet(RootWindow& window)
{
    SheetFrame* sheet = window.view().passwordSheet().open();
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

// The words the sidebar shows in place of remotes.
QStringList sidebarWords(RootWindow& window)
{
    // An empty result means only that no row of wording is present; it says nothing about how many
    // remotes are listed.
    QStringList out;
    for (const SidebarRow& row : window.view().sidebar()->model().content().remotes)
        if (row.kind == SidebarRow::Kind::words)
            out.append(row.title);
    return out;
}

// The cast yields null if the panel's folder holds another kind of list, so callers assert the
// result before using it.
FileListView* remoteList(RootWindow& window)
{
    return qobject_cast<FileListView*>(window.view().remotePanel()->folder()->fileList());
}

} // namespace

TEST(RootWindow, HoldsTheRootViewAtItsSizeAndTitle)
{
    // Declared first so that the environment handed to the window as w.env outlives it.
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    // The store starts empty, so no earlier frame is passed to firstFrame. The expected frame is
    // worked out from the screen the window landed on, which lets the test hold on any screen
    // size.
    EXPECT_EQ(window.geometry(),
              WindowLayout::firstFrame(window.screen()->availableGeometry(), std::nullopt).frame);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ferrow"));
    EXPECT_EQ(window.centralWidget(), &window.view());
    // These are ceilings, not exact sizes: the window's minimum may be smaller, but contents that
    // push it past 1433 by 640 fail the test.
    EXPECT_LE(window.minimumWidth(), 1433);
    EXPECT_LE(window.minimumHeight(), 640);
    EXPECT_EQ(FerrowTest::remoteRows(window.view()), 8);
}

// Wrong, then right: the sheet comes back titled for the wrong password with an empty field, and the
// right one unlocks the remotes.
TEST(RootWindow, ALockedConfigurationAsksForItsPassword)
{
    FerrowTest::WindowEnv w(false);
    LockedSetup setup;
    AppModel& model = *setup.model;
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    // The test does not start the model itself; showing the window is the last step before the
    // sheet is expected. The long limit leaves room for the real rclone to run and report the
    // locked file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return passwordSheet(window) != nullptr; }, 20000));
    SheetFrame* sheet = passwordSheet(window);
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Password"));
    EXPECT_EQ(sidebarWords(window), QStringList()) << "a locked configuration may hold remotes";
    BrandField* field = window.view().passwordSheet().field();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QString());

    field->setText(QStringLiteral("wrong"));
    window.view().passwordSheet().go();
    // No event loop runs between go() and this check, so the field has to be emptied within the
    // call itself and not when the answer arrives.
    EXPECT_EQ(field->text(), QString()) << "the typed text leaves the field at once";
    // The model's verdict is awaited before the sheet. Waiting for a visible sheet alone could be
    // satisfied by the first one, before rclone had refused the password.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.passwordPrompt() == AppModel::PasswordPrompt::wrong; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return passwordSheet(window) != nullptr; }, 5000));
    EXPECT_EQ(passwordSheet(window)->titleLabel()->text(), QStringLiteral("That password did not work"));
    // The field is asked for again instead of reusing the earlier pointer, so the test does not
    // rely on the same sheet coming back after the refusal.
    EXPECT_EQ(window.view().passwordSheet().field()->text(), QString());

    window.view().passwordSheet().field()->setText(QStringLiteral("ferrow-test-pass"));
    window.view().passwordSheet().go();
    // The fixture holds one remote, so a count of one shows both that the file was decrypted and
    // that the sidebar was filled from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FerrowTest::remoteRows(window.view()) == 1; }, 20000));
    EXPECT_FALSE(model.isLocked());
    EXPECT_FALSE(passwordSheet(window));
}

// A sheet put away unanswered must leave a way to unlock: the remote panel shows the lock and its
// button, which opens the sheet again.
TEST(RootWindow, ACancelledPasswordSheetLeavesTheWayToUnlock)
{
    FerrowTest::WindowEnv w(false);
    LockedSetup setup;
    AppModel& model = *setup.model;
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return passwordSheet(window) != nullptr; }, 20000));
    RemotePanel* panel = window.view().remotePanel();
    EXPECT_EQ(panel->form(), RemotePanel::Form::folder) << "the folder panel shows behind a pending sheet";

    QTest::keyClick(passwordSheet(window), Qt::Key_Escape);
    // Two separate states are at work: Escape clears the pending prompt, while the model stays
    // locked. The panel shows its lock form when the second holds without the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.passwordPrompt(); }, 5000));
    // Gives the event loop a moment to deliver a queued reopening of the sheet; checking at once
    // could pass before it happened.
    QTest::qWait(20);
    EXPECT_FALSE(passwordSheet(window)) << "not forced open again";
    EXPECT_TRUE(model.isLocked());
    EXPECT_EQ(panel->form(), RemotePanel::Form::locked);

    auto* enter = panel->findChild<CapsButton*>(QStringLiteral("enterPassword"));
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->accessibleName(), QStringLiteral("Enter password"));
    enter->click();
    // Checked without waiting, so the click must open the sheet directly. With a prompt pending
    // again, the panel returns to its folder form behind it.
    ASSERT_TRUE(passwordSheet(window));
    EXPECT_EQ(panel->form(), RemotePanel::Form::folder);
    window.view().passwordSheet().field()->setText(QStringLiteral("ferrow-test-pass"));
    window.view().passwordSheet().go();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FerrowTest::remoteRows(window.view()) == 1; }, 20000));
    EXPECT_FALSE(model.isLocked());
}

// The user is told which remotes are not offered and why.
TEST(RootWindow, SaysWhichRemotesAreNotOffered)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::TempRcloneConfig config;
    // rclone ends a remote's name at the first colon, so "a:b" would be read as path "b" on a
    // remote called "a".
    config.addRemote(QStringLiteral("a:b"), QStringLiteral("local"));
    auto store =
        std::make_shared<MemoryStore>(QVariantHash{{QStringLiteral("configPath"), config.configPath()}});
    AppModel::Options options;
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    auto* leftOut = window.findChild<QLabel*>(QStringLiteral("remotesLeftOut"));
    ASSERT_TRUE(leftOut);
    // The label exists from the start but stays hidden until the configuration has been read.
    // isVisibleTo asks whether it would show if the window were shown, so it gives a useful answer
    // even before show().
    EXPECT_FALSE(leftOut->isVisibleTo(&window));
    window.show();
    // The temporary configuration already brings two remotes of its own. Adding "a:b" makes three
    // in the file, and the sidebar still counts two because that one is left out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FerrowTest::remoteRows(window.view()) == 2; }, 20000));
    EXPECT_TRUE(leftOut->isVisibleTo(&window));
    EXPECT_EQ(leftOut->text(),
              QStringLiteral("The remote \"a:b\" is not offered: rclone cannot reach a remote whose "
                             "name holds \":\" or \",\". Rename it in rclone's configuration to "
                             "use it here."));
}

// A settings file that cannot be read is said once, in one line of the window.
TEST(RootWindow, SaysWhenTheSettingsFileCannotBeRead)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    // Makes a folder at the very path where the settings file is expected. Reading it as a file
    // then fails whatever rights the test runs with, which a change of permissions would not
    // ensure.
    ASSERT_TRUE(QDir().mkpath(file));
    AppModel model(std::make_unique<AppSettings>(std::make_shared<QSettingsStore>(file)), std::nullopt,
                   AppModel::Options{.candidates = QStringList()});
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    auto* problem = window.findChild<QLabel*>(QStringLiteral("settingsProblem"));
    ASSERT_TRUE(problem);
    // Neither the window is shown nor the model started, so the notice has to come from what was
    // learned while the settings were constructed.
    EXPECT_TRUE(problem->isVisibleTo(&window));
    EXPECT_EQ(problem->text(), QStringLiteral("Ferrow could not read its settings file (") + file +
                                   QStringLiteral("), so it uses the standard settings for now. Changes made "
                                                  "now may not be kept."));

    // The counterpart with healthy settings: the label is still part of the window but hidden,
    // which shows that the notice depends on the problem and not on the label's existence.
    auto fine = AppModel::sample(std::make_shared<MemoryStore>());
    RootWindow plain(*fine, delegate, w.env, FerrowTest::quietParts());
    EXPECT_FALSE(plain.findChild<QLabel*>(QStringLiteral("settingsProblem"))->isVisibleTo(&plain));
}

// A damaged settings file is told in the window even when a store made earlier in the launch (the
// journal's start reads the settings too) met it first, and every setting it still held stays.
TEST(RootWindow, SaysWhenTheSettingsFileWasDamagedAndKeepsWhatItHeld)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    // The text breaks off inside the third value. The first two members are complete and can be
    // recovered, while "rclonePath" has no closing quote and so falls back to its standard value.
    raw.write("{\n    \"configPath\": \"/srv/studio/rclone.conf\",\n    \"simultaneousJobs\": 4,\n    "
              "\"rclonePath\": \"/opt/rc");
    raw.close();
    {
        // This store reads the damaged file and is gone before the model's own store is made. The
        // later store must therefore still learn of the damage although it was not the first to
        // meet it.
        const AppSettings early(std::make_shared<QSettingsStore>(file));
    }
    AppModel model(std::make_unique<AppSettings>(std::make_shared<QSettingsStore>(file)), std::nullopt,
                   AppModel::Options{.candidates = QStringList()});
    EXPECT_EQ(model.settings().configPath(), QStringLiteral("/srv/studio/rclone.conf"));
    EXPECT_EQ(model.settings().simultaneousJobs(), 4);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("ferrow.unreadable-*.json")});
    // Two stores opened the same path, yet one copy is expected: the second must not set another
    // file aside. The name found here is also needed for the exact wording below.
    ASSERT_EQ(aside.size(), 1);
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    auto* problem = window.findChild<QLabel*>(QStringLiteral("settingsProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisibleTo(&window));
    EXPECT_EQ(problem->text(),
              QStringLiteral("Ferrow could not read all of its settings file (") + file +
                  QStringLiteral("). The settings it could read are kept; the others are back "
                                 "to their standard values. The damaged file was set aside "
                                 "as ") +
                  dir.filePath(aside.first()) + QStringLiteral("."));
}

// An upload file with one damaged task lists the others and says so in one line of the window.
TEST(RootWindow, SaysWhenSomeUploadTasksCouldNotBeRead)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    auto clock = std::make_shared<RcloneKit::ManualClock>();
    const QString file = dir.filePath(QStringLiteral("uploads.json"));
    QList<StoredUpload> three;
    for (int i = 0; i < 3; ++i) {
        StoredUpload upload;
        upload.id = QUuid::createUuid();
        upload.spec =
            RcloneKit::UploadSpec(QStringLiteral("Shoot"), {RcloneKit::LocalItem(dir.path(), true)},
                                  RcloneKit::RemoteLocation(QStringLiteral("mem"), QStringLiteral("B")),
                                  RcloneKit::UploadOptions());
        upload.createdAt = clock->wall().now().addSecs(-600);
        upload.state = QStringLiteral("finished");
        three.append(upload);
    }
    // Encoding real tasks and then altering one keeps the file valid JSON, so the damage is
    // confined to a single entry and does not stop the whole file from being parsed.
    QJsonArray stored = QJsonDocument::fromJson(UploadTaskStore::encode(three)).array();
    QJsonObject mistyped = stored.at(1).toObject();
    // A number stands where a string belongs. The middle entry is chosen so that reading must
    // carry on past it: entries 0 and 2 survive, which gives the 2 in the notice.
    mistyped[QStringLiteral("state")] = 7;
    // toObject() returned a copy, so the altered object has to be put back or the array would be
    // written unchanged.
    stored[1] = mistyped;
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(QJsonDocument(stored).toJson(QJsonDocument::Compact));
    raw.close();

    AppModel::Options options;
    options.clock = clock;
    // This form of shared_ptr shares ownership of the manual clock while pointing at its wall
    // clock, so the wall clock cannot outlive the object it came from.
    options.wallClock = std::shared_ptr<RcloneKit::WallClock>(clock, &clock->wall());
    options.candidates = QStringList{};
    options.home = dir.path();
    options.uploadTasksFile = file;
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    // The window is built before the tasks are loaded, so its label has to follow the result of
    // start() and cannot rely on what was known at construction.
    FerrowTest::runTask(model.start());
    EXPECT_EQ(model.uploads().tasks().size(), 2);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("uploads.unreadable-*.json")});
    ASSERT_EQ(aside.size(), 1);
    auto* unread = window.findChild<QLabel*>(QStringLiteral("uploadsUnread"));
    ASSERT_TRUE(unread);
    EXPECT_TRUE(unread->isVisibleTo(&window));
    EXPECT_EQ(unread->text(),
              QStringLiteral("Some upload tasks could not be read, so only the 2 that could are listed. The "
                             "damaged file was set aside as ") +
                  dir.filePath(aside.first()) + QStringLiteral("."));
}

// The remote panel's empty states follow the root model's remotes, with the panel's model untouched:
// no remotes, then one added to rclone's configuration and read again.
TEST(RootWindow, TheRemotePanelSaysWhetherThereAreRemotesToChoose)
{
    FerrowTest::WindowEnv w(false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    QFile empty(path);
    // Opening for writing creates the file, so the configuration exists and is merely empty, which
    // is different from a missing one. The same QFile is reopened further down to add a remote.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    auto store = std::make_shared<MemoryStore>(QVariantHash{{QStringLiteral("configPath"), path}});
    AppModel::Options options;
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    FileListView* list = remoteList(window);
    ASSERT_TRUE(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->showing() == QStringLiteral("There are no remotes yet."); }, 20000))
        << list->showing().toStdString();
    EXPECT_EQ(sidebarWords(window), QStringList{QStringLiteral("No remotes")});
    // The button belongs to the list's empty state, so it is fetched after the wait, once that
    // state is showing.
    auto* add = qobject_cast<CapsButton*>(list->stateButton());
    ASSERT_TRUE(add);
    add->click();
    SheetFrame* sheet = window.view().remoteSheets().open();
    ASSERT_TRUE(sheet);
    // The setup sheet, at its choice of kind.
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Add remote"));
    ASSERT_TRUE(sheet->findChild<RemoteSetupSheet*>());
    EXPECT_EQ(sheet->findChild<RemoteSetupSheet*>()->shown(), QStringLiteral("choose"));
    sheet->reject();
    EXPECT_FALSE(window.view().remote().sheet());

    // WriteOnly truncates, so the file afterwards holds just the one section written here: a
    // remote named "disk" of type "local".
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("[disk]\ntype = local\n");
    empty.close();
    // reloadRemotes() hands back a task that is started without waiting for it. One remote then
    // exists but none is selected, so the wording must turn from "There are no remotes yet." to
    // "Choose a remote".
    model.tasks().start(model.reloadRemotes());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->showing() == QStringLiteral("Choose a remote"); }, 20000))
        << list->showing().toStdString();
}

// The settings window answers the keys a window of this program does: Ctrl+Q quits from it while it has
// the focus, and Escape closes it.
TEST(RootWindow, CtrlQQuitsFromTheSettingsWindowAndEscapeClosesIt)
{
    FerrowTest::WindowEnv w(false);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    window.view().openSettings();
    QWidget* settings = window.view().settingsWindow();
    ASSERT_NE(settings, nullptr);
    settings->show();
    settings->activateWindow();
    // Keyboard shortcuts depend on the active window, so the keys are sent after the settings
    // window has really become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));

    // A QPointer turns null when its object is destroyed, so it can tell that the closed window is
    // gone, where the raw pointer would be left dangling.
    const QPointer<QWidget> first = settings;
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible()) << "Escape closes the settings window";
    // Qt does not deliver deferred deletions in an ordinary pass over posted events, so they are
    // asked for by type; the null receiver means those of every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "and it goes with its close";

    window.view().openSettings();
    settings = window.view().settingsWindow();
    ASSERT_NE(settings, nullptr);
    settings->show();
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    // Checked before the key is sent, so the approval seen afterwards comes from Ctrl+Q and not
    // from the earlier Escape.
    EXPECT_FALSE(delegate.quitApproved());
    QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(delegate.quitApproved()) << "nothing would be lost, so Ctrl+Q quits at once";
}

// A second start brings the window to the front as it was: a maximised window stays maximised (its
// frame is not the whole free area with the title bar off the screen), and a minimised one comes back.
TEST(RootWindow, ASecondStartRaisesTheWindowKeepingItsState)
{
    FerrowTest::WindowEnv w(false);
    auto store = std::make_shared<MemoryStore>();
    auto model = AppModel::sample(store);
    AppDelegate delegate;
    RootWindow window(*model, delegate, w.env, FerrowTest::quietParts());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }));
    // Read once the window is maximised, so a frame saved by the maximising itself belongs to the
    // baseline. If nothing is stored, both reads are empty and still compare equal.
    const std::optional<QString> kept = store->string(QStringLiteral("windowFrame"));
    window.bringToFront();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(store->string(QStringLiteral("windowFrame")), kept) << "no frame kept from the raise";

    // The minimised flag is added to the current state rather than replacing it. The window then
    // carries both flags, and bringToFront() must clear just the minimised one.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    window.bringToFront();
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized) << "back to its maximised state";
}

// A data folder this user may not open (its mode set to 000 by hand): the window lists no task, says
// so in the sidebar and in the status panel instead of "No transfers", the journal tells it, and no
// later save writes over the tasks still on disk.
TEST(RootWindow, SaysWhenTheDataFolderCannotBeOpenedAndLeavesItsTasksAlone)
{
    FerrowTest::WindowEnv w(false);
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    auto clock = std::make_shared<RcloneKit::ManualClock>();
    const QString folder = dir.filePath(QStringLiteral("Ferrow"));
    const QString file = QDir(folder).filePath(QStringLiteral("uploads.json"));
    QList<StoredUpload> six;
    for (int i = 0; i < 6; ++i) {
        StoredUpload upload;
        upload.id = QUuid::createUuid();
        upload.spec =
            RcloneKit::UploadSpec(QStringLiteral("Shoot %1").arg(i), {RcloneKit::LocalItem(dir.path(), true)},
                                  RcloneKit::RemoteLocation(QStringLiteral("mem"), QStringLiteral("B")),
                                  RcloneKit::UploadOptions());
        upload.createdAt = clock->wall().now().addSecs(-600);
        upload.state = QStringLiteral("finished");
        six.append(upload);
    }
    // Nothing else in the test creates the folder, so this save has to make it as well as the
    // file. The bytes are read back before access is taken away, for comparison at the end.
    UploadTaskStore(file, clock->wall()).save(six);
    const QByteArray before = FerrowTest::contentsOf(file);
    // Mode 0 on the folder removes the right to pass through it, so the file inside is out of
    // reach although its own permissions are unchanged.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
    {
        // Root is not held back by permission bits, so without this guard a run as root would read
        // the tasks normally. Its scope ends before the folder is opened again.
        const FerrowTest::NoRootAccess asAUser;
        AppModel::Options options;
        options.clock = clock;
        options.wallClock = std::shared_ptr<RcloneKit::WallClock>(clock, &clock->wall());
        options.candidates = QStringList{};
        options.home = dir.path();
        options.uploadTasksFile = file;
        AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
        AppDelegate delegate;
        RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
        FerrowTest::runTask(model.start());
        EXPECT_TRUE(model.uploads().tasks().isEmpty());
        auto* unread = window.findChild<QLabel*>(QStringLiteral("uploadsUnread"));
        ASSERT_TRUE(unread);
        EXPECT_TRUE(unread->isVisibleTo(&window));
        EXPECT_EQ(
            unread->text(),
            QStringLiteral("The upload tasks could not be read, so none are listed: Ferrow may not open ") +
                folder + QStringLiteral("."));
        auto* panel = window.findChild<StatusPanel*>();
        ASSERT_TRUE(panel);
        const auto words = [panel] {
            QStringList shown;
            // findChildren also returns hidden labels, so they are filtered out; otherwise a
            // hidden "No transfers" label would fail the check below.
            for (const BrandLabel* label : panel->findChildren<BrandLabel*>())
                if (label->isVisibleTo(panel))
                    shown.append(label->text());
            return shown;
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The words are gathered anew on each pass because the panel may update after
                // start() has finished. Both the notice and its text must be there at the same
                // moment.
                return panel->showsNotice() &&
                       words().contains(QStringLiteral("Transfers could not be read"));
            },
            5000))
            << words().join(u'|').toStdString();
        EXPECT_FALSE(words().contains(QStringLiteral("No transfers")));
        const QList<RcloneKit::JournalEvent> told = journal.named(QStringLiteral("upload.store_unreadable"));
        ASSERT_EQ(told.size(), 1);
        EXPECT_FALSE(FerrowTest::fieldOf(told.first(), QStringLiteral("err")).text().isEmpty());
        // What the window would save now is never written over the tasks it could not read.
        model.uploadStore().save({six.first()});
        // The refused save must leave a trace in the journal. At least one is asked for, not
        // exactly one, so other failed attempts by the model do not upset the test.
        EXPECT_GE(journal.named(QStringLiteral("upload.store_save_failed")).size(), 1);
    }
    // Done after the model and window are destroyed, so a save made during their teardown would
    // still meet the closed folder. Restoring access is needed to read the file and to let the
    // temporary folder be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    EXPECT_EQ(FerrowTest::contentsOf(file), before);
}
