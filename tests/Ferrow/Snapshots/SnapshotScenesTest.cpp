// Every scene of the snapshot renderer built from its sample models and drawn as the renderer draws
// it: no text cut where its view may not cut it, no part outside its parent, and each scene showing
// the state its name asks for.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/DrawnRows.h"
#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/BrowserViews/FileRow.h"
#include "Ferrow/BrowserViews/FinderColumns.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/Diagnostics/FeedbackBox.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Snapshots/MeterStates.h"
#include "Ferrow/Snapshots/PinMenuPicture.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SceneTable.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/StatusSlot.h"
#include "RcloneKit/Core/RcloneError.h"
#include "SceneFixture.h"
#include "support/BrandEnv.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::RemoteEntry;
using RcloneKit::RemoteLocation;

using FerrowTest::build;
using FerrowTest::Built;
using FerrowTest::names;
using FerrowTest::selectedNames;
using FerrowTest::stillFaults;

// Each scene on both roads: the drawn rows at scale 1 and the window's own tables at scale 2, none
// with a fault. The upload sheets with a meter that wraps its verdict, shows the service's stop or a
// day over the cap are among them: the sheet fits its height to what its meter takes at its width.
TEST(SnapshotScenes, EverySceneDrawsWithoutFaults)
{
    for (const QString& name : Snapshot::sceneNames()) {
        // The meters are meant for a tall picture; at the standard size they are cut at the foot.
        QList<QSizeF> sizes{QSizeF(1180, 780)};
        if (name == u"meters"_s)
            sizes.append(QSizeF(1600, 1200));
        for (const QSizeF size : sizes)
            for (const bool windowRoad : {false, true}) {
                Built built = build(name, size, windowRoad);
                const qreal scale = windowRoad ? 2 : 1;
                const auto shot = FerrowTest::picture(*built.scene.widget, name, scale);
                EXPECT_EQ(stillFaults(shot, *built.scene.widget), QStringList())
                    << name.toStdString() << " at " << size.width() << " wide, scale " << scale;
            }
    }
}

// What a panel's list at the window's smallest size may not show: a name cut below what the window's
// own table keeps (the room of twelve average characters, which holds ten of a camera's capitals and
// figures), or a size cut inside its figures or past the list's visible edge. The size gives way
// before the name does.
QStringList listFaults(const FerrowTest::Picture& shot, const Built& built)
{
    QSet<QString> entries;
    QSet<QString> sizes;
    for (const BrowserModel* panel : {&built.view().local(), &built.view().remote()})
        for (const RemoteEntry& entry : panel->visible()) {
            entries.insert(entry.name());
            const auto folder = panel->folderSizes().constFind(entry.id);
            sizes.insert(FileRow::sizeText(
                entry, folder == panel->folderSizes().cend() ? std::nullopt : std::optional(*folder)));
        }
    sizes.remove(QString());
    QStringList out;
    for (const FileListView* view : built.scene.widget->findChildren<FileListView*>()) {
        const QAbstractScrollArea* area = view->rows();
        if (!area)
            area = view->table();
        if (!area || !area->isVisibleTo(built.scene.widget.get()))
            continue;
        const QWidget* list = area->viewport();
        const QRectF visible(QPointF(list->mapTo(built.scene.widget.get(), QPoint(0, 0))) * shot.scale,
                             QSizeF(list->size()) * shot.scale);
        for (const auto& run : shot.texts) {
            if (!visible.contains(QPointF(run.ink.left(), run.ink.center().y())) || run.shown.size() != 1)
                continue;
            QString kept = run.shown.constFirst();
            kept.remove(QChar(0x2026));
            if (run.cut && entries.contains(run.text) &&
                kept.size() < std::min<qsizetype>(10, run.text.size()))
                out.append(u"name \"%1\" cut to \"%2\""_s.arg(run.text, run.shown.constFirst()));
            if (sizes.contains(run.text) && (run.cut || run.ink.right() > visible.right() + 0.5))
                out.append(u"size \"%1\" shown as \"%2\" in a list %3 pt wide"_s
                               .arg(run.text, run.shown.constFirst())
                               .arg(list->width()));
        }
    }
    return out;
}

// A 1502 x 1001 screen at one and a half pixels a point leaves a window of 1001 x 667 points, the
// smallest the window allows: every scene fits it at every scale, in the main window the sidebar,
// both panels and the status panel with its heading's buttons side by side (the status panel, then
// the sidebar, giving way before a browser panel is squeezed), and the panels' lists cut no name below
// its least nor any size, on the renderer's rows and the window's own tables alike.
class SmallestWindow : public ::testing::TestWithParam<qreal> {};

