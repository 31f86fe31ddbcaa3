/*
 * Turns rclone's listing of the configured remotes into the state the application reads, and
 * records how the load went in the journal. A load takes a new generation number, gets the listing
 * and the configuration file's path side by side, and after its waits goes on only if it is still
 * the newest and the lifetime is not cancelled. A good listing passes through facts, journal
 * tables and remotes in that order, then old accounts are forgotten and the account checks start.
 * A failed one empties the list and sets an error or the locked state instead. The launch may run
 * the same commands ahead, and the first load then uses their results if the settings and the file
 * still match.
 */
#include "Ferrow/App/RemoteCatalogue.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/SetupCommands.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>
#include <QPointer>
#include <sys/stat.h>

using namespace RcloneKit;

namespace Ferrow {

// Carries a failure from the catch blocks of a load to loadFailed. `path` is filled for
// configMissing alone, `cause` is the short word for the journal, and `message` is the text for
// the user. reload adds `hadRemotes` and `milliseconds`, because failureOf sees just the error.
struct RemoteCatalogue::LoadFailure {
    enum class Kind { configMissing, passwordNeeded, passwordWrong, other };
    Kind kind = Kind::other;
    QString path;
    QString message;
    QString cause;
    bool hadRemotes = false;
    qint64 milliseconds = 0;
};

namespace {

// The configuration file's place, or none when rclone cannot tell it.
QCoro::Task<std::optional<QString>> configFileOf(RcloneService service, CancelToken token)
{
    // The service and the token are taken by value, so they live in the coroutine's frame while
    // the caller does other work before awaiting it. A failure becomes none here, which leaves the
    // listing's own error to decide how the load ends.
    try {
        co_return co_await RemoteCommands::configFilePath(service, token);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

using LoadFailure = RemoteCatalogue::LoadFailure;

LoadFailure failureOf(const RcloneError& error)
{
    // An error of none of the three known types keeps the kind `other`, yet still brings its
    // message and word.
    LoadFailure failure;
    if (const auto* missing = error.as<RcloneError::ConfigMissing>()) {
        failure.kind = LoadFailure::Kind::configMissing;
        failure.path = missing->path;
    } else if (error.is<RcloneError::PasswordNeeded>()) {
        failure.kind = LoadFailure::Kind::passwordNeeded;
    } else if (error.is<RcloneError::PasswordWrong>()) {
        failure.kind = LoadFailure::Kind::passwordWrong;
    }
    failure.message = error.errorDescription();
    failure.cause = error.word();
    return failure;
}

LoadFailure failureOf(const std::exception& error)
{
    LoadFailure failure;
    failure.message = QString::fromUtf8(error.what());
    failure.cause = QStringLiteral("error");
    return failure;
}

} // namespace

RemoteCatalogue::RemoteCatalogue(AppSettings& settings, ServiceSource service, CancelToken lifetime,
                                 QObject* parent)
    : QObject(parent), m_settings(settings), m_service(std::move(service)), m_lifetime(std::move(lifetime))
{}

RemoteCatalogue::~RemoteCatalogue() = default;

bool RemoteCatalogue::isBackup(const QString& name)
{
    return SetupCommands::isBackup(name);
}

std::optional<qint64> RemoteCatalogue::modified(const std::optional<QString>& path)
{
    if (!path)
        return std::nullopt;
    // stat follows links, so a linked configuration file is judged by its target. A path that
    // cannot be read gives none, which compares equal to another none.
    struct stat info {};
    if (::stat(QFile::encodeName(*path).constData(), &info) != 0)
        return std::nullopt;
    // The seconds are widened to 64 bits before the multiplication. For example, 2 s and 5 ns give
    // 2000000005, so two writes within one second can still be told apart.
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

QCoro::Task<void> RemoteCatalogue::reload(bool forceAccounts, QSet<QString> recheck)
{
    // Service and token are copied before the first wait, so one load works with the same rclone
    // and the same settings throughout.
    const std::optional<RcloneService> service = m_service();
    const CancelToken token = m_lifetime;
    if (!service || token.isCancelled())
        co_return;
    // The catalogue may be destroyed while the load waits. The guarded pointer and the number tell
    // that apart: if load 4 begins while load 3 waits, 3 no longer equals m_loadGeneration and
    // load 3 returns without touching anything. Load 4 then clears the loading mark.
    QPointer<RemoteCatalogue> self(this);
    const quint64 generation = ++m_loadGeneration;
    // A load cut short by the end of the application leaves everything as it was and says nothing.
    const auto stillNewest = [self, generation, token] {
        return self && self->m_loadGeneration == generation && !token.isCancelled();
    };

    update(m_loadingRemotes, true);
    const JournalStopwatch watch;
    // Read before anything is replaced. A failed load empties m_remotes but leaves the facts and
    // the detected accounts, so a second try still knows that there were remotes and does not take
    // an empty list for a new user's.
    const bool hadRemotes =
        !m_remotes.isEmpty() || !m_facts.isEmpty() || !m_settings.detectedAccounts().isEmpty();

    // The launch's early runs stand for this load when nothing that shapes their answer moved since.
    std::shared_ptr<EarlyLoad> early = std::exchange(m_early, nullptr);
    // The exchange above lets the early results serve one load at most. The settings were stored
    // before the early runs began, so they can be compared without waiting for those runs to end.
    if (early && early->settings == service->settings()) {
        co_await early->done.wait();
        if (!stillNewest())
            co_return;
        // Without a path, or with a file that differs from the one seen after the runs, nothing
        // shows that the early answer still holds. Dropping it sends this load down the ordinary
        // way.
        if (!early->configFile || ProbeMemory::identity(*early->configFile) != early->fileAfter)
            early.reset();
    } else {
        early.reset();
    }
    // The configuration file is asked for once per load, beside the listing: each is an rclone start
    // of its own, and neither needs the other.
    std::optional<QCoro::Task<std::optional<QString>>> asked;
    // A QCoro task starts when it is created, so this run is already under way while the listing
    // below is awaited. From here on exactly one of `asked` and `early` is set, which the choice
    // of configFile relies on.
    if (!early)
        asked.emplace(configFileOf(*service, token));
    std::optional<LoadFailure> failure;
    RemoteCommands::RemoteListing listing;
    try {
        // The early runs are kept unread and interpreted here, so a client ID set after they
        // started still counts.
        const std::optional<QString> yours = m_ownClientId;
        if (!early) {
            listing = co_await RemoteCommands::listRemotesWithFacts(*service, yours, token);
        } else if (early->failed) {
            // Throwing the stored exception again sends an early failure through the same handlers
            // as a fresh one.
            std::rethrow_exception(early->failed);
        } else {
            listing = RemoteCommands::readListing(*early->runs, yours);
        }
    } catch (const RcloneError& error) {
        failure = failureOf(error);
    } catch (const std::exception& error) {
        failure = failureOf(error);
    }
    // Awaited after a failed listing too, so the task has ended before the load decides anything.
    // The check that follows comes after the last wait of the load.
    std::optional<QString> configFile;
    if (asked)
        configFile = co_await std::move(*asked);
    else
        configFile = early->configFile;
    if (!stillNewest())
        co_return;

    // An empty list where remotes were known: rclone may have fallen back to an empty default
    // because the file it reads has gone.
    if (!failure && listing.remotes.isEmpty() && hadRemotes && configFile && !QFileInfo::exists(*configFile))
        failure = failureOf(RcloneError::configMissing(*configFile));
    if (failure) {
        failure->hadRemotes = hadRemotes;
        failure->milliseconds = watch.milliseconds();
        loadFailed(*failure);
        co_return;
    }

    // The journal knows the remotes before anyone hears of them: a panel that reopens its last
    // remote lists it as soon as the remote is there, and that listing's lines name it.
    if (listing.facts)
        takeFacts(std::move(*listing.facts));
    // Needs m_facts to be this load's already, since the server addresses are taken from there. A
    // listing without facts leaves the earlier ones in place.
    journalTables(listing);
    takeRemotes(listing.remotes, listing.leftOut);

    update(m_configFile, configFile);
    // This stamp is what reloadIfConfigChanged compares with later. Without a known path it is
    // none.
    m_configStamp = modified(m_configFile);

    journalRemotes(watch.milliseconds());

    // Runs before the account checks, so that these start from the names that are still kept.
    forgetUnlisted();
    update(m_loadingRemotes, false);
    if (m_accounts) {
        m_accounts->detectAccounts(forceAccounts, recheck);
        m_accounts->refreshPictures();
    }
    emit loaded();
}

void RemoteCatalogue::hide(const QString& name)
{
    if (m_hiddenRemotes.contains(name))
        return;
    // The name goes into the set before the signal, so a load started by a listener leaves it out
    // as well. m_remotes is replaced in one step and `changed` is emitted once.
    m_hiddenRemotes.insert(name);
    QList<Remote> remotes = m_remotes;
    remotes.removeIf([&](const Remote& r) { return r.name == name; });
    m_remotes = std::move(remotes);
    emit changed();
}

void RemoteCatalogue::unhide(const QString& name)
{
    // The remote is not put back into m_remotes here; the next listing taken does that.
    if (m_hiddenRemotes.remove(name))
        emit changed();
}

void RemoteCatalogue::setSwitching(const QString& name, bool on)
{
    const bool changedMark = on ? !m_switching.contains(name) : m_switching.contains(name);
    if (!changedMark)
        return;
    if (on)
        m_switching.insert(name);
    else
        m_switching.remove(name);
    emit changed();
}

void RemoteCatalogue::dropFacts(const QString& name)
{
    // The sum makes both removals happen. With a logical or, a name found in the facts would keep
    // its Drive client.
    if (m_facts.remove(name) + m_driveClients.remove(name) > 0)
        emit changed();
}

void RemoteCatalogue::takeRemotes(const QList<Remote>& listed, const QStringList& leftOut)
{
    // Sorts the listing into backups and offered remotes. With "a", "ferrow-switch-x" and a hidden
    // "b", the list becomes "a" and the backups "ferrow-switch-x". A backup is recognised first,
    // so hiding it does not take it from m_backupCopies.
    update(m_leftOut, leftOut);
    QList<Remote> remotes;
    QStringList backups;
    for (const Remote& remote : listed) {
        if (isBackup(remote.name))
            backups.append(remote.name);
        else if (!m_hiddenRemotes.contains(remote.name))
            remotes.append(remote);
    }
    // These two are set without a signal of their own, ahead of the updates below, so a listener
    // called by those reads the new values.
    m_backupCopies = backups;
    ++m_listingsTaken;
    update(m_remotes, remotes);
    // A good listing proves that the configuration opens, so an earlier error, the lock and an
    // open password question all end here.
    update(m_remotesError, std::optional<QString>());
    update(m_isLocked, false);
    update(m_passwordPrompt, std::optional<PasswordPrompt>());
}

// One hand-over per load. Every listed remote counts, those left out or hidden too: the journal
// hides a name only when it knows it.
void RemoteCatalogue::journalTables(const RemoteCommands::RemoteListing& listing) const
{
    QList<QPair<QString, QString>> kinds;
    for (const Remote& remote : listing.remotes)
        kinds.append({remote.name, remote.type});
    // A name that was left out comes without a type, so it is entered with an empty one.
    for (const QString& name : listing.leftOut)
        kinds.append({name, QString()});
    Journal::setTables(kinds, RemoteFacts::serverAddresses(m_facts));
}

void RemoteCatalogue::takeFacts(RemoteCommands::ConfigFactsAndClients found)
{
    // Backup copies are taken out of both tables, as they are not offered as remotes.
    found.facts.removeIf([](const auto& entry) { return isBackup(entry.key()); });
    found.clients.removeIf([](const auto& entry) { return isBackup(entry.key()); });
    update(m_facts, found.facts);
    update(m_driveClients, found.clients);
}

// Detected accounts of remotes that are gone are forgotten, but not those a client switch still
// needs: the remote being switched and the originals of its backup copies.
void RemoteCatalogue::forgetUnlisted()
{
    QSet<QString> keep = m_switching;
    for (const Remote& remote : m_remotes)
        keep.insert(remote.name);
    // The map leads from backup name to original, and the loop walks over its values, which are
    // the originals.
    const QMap<QString, QString> backups = m_settings.clientSwitchBackups();
    for (const QString& original : backups)
        keep.insert(original);
    QMap<QString, DetectedAccount> detected = m_settings.detectedAccounts();
    const qsizetype before = detected.size();
    detected.removeIf([&keep](const auto& entry) { return !keep.contains(entry.key()); });
    // The settings are written only when an entry was really removed, so an ordinary load causes
    // no write.
    if (detected.size() != before)
        m_settings.setDetectedAccounts(detected);
    if (m_accounts)
        m_accounts->keepOnly(keep);
}

void RemoteCatalogue::loadFailed(const LoadFailure& failure)
{
    // The lists are emptied for every kind of failure, while facts, Drive clients and detected
    // accounts stay for the next load to judge by.
    update(m_remotes, QList<Remote>());
    update(m_leftOut, QStringList());
    switch (failure.kind) {
    case LoadFailure::Kind::configMissing:
        Journal::warning(JournalArea::remote, QStringLiteral("config_missing"),
                         {{QStringLiteral("config"), JournalValue::location(failure.path)},
                          {QStringLiteral("had_remotes"), JournalValue::boolean(failure.hadRemotes)}});
        update(m_remotesError, std::optional<QString>(failure.message));
        update(m_configFile, std::optional<QString>(failure.path));
        // With no stamp, a file that is still missing compares equal in reloadIfConfigChanged and
        // nothing is reloaded. Once the file is back it has a time, the two differ, and a load
        // follows.
        m_configStamp.reset();
        break;
    case LoadFailure::Kind::passwordNeeded:
        // A locked configuration sets no remotesError; the lock and the question stand for it.
        update(m_isLocked, true);
        update(m_passwordPrompt, std::optional<PasswordPrompt>(PasswordPrompt::needed));
        Journal::info(JournalArea::remote, QStringLiteral("locked"),
                      {{QStringLiteral("asked_for_password"), JournalValue::boolean(true)}});
        break;
    case LoadFailure::Kind::passwordWrong:
        update(m_isLocked, true);
        update(m_passwordPrompt, std::optional<PasswordPrompt>(PasswordPrompt::wrong));
        Journal::warning(JournalArea::remote, QStringLiteral("locked"),
                         {{QStringLiteral("password_wrong"), JournalValue::boolean(true)}});
        break;
    case LoadFailure::Kind::other:
        update(m_remotesError, std::optional<QString>(failure.message));
        Journal::error(JournalArea::remote, QStringLiteral("list_failed"),
                       {{QStringLiteral("cause"), JournalValue::word(failure.cause)},
                        {QStringLiteral("err"), JournalValue::message(failure.message)},
                        {QStringLiteral("ms"), JournalValue::integer(failure.milliseconds)}});
        break;
    }
    update(m_loadingRemotes, false);
}

void RemoteCatalogue::journalRemotes(qint64 milliseconds) const
{
    // Without a writer the counting and the file checks below are spared.
    const auto writer = Journal::writer();
    if (!writer)
        return;
    QStringList names;
    QMap<QString, int> kinds;
    for (const Remote& remote : m_remotes) {
        names.append(remote.name);
        // Counts remotes by type: three of type "drive" and one "sftp" become the fields
        // kind.drive = 3 and kind.sftp = 1.
        ++kinds[remote.type];
    }
    const QFileInfo config(m_configFile.value_or(QString()));
    const bool exists = m_configFile && config.exists();
    JournalFields fields{
        {QStringLiteral("count"), JournalValue::integer(m_remotes.size())},
        {QStringLiteral("tags"), JournalValue::remotes(names)},
        {QStringLiteral("ms"), JournalValue::integer(milliseconds)},
        {QStringLiteral("config_custom"),
         JournalValue::boolean(!m_settings.configPath().value_or(QString()).isEmpty())},
        {QStringLiteral("config_exists"), JournalValue::boolean(exists)},
        {QStringLiteral("config_bytes"), JournalValue::bytes(exists ? config.size() : 0)},
    };
    // The age is left out when the file has no valid time. Dividing by 3600.0 keeps the fraction,
    // so 5400 seconds are written as 1.5 hours.
    if (exists && config.lastModified().isValid())
        fields.append(
            {QStringLiteral("config_age_h"),
             JournalValue::number(config.lastModified().secsTo(QDateTime::currentDateTimeUtc()) / 3600.0)});
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        fields.append({QStringLiteral("kind.") + it.key(), JournalValue::integer(it.value())});
    // Remotes no command could reach are not offered either; they count as hidden.
    fields.append(
        {QStringLiteral("hidden"), JournalValue::integer(m_hiddenRemotes.size() + m_leftOut.size())});
    writer->record(JournalEvent{QDateTime::currentDateTimeUtc(), JournalLevel::info, JournalArea::remote,
                                QStringLiteral("list"), fields});
}

QList<ServiceGroup> RemoteCatalogue::serviceGroups() const
{
    // Worked out anew on each call, so a changed account name shows without another load.
    return RemoteDirectory::groups(m_remotes, m_facts, m_settings.accountNames(),
                                   m_settings.detectedAccounts());
}

QCoro::Task<void> RemoteCatalogue::loadEarly(RcloneService service)
{
    // One early run is enough, and after a load has begun its results would come too late to be of
    // use.
    if (m_early || m_loadGeneration > 0 || m_lifetime.isCancelled())
        co_return;
    auto early = std::make_shared<EarlyLoad>();
    early->settings = service.settings();
    // Stored before the runs start, so that a load beginning meanwhile finds them and waits
    // instead of starting its own.
    m_early = early;
    co_await runEarly(std::move(early), std::move(service), m_lifetime);
}

QCoro::Task<void> RemoteCatalogue::runEarly(std::shared_ptr<EarlyLoad> early, RcloneService service,
                                            CancelToken token)
{
    // This function is static and holds its own share of `early`, so it can finish after the
    // catalogue is gone or a load has dropped the results.
    QCoro::Task<std::optional<QString>> asked = configFileOf(service, token);
    try {
        QCoro::Task<RemoteCommands::ListingRuns> running = RemoteCommands::runListing(service, token);
        early->runs = co_await std::move(running);
    } catch (...) {
        // The exception is kept rather than passed on, so that `done` is still set and a waiting
        // load can throw it again.
        early->failed = std::current_exception();
    }
    early->configFile = co_await std::move(asked);
    // Taken once the runs ended: a file changed after this, by a recovery or anyone, is asked again.
    // A change while they ran is as unseen as in any load.
    if (early->configFile)
        early->fileAfter = ProbeMemory::identity(*early->configFile);
    // Set last, because a load reads the other fields as soon as its wait ends.
    early->done.set();
}

QCoro::Task<bool> RemoteCatalogue::reloadIfConfigChanged()
{
    // While a load runs it will read the file itself, and without a known path there is nothing to
    // compare.
    if (m_loadingRemotes || !m_configFile)
        co_return false;
    if (modified(m_configFile) == m_configStamp) {
        // An unchanged file still gives the accounts an unforced check, with no remote named for a
        // recheck.
        if (m_accounts)
            m_accounts->detectAccounts(false, {});
        co_return false;
    }
    QPointer<RemoteCatalogue> self(this);
    // The remotes whose sign-in failed may have been signed in again in the new file: they are asked
    // again, and a panel showing one lists it again.
    QSet<QString> renewed;
    if (m_accounts) {
        // The names are collected before they are forgotten, then handed to the load, which passes
        // them on to the account checks.
        renewed = m_accounts->failedSignIns();
        m_accounts->forget(renewed);
    }
    m_renewedSignIns = renewed;
    co_await reload(false, renewed);
    if (!self)
        co_return false;
    // Counts reloads made because the file changed, however the load ended. The result true
    // likewise says that the file differed, not that remotes were listed.
    ++m_configReloads;
    emit changed();
    co_return true;
}

void RemoteCatalogue::askForPassword(PasswordPrompt prompt)
{
    // Opens the question without touching m_isLocked, which the loads alone set and clear.
    update(m_passwordPrompt, std::optional<PasswordPrompt>(prompt));
}

void RemoteCatalogue::passwordGiven()
{
    update(m_passwordPrompt, std::optional<PasswordPrompt>());
}

void RemoteCatalogue::passwordDismissed()
{
    update(m_passwordPrompt, std::optional<PasswordPrompt>());
}

void RemoteCatalogue::show(QList<Remote> remotes, QHash<QString, RemoteFacts> facts,
                           std::optional<QString> configFile)
{
    // Each value that differs emits `changed` by itself, so a listener may see the new remotes
    // before their facts.
    update(m_remotes, std::move(remotes));
    update(m_configFile, std::move(configFile));
    update(m_facts, std::move(facts));
}

void RemoteCatalogue::showClients(QHash<QString, DriveClient> clients)
{
    update(m_driveClients, std::move(clients));
}

} // namespace Ferrow
