#include "Ferrow/Snapshots/SetupScenes.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/GoogleClient/ClientGuideSheet.h"
#include "Ferrow/GoogleClient/ClientSetupSheet.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/GoogleClient/ClientSwitchSheet.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Setup/RemoteSetupModel.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/Snapshots/SettingsScenes.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Setup/SharedDriveChoice.h"

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

using Model = RemoteSetupModel;
using Step = RemoteSetupModel::Step;

// The loopback page rclone's browser sign-in opens; nothing listens on it in a picture.
QUrl signInLink()
{
    return QUrl(QStringLiteral("http://127.0.0.1:53682/auth?state=x"));
}

// Four production companies in alphabetical order, of 17, 12, 18 and 13 characters.
QList<SharedDriveChoice> sampleDrives()
{
    return {{QStringLiteral("0A1"), QStringLiteral("Atlas Films Group")},
            {QStringLiteral("0A2"), QStringLiteral("Birch Studio")},
            {QStringLiteral("0A3"), QStringLiteral("Cobalt Frames 2026")},
            {QStringLiteral("0A4"), QStringLiteral("Dune Pictures")}};
}

Remote driveRemote()
{
    return {QStringLiteral("SharedDrive_Atlas"), QStringLiteral("drive"), std::nullopt};
}

Remote sftpRemote()
{
    return {QStringLiteral("SFTP_RACK"), QStringLiteral("sftp"), std::nullopt};
}

Model::Mode modeOf(const QString& name)
{
    if (name == QLatin1String("remote-edit-server"))
        return Model::Mode::edit(sftpRemote());
    if (name == QLatin1String("remote-edit-drive"))
        return Model::Mode::edit(driveRemote());
    if (name == QLatin1String("remote-rename"))
        return Model::Mode::rename(driveRemote());
    if (isOneOf(name, {"remote-remove", "remote-remove-busy"}))
        return Model::Mode::remove(driveRemote());
    return Model::Mode::add();
}

// The changes of each scene, in the order a person would make them.
void fill(Model& setup, const QString& name)
{
    const QList<SharedDriveChoice> drives = sampleDrives();
    const auto picking = [&](QList<SharedDriveChoice> shown, std::optional<RemoteSetupFailure> problem) {
        setup.choose(NewRemoteKind::googleDrive);
        setup.showSample(Step::of(Step::Case::pickingDrive), std::nullopt, std::move(shown),
                         std::move(problem), std::nullopt);
    };
    if (name == QLatin1String("remote-add")) {
        return;
    } else if (name == QLatin1String("remote-add-drive")) {
        setup.choose(NewRemoteKind::googleDrive);
    } else if (name == QLatin1String("remote-add-dropbox")) {
        setup.choose(NewRemoteKind::dropbox);
    } else if (name == QLatin1String("remote-add-server")) {
        setup.choose(NewRemoteKind::server);
        setup.setName(QStringLiteral("NAS_Rack"));
        setup.setHost(Words::studioHost());
        setup.setUser(QStringLiteral("studio"));
        setup.setLogin(Model::Login::keyFile);
        setup.setKeyFile(Words::home() + QStringLiteral("/.ssh/id_ed25519"));
    } else if (name == QLatin1String("remote-signing-in")) {
        setup.choose(NewRemoteKind::googleDrive);
        setup.showSample(Step::of(Step::Case::signingIn), std::nullopt, {}, std::nullopt, signInLink());
    } else if (isOneOf(name, {"remote-name", "remote-name-dropbox"})) {
        const bool dropbox = name == QLatin1String("remote-name-dropbox");
        setup.choose(dropbox ? NewRemoteKind::dropbox : NewRemoteKind::googleDrive);
        setup.showSample(Step::of(Step::Case::naming), std::nullopt, drives, std::nullopt, std::nullopt);
        setup.setChosenDrive(Model::DriveChoice::shared(QStringLiteral("0A2")));
        setup.setName(dropbox ? QStringLiteral("Dropbox") : drives.at(1).name);
    } else if (name == QLatin1String("remote-pick")) {
        picking(drives, std::nullopt);
        setup.setChosenDrive(Model::DriveChoice::shared(QStringLiteral("0A2")));
    } else if (name == QLatin1String("remote-pick-none")) {
        picking({}, std::nullopt);
        setup.setChosenDrive(Model::DriveChoice::personal());
    } else if (name == QLatin1String("remote-pick-failed")) {
        picking({}, RemoteSetupFailure(RemoteSetupFailure::Case::rateLimited));
    } else if (name == QLatin1String("remote-rename")) {
        setup.setName(drives.at(0).name);
    } else if (!isOneOf(name,
                        {"remote-edit-server", "remote-edit-drive", "remote-remove", "remote-remove-busy"})) {
        setup.choose(NewRemoteKind::googleDrive);
        setup.showSample(Step::failedWith(RemoteSetupFailure(RemoteSetupFailure::Case::signInBusy)),
                         std::nullopt, {}, std::nullopt, std::nullopt);
    }
}

