#include "Ferrow/App/AppModel.h"
#include "Ferrow/App/ActivityReads.h"

#include "Ferrow/Uploads/UploadFinish.h"
#include "Ferrow/Uploads/UploadTaskStore.h"

#include "Ferrow/App/AppStatusHost.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/FeedbackBox.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/Services/LibSecretStore.h"
#include "Ferrow/Services/Pickers.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Updates/DesktopIdleSense.h"
#include "RcloneKit/Accounts/NetworkAccountHTTP.h"
#include "RcloneKit/Core/RefusedFlags.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFacts.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "RcloneKit/Util/StateFile.h"

#include <QApplication>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <unistd.h>

using namespace RcloneKit;

namespace Ferrow {

namespace {

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// The journal writes its detailed lines while the user's setting asks for them; the writer is the one
// installed when the setting changes, if any.
void followDetailedLog(AppSettings& settings)
{
    QObject::connect(&settings, &AppSettings::changed, &settings, [&settings](const QString& key) {
        if (key != QLatin1String("detailedLog"))
            return;
        if (const auto writer = Journal::writer())
            writer->setDetailed(settings.detailedLog());
    });
}

} // namespace

AppModel::AppModel(std::unique_ptr<AppSettings> settings, std::optional<RcloneStore> rcloneStore,
                   Options options, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_rcloneStore(std::move(rcloneStore)),
      m_options(std::move(options)), m_catalogue(std::make_unique<RemoteCatalogue>(
                                         *m_settings, [this] { return service(); }, m_tasks.token())),
      m_power(std::make_unique<PowerGuard>(m_options.awakeHold ? m_options.awakeHold()
                                                               : std::make_unique<NoAwakeHold>()))
{
    connect(m_catalogue.get(), &RemoteCatalogue::changed, this, &AppModel::changed);
    m_corner =
        m_options.corner ? m_options.corner() : std::make_unique<CornerModel>(std::nullopt, std::nullopt);
    wireAccounts();
    connect(m_settings.get(), &AppSettings::problemMet, this, &AppModel::changed);
    if (m_options.home.isEmpty())
        m_options.home = QDir::homePath();
    m_clock = m_options.clock ? m_options.clock : std::make_shared<BootClock>();
    m_wallClock = m_options.wallClock ? m_options.wallClock : std::make_shared<SystemWallClock>();
    if (!m_options.desktop)
        m_options.desktop = std::make_shared<SystemDesktop>();
    if (!m_options.googleClients)
        m_options.googleClients = std::make_shared<MemoryGoogleClientStore>();
    wireQueue();
    wireQuota();
    wireSignInFailures();
    m_statusHost = std::make_unique<AppStatusHost>(*this);
    wireUploads();
    wireTune();
    wireLinks();
    wireWeb();
    if (m_rcloneStore && m_options.updates) {
        UpdateModel::Parts parts = std::move(*m_options.updates);
        m_options.updates.reset();
        parts.store = *m_rcloneStore;
        m_updates = std::make_unique<UpdateModel>(*this, std::move(parts));
        connect(m_updates.get(), &UpdateModel::changed, this, &AppModel::changed);
    }
    if (m_options.appUpdatesUnavailable) {
        m_appUpdates =
            std::make_unique<AppUpdateModel>(AppUpdateState::switchedOff(*m_options.appUpdatesUnavailable),
                                             QStringLiteral(FERROW_VERSION), false);
    } else if (m_options.appUpdates) {
        AppUpdateModel::Parts parts = std::move(*m_options.appUpdates);
        m_options.appUpdates.reset();
        m_appUpdates = std::make_unique<AppUpdateModel>(this, std::move(parts));
    }
    if (m_appUpdates)
        connect(m_appUpdates.get(), &AppUpdateModel::changed, this, &AppModel::changed);
    if (m_options.installForUser) {
        m_installForUser = std::make_unique<InstallForUser>(*this, std::move(*m_options.installForUser));
        m_options.installForUser.reset();
    }
    // The rclone in use depends on these settings; views that show it follow them.
    connect(m_settings.get(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == QLatin1String("configPath") || key == QLatin1String("rcloneOptions") ||
            key == QLatin1String("downloadOptions") || key == QLatin1String("uploadOptions"))
            emit changed();
    });
}

AppModel::~AppModel()
{
    // Before anything it reads: its engine asks for snapshots of the tasks, the queue and the remotes.
    m_webJournal.reset();
    if (m_web)
        m_web->detach();
    m_web.reset();
    // First: its updaters ask this model whether it is idle while they end.
    m_installForUser.reset();
    m_appUpdates.reset();
    m_updates.reset();
    endUploads();
    // While every member is still whole: the work resumes once more to end.
    m_tasks.drain(m_options.endWait);
}

LogSending* AppModel::logSending() const
{
    return m_logSending;
}

void AppModel::setLogSending(LogSending* sending)
{
    m_logSending = sending;
    if (sending)
        sending->setCorner(m_corner->lastingSession());
}

FeedbackPace& AppModel::feedbackPace()
{
    if (!m_feedbackPace)
        m_feedbackPace =
            std::make_unique<FeedbackPace>(RcloneKit::FeedbackLimits::gap, FeedbackPace::sleeperOn(*m_clock));
    return *m_feedbackPace;
}

StatusHost& AppModel::statusHost() const
{
    return *m_statusHost;
}

void AppModel::setShowTransfers(bool shown)
{
    update(m_showTransfers, shown);
}

std::optional<RcloneService> AppModel::service() const
{
    if (!m_install)
        return std::nullopt;
    return serviceOf(*m_install);
}

RcloneService AppModel::serviceOf(const RcloneInstall& install) const
{
    RcloneSettings settings;
    settings.executable = install.url;
    settings.configPath = nonEmpty(m_settings->configPath());
    settings.configPassword = m_password;
    // Each job's own files at once come from its speed plan; this is the start of the plain rule.
    settings.transfers = 4;
    // Options that would break or open every run are never passed on; the Defaults page says why.
    settings.extraFlags = RefusedFlags::usableWords(m_settings->rcloneOptions());
    settings.downloadFlags = RefusedFlags::usableWords(m_settings->downloadOptions());
    settings.uploadFlags = RefusedFlags::usableWords(m_settings->uploadOptions());
    settings.features = RcloneFeatures::of(install.version);
    return RcloneService(std::move(settings), m_options.limits);
}

QCoro::Task<bool> AppModel::reloadIfConfigChanged()
{
    if (m_phase != Phase::ready)
        co_return false;
    co_return co_await m_catalogue->reloadIfConfigChanged();
}

QCoro::Task<void> AppModel::submit(QString password)
{
    m_password = std::move(password);
    m_catalogue->passwordGiven();
    QPointer<AppModel> self(this);
    co_await recoverClientSwitch();
    if (!self)
        co_return;
    co_await reloadRemotes(false, {});
}

PowerGuard::Busy AppModel::busy() const
{
    return {.transfers = activeTransfers(),
            .uploads = pendingUploads(),
            .comparisons = m_comparisons,
            .tune = m_tune && m_tune->state().isRunning()};
}

bool AppModel::keepsFerrowUpdated() const
{
    return m_settings->keepFerrowUpdated();
}

bool AppModel::isIdleForOwnHandOver() const
{
    using Kind = RcloneKit::UpdateState::Kind;
    if (m_updates) {
        const Kind kind = m_updates->state().kind();
        if (kind == Kind::waiting || kind == Kind::downloading || kind == Kind::verifying ||
            kind == Kind::installing || kind == Kind::checking)
            return false;
    }
    return isNothingMoving() && !passwordPrompt();
}

bool AppModel::isIdleForAppUpdate() const
{
    using Kind = AppUpdateState::Kind;
    if (m_appUpdates) {
        const Kind kind = m_appUpdates->state().kind;
        if (kind == Kind::downloading || kind == Kind::installing || kind == Kind::checking)
            return false;
    }
    return isIdleForOwnHandOver();
}

void AppModel::appUpdatesSwitched()
{
    if (m_appUpdates)
        m_appUpdates->switchChanged();
}

void AppModel::rcloneUpdatesSwitched()
{
    if (m_updates)
        m_updates->checkIfEnabled();
}

ActivityReads::Work AppModel::work() const
{
    return {.activeJobs = m_queue->activeCount(),
            .pendingUploads = pendingUploads(),
            .comparisons = m_comparisons,
            .speedTestRunning = m_tune && m_tune->state().isRunning(),
            .remotesHidden = !hiddenRemotes().isEmpty(),
            .clientSwitchRunning = clientSwitchRunning(),
            .remotesSwitching = !switching().isEmpty()};
}

bool AppModel::isNothingMoving() const
{
    return ActivityReads::isNothingMoving(work());
}

void AppModel::comparisonStarted()
{
    ++m_comparisons;
    emit changed();
    refreshPower();
}

void AppModel::comparisonEnded()
{
    if (m_comparisons > 0) {
        --m_comparisons;
        emit changed();
    }
    refreshPower();
}

QString AppModel::reportsFolder() const
{
    return m_options.reportsFolder.isEmpty() ? StateFile::path(QStringLiteral("Reports"))
                                             : m_options.reportsFolder;
}

std::optional<QString> AppModel::chooseFolder(const std::optional<QString>& startingAt)
{
    const std::optional<QUrl> chosen = Pickers::chooseFolder(startingAt, QApplication::activeWindow());
    if (!chosen)
        return std::nullopt;
    return chosen->toLocalFile();
}

std::optional<QString> AppModel::chooseFile(const std::optional<QString>& startingAt, const QString& prompt)
{
    const std::optional<QUrl> chosen = Pickers::chooseFile(startingAt, prompt, QApplication::activeWindow());
    if (!chosen)
        return std::nullopt;
    return chosen->toLocalFile();
}

void AppModel::whenChanged(QObject* context, std::function<void()> react)
{
    connect(this, &AppModel::changed, context, std::move(react));
}

QList<QUrl> AppModel::chooseItems(const std::optional<QString>& startingAt, const QString& prompt,
                                  Pickers::Items items)
{
    return Pickers::chooseItems(startingAt, prompt, items, QApplication::activeWindow());
}

void AppModel::refreshPower()
{
    const PowerGuard::Busy now = busy();
    m_power->refresh(now);
    if (busyNow)
        busyNow(now.isBusy());
}

namespace {

// Pictures are a cache: a lost folder only costs a download again.
QString picturesFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Ferrow/Pictures"));
}

} // namespace