TEST_P(SmallestWindow, EverySceneFitsIt)
{
    const qreal scale = GetParam();
    for (const QString& name : Snapshot::sceneNames()) {
        const std::string at = name.toStdString() + " at scale " + std::to_string(scale);
        // The renderer draws the window's own tables at two pixels a point, its rows below.
        Built built = build(name, {1001, 667}, scale == 2.0);
        const auto shot = FerrowTest::picture(*built.scene.widget, name, scale);
        EXPECT_EQ(stillFaults(shot, *built.scene.widget), QStringList()) << at;
        if (!built.scene.window)
            continue;
        EXPECT_EQ(listFaults(shot, built), QStringList()) << at;
        if (!built.view().statusSlot()->shown())
            continue;
        const QWidget* slot = built.view().statusSlot();
        EXPECT_LE(slot->mapTo(built.scene.widget.get(), QPoint(slot->width(), 0)).x(), 1001)
            << at << ": the status panel ends inside the window";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, SmallestWindow, ::testing::Values(1.0, 1.25, 1.5, 2.0));

// An account's page in the remote panel beside the status panel, alone and under the feedback sheet:
// the panel gets the page's least width within the window, every part of the page stays inside the
// page's width (the meter's level inside the well's padding), and the page's rows keep the height
// their wrapped names take at that width; only the foot is cut, where the panel ends.
TEST(SnapshotScenes, TheAccountPagesFitASmallScreenAtOneAndAHalf)
{
    struct Screen {
        QSizeF size;
        qreal scale;
        bool windowRoad = false;
    };
    for (const QString& name :
         {u"status"_s, u"status-dropbox"_s, u"status-nothing"_s, u"feedback"_s, u"feedback-typed"_s,
          u"feedback-sent"_s, u"feedback-notsent"_s, u"feedback-worst"_s})
        for (const Screen screen :
             {Screen{{1001, 667}, 1.5}, Screen{{1001, 667}, 2, true}, Screen{{1280, 800}, 1}}) {
            const std::string at = name.toStdString() + " at " + std::to_string(int(screen.size.width())) +
                                   " wide, scale " + std::to_string(screen.scale);
            Built built = build(name, screen.size, screen.windowRoad);
            const auto shot = FerrowTest::picture(
                *built.scene.widget, name + u"-"_s + QString::number(screen.size.width()), screen.scale);
            EXPECT_EQ(stillFaults(shot, *built.scene.widget), QStringList()) << at;

            const QWidget* slot = built.view().statusSlot();
            ASSERT_TRUE(slot->isVisible()) << at;
            EXPECT_LE(slot->mapTo(built.scene.widget.get(), QPoint(slot->width(), 0)).x(),
                      screen.size.width())
                << at << ": the status panel ends inside the window";
            const auto* panel = built.scene.widget->findChild<QWidget*>(u"remotePanel"_s);
            const auto* page = built.scene.widget->findChild<QWidget*>(u"accountPage"_s);
            ASSERT_TRUE(panel && page && page->isVisible()) << at;
            EXPECT_GE(panel->width(), panel->minimumSizeHint().width()) << at << ": the page's least width";
            for (const QWidget* part : page->findChildren<QWidget*>()) {
                if (!part->isVisibleTo(page))
                    continue;
                const QRect inPage(part->mapTo(page, QPoint(0, 0)), part->size());
                EXPECT_TRUE(inPage.left() >= 0 && inPage.right() < page->width())
                    << at << ": " << part->metaObject()->className() << " "
                    << part->objectName().toStdString() << " spans " << inPage.left() << ".."
                    << inPage.right() << " of a page " << page->width() << " wide";
            }
            if (const auto* well = page->findChild<QWidget*>(u"pageMeter"_s)) {
                for (const LevelBar* bar : well->findChildren<LevelBar*>())
                    EXPECT_LE(bar->mapTo(well, QPoint(bar->width(), 0)).x(), well->width() - 18)
                        << at << ": the level ends inside the well's padding";
            }
        }
}

TEST(SnapshotScenes, TheMainWindowOnASmallLaptop)
{
    for (const QString& name :
         {u"main"_s, u"worst"_s, u"transfers"_s, u"worst-window"_s, u"one-window"_s, u"huge-window"_s,
          u"empty-window"_s, u"sent-again"_s, u"daily-limit"_s, u"net-wait"_s}) {
        Built built = build(name, {1280, 800});
        const auto shot = FerrowTest::picture(*built.scene.widget, name + u"-1280"_s);
        EXPECT_EQ(stillFaults(shot, *built.scene.widget), QStringList()) << name.toStdString();
    }
}

// A name that is not exactly one of the chain's draws the plain main window.
TEST(SnapshotScenes, UnknownNamesDrawTheDefault)
{
    for (const QString& name :
         {u"Main"_s, u" main"_s, u"main "_s, u"Settings"_s, u"no-such-scene"_s, u""_s}) {
        Built built = build(name);
        ASSERT_TRUE(built.scene.window) << name.toStdString();
        EXPECT_EQ(built.view().remote().location(), Snapshot::samplePlace()) << name.toStdString();
        EXPECT_EQ(built.app().remotes().size(), 8) << "the plain sample's remotes, not main's ten";
        EXPECT_TRUE(built.app().accountChecks().isEmpty());
        EXPECT_EQ(selectedNames(built.view().remote()),
                  (QStringList{u"A001_C003_0612XJ.mov"_s, u"A001_C004_0612QK.mov"_s}));
    }
    Built main = build(u"main"_s);
    EXPECT_EQ(main.app().remotes().size(), 10);
    EXPECT_EQ(main.app().queue().jobs().size(), 1);
}

TEST(SnapshotScenes, TheDefaultSceneToldApartByName)
{
    Built checking = build(u"checking"_s);
    EXPECT_EQ(checking.app().accountChecks().size(), 5);
    EXPECT_TRUE(checking.app().settings().accountNames().isEmpty());

    Built detected = build(u"detected"_s);
    const auto accounts = detected.app().settings().detectedAccounts();
    EXPECT_EQ(accounts.value(u"dropbox"_s).email, Snapshot::Words::secondPersonal());
    EXPECT_EQ(accounts.value(u"gdrive"_s).email, Snapshot::Words::studio());
    EXPECT_EQ(accounts.value(AppModel::sampleArchiveDrive()).email, Snapshot::Words::studio());

    Built transfers = build(u"transfers"_s);
    Built clash = build(u"clash"_s);
    for (const Built* built : {&transfers, &clash}) {
        EXPECT_EQ(built->app().queue().jobs().size(), 5);
        EXPECT_EQ(built->app().uploads().tasks().size(), 3);
        EXPECT_TRUE(built->view().statusSlot()->shown());
    }
    EXPECT_TRUE(transfers.app().clashes().questions().isEmpty());
    ASSERT_EQ(clash.app().clashes().questions().size(), 1);
    EXPECT_EQ(clash.app().clashes().questions().first().job, clash.app().queue().jobs().first());
    EXPECT_EQ(clash.app().clashes().count(), 5);

    Built verdicts = build(u"verdicts"_s);
    EXPECT_EQ(verdicts.app().uploads().tasks().size(), 5);
}

TEST(SnapshotScenes, WindowScenesShowWhatTheirNamesAsk)
{
    Built worst = build(u"worst"_s);
    EXPECT_EQ(worst.view().remote().location()->remote.size(), 60);
    EXPECT_EQ(names(worst.view().remote().visible()), names(build(u"main"_s).view().remote().visible()));
    EXPECT_EQ(selectedNames(worst.view().remote()),
              (QStringList{u"A001_C003_0612XJ.mov"_s, u"A001_C004_0612QK.mov"_s}));

    Built sizes = build(u"sizes"_s);
    const auto firstFolder = [](const BrowserModel& panel) {
        for (const RemoteEntry& entry : panel.visible())
            if (entry.isDir)
                return panel.folderSizes().value(entry.id);
        return qint64(0);
    };
    EXPECT_EQ(firstFolder(sizes.view().remote()), 14'700'000'000);
    EXPECT_EQ(firstFolder(sizes.view().local()), 64'200'000'000);
    bool kindShows = false;
    for (const auto& column : FinderColumns::decode(sizes.app().settings().finderColumns()).columns)
        kindShows |= column.id == u"kind"_s && column.visible;
    EXPECT_TRUE(kindShows);

    Built unfold = build(u"unfold"_s);
    EXPECT_EQ(selectedNames(unfold.view().remote()), QStringList{u"A001_C007_0612NP.mov"_s});
    EXPECT_EQ(unfold.view().remote().unfolded().size(), 2);
    EXPECT_EQ(unfold.view().local().unfolded().size(), 2);
    EXPECT_TRUE(names(unfold.view().local().rows()).contains(u"A001_C003_0612XJ.mov"_s));

    Built folder = build(u"shared-with-me-folder"_s);
    EXPECT_EQ(folder.view().remote().location(),
              RemoteLocation(u"gdrive"_s, u"Client_A_Review/Cuts"_s, true));
    EXPECT_EQ(names(folder.view().remote().visible()),
              (QStringList{u"Cut_v1.mov"_s, u"Cut_v2.mov"_s, u"notes.txt"_s}));

    EXPECT_FALSE(build(u"many"_s, {1180, 999}).view().statusSlot()->shown());
    EXPECT_TRUE(build(u"many"_s, {1180, 1000}).view().statusSlot()->shown());

    const auto page = [](const QString& name) { return build(name).view().remote().statusAccount(); };
    EXPECT_EQ(page(u"status"_s), (BrowserModel::StatusAccount{u"drive:"_s + Snapshot::Words::studio(),
                                                              Snapshot::Words::studio()}));
    ASSERT_TRUE(page(u"status-dropbox"_s));
    EXPECT_EQ(page(u"status-dropbox"_s)->title, Snapshot::Words::studio());
    EXPECT_EQ(page(u"status-nothing"_s)->title, Snapshot::Words::newAccount());
}

TEST(SnapshotScenes, BriefTurnsTheTransferDetailsOffAndThePinMenuTicksAutomatic)
{
    static FerrowTest::BrandEnv brand(true);
    Snapshot::Request request;
    request.name = u"transfers"_s;
    request.env = brand.env;
    request.brief = true;
    Snapshot::Scene scene = Snapshot::makeScene(request);
    EXPECT_FALSE(qobject_cast<AppModel*>(scene.models.front().get())->settings().showTransferDetails());

    Built pin = build(u"pin-menu"_s);
    const auto* picture = pin.scene.widget->findChild<Snapshot::PinMenuPicture*>();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->ticked(), picture->choiceItems().first());
    EXPECT_TRUE(picture->choiceItems().first().startsWith(u"Automatic ("_s));
    EXPECT_EQ(picture->pos(), QPoint(0, 0)) << "top-leading";
}

// The sheets and pictures keep the frames of their scenes and show the states their names ask for.
TEST(SnapshotScenes, SheetsAndPicturesOfTheirNames)
{
    EXPECT_EQ(build(u"meters"_s, {1600, 1200}).scene.widget->size(), QSize(1600, 1200));
    Built meters = build(u"meters"_s, {1600, 1200});
    const auto* states = meters.scene.widget->findChild<Snapshot::MeterStates*>();
    ASSERT_TRUE(states);
    FerrowTest::picture(*meters.scene.widget, u"meters-spot"_s);
    EXPECT_EQ(states->geometry(), QRect(0, 0, 1600, 1200)) << "the picture fills its frame";

    struct Frame {
        const char* name;
        QSize size;
    };
    for (const Frame& row :
         {Frame{"compare", {780, 480}}, Frame{"compare-failed", {780, 480}},
          Frame{"compare-unproven", {780, 640}}, Frame{"later", {680, 900}},
          Frame{"later-signin", {680, 760}}, Frame{"accounts", {840, 920}}, Frame{"delete", {520, 330}},
          Frame{"rename", {520, 230}}, Frame{"folder-failed", {520, 280}}})
        EXPECT_EQ(build(QString::fromLatin1(row.name)).scene.widget->size(), row.size) << row.name;

    Built over = build(u"later-over"_s);
    const auto figures =
        over.app().meterFigures(u"account:"_s + Snapshot::Words::studio(), 750'000'000'000, over.app().now());
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->used, 312'000'000'000 + 500'000'000'000) << "the sample's day and the 500 GB";

    Built checksum = build(u"checksum"_s);
    const auto& tasks = checksum.app().uploads().tasks();
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.first()->state().is, UploadTask::State::Case::verifying);
    EXPECT_EQ(tasks.first()->checkProgress(), (CheckProgress{120, 412}));
    EXPECT_EQ(tasks.last()->checksum()->differ, 2);

    Built problems = build(u"problems"_s);
    ASSERT_EQ(problems.app().queue().jobs().size(), 3);
    EXPECT_EQ(problems.app().queue().jobs().at(1)->state().text,
              RcloneKit::RcloneError::offline().errorDescription());

    for (const QString& name : {u"missing"_s, u"missing-off"_s}) {
        Built missing = build(name);
        EXPECT_EQ(missing.app().phase(), AppModel::Phase::noRclone) << name.toStdString();
        EXPECT_EQ(missing.app().settings().keepRcloneUpdated(), name == u"missing"_s);
    }
    EXPECT_TRUE(build(u"noremotes"_s).app().remotes().isEmpty());
    EXPECT_FALSE(build(u"empty"_s).view().remote().location().has_value());
}

// Every name beginning with "settings" opens the settings window on its tab, at its tab's height or,
// with "-top", at the height asked for; later names of the chain keep their own scenes.
TEST(SnapshotScenes, TheSettingsFamilyAndTheChainsOrder)
{
    struct Row {
        const char* name;
        SettingsTab tab;
        int height;
    };
    for (const Row& row :
         {Row{"settings", SettingsTab::transfers, 900}, Row{"settings-top", SettingsTab::transfers, 700},
          Row{"settingsX", SettingsTab::updates, 900}, Row{"settings-app-ready", SettingsTab::updates, 900},
          Row{"settings-client-none-top", SettingsTab::accounts, 700},
          Row{"settings-client-all", SettingsTab::accounts, 1'000},
          Row{"settings-web-online", SettingsTab::web, 900},
          Row{"settings-tune-running", SettingsTab::transfers, 900},
          Row{"settings-defaults", SettingsTab::defaults, 900}}) {
        Built built = build(QString::fromLatin1(row.name), {1180, 700});
        const auto* settings = built.scene.widget->findChild<SettingsWindow*>();
        ASSERT_TRUE(settings) << row.name;
        EXPECT_EQ(settings->tab(), row.tab) << row.name;
        EXPECT_EQ(built.scene.widget->size(), QSize(680, row.height)) << row.name;
    }
    Built overdue = build(u"settings-overdue-top"_s);
    ASSERT_EQ(overdue.app().uploads().tasks().size(), 1) << "the cut name still adds the overdue upload";
    EXPECT_EQ(overdue.app().uploads().tasks().first()->state().is, UploadTask::State::Case::overdue);
    Built all = build(u"settings-client-all"_s);
    EXPECT_EQ(all.app().driveClients().value(u"SharedDrive_Client_B"_s), RcloneKit::DriveClient::yours);
    EXPECT_TRUE(all.app().googleClient().has_value());
    EXPECT_FALSE(build(u"settings-client-none"_s).app().googleClient().has_value());
    EXPECT_TRUE(build(u"settings-web-online"_s).app().settings().webControlOn());
    EXPECT_FALSE(build(u"settings-web"_s).app().settings().webControlOn());

    // Names of later families keep their own scenes; a near miss of one draws the plain window.
    EXPECT_FALSE(build(u"remote-anything"_s).scene.window) << "a setup sheet";
    EXPECT_FALSE(build(u"client-guide"_s).scene.window) << "a guide sheet";
    EXPECT_EQ(build(u"worst-window"_s).view().remote().location(), Snapshot::crewPlace());
    for (const QString& name : {u"client-guide "_s, u"Worst-window"_s, u"remote"_s, u"share-"_s})
        EXPECT_EQ(build(name).view().remote().location(), Snapshot::samplePlace()) << name.toStdString();
}

TEST(SnapshotScenes, TheFeedbackSheetInItsPhases)
{
    struct Row {
        const char* name;
        FeedbackBox::Phase::Kind phase;
        qsizetype characters;
    };
    for (const Row& row : {Row{"feedback", FeedbackBox::Phase::Kind::typing, 0},
                           Row{"feedback-sent", FeedbackBox::Phase::Kind::sent, 0},
                           Row{"feedback-notsent", FeedbackBox::Phase::Kind::notSent, 104},
                           Row{"feedback-worst", FeedbackBox::Phase::Kind::typing, 4'032}}) {
        Built built = build(QString::fromLatin1(row.name));
        const auto* sheet = built.scene.widget->findChild<FeedbackSheet*>();
        ASSERT_TRUE(sheet) << row.name;
        EXPECT_EQ(sheet->box()->phase().kind, row.phase) << row.name;
        EXPECT_EQ(sheet->box()->text().size(), row.characters) << row.name;
    }
    EXPECT_EQ(build(u"feedback-worst"_s).scene.widget->findChild<FeedbackSheet*>()->box()->email().size(),
              94);
}
