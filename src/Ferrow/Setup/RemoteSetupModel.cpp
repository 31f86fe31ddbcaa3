/*
 * Keeps the state behind one setup sheet and answers whether its fields can be acted on. The
 * constructor fills the fields from the mode, setters and setStep() change them and emit
 * `changed`, and the const checks work out their answer from the current fields at each call, so
 * nothing has to be invalidated after an edit. server() is the one place where the SFTP fields
 * become a ServerRemote, and whyNot() judges that result. The app's lock, service and facts are
 * read through m_app, which has to outlive the model.
 */
#include "Ferrow/Setup/RemoteSetupModel.h"

#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Util/Trim.h"

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

using Case = RemoteSetupModel::Step::Case;

std::optional<QString> labelSentence(const QString& label)
{
    if (const auto p = RemoteNameRules::labelProblem(label))
        return RemoteNameRules::words(*p);
    return std::nullopt;
}

std::optional<QString> serverSentence(const ServerRemote& server, bool forNew)
{
    if (const auto p = server.problem(forNew))
        return ServerRemote::words(*p);
    return std::nullopt;
}

} // namespace

std::shared_ptr<RemoteSetupModel> RemoteSetupModel::make(SetupHost& app, BrowserModel& browser, Mode mode)
{
    // A plain `new` because the constructor is private, which std::make_shared could not reach.
    // The shared pointer has to exist before a flow starts, since each flow takes one to keep the
    // model alive.
    return std::shared_ptr<RemoteSetupModel>(new RemoteSetupModel(app, browser, std::move(mode)));
}

RemoteSetupModel::RemoteSetupModel(SetupHost& app, BrowserModel& browser, Mode mode)
    : m_app(app), m_browser(&browser), m_mode(std::move(mode)), m_token(app.tasks().token().child())
{
    using M = Mode::Case;
    m_step = Step::of(m_mode.is == M::add ? Case::choose : Case::form);
    // Rename starts from the list label, while edit below starts from rclone's own name of the
    // remote.
    if (m_mode.is == M::rename && m_mode.remote) {
        m_name = m_mode.remote->label();
    } else if (m_mode.is == M::edit && m_mode.remote) {
        const Remote& remote = *m_mode.remote;
        m_kind = newRemoteKind(remote.type);
        const auto facts = m_app.facts().constFind(remote.name);
        // A remote without known facts leaves m_original empty: host, user and port stay blank,
        // the login stays on password and the checksum stays on.
        if (facts != m_app.facts().cend())
            m_original = *facts;
        m_name = remote.name;
        if (m_original) {
            m_host = m_original->host.value_or(QString());
            m_user = m_original->user.value_or(QString());
            m_port = m_original->port.value_or(QString());
            // Only the way of logging in is restored. The password and the key path stay empty,
            // and server() relies on that to tell "keep the current one" from a new value.
            m_login = m_original->keyFile.value_or(false) ? Login::keyFile : Login::password;
            // The fact is stored the other way round: a missing checksumOff counts as false, so
            // the toggle starts on.
            m_checksum = !m_original->checksumOff.value_or(false);
            m_driveWhere = m_original->sharedDrive ? DriveWhere::shared : DriveWhere::personal;
        }
    }
}

// Stops nothing and deletes nothing: stopping the sign-in and discarding are the sheet's actions.
RemoteSetupModel::~RemoteSetupModel() = default;

void RemoteSetupModel::setStep(Step step)
{
    // Step compares its failure too, so a second failure with another reason is still a change,
    // while the same step again is neither signalled nor journaled.
    if (m_step == step)
        return;
    m_step = std::move(step);
    emit changed();
    journalStep();
}