int AppModel::removeSaveLeftovers(const AppUpdateFolders& updates)
{
    QStringList files;
    for (const StateFile::Entry& entry : StateFile::table()) {
        QString place;
        switch (entry.place) {
        case StateFile::Place::data:
            place = StateFile::folder();
            break;
        case StateFile::Place::settings:
            place = QFileInfo(QSettingsStore::standardPath()).path();
            break;
        case StateFile::Place::logs:
            place = JournalFacts::logFolder(QStringLiteral("Ferrow"));
            break;
        case StateFile::Place::pictures:
            place = picturesFolder();
            break;
        case StateFile::Place::updates:
            place = updates.home();
            break;
        case StateFile::Place::stage:
            // A stage someone else may write into is not ours to sweep.
            if (!updates.problem())
                place = updates.stage();
            break;
        }
        if (!place.isEmpty())
            files.append(StateFile::pathsOf(entry, place));
    }
    return StateFile::removeLeftovers(files);
}

std::unique_ptr<AppModel> AppModel::live(bool real, bool lastRunEndedUnclean)
{
    if (real)
        removeSaveLeftovers(AppUpdateSettings::live().folders);
    std::shared_ptr<SettingsStore> store;
    if (real)
        store = std::make_shared<QSettingsStore>(QSettingsStore::standardPath());
    else
        store = std::make_shared<MemoryStore>();
    const QString support = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                .filePath(QStringLiteral("Ferrow"));
    std::optional<RcloneStore> rclone;
    if (real)
        rclone = RcloneStore(QDir(support).filePath(QStringLiteral("rclone")));
    Options options;
    options.lastRunEndedUnclean = lastRunEndedUnclean;
    if (real)
        options.runningJobs = RunningJobsStore::standard();
    if (real)
        options.quotaStore = QuotaStore::standard();
    // A later launch takes each unchanged program at the word it gave before.
    if (real)
        options.probe.memory =
            std::make_shared<ProbeMemory>(StateFile::path(QString::fromLatin1(ProbeMemory::fileName)));
    // Only a real launch asks the account services who each remote signs in as.
    if (real)
        options.accounts.http = std::make_shared<NetworkAccountHTTP>();
    if (real)
        options.accounts.pictures = {.folder = picturesFolder(),
                                     .fetcher = std::make_shared<NetworkPictureFetcher>(),
                                     .now = {},
                                     .allows = {}};
    // Only a real launch opens the desktop's keyring.
    if (real)
        options.googleClients = std::make_shared<KeyringGoogleClientStore>(std::make_shared<LibSecretStore>(),
                                                                           QStringLiteral("client"));
    if (real)
        options.uploadTasksFile = StateFile::path(QString::fromLatin1(UploadTaskStore::fileName));
    // Only a real launch of a build with the cloud project keeps status links.
    if (real)
        options.statusLinkService = productionLinkService();
    // Only a real launch of a build with the cloud project goes online for the owner's web page.
    if (real)
        options.web = productionWeb();
    options.journalWeb = true;
    if (options.statusLinkService)
        options.statusLinksFile = StatusLinkStore::standard().file();
    if (real)
        options.pendingSignIns = StateFile::path(PendingSignIns::fileName());
    // Only a real launch reaches rclone's site, and only a build that names it.
    if (real && ReleaseSource::official())
        options.updates =
            UpdateModel::Parts{.store = *rclone,
                               .network = std::make_shared<HttpsUpdateNetwork>(
                                   HttpsUpdateNetwork::forRcloneSite(ReleaseSource::official()->base())),
                               .clock = std::nullopt,
                               .schedule = {},
                               .source = std::nullopt,
                               .signing = std::nullopt,
                               .makeFetcher = {},
                               .programClock = {}};
    if (real) {
        // A copy its package manager installed is updated by it; a build without mirrors and key
        // has nothing to ask and nothing to prove an answer with.
        const RcloneKit::AppUpdateConfig& config = RcloneKit::AppUpdateConfig::ferrow();
        AppUpdateSettings settings = AppUpdateSettings::live();
        if (settings.currentApp.startsWith(QStringLiteral("/usr/")) ||
            settings.currentApp.startsWith(QStringLiteral("/opt/")))
            options.appUpdatesUnavailable = AppUpdateState::Off::packageManager;
        else if (!config.isAvailable())
            options.appUpdatesUnavailable = AppUpdateState::Off::notInThisBuild;
        else
            options.appUpdates = AppUpdateModel::Parts{
                .settings = std::move(settings),
                .network = std::make_shared<HttpsUpdateNetwork>(config.networkOptions()),
                .config = config,
                .current = QStringLiteral(FERROW_VERSION),
                .clock = {},
                .wall = {},
                .idle = std::make_shared<DesktopIdleSense>(),
                .arguments = QCoreApplication::arguments(),
                .fetch = {},
                .stage = {},
                .handOver = {}};
    }
    if (real)
        options.installForUser = InstallForUser::live();
    auto model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::move(store)),
                                            std::move(rclone), std::move(options));
    followDetailedLog(model->settings());
    model->m_networkWatch = std::make_unique<NetworkWatch>(std::make_unique<SystemNetworkSource>());
    model->watchNetwork(*model->m_networkWatch);
    model->m_networkWatch->start();
    if (real) {
        model->m_power = std::make_unique<PowerGuard>(std::make_unique<SystemAwakeHold>());
        model->m_clashes->setStore(ClashQuestionStore::standard());
        model->m_uploads->askPermission = [] { Notifier::askPermission(); };
        model->m_corner = CornerModel::live(support);
    }
    model->postNotice = Notifier::poster(real);
    return model;
}

