#include "Ferrow/Snapshots/SheetScenes.h"

#include "Ferrow/Accounts/AccountsSheet.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Snapshots/MeterStates.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/UploadSheetLink.h"
#include "RcloneKit/Compare/CompareReport.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

// A remote panel over `app` that outlives the scene's widget.
BrowserModel& remotePanel(Scene& scene, AppModel& app)
{
    return scene.keep(std::make_unique<BrowserModel>(app, BrowserModel::Side::remote));
}

UploadLaterDraft laterDraft(bool startNow)
{
    UploadLaterDraft draft;
    draft.id = QUuid::createUuid();
    draft.items = {LocalItem(QStringLiteral("/media/sample/Media/Renders/Kickoff_v3"), true)};
    draft.destination = QStringLiteral("gdrive:Projects/2026/Kickoff");
    draft.startNow = startNow;
    draft.hours = 1;
    draft.minutes = 30;
    draft.nowOptions.waitUntilQuiet = false;
    draft.nowOptions.lastCheck = false;
    draft.laterOptions = UploadOptions();
    return draft;
}

QString quotaKey()
{
    return QStringLiteral("account:") + Words::studio();
}

CompareResult result(const QStringList& missing, const QStringList& differ, std::optional<QString> hash,
                     const QStringList& links, int files)
{
    LocalScan scan;
    for (int k = 0; k < files; ++k)
        scan.files.append({QStringLiteral("A%1/clip_%2.mov")
                               .arg(k / 100 + 1, 3, 10, QLatin1Char('0'))
                               .arg(k + 1, 4, 10, QLatin1Char('0')),
                           443'000'000, 1.0});
    scan.ignored = {QStringLiteral(".DS_Store"), QStringLiteral("A001/.DS_Store")};
    scan.links = links;
    QHash<QString, FileCheck> checks;
    for (const LocalFile& file : std::as_const(scan.files))
        checks.insert(file.name, FileCheck::match);
    for (const QString& name : missing)
        checks.insert(name, FileCheck::missing);
    for (const QString& name : differ)
        checks.insert(name, FileCheck::differs);
    return CompareResult(QStringLiteral("/media/sample/Media/Renders/Kickoff_v3"),
                         QStringLiteral("gdrive:Projects/2026/Kickoff/Kickoff_v3"), scan, checks,
                         std::move(hash), 0, {}, false);
}

} // namespace

QString errorLine(const QString& message)
{
    const QJsonObject line{{QStringLiteral("level"), QStringLiteral("error")},
                           {QStringLiteral("msg"), message}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) + u'\n';
}

QString expiredSignIn(const QString& remote)
{
    return errorLine(
        QStringLiteral(
            "error listing: couldn't list directory: Get \"https://www.googleapis.com/drive/v3/files?"
            "alt=json&corpora=drive&driveId=0AFAKEDRIVEIDUk9PVA&q=trashed%3Dfalse\": couldn't fetch token: "
            "invalid_grant: maybe token expired? - try refreshing with \"rclone config reconnect ") +
        remote + QStringLiteral(":\""));
}

std::unique_ptr<CompareModel> sampleComparison(const QString& name, AppModel& app)
{
    CompareDraft draft{QUuid::createUuid(), QStringLiteral("/media/sample/Media/Renders/Kickoff_v3"),
                       QStringLiteral("gdrive:Projects/2026/Kickoff/Kickoff_v3")};
    const QString report = Words::reports() + QStringLiteral("/") + QLatin1String(CompareReport::filePrefix) +
                           QStringLiteral(" 2026-10-07 1402.txt");
    const auto done = [&](CompareResult r) {
        return std::make_unique<CompareModel>(app, draft, CompareModel::Done{std::move(r)}, report);
    };
    const QString md5 = QStringLiteral("md5");
    std::unique_ptr<CompareModel> model;
    if (name == QLatin1String("compare-counting"))
        model = std::make_unique<CompareModel>(
            app, draft, CompareModel::Running{{CompareProgress::Phase::counting, 0, 0}});
    else if (name == QLatin1String("compare-running"))
        model = std::make_unique<CompareModel>(
            app, draft, CompareModel::Running{{CompareProgress::Phase::comparing, 120, 412}});
    else if (isOneOf(name, {"compare-safe", "compare-stale", "compare-confirm"}))
        model = done(result({}, {}, md5, {}, 412));
    else if (name == QLatin1String("compare-notsafe"))
        model = done(result({QStringLiteral("A004/clip_0361.mov"), QStringLiteral("A004/clip_0362.mov")},
                            {QStringLiteral("A002/clip_0150.mov")}, md5, {}, 412));
    else if (name == QLatin1String("compare-unproven"))
        model = done(result({}, {}, std::nullopt, {QStringLiteral("Kickoff_v3 latest")}, 412));
    else if (name == QLatin1String("compare-nothing"))
        model = done(result({}, {}, md5, {}, 0));
    else if (name == QLatin1String("compare-failed"))
        model = std::make_unique<CompareModel>(app, draft,
                                               CompareModel::Failed{QStringLiteral("Directory not found.")});
    else
        model = std::make_unique<CompareModel>(app, draft);
    if (name == QLatin1String("compare-confirm") && model->canTrash())
        model->setAsking(true);
    return model;
}

