#include "Ferrow/Snapshots/SampleApps.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"

#include <QPainter>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

constexpr qint64 GB = 1'000'000'000;

Remote remote(const QString& name, const QString& type)
{
    return {name, type, std::nullopt};
}

RemoteFacts sharedDrive()
{
    RemoteFacts facts = typeOnly(QStringLiteral("drive"));
    facts.sharedDrive = true;
    return facts;
}

RemoteFacts folderRoot()
{
    RemoteFacts facts = typeOnly(QStringLiteral("drive"));
    facts.folderRoot = true;
    return facts;
}

RemoteFacts sftp(const QString& host, const QString& user)
{
    RemoteFacts facts = typeOnly(QStringLiteral("sftp"));
    facts.host = host;
    facts.user = user;
    return facts;
}

RemoteFacts r2()
{
    RemoteFacts facts = typeOnly(QStringLiteral("s3"));
    facts.provider = QStringLiteral("Cloudflare");
    facts.region = QStringLiteral("auto");
    return facts;
}

QString key(const QString& address)
{
    return QStringLiteral("account:") + address.toLower();
}

} // namespace

RemoteFacts typeOnly(const QString& type)
{
    RemoteFacts facts;
    facts.type = type;
    return facts;
}

std::unique_ptr<AppModel> defaultApp()
{
    return AppModel::sample(std::make_shared<MemoryStore>());
}

std::unique_ptr<AppModel> pictureApp(const PictureInput& input)
{
    std::unique_ptr<AppModel> app = defaultApp();
    app->catalogue().show(input.remotes, input.facts, app->configFile());
    QHash<QString, AccountCheck> checks;
    for (const QString& name : input.checking)
        checks.insert(name, AccountCheck::checking());
    app->accounts().seed(checks);
    TextMap names;
    for (auto it = input.names.cbegin(); it != input.names.cend(); ++it)
        names.insert(it.key(), it.value());
    app->settings().setAccountNames(names);
    const QDateTime now = app->now();
    app->settings().setDetectedAccounts(sampleDetected(input.detected, *app));
    app->quota().clear(std::nullopt, now);
    return app;
}

