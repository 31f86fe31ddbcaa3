#pragma once

#include "Ferrow/Accounts/AccountsModel.h"
#include "Ferrow/App/ActivityReads.h"
#include "Ferrow/App/QuitWork.h"
#include "Ferrow/App/RemoteCatalogue.h"
#include "Ferrow/Browser/BrowserHost.h"
#include "Ferrow/Compare/CompareHost.h"
#include "Ferrow/GoogleClient/ClientSwitchHost.h"
#include "Ferrow/GoogleClient/GoogleClientHost.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Services/NetworkWatch.h"
#include "Ferrow/Services/Pickers.h"
#include "Ferrow/Services/PowerGuard.h"
#include "Ferrow/Services/SystemNotice.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/Setup/SetupHost.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Tuning/TuneHost.h"
#include "Ferrow/Tuning/TuneModel.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Updates/InstallForUser.h"
#include "Ferrow/Updates/UpdateModel.h"
#include "Ferrow/Uploads/TaskLanding.h"
#include "Ferrow/Uploads/UploadEndHost.h"
#include "Ferrow/Uploads/UploadHost.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/WebControl/WebControlApp.h"
#include "Ferrow/WebControl/WebControlJournal.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/SignIn.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Remotes/RackPlan.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Transfer/ClashDesk.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/MeterFigures.h"
#include "RcloneKit/Transfer/QuotaMeter.h"
#include "RcloneKit/Transfer/RunningJobsStore.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Updates/RcloneStore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

class AppStatusHost;
class CornerModel;
class FeedbackPace;
class LogSending;
class MemoryStore;
class StatusHost;
class UploadFinish;
class UploadRunner;
class UploadTaskStore;

// The one root model of the application: it owns the settings and every long-lived sub-model,
// finds and chooses rclone at launch and keeps the user's remotes in step with rclone's
// configuration. It lives on the main thread for the whole process; views read it and call its
// operations, and `changed` tells them that something they show may be different.
class AppModel final : public QObject,
                       public QuitWork,
                       public UpdateHost,
                       public AppUpdateHost,
                       public BrowserHost,
                       public CompareHost,
                       public UploadHost,
                       public UploadEndHost,
                       public SettingsHost,
                       public GoogleClientHost,
                       public AccountsHost,
                       public SetupHost,
                       public TuneHost,
                       public WebControlApp,
                       public ClientSwitchHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

