#pragma once

#include "Ferrow/App/QuitWork.h"
#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Updates/RcloneStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

class MemoryStore;

// The one root model of the application: it owns the settings and every long-lived sub-model,
// finds and chooses rclone at launch and keeps the user's remotes in step with rclone's
// configuration. It lives on the main thread for the whole process; views read it and call its
// operations, and `changed` tells them that something they show may be different.
class AppModel final : public QObject, public QuitWork {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppModel)

public:
    enum class Phase { starting, noRclone, ready };
    enum class PasswordPrompt { needed, wrong };

    // Where this model finds rclone and how long it lets it take; tests give their own.
    struct Options {
        // The home folder of the fixed places ("~/bin/rclone", …).
        QString home;
        // The fixed places; none gives RcloneLocator's list for `home`.
        std::optional<QStringList> candidates;
        RcloneKit::RcloneLocator::ProbeTimings probe;
        RcloneKit::RcloneLimits limits;
        // The journal's record of the previous run said it ended without a clean quit.
        bool lastRunEndedUnclean = false;
    };

    AppModel(std::unique_ptr<AppSettings> settings, std::optional<RcloneKit::RcloneStore> rcloneStore,
             Options options, QObject* parent = nullptr);
    ~AppModel() override;

    // The production model. A real launch uses the settings file and the application's own rclone
    // folder; any other launch keeps its settings in memory.
    static std::unique_ptr<AppModel> live(bool real, bool lastRunEndedUnclean = false);
    // A model filled with fixed sample data for pictures; it runs nothing.
    static std::unique_ptr<AppModel> sample(bool withoutRclone, bool withoutRemotes,
                                            std::shared_ptr<MemoryStore> store, bool ownCopy);
    // "Ferrow-sample-rclone.conf" in the private temporary folder, written on first use.
    static QString sampleConfigPath();

    AppSettings& settings() const { return *m_settings; }
    const std::optional<RcloneKit::RcloneStore>& rcloneStore() const { return m_rcloneStore; }

    Phase phase() const { return m_phase; }
    const QList<RcloneKit::RcloneInstall>& installs() const { return m_installs; }
    const std::optional<RcloneKit::RcloneInstall>& install() const { return m_install; }
    const QList<RcloneKit::Remote>& remotes() const { return m_remotes; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const { return m_facts; }
    const QHash<QString, RcloneKit::DriveClient>& driveClients() const { return m_driveClients; }
    const std::optional<QString>& remotesError() const { return m_remotesError; }
    bool loadingRemotes() const { return m_loadingRemotes; }
    const std::optional<QString>& configFile() const { return m_configFile; }
    bool isLocked() const { return m_isLocked; }
    std::optional<PasswordPrompt> passwordPrompt() const { return m_passwordPrompt; }
    bool showTransfers() const { return m_showTransfers; }
    void setShowTransfers(bool shown);
    // Remotes hidden while setup or a client switch works on them.
    const QSet<QString>& hiddenRemotes() const { return m_hiddenRemotes; }
    // The remote being switched to another client and its backup copy.
    const QSet<QString>& switching() const { return m_switching; }
    int configReloads() const { return m_configReloads; }
    const QSet<QString>& renewedSignIns() const { return m_renewedSignIns; }
    bool lastRunEndedUnclean() const { return m_options.lastRunEndedUnclean; }

    // How every rclone command of the application runs; none while no rclone is in use.
    std::optional<RcloneKit::RcloneService> service() const;

    // --- launch work and the choice of rclone ---

    // The launch work, once: find rclone, then load the remotes. A second call does nothing.
    QCoro::Task<void> start();
    // Finds, ranks and chooses the rclone in use; moves the phase to ready or noRclone.
    QCoro::Task<void> discover();
    // A program picked by hand: false when it is no usable rclone, and nothing changes.
    QCoro::Task<bool> choose(QString path);
    // Forgets the program picked by hand and uses the best one found.
    QCoro::Task<void> useNewestRclone();
    // The settings path of a program picked by hand, probed besides the fixed places.
    QStringList extraProgramPaths() const;

    // --- the remote list ---

    // One load of the remotes, their facts and Drive clients. A load that ends after a newer one
    // began is dropped whole, so it never undoes what the newer one found.
    QCoro::Task<void> reloadRemotes(bool forceAccounts = false, QSet<QString> recheck = {});
    // The remotes by service and account, from the names the user typed and the accounts detected.
    QList<RcloneKit::ServiceGroup> serviceGroups() const;
    // Reloads when rclone's configuration file changed since it was last read; true when it did.
    QCoro::Task<bool> reloadIfConfigChanged();
    // The configuration password the user typed: kept in memory for this run only and given to
    // rclone through its environment alone.
    QCoro::Task<void> submit(QString password);
    // The modification time of a file in nanoseconds since 1970; none when it cannot be read.
    static std::optional<qint64> modified(const std::optional<QString>& path);
    // "ferrow-switch-" copies a client switch makes.
    static bool isBackup(const QString& name);

    // --- QuitWork ---
    int activeTransfers() const override;
    int pendingUploads() const override;
    void stopAllTransfers() override;
    QCoro::Task<void> waitUntilIdle(std::chrono::milliseconds limit) override;
    bool webControlOn() const override;
    QCoro::Task<void> stopWebControl() override;

signals:
    void changed();

private:
    // Observers hear of a change only when the value really differs.
    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

public:
    // How a load of the remotes failed; made and read by the load alone.
    struct LoadFailure;

private:
    void loadFailed(const LoadFailure& failure);
    void takeRemotes(const QList<RcloneKit::Remote>& listed);
    void takeFacts(RcloneKit::RemoteCommands::ConfigFactsAndClients found);
    void forgetUnlisted();
    void journalRemotes(qint64 milliseconds) const;
    QStringList candidates() const;
    std::optional<QString> appCopyPath() const;

    std::unique_ptr<AppSettings> m_settings;
    std::optional<RcloneKit::RcloneStore> m_rcloneStore;
    Options m_options;

    Phase m_phase = Phase::starting;
    QList<RcloneKit::RcloneInstall> m_installs;
    std::optional<RcloneKit::RcloneInstall> m_install;
    QList<RcloneKit::Remote> m_remotes;
    QHash<QString, RcloneKit::RemoteFacts> m_facts;
    QHash<QString, RcloneKit::DriveClient> m_driveClients;
    std::optional<QString> m_remotesError;
    bool m_loadingRemotes = false;
    std::optional<QString> m_configFile;
    bool m_isLocked = false;
    std::optional<PasswordPrompt> m_passwordPrompt;
    bool m_showTransfers = true;
    QSet<QString> m_hiddenRemotes;
    QSet<QString> m_switching;
    std::optional<QString> m_password;
    std::optional<qint64> m_configStamp;
    int m_configReloads = 0;
    QSet<QString> m_renewedSignIns;
    bool m_started = false;
    quint64 m_loadGeneration = 0;
};

} // namespace Ferrow
