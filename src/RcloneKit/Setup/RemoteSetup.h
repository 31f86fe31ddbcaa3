#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Setup/ConfigMenu.h"
#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Setup/ServerRemote.h"
#include "RcloneKit/Setup/SharedDriveChoice.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// The setup operations: every change to the user's rclone configuration goes through rclone's own
// configuration commands, each checked first against a fresh list of the names (a remote removed
// elsewhere meanwhile is reported, never made again). All but discardHalfMade throw only
// RemoteSetupFailure. The service is taken by value, so an operation outlives the caller's copy.
namespace RcloneKit::RemoteSetup {

// The rclone names of all remotes, in rclone's order.
QCoro::Task<QStringList> names(RcloneService service, CancelToken token = {});

// Feeds rclone's configuration menu the answers (see ConfigMenu, with its cues) and judges by the names
// afterwards: anything but `expected` records the error event `sideEffectEvent` (area remote) with how
// many expected names are gone and how many names are new, and throws `failed`. Nothing is undone.
QCoro::Task<void> runConfigMenu(RcloneService service, QStringList answers, QSet<QString> expected,
                                QString sideEffectEvent, CancelToken token = {},
                                MenuTimings timings = MenuTimings(), QStringList cues = {});
// Writes the client's ID and secret into an existing Drive remote through the menu, so the secret is
// never on a command line, and checks that the section holds both afterwards; throws notThere, or
// `failed` for a name the menu would misread, a client with a control character or a section that
// does not hold the client afterwards. The menu ends at its next question: only the two keys change.
QCoro::Task<void> writeClient(RcloneService service, QString name, GoogleClient client,
                              CancelToken token = {}, MenuTimings timings = MenuTimings());
// The first half of a new Drive remote's sign-in with the user's own client: makes the section
// without signing in, then writes the client into it as writeClient does. Whatever goes wrong after
// the section was made removes it again (only while it holds what this wrote). Throws as the setup
// commands do; the name must be one no remote has.
QCoro::Task<void> prepareOwnClient(RcloneService service, QString name, GoogleClient client,
                                   MenuTimings timings = MenuTimings());

// Makes an SFTP remote: "config create" with every option but the password, which the menu then
// writes, so it is on no command line. A failure, a cancel among them, removes what was written.
// With `notes` (the pending sign-ins file) the add is noted there before rclone writes anything and
// forgotten once it is done or undone, so a launch after a crash removes a remote it left half made.
QCoro::Task<void> createServer(RcloneService service, QString name, QString label, ServerRemote remote,
                               CancelToken token = {}, std::optional<QString> notes = std::nullopt);
// Changes an SFTP remote's options in one update, then its password through the menu (or drops the
// stored one for a key file): the stored password is the last key to change. A failure before that
// last key landed puts the earlier keys back; `notes` as for createServer, so a crash does the same.
QCoro::Task<void> updateServer(RcloneService service, QString name, ServerRemote remote,
                               CancelToken token = {}, std::optional<QString> notes = std::nullopt);

// How undoing an SFTP change went: undone (the add's remote removed, the edit's earlier keys put back),
// finished (its last key landed: an edit's stored password changed, or an add's remote is whole and
// `keepFinished`), absent, left alone (the section holds more than the add wrote), or rclone could
// not be asked.
enum class Undo { undone, finished, absent, leftAlone, failed };
// Never throws.
QCoro::Task<Undo> undoServerChange(RcloneService service, QString name, PendingSignIns::ServerChange change,
                                   bool keepFinished);
// Sets the list name (rclone's description), trimmed of blanks.
QCoro::Task<void> setLabel(RcloneService service, QString name, QString label, CancelToken token = {});
QCoro::Task<void> removeRemote(RcloneService service, QString name, CancelToken token = {});
// Gives a remote another rclone name through the menu; the same name does nothing.
QCoro::Task<void> renameRemote(RcloneService service, QString from, QString to, CancelToken token = {},
                               MenuTimings timings = MenuTimings());
// renameRemote to a name that may carry the backup prefix: the client switch's put-back moves the
// switched remote aside this way before the copy takes its name back.
QCoro::Task<void> moveAside(RcloneService service, QString from, QString to, CancelToken token = {},
                            MenuTimings timings = MenuTimings());
// Copies a remote under a new name through the menu; the copy's name may carry the backup prefix.
QCoro::Task<void> copyRemote(RcloneService service, QString from, QString to, CancelToken token = {},
                             MenuTimings timings = MenuTimings());
// A name no remote has, nor any of `alsoTaken`, made from the seed.
QCoro::Task<QString> freeName(RcloneService service, QString seed, QStringList alsoTaken = {},
                              CancelToken token = {});
QCoro::Task<QList<SharedDriveChoice>> sharedDrives(RcloneService service, QString name,
                                                   CancelToken token = {});
// The shared drive of a Drive remote, or the account's own drive without an id; one update.
QCoro::Task<void> setSharedDrive(RcloneService service, QString name, std::optional<QString> id,
                                 CancelToken token = {});
// Removes the remote a sign-in started with `createdWith` (its "config create" words) may have left,
// only while its section still holds what that run wrote: its type, each key=value it gave, and
// nothing else but what rclone's own sign-in adds. Never throws.
QCoro::Task<void> discardHalfMade(RcloneService service, QString name, QStringList createdWith);
// How a discard went: the remote was removed, left alone because it is no longer what the sign-in
// wrote, was not there, or rclone could not be asked (the caller may try again later).
enum class Discard { removed, leftAlone, absent, failed };
// discardHalfMade that tells how it went; the keys of `anyValue` may be in the section, with any
// value (a secret the caller did not keep, which the menu writes after the section was made).
// `partly`: the section may also lack any of what was written (rclone saves a new remote one key at
// a time, so a run cut short leaves some of them).
QCoro::Task<Discard> discardIfAsWritten(RcloneService service, QString name, QStringList createdWith,
                                        QStringList anyValue = {}, bool partly = false);

} // namespace RcloneKit::RemoteSetup
