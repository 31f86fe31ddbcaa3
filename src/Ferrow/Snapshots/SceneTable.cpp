/*
 * Turns a scene name into a ready-to-draw scene filled with sample data. makeScene runs the name
 * through a chain of exact and prefix tests and hands the whole request to one builder. The
 * builders here set up a sample app model, adjust its settings and work, and then give it up to
 * the scene along with functions that fill the remote and local panels. That hand-over moves the
 * model, so all seeding and lookups on it have to come first. Names the chain does not test reach
 * the plain window, where a few are told apart a second time.
 */
#include "Ferrow/Snapshots/SceneTable.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FinderColumns.h"
#include "Ferrow/Snapshots/PinMenuPicture.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/Snapshots/SettingsScenes.h"
#include "Ferrow/Snapshots/SetupScenes.h"
#include "Ferrow/Snapshots/SheetScenes.h"
#include "Ferrow/Snapshots/TaskListScenes.h"
#include "Ferrow/Snapshots/UploadScenes.h"
#include "Ferrow/Snapshots/WindowStates.h"
#include "Ferrow/Snapshots/WorstSheets.h"
#include "Ferrow/Snapshots/WorstWindows.h"
#include "Ferrow/Window/RootView.h"
#include "RcloneKit/Transfer/ClashDesk.h"

#include <QSet>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

// The plain main window; "checking", "unnamed", "detected", "verdicts", "transfers" and "clash" are
// told apart inside it.
Scene defaultScene(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = defaultApp();
    // These tests are separate ifs and not an else chain, so one name can collect several changes:
    // "checking" seeds the account checks here and also loses its account names in the next block.
    if (name == QLatin1String("checking")) {
        QHash<QString, AccountCheck> checks;
        for (const QString& remote :
             {QStringLiteral("gdrive"), QStringLiteral("dropbox"), QStringLiteral("SharedDrive_Client_A"),
              QStringLiteral("SharedDrive_Client_B"), AppModel::sampleArchiveDrive()})
            checks.insert(remote, AccountCheck::checking());
        app->accounts().seed(checks);
    }
    // Emptying the names is the whole of "unnamed"; for "detected" it comes before the detected
    // accounts are set, so that picture has detected names and no names given by the user.
    if (isOneOf(name, {"unnamed", "checking", "detected"}))
        app->settings().setAccountNames({});
    // Three of the five remotes get the same studio account and the other two an account each, so
    // the picture has both a shared account and accounts with a single remote.
    if (name == QLatin1String("detected"))
        app->settings().setDetectedAccounts(
            sampleDetected({{QStringLiteral("gdrive"), Words::studio()},
                            {QStringLiteral("SharedDrive_Client_A"), Words::studio()},
                            {AppModel::sampleArchiveDrive(), Words::studio()},
                            {QStringLiteral("SharedDrive_Client_B"), Words::delivery()},
                            {QStringLiteral("dropbox"), Words::secondPersonal()}},
                           *app));
    // Only upload tasks are added here and the queue gets no sample jobs, unlike "transfers"
    // below, which fills both.
    if (name == QLatin1String("verdicts")) {
        app->uploads().addSamples(sampleVerdicts(app->wallClock()));
        app->setShowTransfers(true);
    }
    // "clash" is the "transfers" picture plus one open question, so it needs the same tasks and
    // jobs. The jobs must be in the queue before the next block looks for the first one.
    if (isOneOf(name, {"transfers", "clash"})) {
        app->uploads().addSamples(sampleTasks(app->wallClock()));
        app->queue().addSamples(sampleJobs());
        app->setShowTransfers(true);
    }
    // The emptiness test protects constFirst(), which may not be called on an empty list. With no
    // sample job the scene simply becomes the "transfers" picture.
    if (name == QLatin1String("clash") && !app->queue().jobs().isEmpty()) {
        const auto& first = app->queue().jobs().constFirst();
        ClashDesk::Question question;
        question.id = QUuid::createUuid();
        // Plan and job are taken from the same queue entry, so the question always describes the
        // transfer it points at.
        question.plan = first->plan();
        question.job = first;
        question.names = {QStringLiteral("Kickoff_v3_Graded_v12.mov"),
                          QStringLiteral("Kickoff_v3_Graded_v11.mov"), QStringLiteral("Kickoff_v3_Notes.pdf"),
                          QStringLiteral("A001_C004.mov"), QStringLiteral("A001_C005.mov")};
        app->clashes().add(question);
    }
    // app is null after this move. Any further seeding for a new name has to go above this line.
    return window(request, std::move(app), standardRemote);
}