void RemoteSetupModel::journalStep() const
{
    JournalFields fields{{u"mode"_s, JournalValue::word(word(m_mode.is))},
                         {u"step"_s, JournalValue::word(word(m_step.is))}};
    if (m_kind)
        fields.append({u"service"_s, JournalValue::word(word(*m_kind))});
    // The two fields belong together: 0 drives with `ok` is an account without shared drives, 0
    // drives with another word is a listing that failed.
    if (m_step.is == Case::pickingDrive) {
        fields.append({u"drives"_s, JournalValue::integer(m_drives.size())});
        fields.append({u"listed"_s, JournalValue::word(m_drivesProblem ? m_drivesProblem->word() : u"ok"_s)});
    }
    JournalLevel level = JournalLevel::info;
    // A cancelled flow is the user's own doing and stays at info; other failures are raised to
    // warning.
    if (m_step.is == Case::failed && m_step.failure) {
        fields.append({u"why"_s, JournalValue::word(m_step.failure->word())});
        if (m_step.failure->kind() != RemoteSetupFailure::Case::cancelled)
            level = JournalLevel::warning;
    }
    Journal::log(level, JournalArea::remote, u"setup"_s, std::move(fields));
}

std::optional<QString> RemoteSetupModel::whyNot() const
{
    using M = Mode::Case;
    // The first sentence found wins, so a locked configuration is named before any mistake in the
    // fields, in each mode.
    if (m_app.isLocked())
        return RemoteSetupFailure(RemoteSetupFailure::Case::configLocked).words();
    if (!m_app.service())
        return RemoteSetupFailure(RemoteSetupFailure::Case::couldNotStart).words();
    switch (m_mode.is) {
    case M::rename:
        return m_mode.remote ? renameWhyNot(*m_mode.remote) : std::nullopt;
    case M::remove:
        return std::nullopt;
    case M::edit:
        return m_kind == NewRemoteKind::server ? serverSentence(server(), false) : std::nullopt;
    case M::add:
        break;
    }
    // With no kind chosen yet there is nothing to object to.
    if (!m_kind)
        return std::nullopt;
    if (*m_kind == NewRemoteKind::server) {
        if (auto sentence = labelSentence(m_name))
            return sentence;
        return serverSentence(server(), true);
    }
    if (ownClientUnavailable())
        return GoogleClientLoad::unavailableWords();
    // The browser kinds get their name after the sign-in. An empty name is therefore no obstacle
    // in the form step, but is judged once the step is `naming`.
    return m_step.is == Case::naming ? labelSentence(m_name) : std::nullopt;
}

bool RemoteSetupModel::ownClientUnavailable() const
{
    // Only before the sign-in: a remote it made already has its client.
    const bool beforeSignIn =
        !m_madeRemote && (m_step.is == Case::choose || m_step.is == Case::form || m_step.is == Case::failed);
    // All conditions have to hold, so a client that can be read, the user's choice of the shared
    // client or a finished sign-in each end the wait.
    return m_mode.is == Mode::Case::add && m_kind == NewRemoteKind::googleDrive && beforeSignIn &&
           !m_sharedClientChosen && !m_app.googleClient() && m_app.googleClientUnavailable();
}

ServerRemote RemoteSetupModel::server() const
{
    ServerRemote out;
    out.host = m_host;
    out.port = m_port;
    out.user = m_user;
    out.checksum = m_checksum;
    out.knownHosts = knownHostsFor().value_or(QString());
    const bool usesKeyFile = m_original && m_original->keyFile.value_or(false);
    // In edit an empty field means `unchanged` only for the login the remote has now. Example: a
    // remote with a key file, switched to password and left empty, gives password("") and not
    // unchanged(), because there is no current password to keep.
    if (m_mode.is != Mode::Case::edit)
        out.auth =
            m_login == Login::keyFile ? ServerAuth::keyFile(m_keyFile) : ServerAuth::password(m_password);
    else if (m_login == Login::keyFile)
        out.auth = !m_keyFile.isEmpty() ? ServerAuth::keyFile(m_keyFile)
                   : usesKeyFile        ? ServerAuth::unchanged()
                                        : ServerAuth::keyFile(QString());
    else
        out.auth = !m_password.isEmpty() ? ServerAuth::password(m_password)
                   : !usesKeyFile        ? ServerAuth::unchanged()
                                         : ServerAuth::password(QString());
    return out;
}

