/*
 * Puts back remotes whose client switch was cut off, working from the backup records and leftover
 * names kept in the settings. One listing of rclone's remotes is taken first, and a local set of
 * names is then kept in step with each change instead of listing again. Recorded copies are given
 * back before leftovers are deleted, because giving back can itself add a leftover. A step that
 * fails is journaled and the loop moves on, with the settings still holding what a later run
 * needs.
 */
#include "Ferrow/GoogleClient/ClientSwitchRecovery.h"

#include "Ferrow/GoogleClient/SwitchSteps.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/SetupCommands.h"

#include <QSet>
#include <algorithm>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow::ClientSwitchRecovery {

namespace {

using Case = RemoteSetupFailure::Case;

// Removes duplicates of the name too, and writes the settings only if something was removed.
void dropLeftover(AppSettings& settings, const QString& name)
{
    QStringList leftovers = settings.clientSwitchLeftovers();
    if (leftovers.removeAll(name) > 0)
        settings.setClientSwitchLeftovers(leftovers);
}

void dropRecord(AppSettings& settings, const QString& copy)
{
    QMap<QString, QString> backups = settings.clientSwitchBackups();
    if (backups.remove(copy) > 0)
        settings.setClientSwitchBackups(backups);
}

} // namespace

// Gives none only when the remotes could not be listed; otherwise the orphans, even if single
// put-backs or deletions failed. `settings` is held by reference across suspensions, so it must
// outlive the task.
QCoro::Task<std::optional<QStringList>> run(AppSettings& settings, RcloneService service, CancelToken token,
                                            std::function<QString()> letters)
{
    const bool hadRecords =
        !settings.clientSwitchBackups().isEmpty() || !settings.clientSwitchLeftovers().isEmpty();
    // A snapshot, so records can be dropped from the settings while the loop walks it.
    const QMap<QString, QString> records = settings.clientSwitchBackups();

    QStringList listed;
    std::exception_ptr listFailed;
    try {
        listed = co_await RemoteSetup::names(service, token);
    } catch (...) {
        listFailed = std::current_exception();
    }
    if (listFailed) {
        const RemoteSetupFailure why = RemoteSetupFailure::of(listFailed);
        // A locked configuration is asked for by the load that follows; the recovery runs again once
        // it is open.
        if (why.kind() != Case::configLocked && hadRecords)
            Journal::warning(
                JournalArea::remote, u"client_switch_recover_failed"_s,
                {{u"step"_s, JournalValue::word(u"list"_s)}, {u"cause"_s, JournalValue::word(why.word())}});
        co_return std::nullopt;
    }
    QSet<QString> present(listed.cbegin(), listed.cend());

    QStringList orphans;
    const QStringList leftoversBefore = settings.clientSwitchLeftovers();
    // Orphans look like backup copies but nothing says which remote they belong to, so they are
    // counted and returned, not deleted.
    for (const QString& name : listed)
        if (SetupCommands::isBackup(name) && !records.contains(name) && !leftoversBefore.contains(name))
            orphans.append(name);
    if (!orphans.isEmpty())
        Journal::warning(JournalArea::remote, u"client_switch_orphans"_s,
                         {{u"count"_s, JournalValue::integer(orphans.size())}});

    // QMap walks its keys in ascending order.
    for (auto record = records.cbegin(); record != records.cend(); ++record) {
        const QString copy = record.key();
        const QString remote = record.value();
        // No copy is left to give back, for example when the process ended after the record was
        // written but before the copy was made.
        if (!present.contains(copy)) {
            dropRecord(settings, copy);
            continue;
        }
        // With a record c → A and both listed, A must make way: a free name x is noted as a
        // leftover, A is given back from c, and x is deleted further down. If A is missing, no
        // such name is needed.
        std::optional<QString> aside;
        if (present.contains(remote)) {
            // Read again for each record, since earlier rounds change both.
            const QMap<QString, QString> backups = settings.clientSwitchBackups();
            const QStringList leftovers = settings.clientSwitchLeftovers();
            aside = SwitchSteps::freeCopyName(letters, [&](const QString& candidate) {
                return present.contains(candidate) || backups.contains(candidate) ||
                       leftovers.contains(candidate);
            });
            if (aside) {
                // Deleted with the leftovers below, or at the next launch when this one is cut off.
                QStringList noted = leftovers;
                noted.append(*aside);
                settings.setClientSwitchLeftovers(noted);
                // Must reach the disk before rclone is touched: a cut-off after that would
                // otherwise leave the set-aside remote as an orphan.
                settings.store().flush();
                present.insert(*aside);
            }
        }
        std::exception_ptr failed;
        // Without a free name the remote is left untouched and its record stays for the next
        // launch.
        if (present.contains(remote) && !aside) {
            failed = std::make_exception_ptr(RemoteSetupFailure(Case::failed));
        } else {
            try {
                co_await SwitchSteps::giveBack(service, remote, copy, aside, token);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        if (failed) {
            const RemoteSetupFailure why = RemoteSetupFailure::of(failed);
            Journal::error(JournalArea::remote, u"client_switch_recover_failed"_s,
                           {{u"step"_s, JournalValue::word(u"put_back"_s)},
                            {u"remote"_s, JournalValue::remote(remote)},
                            {u"cause"_s, JournalValue::word(why.word())}});
            continue;
        }
        present.remove(copy);
        present.insert(remote);
        // Dropped only after success. If the process ends just before this, the next launch finds
        // the copy unlisted and drops the record then.
        dropRecord(settings, copy);
        Journal::warning(JournalArea::remote, u"client_switch_recovered"_s,
                         {{u"remote"_s, JournalValue::remote(remote)}});
    }

    const QStringList leftovers = settings.clientSwitchLeftovers();
    for (const QString& name : leftovers) {
        // Only the note is dropped here, nothing in rclone. A name still recorded may be the sole
        // good copy of a remote whose put-back failed above.
        if (!SetupCommands::isBackup(name) || settings.clientSwitchBackups().contains(name) ||
            !present.contains(name)) {
            dropLeftover(settings, name);
            continue;
        }
        std::exception_ptr failed;
        try {
            co_await RemoteSetup::removeRemote(service, name, token);
        } catch (...) {
            failed = std::current_exception();
        }
        if (!failed) {
            Journal::warning(JournalArea::remote, u"client_switch_copy_deleted"_s,
                             {{u"at_launch"_s, JournalValue::boolean(true)}});
            dropLeftover(settings, name);
            present.remove(name);
            continue;
        }
        const RemoteSetupFailure why = RemoteSetupFailure::of(failed);
        // Reached, for instance, when a put-back failed before its noted name came into being.
        if (why.kind() == Case::notThere) {
            dropLeftover(settings, name);
            continue;
        }
        Journal::error(JournalArea::remote, u"client_switch_recover_failed"_s,
                       {{u"step"_s, JournalValue::word(u"delete_copy"_s)},
                        {u"cause"_s, JournalValue::word(why.word())}});
    }
    co_return orphans;
}

} // namespace Ferrow::ClientSwitchRecovery