// Serves two names: "main" gets the ordinary sample app and remote listing, and whatever else
// arrives here is drawn as "worst". The chain sends only those two.
Scene mainOrWorst(const Request& request)
{
    if (request.name == QLatin1String("main"))
        return window(request, mainApp(), standardRemote);
    // The worst case loads its own location in place of standardRemote: an overlong remote name is
    // the point of the picture, while the entries are the ordinary sample ones.
    return window(request, worstApp(), [](RootView& view) {
        view.remote().loadSample(
            RemoteLocation(QStringLiteral("SharedDrive_Client_Name_2026_Final_Version_Please_Do_Not_Use"),
                           QStringLiteral("Projects/2026/Kickoff")),
            sampleEntries());
        // Runs after loadSample because there are no sample rows to pick from until the listing is
        // in the panel.
        pickTwo(view.remote(), 6);
    });
}

// Draws the pin menu alone, without a main window. It therefore builds its frame through framed()
// and has to store the model in the scene itself, where the other builders here leave that to
// window().
Scene pinMenu(const Request& request)
{
    std::unique_ptr<AppModel> app = defaultApp();
    app->tune().showSample(QString());
    const QList<Remote>& remotes = app->remotes();
    // Looks for the first remote of type "drive" and otherwise falls back to the first remote of
    // the list. The fallback needs at least one remote, since constFirst() has no answer for an
    // empty list.
    const auto drive = std::find_if(remotes.cbegin(), remotes.cend(),
                                    [](const Remote& r) { return r.type == QLatin1String("drive"); });
    // A copy, so the menu and its label are made from one and the same remote, whichever way it
    // was found.
    const Remote remote = drive != remotes.cend() ? *drive : remotes.constFirst();
    auto* picture =
        new PinMenuPicture(TuneModel::pinMenu(app->settings(), remote, app->memoryBudget()), remote.label());
    Scene scene = framed(request, picture, Qt::AlignTop | Qt::AlignLeft);
    // The move comes last because the menu above is built from the model's settings and memory
    // budget. Moving the unique_ptr leaves the model at its address, so references to it stay
    // valid for as long as the scene keeps it.
    scene.models.push_back(std::move(app));
    return scene;
}

// Folder sizes of the visible folders, the k-th (from 0) getting (k + first) × step bytes.
void giveSizes(BrowserModel& panel, qint64 first, qint64 step)
{
    QHash<QString, qint64> sizes;
    // Counts folders only: k++ sits behind the isDir test, so files between two folders leave no
    // gap in the series. The 64-bit type matters, as the products run far past the 32-bit range.
    qint64 k = 0;
    for (const RemoteEntry& entry : panel.visible())
        if (entry.isDir)
            sizes.insert(entry.id, (k++ + first) * step);
    // Sizes are keyed by entry id and handed over in one call. A panel without visible folders
    // gets an empty table.
    panel.loadSampleSizes(sizes);
}