Scene signIn(const Request& request)
{
    std::unique_ptr<AppModel> app = mainApp();
    const AccountCheck out = AccountCheck::failed(AccountFailure(AccountFailure::Case::signedOut));
    app->accounts().seed(
        {{QStringLiteral("SharedDrive_Legacy"), out}, {QStringLiteral("Reviews_Folder"), out}});
    return window(request, std::move(app), [](RootView& view) {
        const QString remote = QStringLiteral("SharedDrive_Legacy");
        view.remote().loadSampleFailure(RemoteLocation(remote, QString()),
                                        RcloneError::interpret(1, expiredSignIn(remote), false));
    });
}

Scene later(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = defaultApp();
    const QDateTime now = app->now();
    if (name == QLatin1String("later-signin"))
        app->accounts().seed({{QStringLiteral("gdrive"),
                               AccountCheck::failed(AccountFailure(AccountFailure::Case::signedOut))}});
    else if (name == QLatin1String("later-stop"))
        app->quota().reportLimit(quotaKey(), now.addSecs(-1'800));
    else if (name == QLatin1String("later-over"))
        app->quota().add(500'000'000'000, quotaKey(), now.addSecs(-7'200));
    else if (name == QLatin1String("later-none"))
        app->quota().clear(quotaKey(), now);
    Scene scene;
    AppModel& root = scene.keep(std::move(app));
    BrowserModel& panel = remotePanel(scene, root);
    panel.loadSample(samplePlace(), sampleEntries());
    pickTwo(panel, 6);
    const bool signIn = name == QLatin1String("later-signin");
    frameSheet(scene, request,
               PanelUploadSheet::present(request.env, root, panel,
                                         laterDraft(name != QLatin1String("later-after")), nullptr),
               {680, signIn ? 760.0 : 900.0});
    return scene;
}

Scene panelSheet(const Request& request)
{
    const QString& name = request.name;
    Scene scene;
    AppModel& app = scene.keep(defaultApp());
    BrowserModel& panel = remotePanel(scene, app);
    QSizeF size{520, 280};
    if (name == QLatin1String("folder-failed")) {
        const RcloneError error = RcloneError::interpret(
            1,
            errorLine(QStringLiteral(
                "Attempt 3/3 failed with 1 errors and: googleapi: Error 403: The user does not "
                "have sufficient permissions for this file., insufficientFilePermissions")),
            false);
        panel.setSheet(
            BrowserSheet::failure(QStringLiteral("Could not make the folder"), error.errorDescription()));
    } else {
        // The sheet asks of the listing it stands over.
        panel.loadSample(samplePlace(), sampleEntries());
        if (name == QLatin1String("delete")) {
            panel.setSheet(BrowserSheet::Delete{sampleEntries().mid(0, 4)});
            size = {520, 330};
        } else {
            const QList<RemoteEntry> entries = sampleEntries();
            const auto clip = std::find_if(entries.cbegin(), entries.cend(), [](const RemoteEntry& entry) {
                return entry.name() == QLatin1String("interview_cam_a_v3.mp4");
            });
            panel.setSheet(BrowserSheet::Rename{*clip});
            size = {520, 230};
        }
    }
    auto& host = scene.keep(std::make_unique<SheetHost>(request.env, panel, SheetCommands(), nullptr));
    frameSheet(scene, request, host.open(), size);
    return scene;
}

Scene meters(const Request& request)
{
    Scene scene;
    frame(scene, request, new MeterStates(request.env, QDateTime::currentDateTime()), {});
    return scene;
}

Scene accounts(const Request& request)
{
    Scene scene;
    AppModel& app = scene.keep(defaultApp());
    const AccountCheck out = AccountCheck::failed(AccountFailure(AccountFailure::Case::signedOut));
    app.accounts().seed({{AppModel::sampleArchiveDrive(), AccountCheck::checking()},
                         {QStringLiteral("dropbox"), out},
                         {QStringLiteral("SharedDrive_Client_B"), out}});
    app.settings().setAccountNames(
        {{QStringLiteral("SharedDrive_Client_B"), QStringLiteral("Client delivery")}});
    app.settings().setDetectedAccounts(
        sampleDetected({{QStringLiteral("gdrive"), Words::studio()},
                        {QStringLiteral("SharedDrive_Client_A"), Words::studio()},
                        {QStringLiteral("SharedDrive_Client_B"), Words::delivery()}},
                       app));
    frameSheet(scene, request, AccountsSheet::make(request.env, app.accounts(), nullptr), {840, 920});
    return scene;
}

Scene compare(const Request& request)
{
    const QString& name = request.name;
    Scene scene;
    AppModel& app = scene.keep(defaultApp());
    BrowserModel& panel = remotePanel(scene, app);
    panel.loadSample(samplePlace(), sampleEntries());
    pickTwo(panel, 6);
    const bool tall = isOneOf(name, {"compare-notsafe", "compare-unproven"});
    frameSheet(scene, request, CompareSheet::make(request.env, panel, sampleComparison(name, app), nullptr),
               {780, tall ? 640.0 : 480.0});
    return scene;
}

Scene bareWindow(const Request& request)
{
    AppModel::SampleOptions options;
    options.withoutRemotes = request.name == QLatin1String("noremotes");
    std::unique_ptr<AppModel> app = AppModel::sample(std::make_shared<MemoryStore>(), options);
    return window(request, std::move(app), {});
}

} // namespace Ferrow::Snapshot