std::unique_ptr<AppModel> mainApp()
{
    const QString longShared =
        QStringLiteral("SharedDrive Client Archive 2019 to 2024 Wedding Films Masters");
    const QString halvane = QStringLiteral("SharedDrive_HalvaneMedia_ProjectArchive_2026_XY");
    PictureInput input;
    input.remotes = {remote(QStringLiteral("dropbox"), QStringLiteral("dropbox")),
                     remote(QStringLiteral("gdrive"), QStringLiteral("drive")),
                     remote(QStringLiteral("SharedDrive_Client_A"), QStringLiteral("drive")),
                     remote(QStringLiteral("SharedDrive_Client_B"), QStringLiteral("drive")),
                     remote(longShared, QStringLiteral("drive")),
                     remote(halvane, QStringLiteral("drive")),
                     remote(QStringLiteral("Reviews_Folder"), QStringLiteral("drive")),
                     remote(QStringLiteral("SharedDrive_Legacy"), QStringLiteral("drive")),
                     remote(QStringLiteral("SFTP_RACK"), QStringLiteral("sftp")),
                     remote(QStringLiteral("stills-r2"), QStringLiteral("s3"))};
    input.facts = {{QStringLiteral("gdrive"), typeOnly(QStringLiteral("drive"))},
                   {QStringLiteral("SharedDrive_Client_A"), sharedDrive()},
                   {QStringLiteral("SharedDrive_Client_B"), sharedDrive()},
                   {longShared, sharedDrive()},
                   {halvane, sharedDrive()},
                   {QStringLiteral("Reviews_Folder"), folderRoot()},
                   {QStringLiteral("SharedDrive_Legacy"), sharedDrive()},
                   {QStringLiteral("SFTP_RACK"), sftp(Words::rackHost(), QStringLiteral("admin"))},
                   {QStringLiteral("stills-r2"), r2()}};
    input.detected = {{QStringLiteral("dropbox"), Words::personal()},
                      {QStringLiteral("gdrive"), Words::archive()},
                      {QStringLiteral("SharedDrive_Client_A"), Words::archive()},
                      {halvane, Words::archive()},
                      {QStringLiteral("SharedDrive_Client_B"), Words::delivery()},
                      {longShared, Words::delivery()},
                      {QStringLiteral("Reviews_Folder"), Words::reviews()}};
    std::unique_ptr<AppModel> app = pictureApp(input);
    AccountPictureStore& pictures = app->accounts().pictures();
    const QColor skin = QColor::fromRgbF(0.86f, 0.86f, 0.86f);
    pictures.seed(samplePortrait(QColor::fromRgbF(0.2f, 0.38f, 0.62f), skin), Words::archive());
    pictures.seed(samplePortrait(QColor::fromRgbF(0.55f, 0.3f, 0.28f), skin), Words::delivery());
    const QDateTime now = app->now();
    QuotaMeter& meter = app->quota();
    meter.add(210 * GB, key(Words::archive()), now.addSecs(-18'000));
    meter.add(102 * GB, key(Words::archive()), now.addSecs(-3'600));
    meter.addDownload(86 * GB, key(Words::archive()), now.addSecs(-10'800));
    app->queue().addSamples(
        {job(JobPlan::Kind::upload, QStringLiteral("/media/sample/Media/Renders/Kickoff_v3"),
             QStringLiteral("SharedDrive_Client_A:Projects/2026"), TransferJob::State::running())});
    return app;
}

std::unique_ptr<AppModel> worstApp()
{
    const QString longest = QStringLiteral("SharedDrive_Archive_Client_Deliverables_Masters_Final_Approved_"
                                           "Versions_Edited_Graded_Mixed_Delivered_2019_2024");
    const QString wedding = QStringLiteral("Wedding Film Archive 2019 to 2024 Client Masters Backup Copy");
    const QString clientName = QStringLiteral("SharedDrive_Client_Name_2026_Final_Version_Please_Do_Not_Use");
    const QString team = QStringLiteral("dropbox_team_archive_2018_2019_2020_2021_2022_2023");
    const QString longHost = QStringLiteral("edit-bay-two.post.brightwave-studio.lan");
    PictureInput input;
    const QList<std::pair<QString, QString>> named{
        {longest, QStringLiteral("drive")},
        {QStringLiteral("x"), QStringLiteral("drive")},
        {wedding, QStringLiteral("drive")},
        {clientName, QStringLiteral("drive")},
        {QStringLiteral("SharedDrive_Client_B"), QStringLiteral("drive")},
        {QStringLiteral("SharedDrive_Legacy"), QStringLiteral("drive")},
        {QStringLiteral("SharedDrive_New"), QStringLiteral("drive")},
        {QStringLiteral("Reviews_Folder"), QStringLiteral("drive")},
        {QStringLiteral("Reviews_Folder_Two"), QStringLiteral("drive")},
        {QStringLiteral("dropbox"), QStringLiteral("dropbox")},
        {team, QStringLiteral("dropbox")},
        {QStringLiteral("SFTP_RACK"), QStringLiteral("sftp")},
        {QStringLiteral("SFTP_Studio_Volumes"), QStringLiteral("sftp")},
        {QStringLiteral("SFTP_Edit_Bay_Two"), QStringLiteral("sftp")},
        {QStringLiteral("stills-r2"), QStringLiteral("s3")},
        {QStringLiteral("backup-b2"), QStringLiteral("b2")},
        {QStringLiteral("render-farm"), QStringLiteral("local")}};
    for (const auto& [name, type] : named) {
        input.remotes.append(remote(name, type));
        if (type == QLatin1String("drive"))
            input.facts.insert(name, sharedDrive());
    }
    input.facts.insert(QStringLiteral("x"), typeOnly(QStringLiteral("drive")));
    input.facts.insert(QStringLiteral("Reviews_Folder"), folderRoot());
    input.facts.insert(QStringLiteral("Reviews_Folder_Two"), folderRoot());
    input.facts.insert(QStringLiteral("SFTP_RACK"), sftp(Words::rackHost(), QStringLiteral("admin")));
    input.facts.insert(QStringLiteral("SFTP_Studio_Volumes"),
                       sftp(Words::rackHost(), QStringLiteral("admin")));
    input.facts.insert(QStringLiteral("SFTP_Edit_Bay_Two"),
                       sftp(longHost, QStringLiteral("render.operator")));
    input.facts.insert(QStringLiteral("stills-r2"), r2());
    input.facts.insert(QStringLiteral("backup-b2"), typeOnly(QStringLiteral("b2")));
    input.facts.insert(QStringLiteral("render-farm"), typeOnly(QStringLiteral("local")));
    input.names = {{team, Words::mixedScriptName()}};
    input.checking = {QStringLiteral("SharedDrive_New")};
    for (const QString& name : {QStringLiteral("x"), wedding, clientName, longest})
        input.detected.insert(name, Words::longAddress());
    for (const QString& name : {QStringLiteral("SharedDrive_Client_B"), QStringLiteral("SharedDrive_Legacy")})
        input.detected.insert(name, Words::delivery());
    for (const QString& name : {QStringLiteral("Reviews_Folder"), QStringLiteral("Reviews_Folder_Two")})
        input.detected.insert(name, Words::reviews());
    input.detected.insert(QStringLiteral("dropbox"), Words::personal());
    std::unique_ptr<AppModel> app = pictureApp(input);
    const QDateTime now = app->now();
    QuotaMeter& meter = app->quota();
    meter.noteTransferStart(key(Words::longAddress()), now.addSecs(-25'220));
    meter.add(540 * GB, key(Words::longAddress()), now.addSecs(-25'200));
    meter.add(95 * GB, key(Words::longAddress()), now.addSecs(-3'600));
    meter.add(650 * GB, key(Words::delivery()), now.addSecs(-32'400));
    meter.add(146 * GB, key(Words::delivery()), now.addSecs(-7'200));
    meter.addDownload(1'240 * GB, key(Words::delivery()), now.addSecs(-32'400));
    meter.reportLimit(key(Words::delivery()), now.addSecs(-1'800));
    meter.addDownload(7 * GB, QStringLiteral("remote:SharedDrive_New"), now.addSecs(-7'200));
    app->queue().addSamples(
        {job(JobPlan::Kind::upload, QStringLiteral("/media/sample/Media/Renders/Kickoff_v3"),
             QStringLiteral("x:Projects"), TransferJob::State::running()),
         job(JobPlan::Kind::upload, QStringLiteral("/media/sample/Media/notes"),
             QStringLiteral("dropbox:Shared"),
             TransferJob::State::failed(QStringLiteral("Couldn't connect: the server did not answer.")))});
    return app;
}

std::unique_ptr<AppModel> manyApp()
{
    PictureInput input;
    input.remotes.append(remote(Words::studio(), QStringLiteral("drive")));
    input.facts.insert(Words::studio(), typeOnly(QStringLiteral("drive")));
    for (const char* name : {"Atlas", "Beacon", "Cobalt", "Delta", "Ember", "Fjord", "Granite", "Harbor"}) {
        const QString drive = QStringLiteral("SharedDrive_") + QLatin1String(name);
        input.remotes.append(remote(drive, QStringLiteral("drive")));
        input.facts.insert(drive, sharedDrive());
    }
    input.remotes.append(remote(QStringLiteral("dropbox"), QStringLiteral("dropbox")));
    input.facts.insert(QStringLiteral("dropbox"), typeOnly(QStringLiteral("dropbox")));
    for (const QString& name : {QStringLiteral("SFTP_RACK"), QStringLiteral("SFTP_RACK_Archive")}) {
        input.remotes.append(remote(name, QStringLiteral("sftp")));
        input.facts.insert(name, sftp(Words::studioHost(), QStringLiteral("studio")));
    }
    input.remotes.append(remote(QStringLiteral("SFTP_EditBay"), QStringLiteral("sftp")));
    input.facts.insert(QStringLiteral("SFTP_EditBay"), sftp(Words::editBayHost(), QStringLiteral("render")));
    for (const Remote& r : std::as_const(input.remotes))
        if (r.type != QLatin1String("sftp"))
            input.detected.insert(r.name, Words::studio());
    std::unique_ptr<AppModel> app = pictureApp(input);
    app->accounts().pictures().seed(
        samplePortrait(QColor::fromRgbF(0.22f, 0.45f, 0.4f), QColor::fromRgbF(0.86f, 0.86f, 0.86f)),
        Words::studio());
    const QDateTime now = app->now();
    app->quota().add(196 * GB, key(Words::studio()), now.addSecs(-21'600));
    app->quota().addDownload(2'400'000'000, key(Words::studio()), now.addSecs(-10'800));
    app->accounts().seed({{QStringLiteral("SharedDrive_Delta"),
                           AccountCheck::failed(AccountFailure(AccountFailure::Case::signedOut))}});
    return app;
}

std::shared_ptr<TransferJob> job(JobPlan::Kind kind, const QString& source, const QString& destination,
                                 TransferJob::State state)
{
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    plan.title = QStringLiteral("Kickoff_v3");
    plan.source = source;
    plan.destination = destination;
    TransferJob::Sample values;
    values.seconds = 300;
    if (state.is == TransferJob::State::Case::running) {
        values.stats.bytes = 38 * GB;
        values.stats.totalBytes = 82 * GB;
        values.stats.speed = 61'000'000;
        values.stats.eta = 720;
    }
    values.state = std::move(state);
    return TransferJob::sample(std::move(plan), values);
}

QImage samplePortrait(const QColor& background, const QColor& skin)
{
    // Drawn at twice the size, so that it stays sharp on a dense screen.
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(skin);
    // The head and the shoulders, the shoulders cut off by the bottom edge.
    painter.drawEllipse(QRectF(40, 128 - 56 - 52, 48, 52));
    painter.drawEllipse(QRectF(14, 128 + 44 - 90, 100, 90));
    return image;
}

} // namespace Ferrow::Snapshot
