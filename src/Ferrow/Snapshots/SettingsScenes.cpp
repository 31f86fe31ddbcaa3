/*
 * Builds the settings window in one of many fixed states, chosen by the scene name alone. Small
 * functions translate the name into an updater state, a web state, and a tab with its height, each
 * with a fallback for names it does not know. settings() strips a "-top" ending first, creates a
 * sample model that the scene keeps, seeds it from those answers, and only then constructs the
 * window on it.
 */
#include "Ferrow/Snapshots/SettingsScenes.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Tuning/TuneSection.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "Ferrow/WebControl/WebFolderChoice.h"
#include "RcloneKit/Transfer/UploadSpec.h"

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

// What a name says about the rclone updater, returned as one value because the parts go to
// different places: ownCopy into the options the model is created with, state and record into
// showUpdates.
struct UpdateSample {
    UpdateState state;
    UpdateRecord record;
    bool ownCopy = false;
};

// All times are derived from the caller's now, so they stay consistent within one picture. A name
// without a case of its own gets the up-to-date state, checked an hour before now.
UpdateSample updateSample(const QString& name, const QDateTime& now)
{
    const QString next = QStringLiteral("1.76.0");
    UpdateRecord checked;
    checked.lastCheck = now;
    // Both names share this state; "settings-overdue" differs only by the overdue upload that
    // settings() adds later.
    if (isOneOf(name, {"settings-waiting", "settings-overdue"}))
        return {UpdateState::waiting(next), checked, false};
    if (name == QLatin1String("settings-downloading"))
        return {UpdateState::downloading(next, std::nullopt), checked, false};
    if (name == QLatin1String("settings-offline")) {
        UpdateRecord earlier;
        // The last check lies five minutes before the failed attempt, which is stamped now, so the
        // record and the failure show two different times.
        earlier.lastCheck = now.addSecs(-300);
        return {UpdateState::failed(UpdateFailure(UpdateFailure::Case::offline), now), earlier, false};
    }
    if (isOneOf(name, {"settings-installed", "settings-checksum"})) {
        UpdateRecord installed;
        installed.installedVersion = next;
        installed.installedAt = now.addSecs(-300);
        // The two names differ only in how the installed copy was verified. Both set ownCopy,
        // which no other case does.
        installed.installedBy = name == QLatin1String("settings-installed") ? UpdateCheck::rcloneSignature
                                                                            : UpdateCheck::checksumOnly;
        return {UpdateState::installed(next, now.addSecs(-300)), installed, true};
    }
    if (name == QLatin1String("settings-off"))
        return {UpdateState::current(), {}, false};
    return {UpdateState::upToDate(QStringLiteral("1.75.1"), now.addSecs(-3'600)), {}, false};
}

// The offered version 2.2.1 is one step above the 2.2.0 that settings() passes to the update
// model; the two should be changed together.
AppUpdateState appUpdateOf(const QString& name, const QDateTime& now)
{
    const QString version = QStringLiteral("2.2.1");
    if (name == QLatin1String("settings-app-ready"))
        return AppUpdateState::ready(version);
    if (name == QLatin1String("settings-app-downloading"))
        return AppUpdateState::downloading(version, 0.42);
    if (name == QLatin1String("settings-app-available"))
        return AppUpdateState::available(version);
    if (name == QLatin1String("settings-app-failed"))
        return AppUpdateState::failed(version);
    if (name == QLatin1String("settings-app-off"))
        return AppUpdateState::switchedOff();
    return AppUpdateState::idle(now.addSecs(-3'600));
}

struct TabAndHeight {
    SettingsTab tab;
    int height;
};

// Expects the name without its "-top" ending: "settings-top" arrives as "settings" and gives the
// transfers tab. Updater names such as "settings-waiting" or "settings-app-ready" match no test
// and end at the updates tab.
TabAndHeight tabOf(const QString& name)
{
    if (name == QLatin1String("settings-defaults"))
        return {SettingsTab::defaults, 900};
    if (name == QLatin1String("settings-accounts") || name.startsWith(QLatin1String("settings-client")))
        return {SettingsTab::accounts, 1'000};
    if (name == QLatin1String("settings-updates"))
        return {SettingsTab::updates, 900};
    if (name.startsWith(QLatin1String("settings-web")))
        return {SettingsTab::web, 900};
    if (name.startsWith(QLatin1String("settings-tune")) || name == QLatin1String("settings"))
        return {SettingsTab::transfers, 900};
    return {SettingsTab::updates, 900};
}

// Adds a single upload in the overdue state to the model's sample tasks, timed by the model's own
// clock.
void addOverdue(AppModel& app)
{
    UploadTask::Sample values;
    values.state = UploadTask::State::overdue();
    const UploadSpec spec(std::nullopt, {LocalItem(QStringLiteral("/media/sample/Media/Renders"), true)},
                          RemoteLocation(QStringLiteral("gdrive"), QStringLiteral("Projects")),
                          UploadOptions());
    app.uploads().addSamples({UploadTask::sample(spec, values, app.wallClock())});
}

WebControlState webStateOf(const QString& name)
{
    if (name == QLatin1String("settings-web-code"))
        return WebControlState::needsPairing(QStringLiteral("K7Q2M9XD"));
    if (name == QLatin1String("settings-web-online"))
        return WebControlState::online();
    if (name == QLatin1String("settings-web-offline"))
        return WebControlState::offline();
    if (name == QLatin1String("settings-web-signedout"))
        return WebControlState::signedOut();
    if (name == QLatin1String("settings-web-unavailable"))
        return WebControlState::unavailable(
            QStringLiteral("The Anonymous sign-in is switched off at the service"));
    // Reached by "settings-web" and "settings-web-links", for which settings() also leaves web
    // control switched off.
    return WebControlState::off();
}

// The web page's state, and three unnamed live links for "settings-web-links".
void showWeb(AppModel& app, const QString& name)
{
    app.web().showSample(webStateOf(name));
    QList<StoredStatusLink> links;
    if (name == QLatin1String("settings-web-links")) {
        const double now = static_cast<double>(app.now().toSecsSinceEpoch());
        for (int n = 1; n <= 3; ++n) {
            StoredStatusLink link;
            link.id = QStringLiteral("sample-link-%1").arg(n);
            // A fresh id for each link, so no two of them point at the same upload.
            link.upload = QUuid::createUuid();
            link.made = now;
            link.lastWrite = now;
            links.append(link);
        }
    }
    // Called for every web name, with an empty list when no links are wanted.
    app.links().showSample(links, std::nullopt);
}

} // namespace

GoogleClient sampleClient()
{
    // An obviously made-up client, of a real one's length, so that no picture shows what could pass
    // for someone's credentials.
    return {QStringLiteral("000000000000-sampleclient") + GoogleClient::idSuffix(),
            QStringLiteral("SAMPLE1")};
}

// Only gdrive differs between none and mixed: it changes from shared to yours, while the other
// three remotes keep their value. With all, the four remotes are yours.
void seedClients(AppModel& app, ClientSample sample)
{
    const auto pick = [sample](DriveClient none, DriveClient mixed) {
        switch (sample) {
        case ClientSample::none:
            return none;
        case ClientSample::mixed:
            return mixed;
        case ClientSample::all:
            break;
        }
        // Reached for ClientSample::all alone. The switch has no default, so a compiler can warn
        // when a new enumerator is left out.
        return DriveClient::yours;
    };
    const QHash<QString, DriveClient> clients{
        {QStringLiteral("gdrive"), pick(DriveClient::shared, DriveClient::yours)},
        {QStringLiteral("SharedDrive_Client_A"), pick(DriveClient::shared, DriveClient::shared)},
        {QStringLiteral("SharedDrive_Client_B"), pick(DriveClient::another, DriveClient::another)},
        {AppModel::sampleArchiveDrive(), pick(DriveClient::shared, DriveClient::shared)}};
    // For none the model keeps whatever client it already has; the other two cases bring in the
    // made-up one, because some remote then counts as using the user's own.
    app.showClients(clients, sample == ClientSample::none ? app.googleClient()
                                                          : std::optional<GoogleClient>(sampleClient()));
}

Scene settings(const Request& request)
{
    QString name = request.name;
    // Remembered before the ending is cut off, since the height is chosen much later.
    // "settings-client-none-top" becomes "settings-client-none" and matches the ordinary tests
    // from here on.
    const bool top = name.endsWith(QLatin1String("-top"));
    if (top)
        name.chop(4);
    const QDateTime now = QDateTime::currentDateTime();
    const UpdateSample updates = updateSample(name, now);
    AppModel::SampleOptions options;
    // The reason the updater state is worked out before the model exists: this option is read when
    // the sample is created.
    options.ownCopy = updates.ownCopy;
    Scene scene;
    AppModel& app = scene.keep(AppModel::sample(std::make_shared<MemoryStore>(), options));
    app.showUpdates(updates.state, updates.record);
    // The sample's own file lies in this computer's private runtime folder; the page shows where a
    // user's would be, the same in every picture. Nothing in a picture reads it.
    app.settings().setConfigPath(Words::home() + QStringLiteral("/.config/rclone/rclone.conf"));
    // Here and for the app updater below, the stored setting is turned off along with the shown
    // state, so that the switch and the status agree.
    if (name == QLatin1String("settings-off"))
        app.settings().setKeepRcloneUpdated(false);
    if (name == QLatin1String("settings-app-off"))
        app.settings().setKeepFerrowUpdated(false);
    app.showAppUpdates(
        std::make_unique<AppUpdateModel>(appUpdateOf(name, now), QStringLiteral("2.2.0"), false));
    if (name == QLatin1String("settings-overdue"))
        addOverdue(app);
    if (name.startsWith(QLatin1String("settings-web")) &&
        !isOneOf(name, {"settings-web", "settings-web-links"})) {
        app.settings().setWebControlOn(true);
        app.settings().setWebFolders(WebFolderChoice::array(
            {{QStringLiteral("Renders"), QStringLiteral("/media/sample/Media/Renders")},
             {QStringLiteral("Cards"), QStringLiteral("/media/sample/Media/Cards")}}));
    }
    if (name.startsWith(QLatin1String("settings-web")))
        showWeb(app, name);
    app.settings().setRcloneOptions(QStringLiteral("--fast-list"));
    app.settings().setUploadOptions(QStringLiteral(
        "--exclude .DS_Store --drive-chunk-size 512M --drive-upload-cutoff 512M --buffer-size 512M "
        "--use-mmap --no-traverse --drive-pacer-min-sleep 10ms --drive-pacer-burst 200"));
    if (name.startsWith(QLatin1String("settings-tune"))) {
        // 13 is the length of "settings-tune". "settings-tune-running-down" leaves
        // "-running-down", and the loop cuts the leading hyphen to give "running-down"; the inner
        // hyphen stays.
        QString word = name.mid(13);
        while (word.startsWith(u'-'))
            word.remove(0, 1);
        app.tune().showSample(word);
    }
    if (name.startsWith(QLatin1String("settings-client")))
        seedClients(app, name == QLatin1String("settings-client-all")    ? ClientSample::all
                         : name == QLatin1String("settings-client-none") ? ClientSample::none
                                                                         : ClientSample::mixed);
    const TabAndHeight shown = tabOf(name);
    // A "-top" picture takes the request's height rounded to whole pixels, so
    // "settings-client-none-top" at 640 is drawn 640 high and not the 1000 of its tab.
    const int height = top ? qRound(request.size.height()) : shown.height;
    SettingsWindow::Options settingsOptions;
    settingsOptions.tab = shown.tab;
    settingsOptions.height = height;
    const ViewEnv env = request.env;
    // env is captured by value, but app by reference, so the model has to outlive the window; the
    // scene that holds both keeps it.
    settingsOptions.tuneSection = [env, &app](QWidget* parent) -> QWidget* {
        return new TuneSection(env, app.tune(), parent);
    };
    auto* window = new SettingsWindow(request.env, app, std::move(settingsOptions));
    // Turns the settings window into a plain widget, so that it can sit inside the frame and not
    // open as a window of its own.
    window->setWindowFlags(Qt::Widget);
    // Uses the same height the window was given in its options, so the frame and its content
    // agree.
    frame(scene, request, window, Qt::AlignTop | Qt::AlignLeft, QSizeF(680, height));
    return scene;
}

} // namespace Ferrow::Snapshot
