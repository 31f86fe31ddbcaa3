// The Transfers and Defaults pages: every row edits its one setting and follows it, and the import of
// the other front end's settings changes only what it sets.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/FolderField.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/BrowserViews/SidebarPlan.h"
#include "Ferrow/SettingsWindow/DefaultsPage.h"
#include "Ferrow/SettingsWindow/OptionsField.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/SettingsWindow/TransfersPage.h"
#include "SettingsFixture.h"
#include "SettingsModels.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Types at the end of a field's text, as a user who clicked after it would.
void type(QWidget* entry, const QString& text)
{
    entry->setFocus();
    QTest::keyClick(entry, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(entry, text);
}

// Every stored value but the keys named.
QVariantHash without(QVariantHash values, const QStringList& keys)
{
    for (const QString& key : keys)
        values.remove(key);
    return values;
}

} // namespace

TEST(TransfersPage, RowsEditTheirSettingsAndFollowChangesMadeElsewhere)
{
    SettingsEnv w;
    RecordingHost host({{u"whenFileExists"_s, u"keep"_s}});
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::transfers));
    window.show();
    TransfersPage& page = *window.transfersPage();
    AppSettings& s = host.settings();

    EXPECT_EQ(headings(page.sections()),
              (QStringList{u"At once"_s, u"When a file is there already"_s, u"Notifications"_s}));
    // Typing 12 stores the most there is.
    Counter& jobs = *page.jobsCounter();
    jobs.entry()->setFocus();
    jobs.entry()->selectAll();
    QTest::keyClicks(jobs.entry(), u"12"_s);
    jobs.commit();
    EXPECT_EQ(s.simultaneousJobs(), 8);
    EXPECT_EQ(jobs.typed(), u"8"_s);
    jobs.fewerButton()->click();
    EXPECT_EQ(s.simultaneousJobs(), 7);
    s.setSimultaneousJobs(3);
    EXPECT_EQ(jobs.value(), 3);

    // "keep" is shown as Skip, and each choice stores its policy.
    Segmented& clash = *page.clashChooser();
    EXPECT_TRUE(clash.isChosen(2));
    EXPECT_EQ(clash.item(2)->accessibleName(), u"Skip"_s);
    clash.item(1)->click();
    EXPECT_EQ(s.whenFileExists(), RcloneKit::ClashPolicy::replace);
    clash.item(2)->click();
    EXPECT_EQ(s.whenFileExists(), RcloneKit::ClashPolicy::keep);
    s.setWhenFileExists(RcloneKit::ClashPolicy::ask);
    EXPECT_TRUE(clash.isChosen(0));

    BrandToggle& notify = *page.notifyToggle();
    EXPECT_TRUE(notify.value());
    notify.click();
    EXPECT_FALSE(s.notifyWhenFinished());
    s.setNotifyWhenFinished(true);
    EXPECT_TRUE(notify.value());
}

// The root model's queue takes the number typed, through the window's reaction.
TEST(TransfersPage, TheQueueLimitFollowsTransfersAtOnce)
{
    SettingsEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    SettingsWindow window(w.env, *model, onLargeScreen(SettingsTab::transfers));
    window.show();
    Counter& jobs = *window.transfersPage()->jobsCounter();
    jobs.entry()->setText(u"12"_s);
    jobs.commit();
    EXPECT_EQ(model->settings().simultaneousJobs(), 8);
    EXPECT_EQ(model->queue().maxSimultaneous(), 8);
    jobs.fewerButton()->click();
    EXPECT_EQ(model->queue().maxSimultaneous(), 7);
}

TEST(DefaultsPage, WithoutTheOtherFrontEndItEndsWithUploadOptions)
{
    SettingsEnv w;
    RecordingHost host;
    QTemporaryDir dir;
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults, dir.path()));
    EXPECT_FALSE(window.offer());
    const DefaultsPage& page = *window.defaultsPage();
    EXPECT_EQ(
        headings(page.sections()),
        (QStringList{u"Default download folder"_s, u"Default upload folder"_s, u"Default rclone options"_s,
                     u"Default download options"_s, u"Default upload options"_s}));
    EXPECT_EQ(page.importSection(), nullptr);
    EXPECT_EQ(page.downloadFolder()->shown()->text(), u"Ask each time"_s);
    EXPECT_EQ(page.uploadFolder()->shown()->text(), u"Wherever you were last"_s);
    EXPECT_EQ(page.options(u"uploadOptions"_s)->field()->pictureText(), u"For example --no-traverse"_s);
}