QString AppModel::sampleConfigPath()
{
    // In our private temporary folder: under a fixed name in a shared /tmp, another user could plant
    // the file first and the sample would point rclone at their configuration.
    static const QString path = [] {
        const std::optional<QString> folder = PrivateFolder::runtime();
        const QString fallback = QDir(QDir::tempPath()).filePath(QStringLiteral("Ferrow-%1").arg(::getuid()));
        const QString file =
            QDir(folder.value_or(fallback)).filePath(QStringLiteral("Ferrow-sample-rclone.conf"));
        if (folder) {
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly)) {
                out.write("# Ferrow's sample configuration: no remotes, on purpose\n");
                out.commit();
            }
        }
        return file;
    }();
    return path;
}

QString AppModel::sampleArchiveDrive()
{
    return QStringLiteral("SharedDrive_LumenfallStudioArchiveMedia");
}

std::unique_ptr<AppModel> AppModel::sample(std::shared_ptr<MemoryStore> store)
{
    return sample(std::move(store), SampleOptions());
}

std::unique_ptr<AppModel> AppModel::sample(std::shared_ptr<MemoryStore> store, SampleOptions sampleOptions)
{
    auto model =
        std::make_unique<AppModel>(std::make_unique<AppSettings>(std::move(store)), std::nullopt, Options());
    AppModel& m = *model;
    if (sampleOptions.appUpdate)
        m.m_appUpdates = std::make_unique<AppUpdateModel>(*sampleOptions.appUpdate, QStringLiteral("1.0"),
                                                          sampleOptions.appUpdateWaiting);
    const QString home = QStringLiteral("/home/sample");
    // The rclone a Debian or Ubuntu package puts in place.
    const RcloneInstall system{QStringLiteral("/usr/bin/rclone"), QStringLiteral("1.75.1"),
                               RcloneInstall::Origin::found, std::nullopt};
    const RcloneInstall local{QStringLiteral("/usr/local/bin/rclone"), QStringLiteral("1.71.0"),
                              RcloneInstall::Origin::found, std::nullopt};
    m.update(m.m_install, std::optional<RcloneInstall>(system));
    m.update(m.m_installs, QList<RcloneInstall>{system, local});
    if (!nonEmpty(m.m_settings->configPath()))
        m.m_settings->setConfigPath(sampleConfigPath());
    if (sampleOptions.ownCopy) {
        const RcloneInstall own{home + QStringLiteral("/.local/share/Ferrow/rclone/rclone"),
                                QStringLiteral("1.76.0"), RcloneInstall::Origin::ferrow, RcloneArch::arm64};
        QList<RcloneInstall> all = m.m_installs;
        all.prepend(own);
        m.update(m.m_installs, all);
        m.update(m.m_install, std::optional<RcloneInstall>(own));
    }
    m.update(m.m_phase, Phase::ready);
    // Its rclone is not there: the jobs a picture puts into the queue are drawn as they are, never run.
    m.m_queue->setHeld(true);

    const QString studio = QStringLiteral("studio@example.com");
    const QString delivery = QStringLiteral("delivery@example.com");
    const QString longShared = sampleArchiveDrive();
    const QString host = QStringLiteral("rack.local");
    auto drive = [](bool shared) {
        RemoteFacts facts;
        facts.type = QStringLiteral("drive");
        facts.sharedDrive = shared;
        return facts;
    };
    auto sftp = [&] {
        RemoteFacts facts;
        facts.type = QStringLiteral("sftp");
        facts.host = host;
        facts.user = QStringLiteral("admin");
        return facts;
    };
    RemoteFacts r2;
    r2.type = QStringLiteral("s3");
    r2.provider = QStringLiteral("Cloudflare");
    r2.region = QStringLiteral("auto");
    const QList<Remote> remotes{
        {QStringLiteral("gdrive"), QStringLiteral("drive"), std::nullopt},
        {QStringLiteral("dropbox"), QStringLiteral("dropbox"), std::nullopt},
        {QStringLiteral("SharedDrive_Client_A"), QStringLiteral("drive"), std::nullopt},
        {QStringLiteral("SharedDrive_Client_B"), QStringLiteral("drive"), std::nullopt},
        {longShared, QStringLiteral("drive"), std::nullopt},
        {QStringLiteral("SFTP_RACK"), QStringLiteral("sftp"), std::nullopt},
        {QStringLiteral("SFTP_Studio_Volumes"), QStringLiteral("sftp"), std::nullopt},
        {QStringLiteral("stills-r2"), QStringLiteral("s3"), std::nullopt},
    };
    const bool listsNone = sampleOptions.withoutRemotes || sampleOptions.withoutRclone;
    m.m_catalogue->show(listsNone ? QList<Remote>() : remotes,
                        QHash<QString, RemoteFacts>{{QStringLiteral("gdrive"), drive(false)},
                                                    {QStringLiteral("SharedDrive_Client_A"), drive(true)},
                                                    {QStringLiteral("SharedDrive_Client_B"), drive(true)},
                                                    {longShared, drive(true)},
                                                    {QStringLiteral("SFTP_RACK"), sftp()},
                                                    {QStringLiteral("SFTP_Studio_Volumes"), sftp()},
                                                    {QStringLiteral("stills-r2"), r2}},
                        home + QStringLiteral("/.config/rclone/rclone.conf"));
    m.m_settings->setAccountNames({{QStringLiteral("gdrive"), studio},
                                   {QStringLiteral("SharedDrive_Client_A"), studio},
                                   {longShared, studio},
                                   {QStringLiteral("SharedDrive_Client_B"), delivery}});
    // The studio account's day so far, so that its daily meter counts: 312 of 750 GB sent, some read.
    const QString studioKey = QStringLiteral("account:") + studio;
    const QDateTime now = m.now();
    m.m_quota->add(210'000'000'000, studioKey, now.addSecs(-18'000));
    m.m_quota->add(102'000'000'000, studioKey, now.addSecs(-3'600));
    m.m_quota->addDownload(86'000'000'000, studioKey, now.addSecs(-10'800));
    if (sampleOptions.withoutRclone) {
        m.update(m.m_install, std::optional<RcloneInstall>());
        m.update(m.m_installs, QList<RcloneInstall>());
        m.update(m.m_phase, Phase::noRclone);
    }
    return model;
}

} // namespace Ferrow