// The main window with the calculation of all folder sizes switched on and the Kind column added
// to the standard columns. Both settings are stored before the window takes the model.
Scene sizes(const Request& request)
{
    std::unique_ptr<AppModel> app = mainApp();
    app->settings().setCalculateAllSizes(true);
    FinderColumns columns = FinderColumns::standard();
    // Iterates by reference so that the change lands in columns itself, which is encoded just
    // below; a by-value loop would alter a copy and leave the column hidden.
    for (FinderColumns::Column& column : columns.columns)
        if (column.id == QLatin1String("kind"))
            column.visible = true;
    app->settings().setFinderColumns(columns.encode());
    // The drawn rows have no Kind column: this scene always draws the window's own tables.
    Request tables = request;
    tables.env.drawsAppKit = true;
    return window(
        tables, std::move(app),
        [](RootView& view) {
            // The listing has to be loaded before giveSizes, which reads the panel's visible
            // folders and would otherwise find none of these.
            standardRemote(view);
            // With first 2 and this step, the folders get 14,700,000,000 bytes, then
            // 22,050,000,000, then 29,400,000,000 and so on.
            giveSizes(view.remote(), 2, 7'350'000'000);
        },
        [](RootView& view) {
            fillMac(view.local());
            // A different start and step keep the two panels from showing the same figures: here
            // the first folder gets 64,200,000,000 bytes and the second 85,600,000,000.
            giveSizes(view.local(), 3, 21'400'000'000);
        });
}

// Shows two levels of unfolding in both panels: a folder of the listing is opened, and then one of
// its own subfolders. The request is copied because it arrives const and one drawing flag has to
// change.
Scene unfold(const Request& request)
{
    // The drawn rows show no unfolded children: this scene always draws the window's own tables.
    Request tables = request;
    tables.env.drawsAppKit = true;
    return window(
        tables, mainApp(),
        [](RootView& view) {
            standardRemote(view);
            // A-Roll must already be in the listing, which is why standardRemote runs first. The
            // first list holds the children of A-Roll, and the second belongs to its subfolder
            // Day_01.
            unfoldSample(view.remote(), QStringLiteral("A-Roll"),
                         {QStringLiteral("Day_01/"), QStringLiteral("Day_02/"),
                          QStringLiteral("A001_C001_0612AB.mov"), QStringLiteral("A001_C002_0612CD.mov")},
                         QStringLiteral("Day_01"),
                         {QStringLiteral("A001_C006_0612LM.mov"), QStringLiteral("A001_C007_0612NP.mov"),
                          QStringLiteral("sound_report.pdf")});
            // Searches the rows after unfolding, since the wanted file is a child of Day_01 and is
            // not part of the plain listing. If no row has that name, the selection stays as it
            // was.
            for (const RemoteEntry& row : view.remote().rows())
                if (row.name() == QLatin1String("A001_C007_0612NP.mov")) {
                    // A selection works by row id, which is only known once the rows exist, so the
                    // file is found by name first. Starting from a fresh ListSelection leaves this
                    // row as the only one selected.
                    ListSelection only;
                    only.select(row.id);
                    view.remote().setSelection(only);
                    // Leaves the loop at the first match, so no further row is visited once the
                    // selection has changed.
                    break;
                }
        },
        [](RootView& view) {
            fillMac(view.local());
            unfoldSample(view.local(), QStringLiteral("CARD_001"),
                         {QStringLiteral("CLIP/"), QStringLiteral("SUB/"), QStringLiteral("MEDIAPRO.XML")},
                         QStringLiteral("CLIP"),
                         {QStringLiteral("A001_C001_0612AB.mov"), QStringLiteral("A001_C002_0612CD.mov"),
                          QStringLiteral("A001_C003_0612XJ.mov")});
        });
}

// Three pictures of one Drive remote: its top level, the shared place itself, and a folder two
// levels down inside that place.
Scene sharedWithMe(const Request& request)
{
    // Copied and then captured by value, so the function handed to window() does not depend on the
    // request still being there when it runs.
    const QString name = request.name;
    return window(request, mainApp(), [name](RootView& view) {
        const RemoteLocation top(QStringLiteral("gdrive"), QString());
        if (name == QLatin1String("shared-with-me")) {
            view.remote().loadSample(top, sampleDriveTop());
            return;
        }
        // Same remote and same empty path as top; only the third argument sets the shared place
        // apart from the drive's own top level.
        RemoteLocation place(QStringLiteral("gdrive"), QString(), true);
        // "shared-with-me-inside" keeps the place as it is. For "shared-with-me-folder" it is
        // replaced by Cuts inside Client_A_Review, with the shared flag set on the starting
        // location.
        if (name == QLatin1String("shared-with-me-folder"))
            place = RemoteLocation(QStringLiteral("gdrive"), QStringLiteral("Client_A_Review"), true)
                        .child(QStringLiteral("Cuts"));
        // The location goes in twice on purpose: the sample entries are made for the very place
        // the panel is told it shows.
        view.remote().loadSample(place, sampleShared(place));
    });
}

// The scene with the many-accounts sample app. The tasks are added at every size, but the
// transfers are shown only in a tall picture.
Scene many(const Request& request)
{
    std::unique_ptr<AppModel> app = manyApp();
    app->uploads().addSamples(sampleTasks(app->wallClock()));
    // The limit is inclusive: a height of 1000 shows the transfers, while 999 leaves them out.
    app->setShowTransfers(request.size.height() >= 1000);
    return window(request, std::move(app), graniteRemote);
}

// Opens the page of one account in the many-accounts app. The account is found by kind and label:
// "status" looks for drive with the studio label, "status-dropbox" for dropbox with the same
// label, and "status-nothing" for drive with the new account's label.
Scene status(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = manyApp();
    // Gives the remote the very label that is looked up below. If the two words differed, the
    // lookup would search for a label that was never set here.
    if (name == QLatin1String("status-nothing"))
        app->settings().setAccountNames({{QStringLiteral("SharedDrive_Atlas"), Words::newAccount()}});
    const QString kind =
        name == QLatin1String("status-dropbox") ? QStringLiteral("dropbox") : QStringLiteral("drive");
    const QString label = name == QLatin1String("status-nothing") ? Words::newAccount() : Words::studio();
    // Has to run before the model is moved and after the names are set. The result is optional and
    // is captured by value, so showPage receives the empty case too.
    const std::optional<RackUnit> unit = unitOf(*app, kind, label);
    return window(request, std::move(app), [unit](RootView& view) { showPage(view, unit); });
}

} // namespace

// The list follows the order of the tests in makeScene and ends with the names that only
// defaultScene knows. Nothing ties the two together, so a name added to the chain has to be added
// here by hand. The prefix tests accept more names than are listed; "settingsX" is an example that
// only the "settings" prefix catches.
QStringList sceneNames()
{
    return {QStringLiteral("main"),
            QStringLiteral("worst"),
            QStringLiteral("pin-menu"),
            QStringLiteral("sizes"),
            QStringLiteral("unfold"),
            QStringLiteral("shared-with-me"),
            QStringLiteral("shared-with-me-inside"),
            QStringLiteral("shared-with-me-folder"),
            QStringLiteral("send-again"),
            QStringLiteral("share"),
            QStringLiteral("share-made"),
            QStringLiteral("share-worst"),
            QStringLiteral("sent-again"),
            QStringLiteral("daily-limit"),
            QStringLiteral("net-wait"),
            QStringLiteral("many"),
            QStringLiteral("status"),
            QStringLiteral("status-dropbox"),
            QStringLiteral("status-nothing"),
            QStringLiteral("feedback"),
            QStringLiteral("feedback-typed"),
            QStringLiteral("feedback-sent"),
            QStringLiteral("feedback-notsent"),
            QStringLiteral("feedback-worst"),
            QStringLiteral("corner-out"),
            QStringLiteral("corner-in"),
            QStringLiteral("corner-menu-out"),
            QStringLiteral("corner-menu-in"),
            QStringLiteral("corner-menu-worst"),
            QStringLiteral("signin"),
            QStringLiteral("later-signin"),
            QStringLiteral("folder-failed"),
            QStringLiteral("meters"),
            QStringLiteral("settings"),
            QStringLiteral("settings-top"),
            QStringLiteral("settingsX"),
            QStringLiteral("settings-waiting"),
            QStringLiteral("settings-overdue"),
            QStringLiteral("settings-downloading"),
            QStringLiteral("settings-offline"),
            QStringLiteral("settings-installed"),
            QStringLiteral("settings-checksum"),
            QStringLiteral("settings-off"),
            QStringLiteral("settings-app-ready"),
            QStringLiteral("settings-app-downloading"),
            QStringLiteral("settings-app-available"),
            QStringLiteral("settings-app-failed"),
            QStringLiteral("settings-app-off"),
            QStringLiteral("settings-defaults"),
            QStringLiteral("settings-accounts"),
            QStringLiteral("settings-updates"),
            QStringLiteral("settings-web"),
            QStringLiteral("settings-web-online"),
            QStringLiteral("settings-web-code"),
            QStringLiteral("settings-web-offline"),
            QStringLiteral("settings-web-signedout"),
            QStringLiteral("settings-web-unavailable"),
            QStringLiteral("settings-web-links"),
            QStringLiteral("settings-tune"),
            QStringLiteral("settings-tune-running"),
            QStringLiteral("settings-tune-running-down"),
            QStringLiteral("settings-client"),
            QStringLiteral("settings-client-all"),
            QStringLiteral("settings-client-none"),
            QStringLiteral("settings-client-none-top"),
            QStringLiteral("later"),
            QStringLiteral("later-after"),
            QStringLiteral("later-stop"),
            QStringLiteral("later-over"),
            QStringLiteral("later-none"),
            QStringLiteral("accounts"),
            QStringLiteral("compare"),
            QStringLiteral("compare-running"),
            QStringLiteral("compare-counting"),
            QStringLiteral("compare-safe"),
            QStringLiteral("compare-notsafe"),
            QStringLiteral("compare-unproven"),
            QStringLiteral("compare-confirm"),
            QStringLiteral("compare-failed"),
            QStringLiteral("compare-stale"),
            QStringLiteral("compare-nothing"),
            QStringLiteral("renamed"),
            QStringLiteral("checksum"),
            QStringLiteral("problems"),
            QStringLiteral("delete"),
            QStringLiteral("rename"),
            QStringLiteral("missing"),
            QStringLiteral("missing-offline"),
            QStringLiteral("missing-getting"),
            QStringLiteral("missing-off"),
            QStringLiteral("main-updating"),
            QStringLiteral("main-updated"),
            QStringLiteral("main-app-crowded"),
            QStringLiteral("main-app-ready"),
            QStringLiteral("main-app-waiting"),
            QStringLiteral("main-app-available"),
            QStringLiteral("main-app-downloading"),
            QStringLiteral("remote-add"),
            QStringLiteral("remote-add-drive"),
            QStringLiteral("remote-add-dropbox"),
            QStringLiteral("remote-add-server"),
            QStringLiteral("remote-signing-in"),
            QStringLiteral("remote-name"),
            QStringLiteral("remote-name-dropbox"),
            QStringLiteral("remote-pick"),
            QStringLiteral("remote-pick-none"),
            QStringLiteral("remote-pick-failed"),
            QStringLiteral("remote-edit-server"),
            QStringLiteral("remote-edit-drive"),
            QStringLiteral("remote-rename"),
            QStringLiteral("remote-remove"),
            QStringLiteral("remote-remove-busy"),
            QStringLiteral("client-setup"),
            QStringLiteral("client-setup-refused"),
            QStringLiteral("client-setup-notkept"),
            QStringLiteral("client-guide"),
            QStringLiteral("client-switch-ready"),
            QStringLiteral("client-switch"),
            QStringLiteral("client-switch-done"),
            QStringLiteral("worst-window"),
            QStringLiteral("one-window"),
            QStringLiteral("huge-window"),
            QStringLiteral("empty-window"),
            QStringLiteral("worst-delete"),
            QStringLiteral("one-delete"),
            QStringLiteral("worst-rename"),
            QStringLiteral("worst-later"),
            QStringLiteral("worst-pick"),
            QStringLiteral("worst-compare"),
            QStringLiteral("worst-failed"),
            QStringLiteral("noremotes"),
            QStringLiteral("empty"),
            QStringLiteral("checking"),
            QStringLiteral("unnamed"),
            QStringLiteral("detected"),
            QStringLiteral("verdicts"),
            QStringLiteral("transfers"),
            QStringLiteral("clash")};
}

// Each test returns at once, so the order matters wherever a prefix is involved: a new name
// starting with "settings", "remote-" or "corner-menu" is taken by that family unless its own test
// stands above the prefix test.
Scene makeScene(const Request& request)
{
    const QString& name = request.name;
    // Exact comparison, so "main-updated" or "worst-window" pass by here and reach their own
    // builders further down.
    if (isOneOf(name, {"main", "worst"}))
        return mainOrWorst(request);
    if (name == QLatin1String("pin-menu"))
        return pinMenu(request);
    if (name == QLatin1String("sizes"))
        return sizes(request);
    if (name == QLatin1String("unfold"))
        return unfold(request);
    if (isOneOf(name, {"shared-with-me", "shared-with-me-inside", "shared-with-me-folder"}))
        return sharedWithMe(request);
    if (name == QLatin1String("send-again"))
        return uploads(request);
    if (isOneOf(name, {"share", "share-made", "share-worst"}))
        return share(request);
    if (isOneOf(name, {"sent-again", "daily-limit", "net-wait"}))
        return uploads(request);
    if (name == QLatin1String("many"))
        return many(request);
    if (isOneOf(name, {"status", "status-dropbox", "status-nothing"}))
        return status(request);
    if (isOneOf(name, {"feedback", "feedback-typed", "feedback-sent", "feedback-notsent", "feedback-worst"}))
        return feedback(request);
    // The two corner pictures are matched exactly, but the menu ones by prefix, so a new
    // "corner-menu" variant needs no change here.
    if (isOneOf(name, {"corner-out", "corner-in"}) || name.startsWith(QLatin1String("corner-menu")))
        return corner(request);
    if (name == QLatin1String("signin"))
        return signIn(request);
    // Goes to the same builder as the "later" names below, which tells its pictures apart by the
    // name in the request.
    if (name == QLatin1String("later-signin"))
        return later(request);
    if (name == QLatin1String("folder-failed"))
        return panelSheet(request);
    if (name == QLatin1String("meters"))
        return meters(request);
    // Every name of the family, whatever follows "settings".
    if (name.startsWith(QLatin1String("settings")))
        return settings(request);
    if (isOneOf(name, {"later", "later-after", "later-stop", "later-over", "later-none"}))
        return later(request);
    if (name == QLatin1String("accounts"))
        return accounts(request);
    if (isOneOf(name, {"compare", "compare-running", "compare-counting", "compare-safe", "compare-notsafe",
                       "compare-unproven", "compare-confirm", "compare-failed", "compare-stale",
                       "compare-nothing"}))
        return compare(request);
    if (isOneOf(name, {"renamed", "checksum", "problems"}))
        return taskList(request);
    if (isOneOf(name, {"delete", "rename"}))
        return panelSheet(request);
    if (isOneOf(name, {"missing", "missing-offline", "missing-getting", "missing-off"}))
        return missing(request);
    if (isOneOf(name, {"main-updating", "main-updated", "main-app-crowded", "main-app-ready",
                       "main-app-waiting", "main-app-available", "main-app-downloading"}))
        return updating(request);
    // Every name of the family, whatever follows "remote-".
    if (name.startsWith(QLatin1String("remote-")))
        return remoteSetup(request);
    if (isOneOf(name, {"client-setup", "client-setup-refused", "client-setup-notkept", "client-guide",
                       "client-switch-ready", "client-switch", "client-switch-done"}))
        return client(request);
    // "worst-window" and "empty-window" are whole names here; plain "worst" was served at the top
    // of the chain, and plain "empty" goes to bareWindow below.
    if (isOneOf(name, {"worst-window", "one-window", "huge-window", "empty-window"}))
        return breakWindow(request);
    if (isOneOf(name, {"worst-delete", "one-delete", "worst-rename", "worst-later", "worst-pick",
                       "worst-compare", "worst-failed"}))
        return breakSheet(request);
    if (isOneOf(name, {"noremotes", "empty"}))
        return bareWindow(request);
    // "checking", "unnamed", "detected", "verdicts", "transfers" and "clash" arrive here on
    // purpose. A mistyped name does too and gives a plain window without any error, so an
    // unexpectedly ordinary picture may mean a wrong name.
    return defaultScene(request);
}

} // namespace Ferrow::Snapshot