TEST(DefaultsPage, FoldersAreChosenStartingWhereTheyAreAndCleared)
{
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults));
    FolderField& downloads = *window.defaultsPage()->downloadFolder();
    AppSettings& s = host.settings();

    host.chosenFolder = u"/data/in"_s;
    downloads.chooseButton()->click();
    EXPECT_EQ(s.downloadFolder(), u"/data/in"_s);
    EXPECT_EQ(downloads.shown()->text(), u"/data/in"_s);
    EXPECT_TRUE(downloads.clearButton()->isOn());

    // A cancelled dialog changes nothing; it opened where the folder is.
    host.chosenFolder.reset();
    downloads.chooseButton()->click();
    EXPECT_EQ(s.downloadFolder(), u"/data/in"_s);
    EXPECT_EQ(host.calls, (QStringList{u"chooseFolder(none)"_s, u"chooseFolder(/data/in)"_s}));

    downloads.clearButton()->click();
    EXPECT_EQ(s.downloadFolder(), QString());
    EXPECT_EQ(downloads.shown()->text(), u"Ask each time"_s);
    EXPECT_FALSE(downloads.clearButton()->isOn());
    s.setUploadFolder(u"/renders"_s);
    EXPECT_EQ(window.defaultsPage()->uploadFolder()->shown()->text(), u"/renders"_s);
}

// The prompts of the option fields read as examples, never as values already set, and Tab in a field
// moves the focus on instead of typing a tab into the setting.
TEST(DefaultsPage, OptionPromptsAreExamplesAndTabMovesOn)
{
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const std::pair<QString, QString> prompts[] = {{u"rcloneOptions"_s, u"For example --fast-list"_s},
                                                   {u"downloadOptions"_s, u"For example --bwlimit 20M"_s},
                                                   {u"uploadOptions"_s, u"For example --no-traverse"_s}};
    for (const auto& [key, prompt] : prompts) {
        SCOPED_TRACE(key.toStdString());
        OptionsField& field = *window.defaultsPage()->options(key);
        QPlainTextEdit* entry = field.field()->findChild<QPlainTextEdit*>();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->placeholderText(), prompt);
        entry->setFocus();
        ASSERT_TRUE(entry->hasFocus());
        QTest::keyClick(entry, Qt::Key_Tab);
        EXPECT_EQ(entry->toPlainText(), QString());
        EXPECT_FALSE(entry->hasFocus()) << "Tab moved on";
    }
    EXPECT_EQ(host.settings().rcloneOptions(), QString());
    EXPECT_EQ(host.store->values().value(u"rcloneOptions"_s), QVariant()) << "no tab was stored";
}

TEST(DefaultsPage, OptionsAreKeptAsTypedUnlessTheyHoldAFlagThatBreaksEveryRun)
{
    SettingsEnv w;
    RecordingHost host({{u"uploadOptions"_s, u"--no-traverse"_s}});
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults));
    window.show();
    OptionsField& every = *window.defaultsPage()->options(u"rcloneOptions"_s);
    OptionsField& uploads = *window.defaultsPage()->options(u"uploadOptions"_s);
    AppSettings& s = host.settings();

    type(every.field()->findChild<QPlainTextEdit*>(), u"--fast-list  --checkers 8 "_s);
    w.clock.advance(OptionsField::pause);
    EXPECT_EQ(s.rcloneOptions(), u"--fast-list  --checkers 8 "_s) << "stored exactly as typed";
    EXPECT_FALSE(every.refused());

    // A text that holds the flag is refused at once and never stored, however long it rests.
    QPlainTextEdit* entry = uploads.field()->findChild<QPlainTextEdit*>();
    type(entry, u" --log-file /tmp/a"_s);
    EXPECT_EQ(uploads.refused(),
              u"Not used while it holds --log-file, which would break or open up every rclone run."_s);
    w.clock.advance(OptionsField::pause);
    EXPECT_EQ(s.uploadOptions(), u"--no-traverse"_s);
    EXPECT_EQ(uploads.text(), u"--no-traverse --log-file /tmp/a"_s);
    // Taking the word out again stores what is left.
    for (int i = 0; i < 18; ++i)
        QTest::keyClick(entry, Qt::Key_Backspace);
    EXPECT_FALSE(uploads.refused());
    type(entry, u" -v"_s);
    w.clock.advance(OptionsField::pause);
    EXPECT_EQ(s.uploadOptions(), u"--no-traverse -v"_s);

    // A stored text that holds one says so too.
    RecordingHost stored({{u"downloadOptions"_s, u"-vq"_s}});
    SettingsWindow old(w.env, stored, onLargeScreen(SettingsTab::defaults));
    EXPECT_TRUE(old.defaultsPage()->options(u"downloadOptions"_s)->refused());
}

