#pragma once

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Setup/SetupHost.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Setup/KnownHosts.h"
#include "RcloneKit/Setup/NewRemoteKind.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/ServerRemote.h"
#include "RcloneKit/Setup/SharedDriveChoice.h"
#include "RcloneKit/Setup/SignInRun.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The model of one remote setup sheet: adding a Google Drive, Dropbox or SFTP remote, editing one,
// giving one a new list name or removing one. It runs every change through rclone's own configuration
// commands and, for Drive and Dropbox, rclone's browser sign-in; the name it works on is hidden from
// the lists meanwhile. Lives on the main thread for as long as its sheet, and longer while a flow it
// started still runs (each flow holds it); `changed` tells the views that something they show may be
// different.
class RemoteSetupModel final : public QObject, public std::enable_shared_from_this<RemoteSetupModel> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteSetupModel)

public:
    struct Mode {
        enum class Case { add, edit, rename, remove };
        Case is = Case::add;
        // The remote worked on; none for add.
        std::optional<RcloneKit::Remote> remote;

        static Mode add() { return {}; }
        static Mode edit(RcloneKit::Remote r) { return {Case::edit, std::move(r)}; }
        static Mode rename(RcloneKit::Remote r) { return {Case::rename, std::move(r)}; }
        static Mode remove(RcloneKit::Remote r) { return {Case::remove, std::move(r)}; }
        bool operator==(const Mode&) const = default;
    };

    struct Step {
        enum class Case { choose, form, signingIn, pickingDrive, naming, working, failed };
        Case is = Case::choose;
        // The failure of `failed`.
        std::optional<RcloneKit::RemoteSetupFailure> failure;

        static Step of(Case c) { return {c, std::nullopt}; }
        static Step failedWith(RcloneKit::RemoteSetupFailure f) { return {Case::failed, std::move(f)}; }
        bool operator==(const Step&) const = default;
    };

    enum class Login { password, keyFile };
    enum class DriveWhere { personal, shared };

    // The drive picked in the drive step: the account's own, or a shared drive by its id.
    struct DriveChoice {
        std::optional<QString> sharedId;
        static DriveChoice personal() { return {}; }
        static DriveChoice shared(QString id) { return {std::move(id)}; }
        bool isPersonal() const { return !sharedId; }
        bool operator==(const DriveChoice&) const = default;
    };

    using MakeSignIn = std::function<QCoro::Task<std::unique_ptr<RcloneKit::SignInRun>>(
        RcloneKit::RcloneService, QString, RcloneKit::NewRemoteKind, std::optional<RcloneKit::GoogleClient>)>;
    using ListDrives =
        std::function<QCoro::Task<QList<RcloneKit::SharedDriveChoice>>(RcloneKit::RcloneService, QString)>;

    // Every model is held by a shared pointer: its flows keep it alive until they end.
    static std::shared_ptr<RemoteSetupModel> make(SetupHost& app, BrowserModel& browser, Mode mode);
    ~RemoteSetupModel() override;

    SetupHost& app() const { return m_app; }
    BrowserModel* browser() const { return m_browser; }
    const Mode& mode() const { return m_mode; }

    // --- observed state ---

    const Step& step() const { return m_step; }
    // The views move the step for Back; a different step is journaled.
    void setStep(Step step);
    const std::optional<RcloneKit::NewRemoteKind>& kind() const { return m_kind; }
    // Back from a form forgets the kind alone; the fields keep what was typed.
    void setKind(std::optional<RcloneKit::NewRemoteKind> kind) { update(m_kind, kind); }
    const QString& name() const { return m_name; }
    void setName(QString name) { update(m_name, std::move(name)); }
    const QString& host() const { return m_host; }
    void setHost(QString host) { update(m_host, std::move(host)); }
    const QString& port() const { return m_port; }
    void setPort(QString port) { update(m_port, std::move(port)); }
    const QString& user() const { return m_user; }
    void setUser(QString user) { update(m_user, std::move(user)); }
    const QString& password() const { return m_password; }
    void setPassword(QString password) { update(m_password, std::move(password)); }
    Login login() const { return m_login; }
    void setLogin(Login login) { update(m_login, login); }
    const QString& keyFile() const { return m_keyFile; }
    void setKeyFile(QString path) { update(m_keyFile, std::move(path)); }
    bool checksum() const { return m_checksum; }
    void setChecksum(bool on) { update(m_checksum, on); }
    DriveWhere driveWhere() const { return m_driveWhere; }
    const QList<RcloneKit::SharedDriveChoice>& drives() const { return m_drives; }
    const std::optional<RcloneKit::RemoteSetupFailure>& drivesProblem() const { return m_drivesProblem; }
    const std::optional<DriveChoice>& chosenDrive() const { return m_chosenDrive; }
    void setChosenDrive(std::optional<DriveChoice> choice) { update(m_chosenDrive, std::move(choice)); }
    const QString& driveFilter() const { return m_driveFilter; }
    void setDriveFilter(QString filter) { update(m_driveFilter, std::move(filter)); }
    // The local sign-in page rclone announced.
    const std::optional<QUrl>& link() const { return m_link; }
    // rclone said it could not open the browser: the user opens the link.
    bool browserNotOpened() const { return m_browserNotOpened; }
    // What the remote being edited held when the sheet opened; none for a new remote.
    const std::optional<RcloneKit::RemoteFacts>& original() const { return m_original; }

    // --- plain state ---

    // The rclone name of the remote a finished sign-in made and that is not named yet.
    const std::optional<QString>& madeRemote() const { return m_madeRemote; }
    // The sign-in being watched; the sheet's cancel and close stop it.
    RcloneKit::SignInRun* run() const { return m_run.get(); }
    bool isOpen() const { return m_isOpen; }
    // How long a browser sign-in may take.
    std::chrono::milliseconds signInLimit = RcloneKit::SignInLimit::browser;
    // This user's list of known SSH servers.
    QString knownHostsFile = RcloneKit::KnownHosts::userFile();
    // Stand-ins for the sign-in and the drive listing; none runs rclone's.
    MakeSignIn makeSignIn;
    ListDrives listDrives;

    // --- checks ---

    // Why go() cannot run now, or none.
    std::optional<QString> whyNot() const;
    // A new Drive remote would sign in through the user's own client, but the keyring that keeps it
    // is locked or unavailable: go() waits for Try again (tryOwnClientAgain) or for the user to
    // choose rclone's shared client (useSharedClient), never falling back to it unasked.
    bool ownClientUnavailable() const;
    // The SFTP remote the fields describe.
    RcloneKit::ServerRemote server() const;
    // `knownHostsFile` when it lists the server of the fields: rclone is then given it to check the
    // server's key against.
    std::optional<QString> knownHostsFor() const;
    // For an SFTP form whose server is well typed but listed in no known_hosts file: the sentence
    // that says its identity will not be checked.
    std::optional<QString> identityUnchecked() const;
    // In remove mode, the upload tasks still to run that send to the remote; else 0.
    int uploadsUsingIt() const;
    QList<RcloneKit::SharedDriveChoice> visibleDrives() const;
    bool personalDriveVisible() const;
    // Names a new remote must not get though rclone may not list them now: the hidden ones and the
    // remotes a client switch is moving.
    QStringList namesHeld() const;
    std::optional<QString> renameWhyNot(const RcloneKit::Remote& remote) const;
    QString suggestedName(const DriveChoice& choice) const;

    // For pictures: sets the state shown and runs nothing else.
    void showSample(Step step, std::optional<RcloneKit::NewRemoteKind> kind,
                    QList<RcloneKit::SharedDriveChoice> drives,
                    std::optional<RcloneKit::RemoteSetupFailure> drivesProblem, std::optional<QUrl> link);

    // --- flows ---

    // The main action of the mode, kind and step; nothing while whyNot() gives a sentence.
    void go();
    void choose(RcloneKit::NewRemoteKind kind);
    void remove();
    void rename();
    // Edit of a Drive remote: lists its shared drives.
    void chooseDrive();
    void listDrivesAgain();
    void useChosenDrive();
    void openSignInPage();
    void tryAgain();
    // Reads the own client from the keyring again, which may ask the user to unlock it.
    void tryOwnClientAgain();
    // The user chose rclone's shared client for this remote while the own one cannot be read.
    void useSharedClient();
    // Deletes the half-made remote of an add, in a task of its own.
    void discardIfUnfinished();
    // The sheet's cancel and close: the model is no longer shown, the sign-in stops and a half-made
    // remote goes.
    void closed();