public:
    enum class Phase { starting, noRclone, ready };
    using PasswordPrompt = RemoteCatalogue::PasswordPrompt;

    using AccountCheck = Ferrow::AccountCheck;
    using AccountFailureRecord = Ferrow::AccountFailureRecord;

    // Where this model finds rclone and how long it lets it take; tests give their own.
    struct Options {
        // The home folder of the fixed places ("~/bin/rclone", …).
        QString home;
        // The places searched; none gives RcloneLocator's fixed places for `home` and then those along
        // `searchPath`.
        std::optional<QStringList> candidates;
        // The folders searched after the fixed places, as PATH lists them; none gives this process's PATH.
        std::optional<QString> searchPath;
        RcloneKit::RcloneLocator::ProbeTimings probe;
        RcloneKit::RcloneLimits limits;
        // The journal's record of the previous run said it ended without a clean quit.
        bool lastRunEndedUnclean = false;
        // How long the model's end waits for its cancelled work: rclone's quick answers end well within
        // it, while a hung rclone does not hold up the quit for long.
        std::chrono::milliseconds endWait{2000};
        // The clock of waits that must keep counting in suspend; none gives the system's.
        std::shared_ptr<RcloneKit::ContinuousClock> clock;
        // The clock of recorded times; none gives the system's.
        std::shared_ptr<RcloneKit::WallClock> wallClock;
        // Where comparison reports go; empty gives "<data>/Ferrow/Reports".
        QString reportsFolder;
        // How files are opened and shown; none gives the desktop's own.
        std::shared_ptr<Desktop> desktop;
        // Where the transfer queue keeps its queued and running jobs; none keeps them in memory (a
        // real launch gives the standard file).
        std::optional<RcloneKit::RunningJobsStore> runningJobs;
        // The file the upload tasks are kept in; none keeps them in memory (a real launch gives
        // "<data>/Ferrow/uploads.json").
        std::optional<QString> uploadTasksFile;
        // Where the daily meter keeps its counts; none keeps them in memory (a real launch gives
        // "quota.json").
        std::shared_ptr<RcloneKit::QuotaStore> quotaStore;
        // The computer's physical memory in bytes, read on every plan; none reads the machine's.
        std::function<quint64()> physicalMemory;
        // What keeps the own rclone current; none makes no updater (a real launch gives rclone's site
        // over the update network).
        std::optional<UpdateModel::Parts> updates;
        // How the computer is held awake; none holds nothing (a real launch asks the desktop).
        std::function<std::unique_ptr<AwakeHold>()> awakeHold;
        // What keeps Ferrow itself current; none makes no self-update (a real launch gives the build's
        // mirrors, or a model that only says why this copy does not update itself).
        std::optional<AppUpdateModel::Parts> appUpdates;
        std::optional<AppUpdateState::Off> appUpdatesUnavailable;
        // The offer to install a portable copy for this user; none offers nothing (a real launch gives
        // the desktop's).
        std::optional<InstallForUser::Parts> installForUser;
        // The times and thresholds of live tuning every upload gets.
        RcloneKit::LiveTune::Limits liveLimits = RcloneKit::LiveTune::Limits::standard();
        // How account passes ask; none of it set asks the services themselves.
        AccountsModel::Parts accounts;
        // Makes the status links' service on the model's continuous clock; none leaves the links
        // without one, so they say they are not available in this build (a real launch of a build
        // with the cloud project gives the production service).
        std::function<std::shared_ptr<RcloneKit::StatusLinkService>(const RcloneKit::ContinuousClock&)>
            statusLinkService;
        // The file the status links are kept in; none keeps them in memory.
        std::optional<QString> statusLinksFile;
        // Where the browser sign-ins under way are noted, so the next launch removes what one left
        // when Ferrow died; none notes nothing (a real launch gives "<data>/Ferrow/setup-pending.json").
        std::optional<QString> pendingSignIns;
        // Where the user's own Google client is kept; none keeps it in memory (a real launch gives
        // the desktop's keyring).
        std::shared_ptr<RcloneKit::GoogleClientStore> googleClients;
        // Makes the account corner; none makes one that runs nothing (a real launch gives the
        // production corner).
        std::function<std::unique_ptr<CornerModel>()> corner;
        // What web control's engine is made of; none makes a model that never goes online (a real
        // launch of a build with the cloud project gives the production service).
        std::optional<WebControlModel::Parts> web;
        // Web control's changes reach the journal (the production wiring's choice).
        bool journalWeb = false;
    };

    AppModel(std::unique_ptr<AppSettings> settings, std::optional<RcloneKit::RcloneStore> rcloneStore,
             Options options, QObject* parent = nullptr);
    ~AppModel() override;

    // The production model. A real launch uses the settings file and the application's own rclone
    // folder; any other launch keeps its settings in memory.
    static std::unique_ptr<AppModel> live(bool real, bool lastRunEndedUnclean = false);
    // A kill between a save's temporary file and its rename leaves the temporary beside the file: at
    // a real launch, before anything of ours writes, what every writer of the state-file table leaves
    // is removed, the self-update's markers in `updates` included. Gives how many went.
    static int removeSaveLeftovers(const RcloneKit::AppUpdateFolders& updates);
    // What a sample model leaves out or adds.
    struct SampleOptions {
        // No rclone was found, so there are no remotes either.
        bool withoutRclone = false;
        // rclone was found but its configuration lists no remote.
        bool withoutRemotes = false;
        // The application's own copy of rclone is installed and in use.
        bool ownCopy = false;
        // Ferrow's own update in this state, its user's request waiting or not; none makes none.
        std::optional<AppUpdateState> appUpdate;
        bool appUpdateWaiting = false;
    };
    // A model filled with fixed sample data for pictures, its settings in `store`; it runs nothing.
    static std::unique_ptr<AppModel> sample(std::shared_ptr<MemoryStore> store, SampleOptions options);
    static std::unique_ptr<AppModel> sample(std::shared_ptr<MemoryStore> store);
    // "Ferrow-sample-rclone.conf" in the private temporary folder, written on first use.
    static QString sampleConfigPath();
    // The sample's fourth shared drive, "SharedDrive_" and a company's name run together with
    // "StudioArchiveMedia": the pictures name it wherever they check, detect or seed it.
    static QString sampleArchiveDrive();
    // For pictures: what a sample model shows in place of its own parts; none of them runs anything
    // (AppModelPictures.cpp).
    void showUpdates(RcloneKit::UpdateState state, RcloneKit::UpdateRecord record);
    void showAppUpdates(std::unique_ptr<AppUpdateModel> model);
    void showClients(QHash<QString, RcloneKit::DriveClient> clients,
                     std::optional<RcloneKit::GoogleClient> client);
    void showCorner(std::unique_ptr<CornerModel> corner);

    AppSettings& settings() const override { return *m_settings; }
    // The face of the rclone updater; none without an own rclone folder or a way to reach rclone's site.
    UpdateModel* updates() const override { return m_updates.get(); }
    std::optional<UpdateHold> updateHold() const override;
    // The self-update of Ferrow; none when the launch made none.
    AppUpdateModel* appUpdates() const override { return m_appUpdates.get(); }
    // The offer to install this copy for this user; none outside a real launch.
    InstallForUser* installForUser() const { return m_installForUser.get(); }
    bool keepsFerrowUpdated() const override;
    bool isIdleForAppUpdate() const override;
    bool isIdleForOwnHandOver() const override;
    void quitForHandOver() override { emit quitForHandOverAsked(); }
    bool isIdleForUpdates() const override;
    QStringList rcloneCandidates() const override { return candidates(); }
    RcloneKit::RcloneLocator::ProbeTimings probeTimings() const override { return m_options.probe; }
    QCoro::Task<void> rcloneInstalled() override;
    // The model's work that views start and do not await (the launch work, an unlock, a check of the
    // configuration): cancelled and waited for before the model goes, and every rclone the model
    // runs runs under its token.
    RcloneKit::TaskOwner& tasks() override { return m_tasks; }
    const std::optional<RcloneKit::RcloneStore>& rcloneStore() const { return m_rcloneStore; }

    Phase phase() const { return m_phase; }
    const QList<RcloneKit::RcloneInstall>& installs() const override { return m_installs; }
    const std::optional<RcloneKit::RcloneInstall>& install() const override { return m_install; }
    bool showTransfers() const { return m_showTransfers; }
    void setShowTransfers(bool shown) override;

    // The remote list; the accessors below read it.
    RemoteCatalogue& catalogue() const { return *m_catalogue; }
    // The production wiring's watch of the network; none in pictures and tests.
    NetworkWatch* networkWatch() const { return m_networkWatch.get(); }
    // Keeps the computer out of idle sleep while anything is at work; only a person's launch asks the
    // system for it.
    const PowerGuard& power() const { return *m_power; }
    // What is at work now, as the power guard counts it.
    PowerGuard::Busy busy() const;
    // Nothing at all is at work: no job queued or running, no upload task waiting or running, no
    // comparison, no speed test, no remote hidden or moved to another client. The updaters and the
    // client switch wait for it.
    bool isNothingMoving() const override;
    // Holds the computer awake or lets it sleep, as `busy` now says. Called by whatever changes it:
    // the queue's activity, the upload tasks, a comparison, the speed test.
    void refreshPower() override;
    // Told at each refresh whether anything moves or waits, for the main-thread watchdog.
    std::function<void(bool busy)> busyNow;
    // Posts a notice to the user. Replaceable; it posts nothing outside a person's launch.
    std::function<void(const SystemNotice&)> postNotice = [](const SystemNotice&) {};
    const QList<RcloneKit::Remote>& remotes() const override { return m_catalogue->remotes(); }

    // --- folder comparisons ---

    // The comparisons running now, over all sheets; each keeps the computer awake.
    int comparisons() const override { return m_comparisons; }
    void comparisonStarted() override;
    void comparisonEnded() override;
    bool clientSwitchRunning() const override { return m_clientSwitchRunning; }
    QString reportsFolder() const override;
    Desktop& desktop() override { return *m_options.desktop; }
    std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) override;
    QList<QUrl> chooseItems(const std::optional<QString>& startingAt, const QString& prompt,
                            Pickers::Items items) override;
    std::optional<QString> chooseFile(const std::optional<QString>& startingAt,
                                      const QString& prompt) override;
    void whenChanged(QObject* context, std::function<void()> react) override;
    QDateTime now() const override { return m_wallClock->now(); }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return m_catalogue->facts(); }
    const QHash<QString, RcloneKit::DriveClient>& driveClients() const override
    {
        return m_catalogue->driveClients();
    }
    // The user's own Google client, read at launch before rclone is looked for; Drive remotes set up
    // or switched sign in through it.
    std::optional<RcloneKit::GoogleClient> googleClient() const override { return m_googleClient; }
    // The keyring could not answer the last load: a client may be kept there, yet is not known.
    bool googleClientUnavailable() const override { return m_googleClientUnavailable; }
    RcloneKit::GoogleClientStore& googleClients() const override { return *m_options.googleClients; }
    // --- the client switch (AppModelClientSwitch.cpp) ---

    void setClientSwitchRunning(bool running) override;
    bool recoveringClientSwitch() const override { return m_recovering; }
    void beginSwitch(const QString& remote, const QString& backup) override;
    void endSwitch(const QString& remote, const QString& backup, bool keepingRecord) override;
    QCoro::Task<void> endAccountPass() override;
    QCoro::Task<RcloneKit::Detection> askAccount(RcloneKit::Remote remote,
                                                 RcloneKit::CancelToken cancel) override;
    // Before the remotes are loaded with a new rclone or an unlocked configuration: puts back every
    // remote a switch cut off by the end of the process left, deletes its leftover copies and finds
    // the backup copies nothing names. Does nothing while a switch or another recovery runs.
    QCoro::Task<void> recoverClientSwitch();
    // Backup copies no switch record names, found by the last recovery; offered to the user to remove.
    const QStringList& orphanCopies() const { return m_orphanCopies; }
    // Deletes one of them from rclone's configuration; false when rclone could not.
    QCoro::Task<bool> removeOrphanCopy(QString name);
    // Reads the client again (Try again) and reloads the remotes when it changed.
    QCoro::Task<void> loadGoogleClient() override;
    // The client kept in or removed from the store: the remotes are read against it again.
    QCoro::Task<void> setGoogleClient(std::optional<RcloneKit::GoogleClient> client) override;
    int switchCandidateCount() const override;
    ClientSwitchHost& clientSwitchHost() override { return *this; }
    GoogleClientHost* googleClientHost() override { return this; }
    const std::optional<QString>& remotesError() const { return m_catalogue->remotesError(); }
    bool loadingRemotes() const override { return m_catalogue->loadingRemotes(); }
    const std::optional<QString>& configFile() const override { return m_catalogue->configFile(); }
    bool isLocked() const override { return m_catalogue->isLocked(); }
    std::optional<PasswordPrompt> passwordPrompt() const { return m_catalogue->passwordPrompt(); }
    const QSet<QString>& hiddenRemotes() const override { return m_catalogue->hiddenRemotes(); }
    const QStringList& leftOutRemotes() const { return m_catalogue->leftOutRemotes(); }
    const QSet<QString>& switching() const override { return m_catalogue->switching(); }
    int configReloads() const { return m_catalogue->configReloads(); }
    const QSet<QString>& renewedSignIns() const override { return m_catalogue->renewedSignIns(); }
    // Set before a reload that may renew them: the remotes whose sign-in had failed.
    void setRenewedSignIns(const QSet<QString>& names) { m_catalogue->setRenewedSignIns(names); }
    bool lastRunEndedUnclean() const { return m_options.lastRunEndedUnclean; }

    // How every rclone command of the application runs; none while no rclone is in use.
    std::optional<RcloneKit::RcloneService> service() const override;
    RcloneKit::ContinuousClock& clock() const override { return *m_clock; }
    const RcloneKit::WallClock& wallClock() const { return *m_wallClock; }

    // --- accounts (AppModelAccounts.cpp) ---

    // Which account each remote signs in as, its checks and the watch for a new sign-in.
    AccountsModel& accounts() const { return *m_accounts; }
    const QHash<QString, AccountCheck>& accountChecks() const override { return m_accounts->accountChecks(); }
    const QHash<QString, AccountFailureRecord>& accountFailures() const
    {
        return m_accounts->accountFailures();
    }
    void applyDetectSwitch() override { m_accounts->applyDetectSwitch(); }
    bool accountsMayAsk() const override;
    std::optional<qint64> configStamp() const override { return m_catalogue->configStamp(); }
    void setConfigStamp(std::optional<qint64> stamp) override { m_catalogue->setConfigStamp(stamp); }
    std::optional<qint64> configModified() const override { return RemoteCatalogue::modified(configFile()); }
    std::optional<RcloneKit::AccountFailure> accountProblem(const RcloneKit::Remote& remote) const override;
    void noteSignInExpired(const QString& remote, const RcloneKit::AccountFailure& why) override;
    void noteSignInWorks(const QString& remote) override;
    bool hasSharedWithMe(const QString& remote) const override;
    QStringList remotesWithSharedWithMe() const override;
    void askForConfigPassword(bool wrong) override;
    // The remotes whose last account check failed because they are signed out, their token is stale or
    // missing, or the service refused the client.
    QSet<QString> failedSignIns() const;

    // --- remote setup (AppModelSetup.cpp) ---

    void hide(const QString& remote) override { m_catalogue->hide(remote); }
    void unhide(const QString& remote) override { m_catalogue->unhide(remote); }
    void remoteRemoved(const QString& remote) override;
    UploadTaskCenter* uploadTasks() const override { return m_uploads.get(); }
    std::optional<QString> pendingSignIns() const override { return m_options.pendingSignIns; }
    // Opens rclone's own configuration dialogue in a terminal for the kinds Ferrow does not add itself;
    // false when no rclone is in use or no terminal could be opened.
    bool addRemote();
    // At launch, before the first load: removes what a sign-in noted by a run that died left behind.
    QCoro::Task<void> recoverPendingSignIns();
    // --- the account corner ---

    // Who is signed in at the cloud project, in the top bar's corner: a corner that runs nothing,
    // replaced by the production one in a real launch.
    CornerModel& corner() const { return *m_corner; }
    // The log sending of a real launch, made with the journal before this model and handed to it;
    // none in every other run, where "Send log now" says it did not send. It is handed the corner's
    // session, so that a feedback written while someone is signed in there goes under their account.
    LogSending* logSending() const override;
    void setLogSending(LogSending* sending);
    // The one rest between feedback sends: every form reads it, so one send rests them all.
    FeedbackPace& feedbackPace();

    // --- what the panels ask of the transfers ---

    RcloneKit::TransferQueue* transferQueue() const override;
    // Queues downloads, and uploads run as plain jobs, so that they never overwrite a different file
    // of the same name unasked: with the policy replace as they are, else keeping what is there and
    // looking afterwards for the files they left alone (AppModelClashes.cpp).
    void copyKeepingWhatIsThere(const QList<RcloneKit::JobPlan>& plans) override;
    // Why the chosen files cannot be downloaded into a folder of this computer (the disk would drop
    // below its reserve, or did not answer within the bound), or none. The file system is asked on the
    // disk threads (AppModelTransfers.cpp).
    QCoro::Task<std::optional<QString>> whyNotDownload(QList<RcloneKit::RemoteEntry> entries,
                                                       QString folder) const override;
    // The remote places uploads are landing now; deletions there are refused (AppModelTransfers.cpp).
    QList<RcloneKit::RemoteLocation> landingNow() const override;

    // --- launch work and the choice of rclone ---

    // The launch work, once: find rclone, then load the remotes. A second call does nothing.
    QCoro::Task<void> start();
    // Starts the search for rclone programs before any window is built, which it does not need: the
    // launch's first rclone runs then go beside the window's making, and `start` takes what they found.
    void searchEarly();
    // Finds, ranks and chooses the rclone in use; moves the phase to ready or noRclone.
    QCoro::Task<void> discover();
    // A program picked by hand: false when it is no usable rclone, and nothing changes.
    QCoro::Task<bool> choose(QString path) override;
    // Forgets the program picked by hand and uses the best one found.
    QCoro::Task<void> useNewestRclone() override;
    // The settings path of a program picked by hand, probed besides the fixed places.
    QStringList extraProgramPaths() const override;

    // --- the remote list ---

    // One load of the remotes (see RemoteCatalogue::reload).
    QCoro::Task<void> reloadRemotes(bool forceAccounts = false, QSet<QString> recheck = {}) override;
    QList<RcloneKit::ServiceGroup> serviceGroups() const { return m_catalogue->serviceGroups(); }
    // Once rclone is ready: reloads when rclone's configuration file changed since it was last read;
    // true when it did.
    QCoro::Task<bool> reloadIfConfigChanged() override;
    // The configuration password the user typed: kept in memory for this run only and given to
    // rclone through its environment alone.
    QCoro::Task<void> submit(QString password);
    // The user put the password sheet away: the configuration stays locked and is not asked for again
    // until the next load asks.
    void passwordDismissed() { m_catalogue->passwordDismissed(); }

    // --- the rack ---

    // The rclone types with a daily upload limit.
    QSet<QString> limitedTypes() const;
    // What the rack plan reads of the model and its settings.
    RcloneKit::RackPlan::Input rackInput() const;
    // "Shared drive", "One folder" or "My Drive" for a Drive remote with facts; else none.
    std::optional<QString> scope(const RcloneKit::Remote& remote) const override;
    // What the rack says of a remote's sign-in.
    RcloneKit::SignIn signIn(const RcloneKit::Remote& remote) const;
    // The daily meter of an account at a moment, with whether a job moves files on it now.
    std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                        const QDateTime& at) const override;

    // --- the daily meter (AppModelQuota.cpp) ---

    // The one meter of what each account moved in the last 24 hours, fed by the queue's jobs.
    RcloneKit::QuotaMeter& quota() const { return *m_quota; }
    // The meter key of a job on a remote whose type has a daily cap; none for every other job.
    std::optional<QString> meterKey(const RcloneKit::TransferJob& job) const;
    // Bytes a remote type may upload per account in 24 hours: "driveDailyLimitGB" for Drive.
    std::optional<qint64> dailyLimit(const QString& type) const;
    // When the account of a job with a daily cap is back under it, while it is over.
    std::optional<QDateTime> backUnder(const RcloneKit::TransferJob& job, const QDateTime& at) const;
    // Runs a change of the remotes or their accounts and moves each remote's counts from the key it
    // had to the key it has now, unless another remote still uses the old one.
    void rekeyingQuota(const std::function<void()>& change) override;
    // Forgets what every account moved.
    void clearDailyCounts() override;

    // --- what the window says of a remote ---

    // The account the remote signs in as, when it was typed, detected or read from its configuration.
    std::optional<RcloneKit::AccountIdentity> accountIdentity(const RcloneKit::Remote& remote) const override;
    // The label of the remote of that name, or the name itself when no remote has it.
    QString label(const QString& remote) const override;
    // Opens a terminal window that renews the remote's sign-in; false when none could be opened (say
    // Terminal::noTerminalSentence() then). The script never holds the configuration password.
    bool signInAgain(const QString& remote);

    // --- transfers (AppModelTransfers.cpp) ---

    // The queue takes the limit of jobs at once the settings name now.
    void applySettings() override { applyQueueSettings(); }

    // The one transfer queue, made with the model and wired to it.
    RcloneKit::TransferQueue& queue() const { return *m_queue; }
    // The service and speed plan of a job's run or next leg.
    RcloneKit::TransferJob::NextLeg jobService(const RcloneKit::TransferJob& job,
                                               const RcloneKit::RcloneService& base) const;
    // "<type>:<account key>" of the remote a job reads or writes, when that remote is known.
    std::optional<QString> accountOf(const RcloneKit::TransferJob& job) const;
    // The listed remote a job's data lives on: an upload's destination, a download's source; none
    // for a deletion.
    std::optional<RcloneKit::Remote> dataRemote(const RcloneKit::TransferJob& job) const;
    // Why an upload may not tune its files at once while it runs ("not_upload", "no_remote", "pin",
    // "old_rclone", "typed"), or none when it may.
    std::optional<QString> liveOff(const RcloneKit::TransferJob& job) const;
    // What an upload tunes with: its remote's kind and record, whether that record is open, and a
    // writer for the record it learns; none when live tuning is off.
    std::optional<RcloneKit::LiveSetup> liveSetup(const RcloneKit::TransferJob& job);
    // The plan a job on the remote would start from, before the user's own option words.
    RcloneKit::SpeedPlan speedPlan(const RcloneKit::Remote& remote, std::optional<int> live) const;
    // What upload chunks may spend on this computer, worked out afresh.
    qint64 memoryBudget() const override;
    RcloneKit::SpeedRecords speedRecords() const;
    // Pins the files at once of a remote, or unpins it with none; a change is journaled once.
    void pin(const QString& remote, std::optional<int> filesAtOnce);
    // Keeps the folder as where the speed test of the remote's kind measures (Drive, Dropbox and
    // SFTP only).
    void rememberPlace(const QString& remote, const QString& path) override;
    // Follows the network watch: the queue reads its state and hears each change.
    void watchNetwork(NetworkWatch& watch);
    // Why an upload of the items into a remote folder is refused (two items of one name, or an item
    // landing where another upload lands), or none. `except` is an upload task left out of the count.
    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                        const RcloneKit::RemoteLocation& into,
                                        const std::optional<QUuid>& except = std::nullopt) const override;

    // --- the speed test (AppModelTuning.cpp) ---

    TuneModel& tune() const { return *m_tune; }
    // Counts a pass's traffic in the daily meter of a remote whose type has a daily cap.
    void countTune(const QString& remote, qint64 uploaded, qint64 downloaded) override;

    // --- upload tasks (AppModelUploads.cpp) ---

    // The one owner of the upload tasks, made with the model; it keeps its list in memory until the
    // task store joins it.
    UploadTaskCenter& uploads() const { return *m_uploads; }
    // The runner of every task, whose steps the later parts of the upload tasks plug into.
    UploadRunner& uploadRunner() const { return *m_uploadRunner; }
    // The landing of the tasks' folders, whose names finishing gives back.
    TaskLanding& landing() const { return *m_landing; }
    // How a task ends once its passes are over: the check, the question about kept files, the report
    // and the notice (AppModelUploadEnd.cpp).
    UploadFinish& uploadEnd() const { return *m_uploadEnd; }
    UploadTaskStore& uploadStore() const { return *m_uploadStore; }
    // UploadEndHost.
    void noteChanged(const QList<RcloneKit::RemoteLocation>& places) override;
    RcloneKit::ClashPolicy whenFileExists() const override;
    bool notifyWhenFinished() const override;
    void tell(const SystemNotice& notice) override;
    void ask(const RcloneKit::ClashDesk::Question& question) override;
    std::shared_ptr<RcloneKit::TransferJob> sendAgain(const RcloneKit::JobPlan& plan,
                                                      const QStringList& names) override;
    RcloneKit::HalfWritten::LeftByName takeHalfUploads(const RcloneKit::JobPlan& plan,
                                                       const QStringList& names) override;
    // The places the upload tasks are landing: of the running tasks, and with `waiting` of the tasks
    // waiting to start as well; `except` is left out.
    QList<RcloneKit::RemoteLocation>
    uploadTaskPlaces(bool waiting, const std::optional<QUuid>& except = std::nullopt) const;
    // Hands the upload to the upload task center (AppModelPanels.cpp).
    void scheduleUpload(const RcloneKit::UploadSpec& spec, std::optional<double> after) override;

    // --- status links (AppModelLinks.cpp) ---

    // The links that show an upload's progress to whoever holds one; begun by the launch work once
    // the upload tasks are restored.
    StatusLinkModel& links() const { return *m_links; }
    StatusLinkModel* statusLinks() const override { return m_links.get(); }

    // --- files that are there already (AppModelClashes.cpp) ---

    // The open questions about files a copy left alone; a real launch keeps them in open-questions.json.
    RcloneKit::ClashDesk& clashes() const { return *m_clashes; }
    // Once the job has ended well: asks rclone which of its files still differ from what is at the
    // destination and asks about, replaces or keeps them by the policy. Below rclone 1.63.0 a file the
    // job's own cut-off run left half written is sent again unasked.
    QCoro::Task<void> lookForClashes(std::shared_ptr<RcloneKit::TransferJob> job);
    // Settles, after `wait`, what ended tasks could not settle on the remote (the notes of
    // UploadTask::notesLeft, the partial files of a stopped pass in UploadTask::passPlans), and again
    // after ever longer waits while some stay; one such round at a time.
    void settleLeftovers(std::chrono::milliseconds wait);
    static constexpr std::chrono::milliseconds leftoversFirstWait = std::chrono::seconds(30);
    static constexpr std::chrono::milliseconds leftoversLongestWait = std::chrono::minutes(10);
    QCoro::Task<void> settleLeftoversRound(std::chrono::milliseconds wait);
    bool m_settlingLeftovers = false;
    // Answers every open question at once; `remember` makes the answer the standing policy.
    void answerClashes(bool replace, bool remember);

    // What the status panel reads and calls of this model: the queue, these questions, the settings.
    StatusHost& statusHost() const;

    // --- QuitWork ---
    int activeTransfers() const override;
    int pendingUploads() const override;
    int uploadsGoingOnAfterQuit() const override;
    void stopAllTransfers() override;
    QCoro::Task<void> waitUntilIdle(std::chrono::milliseconds limit) override;
    bool webControlOn() const override;
    QCoro::Task<void> stopWebControl() override;

    // --- web control (AppModelWebControl.cpp) ---

    // The one web control model, made with this model; its engine is made when first switched on.
    WebControlModel& web() const { return *m_web; }
    void webControlSwitched() override;
    WebControlModel* webControl() const override { return m_web.get(); }
    bool writesHere(const RcloneKit::Remote& remote) const override;
    QList<RcloneKit::RackUnit> rackUnits() const override;

    // The settings page turned "keepFerrowUpdated" on or off.
    void appUpdatesSwitched() override;
    // The settings page turned "keepRcloneUpdated" on or off: a pass runs when it is on now.
    void rcloneUpdatesSwitched() override;