// Each save is a "setting.changed" line in the journal (the settings file's store writes one per
// change), so the saves are counted here.
TEST(DefaultsPage, AnOptionIsSavedAndJournalledOnceTypingRestsOrTheFieldIsLeft)
{
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    AppSettings& s = host.settings();
    QPlainTextEdit* every =
        window.defaultsPage()->options(u"rcloneOptions"_s)->field()->findChild<QPlainTextEdit*>();
    QPlainTextEdit* downloads =
        window.defaultsPage()->options(u"downloadOptions"_s)->field()->findChild<QPlainTextEdit*>();
    QSignalSpy saved(&s, &AppSettings::changed);
    const auto changes = [&saved] {
        const qsizetype count = saved.size();
        saved.clear();
        return count;
    };

    // Typing with short gaps stores nothing until it rests, and then the whole text once.
    type(every, u"--fast"_s);
    w.clock.advance(OptionsField::pause / 2);
    type(every, u"-list"_s);
    w.clock.advance(OptionsField::pause - 1ms);
    EXPECT_EQ(s.rcloneOptions(), QString());
    EXPECT_EQ(changes(), 0);
    w.clock.advance(1ms);
    EXPECT_EQ(s.rcloneOptions(), u"--fast-list"_s);
    EXPECT_EQ(changes(), 1);
    w.clock.advance(OptionsField::pause * 4);
    EXPECT_EQ(changes(), 0) << "a rested text is not stored again";

    // Leaving the field stores at once; the pause that follows adds nothing.
    type(every, u" -v"_s);
    QTest::keyClick(every, Qt::Key_Tab);
    EXPECT_EQ(s.rcloneOptions(), u"--fast-list -v"_s);
    EXPECT_EQ(changes(), 1);
    w.clock.advance(OptionsField::pause);
    EXPECT_EQ(changes(), 0);

    // Closing the window while the typing rests keeps what was typed.
    type(downloads, u"--bwlimit 20M"_s);
    window.close();
    EXPECT_EQ(s.downloadOptions(), u"--bwlimit 20M"_s);
    EXPECT_EQ(changes(), 1);
}