std::optional<QString> RemoteSetupModel::knownHostsFor() const
{
    // An empty knownHostsFile turns the lookup off, and then every server counts as unknown.
    if (knownHostsFile.isEmpty() || !KnownHosts::knows(knownHostsFile, Trim::blanks(m_host), m_port))
        return std::nullopt;
    return knownHostsFile;
}

std::optional<QString> RemoteSetupModel::identityUnchecked() const
{
    if (m_kind != NewRemoteKind::server || (m_mode.is != Mode::Case::add && m_mode.is != Mode::Case::edit))
        return std::nullopt;
    // Only the host is filled in and only host problems are looked at below, so a missing user or
    // password does not hide the warning.
    ServerRemote typed;
    typed.host = m_host;
    const std::optional<ServerRemote::Problem> problem = typed.problem(false);
    // Never said of a server name that cannot be used anyway.
    if (problem == ServerRemote::Problem::noHost || problem == ServerRemote::Problem::badHost ||
        knownHostsFor())
        return std::nullopt;
    return u"This computer does not know this server (it is not in ~/.ssh/known_hosts), so the server's "
           u"identity will not be checked."_s;
}

std::optional<QString> RemoteSetupModel::renameWhyNot(const Remote& remote) const
{
    // Compared after trimming, so adding a blank to the old label does not count as a new name.
    if (Trim::blanks(m_name) == remote.label())
        return u"Type a new name first."_s;
    return labelSentence(m_name);
}

int RemoteSetupModel::uploadsUsingIt() const
{
    const UploadTaskCenter* center = m_app.uploadTasks();
    if (m_mode.is != Mode::Case::remove || !m_mode.remote || !center)
        return 0;
    using S = UploadTask::State::Case;
    int count = 0;
    for (const UploadTask* task : center->tasks()) {
        // The states are listed without a default, so that a compiler that checks enum switches
        // points here when one is added.
        switch (task->state().is) {
        case S::scheduled:
        case S::overdue:
        case S::waitingConfig:
        case S::waitingQuiet:
        case S::uploading:
        case S::settling:
        case S::verifying:
            // Matched by rclone's name, since two remotes may carry the same label.
            if (task->spec().destination.remote == m_mode.remote->name)
                ++count;
            break;
        case S::finished:
        case S::failed:
        case S::cancelled:
        case S::interrupted:
            break;
        }
    }
    return count;
}

QList<SharedDriveChoice> RemoteSetupModel::visibleDrives() const
{
    return SharedDriveChoice::matching(m_drives, m_driveFilter);
}

bool RemoteSetupModel::personalDriveVisible() const
{
    return SharedDriveChoice::personalDriveMatches(m_driveFilter);
}

QStringList RemoteSetupModel::namesHeld() const
{
    QStringList out(m_app.hiddenRemotes().cbegin(), m_app.hiddenRemotes().cend());
    const auto backups = m_app.settings().clientSwitchBackups();
    for (auto it = backups.cbegin(); it != backups.cend(); ++it)
        out.append(it.value());
    return out;
}

QString RemoteSetupModel::suggestedName(const DriveChoice& choice) const
{
    if (choice.isPersonal())
        return u"Personal Drive"_s;
    // The choice holds only an id. When m_drives does not list it, the general name below is used.
    for (const SharedDriveChoice& drive : m_drives)
        if (drive.id == *choice.sharedId)
            return drive.name;
    return u"Google Drive"_s;
}

void RemoteSetupModel::showSample(Step step, std::optional<NewRemoteKind> kind,
                                  QList<SharedDriveChoice> drives,
                                  std::optional<RemoteSetupFailure> drivesProblem, std::optional<QUrl> link)
{
    setStep(std::move(step));
    // No kind keeps the one already set, whereas an empty problem or link below clears the old
    // value.
    if (kind)
        update(m_kind, kind);
    update(m_drives, std::move(drives));
    update(m_drivesProblem, std::move(drivesProblem));
    update(m_link, std::move(link));
}

} // namespace Ferrow
