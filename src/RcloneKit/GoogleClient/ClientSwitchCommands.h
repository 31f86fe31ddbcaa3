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

// "config update <name> client_id=… client_secret=…", each one argument.
QStringList switchClient(const QString& name, const GoogleClient& client);

// The words after the program's name that startClientSwitch runs: no JSON log and none of the user's
// flags, since the sign-in link stands in rclone's plain text.
QStringList switchArguments(const RcloneService& service, const QString& name, const GoogleClient& client);

// Starts rclone signing the remote in again through the client and hands its watch to the caller,
// which reads the link, then the end, and may stop it. Throws RemoteSetupFailure: notThere for a
// name no longer in the configuration (nothing started), `failed` for words the configuration
// could not hold, couldNotStart when rclone does not start.
QCoro::Task<std::unique_ptr<SignInRun>> startClientSwitch(RcloneService service, QString name,
                                                          GoogleClient client);

} // namespace RcloneKit::ClientSwitchCommands