TEST(DefaultsPage, ImportChangesOnlyWhatItSetsReloadsAndHidesTheSection)
{
    SettingsEnv w;
    RecordingHost host({{u"uploadFolder"_s, u"/keep/up"_s},
                        {u"rcloneOptions"_s, u"--fast-list"_s},
                        {u"downloadOptions"_s, u"--bwlimit 1M"_s},
                        {u"transfers"_s, 6},
                        {u"simultaneousJobs"_s, 3}});
    QTemporaryDir dir;
    const QString home = configHomeWith(dir, "[Settings]\n"
                                             "rcloneConf=/home/ann/other.conf\n"
                                             "defaultDownloadOptions=\"  --bwlimit 20M \"\n");
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults, home));
    window.show();
    DefaultsPage& page = *window.defaultsPage();
    ASSERT_NE(page.importSection(), nullptr);
    EXPECT_EQ(page.sections().last()->heading(), u"Rclone Browser"_s);
    // What it would set is shown before it is adopted.
    QStringList shown;
    for (const FactRow* row : page.importSection()->findChildren<FactRow*>())
        shown.append(row->look().label + u": "_s + row->look().value);
    EXPECT_EQ(shown, (QStringList{u"Config file: /home/ann/other.conf"_s, u"Downloads: --bwlimit 20M"_s}));

    const QVariantHash before = host.store->values();
    page.importButton()->click();
    const QVariantHash after = host.store->values();
    EXPECT_EQ(after.value(u"configPath"_s), u"/home/ann/other.conf"_s);
    EXPECT_EQ(after.value(u"downloadOptions"_s), u"--bwlimit 20M"_s);
    const QStringList changed{u"configPath"_s, u"downloadOptions"_s};
    EXPECT_EQ(without(after, changed), without(before, changed));
    EXPECT_EQ(host.calls, QStringList{u"reloadRemotes(0,0)"_s});
    EXPECT_EQ(page.importSection(), nullptr);
    EXPECT_EQ(page.sections().last()->heading(), u"Default upload options"_s);
    EXPECT_EQ(page.options(u"downloadOptions"_s)->text(), u"--bwlimit 20M"_s);
    EXPECT_FALSE(window.offer());
}

TEST(DefaultsPage, AnImportedOptionThatBreaksEveryRunIsShownAndLeftOut)
{
    SettingsEnv w;
    RecordingHost host({{u"uploadOptions"_s, u"--no-traverse"_s}});
    QTemporaryDir dir;
    const QString home = configHomeWith(dir, "[Settings]\n"
                                             "defaultRcloneOptions=--checkers 8\n"
                                             "defaultUploadOptions=--fast-list --rc-addr :5572\n"
                                             "[Transfer]\n"
                                             "spinTransfers=12\n");
    SettingsWindow window(w.env, host, onLargeScreen(SettingsTab::defaults, home));
    DefaultsPage& page = *window.defaultsPage();
    const QList<FactRow*> rows = page.importSection()->findChildren<FactRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(1)->look().label, u"Uploads"_s);
    EXPECT_EQ(rows.at(1)->look().value, u"Left out: --rc-addr would break or open up every rclone run."_s);
    EXPECT_NE(rows.at(1)->problemSign(), nullptr);
    EXPECT_EQ(rows.at(0)->problemSign(), nullptr);
    EXPECT_EQ(rows.at(2)->look().value, u"12 files per transfer"_s);

    page.importOffer();
    AppSettings& s = host.settings();
    EXPECT_EQ(s.rcloneOptions(), u"--checkers 8"_s);
    EXPECT_EQ(s.uploadOptions(), u"--no-traverse"_s);
    EXPECT_EQ(s.transfers(), 12);
}

// The import's reload reads the adopted configuration file at once, with a real rclone.
class ImportReload : public BothRclones {};

TEST_P(ImportReload, TheAdoptedConfigurationIsReadAtOnce)
{
    TempRcloneConfig first;
    TempRcloneConfig other;
    other.addRemote(u"imported"_s, u"memory"_s);
    const std::unique_ptr<AppModel> started = startedModel(program(), first.folder(), first.configPath());
    AppModel& model = *started;
    ASSERT_EQ(model.phase(), AppModel::Phase::ready);
    const auto names = [&model] { return remoteNames(model); };
    ASSERT_FALSE(names().contains(u"imported"_s));

    SettingsEnv w;
    QTemporaryDir dir;
    const QString home =
        configHomeWith(dir, "[Settings]\nrcloneConf=" + QFile::encodeName(other.configPath()) + "\n");
    SettingsWindow window(w.env, model, onLargeScreen(SettingsTab::defaults, home));
    window.show();
    window.defaultsPage()->importButton()->click();
    EXPECT_EQ(model.settings().configPath(), other.configPath());
    QTRY_VERIFY_WITH_TIMEOUT(names().contains(u"imported"_s), 30000);
}

FERROW_ON_BOTH_RCLONES(ImportReload);