signals:
    void changed();
    // The self-update handed over to a new copy that waits for this process to end.
    void quitForHandOverAsked();

private:
    // The first load's runs, for the program the search chose, when nothing will change the
    // configuration before that load.
    void loadEarly(const QList<RcloneKit::RcloneInstall>& found);
    RcloneKit::RcloneService serviceOf(const RcloneKit::RcloneInstall& install) const;
    // Observers hear of a change only when the value really differs.
    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    QStringList candidates() const;
    std::optional<QString> appCopyPath() const;
    // Every kind of work the idle reads look at, as it stands now.
    ActivityReads::Work work() const;
    // Transfers: the queue's hooks, its limit from the settings, the restore after a crash.
    void wireQueue();
    void wireUploads();
    // The runs end while the queue and the host are whole, and leave the tasks as last saved.
    void endUploads();
    // The task store, the end of every task, and the restore of the stored tasks at launch.
    void wireUploadEnd();
    void restoreUploads();
    void wireQuota();
    void wireAccounts();
    // The transfers tell which remote's sign-in they found dead.
    void wireSignInFailures();
    void wireTune();
    void wireLinks();
    void wireWeb();
    // The engine's parts of a real launch; none in a build without the cloud project.
    static std::optional<WebControlModel::Parts> productionWeb();
    // The service of a real launch; none in a build without the cloud project.
    static std::function<std::shared_ptr<RcloneKit::StatusLinkService>(const RcloneKit::ContinuousClock&)>
    productionLinkService();
    // Tells the user of a job's first hold for Google's daily limit.
    void noteLimitHold(const RcloneKit::TransferJob& job);
    void applyQueueSettings();
    void restoreTransfers();
    // Queues the copy of the named files over what is there, and opens the status panel.
    void replace(const QStringList& names, const RcloneKit::JobPlan& plan);

    RcloneKit::TaskOwner m_tasks;
    std::unique_ptr<AppSettings> m_settings;
    std::optional<RcloneKit::RcloneStore> m_rcloneStore;
    Options m_options;

    Phase m_phase = Phase::starting;
    QList<RcloneKit::RcloneInstall> m_installs;
    std::optional<RcloneKit::RcloneInstall> m_install;
    std::unique_ptr<RemoteCatalogue> m_catalogue;
    std::unique_ptr<AccountsModel> m_accounts;
    std::unique_ptr<NetworkWatch> m_networkWatch;
    std::unique_ptr<PowerGuard> m_power;
    std::unique_ptr<UpdateModel> m_updates;
    std::unique_ptr<AppUpdateModel> m_appUpdates;
    std::unique_ptr<InstallForUser> m_installForUser;
    bool m_showTransfers = true;
    std::optional<QString> m_password;
    std::shared_ptr<RcloneKit::ContinuousClock> m_clock;
    std::shared_ptr<RcloneKit::WallClock> m_wallClock;
    std::optional<RcloneKit::GoogleClient> m_googleClient;
    bool m_googleClientUnavailable = false;
    // Takes what a load of the own client found; true when the client changed.
    bool takeGoogleClient(const RcloneKit::GoogleClientLoad& loaded);
    bool m_started = false;
    struct EarlySearch {
        RcloneKit::AsyncEvent done;
        QList<RcloneKit::RcloneInstall> found;
    };
    std::shared_ptr<EarlySearch> m_earlySearch;
    int m_comparisons = 0;
    bool m_clientSwitchRunning = false;
    bool m_recovering = false;
    QStringList m_orphanCopies;
    // The recovery had nothing to put back: the next good load tells the backup copies left behind.
    bool m_orphansFromLoad = false;
    // Made with a store in memory; a real launch gives it the file.
    std::unique_ptr<RcloneKit::ClashDesk> m_clashes = std::make_unique<RcloneKit::ClashDesk>();
    // Before the queue, whose running jobs count into it until they are stopped.
    std::unique_ptr<RcloneKit::QuotaMeter> m_quota;
    std::unique_ptr<AppStatusHost> m_statusHost;
    // Last: its jobs read the clocks above, and it stops them before anything else goes.
    std::unique_ptr<RcloneKit::TransferQueue> m_queue;
    // After the queue, so it goes first: its runs wait on the queue's jobs while they end.
    std::unique_ptr<UploadTaskCenter> m_uploads;
    std::shared_ptr<UploadRunner> m_uploadRunner;
    // How the tasks' folders land and give their names back; the runs that use it end first.
    std::unique_ptr<TaskLanding> m_landing;
    std::shared_ptr<UploadTaskStore> m_uploadStore;
    // After the center, so it goes first: its report retries save the center's list.
    std::unique_ptr<UploadFinish> m_uploadEnd;
    // After the queue and the centre, so it goes first: its test reads both.
    std::unique_ptr<TuneModel> m_tune;
    // After the centre, so it goes first: its loop reads the tasks until it has ended.
    std::unique_ptr<StatusLinkModel> m_links;
    bool m_transfersRestored = false;
    // The launch's first load of the remotes is under way; the queue waits for it.
    bool m_launchLoad = false;
    // The configuration was locked when the queue last looked.
    bool m_queueSawLock = false;
    std::unique_ptr<CornerModel> m_corner;
    // The launch lets the log sending go after the window's loop, which may be before this model.
    QPointer<LogSending> m_logSending;
    // After the clock, so it goes first: its rest sleeps on it.
    std::unique_ptr<FeedbackPace> m_feedbackPace;
    // Last, so it goes first: its engine reads the tasks, the queue and the remotes until it ends.
    std::unique_ptr<WebControlModel> m_web;
    // After the model, so it goes first.
    std::unique_ptr<WebControlJournal> m_webJournal;
};

} // namespace Ferrow