signals:
    void changed();

private:
    RemoteSetupModel(SetupHost& app, BrowserModel& browser, Mode mode);

    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }
    void fail(std::exception_ptr error);
    // A failure after the sheet closed is no one's to see.
    void failUnlessClosed(std::exception_ptr error);
    void journalStep() const;
    // Starts a flow task that holds the model.
    void startFlow(QCoro::Task<void> (*flow)(std::shared_ptr<RemoteSetupModel>));
    void noteSignIn(const QString& name);
    void forgetSignIn(const QString& name);
    QStringList signInWords(const QString& name) const;
    // The answer of a drive listing: the list, or why there is none.
    void takeDrives(QList<RcloneKit::SharedDriveChoice> drives,
                    std::optional<RcloneKit::RemoteSetupFailure> problem);

    static QCoro::Task<void> addServer(std::shared_ptr<RemoteSetupModel> self);
    static QCoro::Task<void> saveServer(std::shared_ptr<RemoteSetupModel> self);
    static QCoro::Task<void> renameFlow(std::shared_ptr<RemoteSetupModel> self);
    static QCoro::Task<void> removeFlow(std::shared_ptr<RemoteSetupModel> self);
    static QCoro::Task<void> signIn(std::shared_ptr<RemoteSetupModel> self);
    static QCoro::Task<void> signedIn(std::shared_ptr<RemoteSetupModel> self, QString name);
    static QCoro::Task<void> loadDrives(std::shared_ptr<RemoteSetupModel> self, QString name);
    static QCoro::Task<void> loadDrivesFlow(std::shared_ptr<RemoteSetupModel> self, QString name);
    static QCoro::Task<void> useDrive(std::shared_ptr<RemoteSetupModel> self);
    static QCoro::Task<void> finishNaming(std::shared_ptr<RemoteSetupModel> self);
    // Writes the trimmed name field as the list name of the remote; false, in the failed step, when
    // rclone did not take it.
    static QCoro::Task<bool> writeLabel(std::shared_ptr<RemoteSetupModel> self, QString name);
    static QCoro::Task<void> finish(std::shared_ptr<RemoteSetupModel> self, std::optional<QString> opening,
                                    std::optional<QString> reopening);
    static QCoro::Task<void> discard(std::shared_ptr<RemoteSetupModel> self, QString name);
    static QCoro::Task<void> reloadOwnClient(std::shared_ptr<RemoteSetupModel> self);

    SetupHost& m_app;
    QPointer<BrowserModel> m_browser;
    const Mode m_mode;

    Step m_step;
    std::optional<RcloneKit::NewRemoteKind> m_kind;
    QString m_name;
    QString m_host;
    QString m_port;
    QString m_user;
    QString m_password;
    Login m_login = Login::password;
    QString m_keyFile;
    bool m_checksum = true;
    DriveWhere m_driveWhere = DriveWhere::personal;
    QList<RcloneKit::SharedDriveChoice> m_drives;
    std::optional<RcloneKit::RemoteSetupFailure> m_drivesProblem;
    std::optional<DriveChoice> m_chosenDrive;
    QString m_driveFilter;
    std::optional<QUrl> m_link;
    bool m_browserNotOpened = false;

    std::optional<QString> m_madeRemote;
    bool m_driveWritten = false;
    std::unique_ptr<RcloneKit::SignInRun> m_run;
    std::optional<RcloneKit::RemoteFacts> m_original;
    bool m_isOpen = true;
    // The flows' runs: cancelled with the application's end and when the sheet closes.
    RcloneKit::CancelToken m_token;
    // The client the sign-in under way was given, for its discard.
    std::optional<RcloneKit::GoogleClient> m_client;
    bool m_sharedClientChosen = false;
};

// The journal's words of the modes and steps.
inline std::span<const RcloneKit::EnumWord<RemoteSetupModel::Mode::Case>>
enumWords(RemoteSetupModel::Mode::Case)
{
    using enum RemoteSetupModel::Mode::Case;
    static constexpr RcloneKit::EnumWord<RemoteSetupModel::Mode::Case> words[] = {
        {add, "add"}, {edit, "edit"}, {rename, "rename"}, {remove, "remove"}};
    return words;
}

inline std::span<const RcloneKit::EnumWord<RemoteSetupModel::Step::Case>>
enumWords(RemoteSetupModel::Step::Case)
{
    using enum RemoteSetupModel::Step::Case;
    static constexpr RcloneKit::EnumWord<RemoteSetupModel::Step::Case> words[] = {
        {choose, "choose"}, {form, "form"},       {signingIn, "signing_in"}, {pickingDrive, "picking_drive"},
        {naming, "naming"}, {working, "working"}, {failed, "failed"}};
    return words;
}

} // namespace Ferrow