// An option the rclone in use does not know is caught where it was typed: leaving the field asks rclone
// (the every-run options as any command takes them, the upload options as "copy" does), and a line
// under the field names the option. Saved all the same, it breaks the load of the remotes, whose words
// then name the setting instead of rclone's bare "unknown flag" line, in the panel and in the sidebar.
class UnknownOption : public BothRclones {};

TEST_P(UnknownOption, IsNamedUnderItsFieldAndWhereItBreaksARun)
{
    TempRcloneConfig config;
    config.addRemote(u"mem"_s, u"memory"_s);
    const std::unique_ptr<AppModel> started = startedModel(program(), config.folder(), config.configPath());
    AppModel& model = *started;
    ASSERT_EQ(model.phase(), AppModel::Phase::ready);
    SettingsEnv w;
    SettingsWindow window(w.env, model, onLargeScreen(SettingsTab::defaults));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    OptionsField& every = *window.defaultsPage()->options(u"rcloneOptions"_s);
    OptionsField& uploads = *window.defaultsPage()->options(u"uploadOptions"_s);
    QPlainTextEdit* uploadEntry = uploads.field()->findChild<QPlainTextEdit*>();
    QPlainTextEdit* everyEntry = every.field()->findChild<QPlainTextEdit*>();
    const auto leave = [](QPlainTextEdit* entry, OptionsField& field) {
        QSignalSpy answered(&field, &OptionsField::checked);
        QTest::keyClick(entry, Qt::Key_Tab);
        return answered.wait(30000);
    };

    type(uploadEntry, u"--create-empty-src-dirs --no-such-flag --bwlimit 20M"_s);
    ASSERT_TRUE(leave(uploadEntry, uploads));
    EXPECT_EQ(uploads.unknown(),
              u"This rclone does not know --no-such-flag, so every run with these options would fail."_s);
    EXPECT_EQ(model.settings().uploadOptions(), u"--create-empty-src-dirs --no-such-flag --bwlimit 20M"_s)
        << "kept as typed: another rclone may know it";
    if (const QByteArray shot = qgetenv("FERROW_TEST_SHOT"); !shot.isEmpty()) {
        window.resize(1280, 800);
        window.grab().save(QString::fromLocal8Bit(shot));
    }

    // A flag of copy's own is an upload option, but no option for every run.
    uploadEntry->selectAll();
    QTest::keyClick(uploadEntry, Qt::Key_Delete);
    type(uploadEntry, u"--create-empty-src-dirs"_s);
    ASSERT_TRUE(leave(uploadEntry, uploads));
    EXPECT_EQ(uploads.unknown(), std::nullopt);
    // A flag at the end that wants a value: a run would find none either, and the check starts nothing.
    uploadEntry->selectAll();
    QTest::keyClick(uploadEntry, Qt::Key_Delete);
    type(uploadEntry, u"--create-empty-src-dirs --exclude"_s);
    ASSERT_TRUE(leave(uploadEntry, uploads));
    EXPECT_EQ(uploads.unknown(), u"--exclude needs a value."_s);
    type(everyEntry, u"--create-empty-src-dirs"_s);
    ASSERT_TRUE(leave(everyEntry, every));
    EXPECT_EQ(
        every.unknown(),
        u"This rclone does not know --create-empty-src-dirs, so every run with these options would fail."_s);

    // Saved, it breaks every run: the load of the remotes names the setting.
    everyEntry->selectAll();
    QTest::keyClick(everyEntry, Qt::Key_Delete);
    type(everyEntry, u"-Z"_s);
    ASSERT_TRUE(leave(everyEntry, every));
    EXPECT_EQ(every.unknown(),
              u"This rclone does not know -Z, so every run with these options would fail."_s);
    EXPECT_EQ(model.settings().rcloneOptions(), u"-Z"_s);
    runTask(model.reloadRemotes(false, {}), 60s);
    EXPECT_EQ(
        model.remotesError(),
        u"The option -Z, which is in Settings ▸ Defaults ▸ Default rclone options, is not one this rclone "
        u"knows. Remove it there, then try again."_s);
    EXPECT_EQ(SidebarPlan::emptyWords(model.loadingRemotes(), true, model.remotesError()),
              u"Check Default rclone options"_s);
}

FERROW_ON_BOTH_RCLONES(UnknownOption);
