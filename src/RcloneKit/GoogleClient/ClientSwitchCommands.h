#pragma once

#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Setup/SignInRun.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

// What moving a Google Drive remote onto the user's own client asks of rclone: the name of the backup
// copy made first (the copy itself is RemoteSetup::copyRemote) and the sign-in again with the client.
namespace RcloneKit::ClientSwitchCommands {

// The backup prefix followed by the letters; the switch gives six random lower-case ones.
QString backupName(const QString& letters);

// "config update <name> client_id=…": the sign-in again through the client the remote holds. The
// secret is never on it (every local user can read a command line); startClientSwitch writes the
// client through the configuration menu first.
QStringList switchClient(const QString& name, const GoogleClient& client);

// The words after the program's name that startClientSwitch runs: no JSON log and none of the user's
// flags, since the sign-in link stands in rclone's plain text.
QStringList switchArguments(const RcloneService& service, const QString& name, const GoogleClient& client);

// Writes the client's ID and secret into the remote through the configuration menu, then starts
// rclone signing it in again through that client and hands its watch to the caller, which reads the
// link, then the end, and may stop it. So the remote holds the new client before it holds a token
// of it: a failed sign-in leaves the old token under the new client, which the caller's backup
// gives back. Throws RemoteSetupFailure: notThere for a name no longer in the configuration
// (nothing started), `failed` for words the configuration could not hold or a menu that did not
// take the client (nothing started), couldNotStart when rclone does not start.
QCoro::Task<std::unique_ptr<SignInRun>> startClientSwitch(RcloneService service, QString name,
                                                          GoogleClient client);

} // namespace RcloneKit::ClientSwitchCommands
