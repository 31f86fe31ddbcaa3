#pragma once

#include "Ferrow/Accounts/AccountPictureStore.h"
#include "Ferrow/Accounts/AccountsHost.h"
#include "Ferrow/Brand/AccountAvatar.h"
#include "RcloneKit/Accounts/AccountDetector.h"
#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/AccountScan.h"
#include "RcloneKit/Accounts/AccountTally.h"
#include "RcloneKit/Accounts/SignIn.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <memory>
#include <optional>

namespace Ferrow {

// Where an account check of a remote stands: it failed for a reason (or its sign-in was found dead),
// or it runs now. A remote without one has nothing pending and no problem.
struct AccountCheck {
    enum class Kind { failed, checking };
    Kind kind = Kind::checking;
    std::optional<RcloneKit::AccountFailure> failure;

    static AccountCheck failed(RcloneKit::AccountFailure why) { return {Kind::failed, std::move(why)}; }
    static AccountCheck checking() { return {Kind::checking, std::nullopt}; }
    bool operator==(const AccountCheck&) const = default;
};

struct AccountFailureRecord {
    QDateTime at;
    RcloneKit::AccountFailure why;
};

// Which account each Google Drive and Dropbox remote signs in as: when to ask (one pass at a time
// over the remotes that need it), what each answer leaves (the account in the settings, a failure in
// memory with its wait), the marks of dead sign-ins that transfers and listings find, and the watch
// for a new sign-in made in a terminal. Lives on the main thread, owned by the root model.
class AccountsModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsModel)

public:
    // What a pass is made of; tests and the self-test give their own.
    struct Parts {
        // The service requests; none asks nothing, so a model made outside the production wiring
        // never reaches the services.
        std::shared_ptr<RcloneKit::AccountHTTP> http;
        RcloneKit::AccountEndpoints endpoints = RcloneKit::AccountEndpoints::production();
        // Stands in for the rclone in use; nothing in the application sets it.
        std::shared_ptr<RcloneKit::AccountRclone> rclone;
        // The detector's report lines; none writes each as a debug "account.detail" event.
        std::function<void(const QString&)> log;
        std::chrono::nanoseconds remoteLimit = RcloneKit::AccountScan::remoteLimit;
        std::chrono::nanoseconds signInWatchTick = std::chrono::seconds(2);
        // How many ticks the sign-in watch looks before it gives up.
        int signInWatchTicks = 300;
        // Where the account pictures are kept and fetched from; none of it keeps them in memory and
        // downloads nothing (a real launch gives the cache folder and the picture client).
        AccountPictureStore::Parts pictures;
    };

    AccountsModel(AccountsHost& host, Parts parts, QObject* parent = nullptr);
    ~AccountsModel() override;

    // The root model's side: remotes, facts and settings the account views read.
    AccountsHost& host() const { return m_host; }
    const QHash<QString, AccountCheck>& accountChecks() const { return m_checks; }
    const QHash<QString, AccountFailureRecord>& accountFailures() const { return m_failures; }
    bool isAskingAccounts() const { return m_asking; }
    bool isWatchingForSignIn() const { return m_watch != nullptr; }

    // Starts a pass over the remotes that need asking (all of them with `force`, and those in
    // `recheck`), replacing a running one, unless detection is off, rclone is not ready, the
    // configuration is locked or a client switch runs.
    void detectAccounts(bool force, const QSet<QString>& recheck);
    // Follows the setting "detectAccounts": on starts a pass; off ends the running one and forgets
    // every check and failure (the detected accounts stay).
    void applyDetectSwitch();
    // One answer of the running pass: none as a remote's turn begins, then its result.
    void recordAccount(const QString& remote, const std::optional<RcloneKit::Detection>& result);
    // The end of pass `number`; an outdated pass's end does nothing.
    void finishAccountPass(int number);
    // Resolves when the pass current now has ended (at once when none runs).
    QCoro::Task<void> passEnded();
    // Ends the running pass at its next remote; its checks under way are dropped.
    void cancelPass();
    // One remote's account, asked as a pass asks it and within the same limit, outside any pass (the
    // client switch asks right after a new sign-in). Never throws; a cancel gives `cancelled`.
    QCoro::Task<RcloneKit::Detection> askOne(RcloneKit::Remote remote, RcloneKit::CancelToken cancel);

    std::optional<RcloneKit::AccountFailure> accountProblem(const RcloneKit::Remote& remote) const;
    bool isCheckingAccount(const RcloneKit::Remote& remote) const;
    // Marks a listed remote's sign-in dead (a transfer or a listing found it so).
    void noteSignInExpired(const QString& remote, const RcloneKit::AccountFailure& why);
    // Clears a dead or stale sign-in once the remote works again; a missing sign-in stays marked.
    void noteSignInWorks(const QString& remote);
    // A job failed for its sign-in: marks the remote the cause names, else the job's data remote.
    void noteSignInFailure(const RcloneKit::TransferJob& job, const RcloneKit::RcloneCause& cause);
    // The remotes whose last check failed because they are signed out, their token is stale or
    // missing, or the service refused the client.
    QSet<QString> failedSignIns() const;
    // Forgets the checks and failures of these remotes (a changed configuration may have renewed them).
    void forget(const QSet<QString>& remotes);
    // Keeps only the checks and failures of these remotes.
    void keepOnly(const QSet<QString>& remotes);

    // Watches rclone's configuration file for a new sign-in: reloads the remotes when it changes,
    // until no sign-in is dead any more or the ticks run out. A new watch replaces a running one.
    void watchForNewSignIn();

    RcloneKit::SignIn signIn(const RcloneKit::Remote& remote) const;
    // The account pictures, kept in line with the detected accounts.
    AccountPictureStore& pictures() const { return *m_pictures; }
    // While detection is on: brings the pictures in line with every detected account, in the
    // background (a sync under way takes the newest list up after it).
    void refreshPictures();
    // None unless the first remote is a Drive or Dropbox remote; else the picture of the first
    // remote's detected account, else the initial of the label (or of the address without one), else
    // the person symbol.
    std::optional<AvatarSpec> avatar(const QList<RcloneKit::Remote>& remotes,
                                     const std::optional<QString>& label) const;
    RcloneKit::AccountTally accountTally() const;
    // The account names the user typed, by remote; an empty name forgets one.
    void nameAccounts(const QHash<QString, QString>& names);
    // Pictures show checks without running anything.
    void seed(QHash<QString, AccountCheck> checks);

signals:
    void changed();

private:
    struct Pass;
    static QCoro::Task<void> runPass(QPointer<AccountsModel> self, std::shared_ptr<Pass> previous,
                                     std::shared_ptr<Pass> pass);
    static QCoro::Task<void> watch(QPointer<AccountsModel> self, RcloneKit::CancelToken cancel);
    bool isListed(const QString& remote) const;
    void setChecks(QHash<QString, AccountCheck> checks);
    void setAsking(bool asking);
    void endPass(int number, std::optional<std::optional<qint64>> stamp);
    RcloneKit::AccountDetector detector(std::shared_ptr<RcloneKit::AccountRclone> rclone);

    AccountsHost& m_host;
    Parts m_parts;
    QHash<QString, AccountCheck> m_checks;
    QHash<QString, AccountFailureRecord> m_failures;
    bool m_asking = false;
    int m_passNumber = 0;
    std::shared_ptr<Pass> m_pass;
    std::unique_ptr<RcloneKit::CancelToken> m_watch;
    std::unique_ptr<AccountPictureStore> m_pictures;
};

} // namespace Ferrow