// One upload waiting to start that sends to the sample Drive remote.
void addBusyUpload(AppModel& app)
{
    UploadTask::Sample values;
    values.state = UploadTask::State::scheduled();
    values.fireDate = app.now().addSecs(3'600);
    app.uploads().addSamples(
        {UploadTask::sample(folderUpload(QStringLiteral("/media/sample/Media/Renders"),
                                         RemoteLocation(driveRemote().name, QStringLiteral("Projects"))),
                            values, app.wallClock())});
}

// A desktop that opens nothing, kept by the scene as long as the guide that asks it.
class NoDesktop final : public QObject, public Desktop {
public:
    void open(const QString&) override {}
    void reveal(const QString&) override {}
};

using Item = ClientSwitchModel::Item;
using ItemState = ClientSwitchModel::ItemState;

QList<Item> switchItems(const QString& name)
{
    const QString studio = Words::studio();
    const QString fourth = AppModel::sampleArchiveDrive();
    const QString a = QStringLiteral("SharedDrive_Client_A");
    const QString b = QStringLiteral("SharedDrive_Client_B");
    if (name == QLatin1String("client-switch"))
        return {{QStringLiteral("gdrive"), studio, ItemState::done()},
                {a, studio, ItemState::putBack(RemoteSetupFailure(RemoteSetupFailure::Case::cancelled))},
                {b, Words::delivery(), ItemState::signingIn()},
                {fourth, studio, ItemState::waiting()},
                {QStringLiteral("Reviews_Folder"), std::nullopt, ItemState::waiting()}};
    if (name == QLatin1String("client-switch-done"))
        return {{QStringLiteral("gdrive"), studio, ItemState::done()},
                {a, studio, ItemState::done()},
                {b, Words::delivery(),
                 ItemState::putBack(RemoteSetupFailure(RemoteSetupFailure::Case::anotherAccount))},
                {fourth, studio, ItemState::done()},
                {QStringLiteral("2026"), std::nullopt,
                 ItemState::skipped(QStringLiteral("A name that is only digits cannot be switched here."))}};
    return {{a, studio, ItemState::waiting()},
            {b, Words::delivery(), ItemState::waiting()},
            {fourth, studio, ItemState::waiting()},
            {QStringLiteral("Reviews_Folder"), std::nullopt, ItemState::waiting()}};
}

} // namespace

SetupSheetLinks inertLinks()
{
    SetupSheetLinks links;
    links.otherKind = [] {};
    links.signInAgain = [](const QString&) {};
    links.accountIdentity = [](const Remote&) { return std::optional<AccountIdentity>(); };
    links.avatar = [](const QList<Remote>&, const QString&) { return std::optional<AvatarSpec>(); };
    links.chooseKeyFile = [](QWidget*) { return std::optional<QString>(); };
    links.watchApp = [](QObject*, std::function<void()>) {};
    return links;
}

Scene remoteSetup(const Request& request)
{
    const QString& name = request.name;
    Scene scene;
    AppModel& app = scene.keep(manyApp());
    BrowserModel& panel = scene.keep(std::make_unique<BrowserModel>(app, BrowserModel::Side::remote));
    panel.loadSample(RemoteLocation(QStringLiteral("SharedDrive_Granite"), QString()), sampleEntries());
    if (name == QLatin1String("remote-remove-busy"))
        addBusyUpload(app);
    std::shared_ptr<Model> setup = Model::make(app, panel, modeOf(name));
    fill(*setup, name);
    const qreal height = name.endsWith(QLatin1String("-server")) ? 640
                         : name == QLatin1String("remote-pick")  ? 640
                                                                 : 520;
    frameSheet(scene, request, RemoteSetupSheet::make(request.env, setup, inertLinks(), nullptr),
               {560, height});
    return scene;
}

Scene client(const Request& request)
{
    const QString& name = request.name;
    Scene scene;
    if (name == QLatin1String("client-guide")) {
        NoDesktop& none = scene.keep(std::make_unique<NoDesktop>());
        frameSheet(scene, request,
                   ClientGuideSheet::present(
                       request.env, none, [] {}, [] {}, nullptr),
                   {680, 700});
        return scene;
    }
    AppModel& app = scene.keep(defaultApp());
    if (name.startsWith(QLatin1String("client-switch"))) {
        seedClients(app, ClientSample::mixed);
        std::shared_ptr<ClientSwitchModel> model = ClientSwitchModel::make(app, sampleClient());
        model->showSample(switchItems(name),
                          name == QLatin1String("client-switch") ? std::optional<QUrl>(signInLink())
                                                                 : std::nullopt,
                          name == QLatin1String("client-switch-done") ? QSet<QString>{QStringLiteral("2026")}
                                                                      : QSet<QString>{});
        frameSheet(scene, request,
                   ClientSwitchSheet::present(
                       request.env, model, [] {}, nullptr),
                   {680, 640});
        return scene;
    }
    if (name == QLatin1String("client-setup-refused"))
        seedClients(app, ClientSample::mixed);
    SheetFrame* sheet = ClientSetupSheet::present(
        request.env, app, [] {}, nullptr);
    if (auto* setup = sheet->findChild<ClientSetupSheet*>()) {
        if (name == QLatin1String("client-setup-refused"))
            setup->showSample(QString(), GoogleClientProblem::webClient, false);
        else if (name == QLatin1String("client-setup-notkept"))
            setup->showSample(QString(), std::nullopt, true);
    }
    frameSheet(scene, request, sheet, {640, 560});
    return scene;
}

} // namespace Ferrow::Snapshot
