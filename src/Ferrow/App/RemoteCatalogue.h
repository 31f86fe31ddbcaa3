#pragma once

#include "Ferrow/Accounts/AccountsModel.h"
#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Core/ProbeMemory.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The user's remotes as rclone's configuration lists them, with their facts and Drive clients:
// loading them, the locked and the missing configuration, the reload of a configuration changed on
// disk, and the journal line of each load. The root model owns it and lends it the service of the
// rclone in use; `changed` tells that something it holds may be different.
class RemoteCatalogue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteCatalogue)

public:
    enum class PasswordPrompt { needed, wrong };

    // The service of the rclone in use, asked afresh for every load; none while no rclone is in use.
    using ServiceSource = std::function<std::optional<RcloneKit::RcloneService>()>;

    // Every rclone a load runs runs under `lifetime`; a load that finds it cancelled ends quietly.
    RemoteCatalogue(AppSettings& settings, ServiceSource service, RcloneKit::CancelToken lifetime = {},
                    QObject* parent = nullptr);
    ~RemoteCatalogue() override;

    const QList<RcloneKit::Remote>& remotes() const { return m_remotes; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const { return m_facts; }
    const QHash<QString, RcloneKit::DriveClient>& driveClients() const { return m_driveClients; }
    const std::optional<QString>& remotesError() const { return m_remotesError; }
    bool loadingRemotes() const { return m_loadingRemotes; }
    const std::optional<QString>& configFile() const { return m_configFile; }
    bool isLocked() const { return m_isLocked; }
    std::optional<PasswordPrompt> passwordPrompt() const { return m_passwordPrompt; }
    // Remotes hidden while setup or a client switch works on them.
    const QSet<QString>& hiddenRemotes() const { return m_hiddenRemotes; }
    // Takes the name out of the lists at once and from every load until it is unhidden.
    void hide(const QString& name);
    // Loads list the name again; one that was not hidden changes nothing.
    void unhide(const QString& name);
    // A remote deleted from the configuration loses its facts at once.
    void dropFacts(const QString& name);
    // The remote being switched to another client and its backup copy.
    const QSet<QString>& switching() const { return m_switching; }
    // Marks or clears one name of a switch step in progress.
    void setSwitching(const QString& name, bool on);
    int configReloads() const { return m_configReloads; }
    // The remotes of the configuration that are not offered because no command could reach them by
    // their names (a ":" or "," in them), in rclone's order.
    const QStringList& leftOutRemotes() const { return m_leftOut; }
    // The backup copies of a client switch in the last good listing, and how many listings were taken,
    // so that a caller can tell whether the load it awaited listed anything.
    const QStringList& backupCopies() const { return m_backupCopies; }
    quint64 listingsTaken() const { return m_listingsTaken; }
    const QSet<QString>& renewedSignIns() const { return m_renewedSignIns; }
    // The configuration file's modification time when a load last read it (an account pass renews it
    // when rclone alone changed the file).
    std::optional<qint64> configStamp() const { return m_configStamp; }
    void setConfigStamp(std::optional<qint64> stamp) { m_configStamp = stamp; }
    // The account checks each load keeps in step with the list and then asks for; none asks nothing.
    void setAccounts(AccountsModel* accounts) { m_accounts = accounts; }
    void setRenewedSignIns(const QSet<QString>& names) { update(m_renewedSignIns, names); }
    // The client ID of the user's own Google client, which tells the Drive remotes that use it from
    // the others at the next load; none while the user has none.
    void setOwnClientId(std::optional<QString> id) { m_ownClientId = std::move(id); }

    // One load of the remotes, their facts and Drive clients. A load that ends after a newer one
    // began is dropped whole, so it never undoes what the newer one found.
    QCoro::Task<void> reload(bool forceAccounts = false, QSet<QString> recheck = {});
    // The first load's rclone runs, started before anything else of the launch needs them (they need
    // no window). The next load takes what they found when it would ask the same rclone the same way
    // and the configuration file is as they left it; otherwise it asks again. Does nothing once a
    // load began.
    QCoro::Task<void> loadEarly(RcloneKit::RcloneService service);
    // The remotes by service and account, from the names the user typed and the accounts detected.
    QList<RcloneKit::ServiceGroup> serviceGroups() const;
    // Reloads when rclone's configuration file changed since it was last read; true when it did.
    QCoro::Task<bool> reloadIfConfigChanged();
    // The password asked for has been typed; the next load tells whether it opens the configuration.
    void passwordGiven();
    // The user put the question away unanswered; the configuration stays locked.
    void passwordDismissed();
    // Another rclone run found the configuration locked (or the password given wrong): ask for it.
    void askForPassword(PasswordPrompt prompt);
    // Fixed remotes for pictures, shown as if rclone had listed them; nothing runs.
    void show(QList<RcloneKit::Remote> remotes, QHash<QString, RcloneKit::RemoteFacts> facts,
              std::optional<QString> configFile);
    // Which Google client each Drive remote uses, for pictures.
    void showClients(QHash<QString, RcloneKit::DriveClient> clients);

    // The modification time of a file in nanoseconds since 1970; none when it cannot be read.
    static std::optional<qint64> modified(const std::optional<QString>& path);
    // "ferrow-switch-" copies a client switch makes.
    static bool isBackup(const QString& name);

    // How a load of the remotes failed; made and read by the load alone.
    struct LoadFailure;

signals:
    void changed();
    // A load ended with the remotes listed.
    void loaded();

private:
    // Observers hear of a change only when the value really differs.
    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    struct EarlyLoad {
        RcloneKit::RcloneSettings settings;
        RcloneKit::AsyncEvent done;
        std::optional<RcloneKit::RemoteCommands::ListingRuns> runs;
        std::exception_ptr failed;
        std::optional<QString> configFile;
        std::optional<RcloneKit::ProbeMemory::Identity> fileAfter;
    };
    static QCoro::Task<void> runEarly(std::shared_ptr<EarlyLoad> early, RcloneKit::RcloneService service,
                                      RcloneKit::CancelToken token);

    void loadFailed(const LoadFailure& failure);
    void takeRemotes(const QList<RcloneKit::Remote>& listed, const QStringList& leftOut);
    void journalTables(const RcloneKit::RemoteCommands::RemoteListing& listing) const;
    void takeFacts(RcloneKit::RemoteCommands::ConfigFactsAndClients found);
    void forgetUnlisted();
    void journalRemotes(qint64 milliseconds) const;

    AppSettings& m_settings;
    ServiceSource m_service;
    RcloneKit::CancelToken m_lifetime;

    QList<RcloneKit::Remote> m_remotes;
    QHash<QString, RcloneKit::RemoteFacts> m_facts;
    QHash<QString, RcloneKit::DriveClient> m_driveClients;
    std::optional<QString> m_remotesError;
    bool m_loadingRemotes = false;
    std::optional<QString> m_configFile;
    bool m_isLocked = false;
    std::optional<PasswordPrompt> m_passwordPrompt;
    QSet<QString> m_hiddenRemotes;
    QStringList m_leftOut;
    QStringList m_backupCopies;
    quint64 m_listingsTaken = 0;
    QSet<QString> m_switching;
    std::optional<qint64> m_configStamp;
    int m_configReloads = 0;
    QSet<QString> m_renewedSignIns;
    quint64 m_loadGeneration = 0;
    AccountsModel* m_accounts = nullptr;
    std::optional<QString> m_ownClientId;
    std::shared_ptr<EarlyLoad> m_early;
};

} // namespace Ferrow
