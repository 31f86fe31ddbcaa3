#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The rclone commands about remotes and the configuration, each one run through the service. The
// service is taken by value, so a command outlives the caller's copy.
namespace RcloneKit::RemoteCommands {

QCoro::Task<QList<Remote>> listRemotes(RcloneService service, CancelToken token = {});
QCoro::Task<QString> version(RcloneService service, CancelToken token = {});
QCoro::Task<QString> configFilePath(RcloneService service, CancelToken token = {});

QCoro::Task<void> makeFolder(RcloneService service, RemoteLocation location, CancelToken token = {});
// A location without parent (a remote's root) is left alone.
QCoro::Task<void> rename(RcloneService service, RemoteLocation location, QString newName,
                         CancelToken token = {});
QCoro::Task<void> deleteFile(RcloneService service, RemoteLocation location, CancelToken token = {});
// The first `most` bytes of a remote file ("cat"): enough to tell a small file of ours from another
// without reading a large one whole.
QCoro::Task<QByteArray> readFile(RcloneService service, RemoteLocation location, qint64 most,
                                 CancelToken token = {});
// Removes a folder only while it holds nothing ("rmdir"): rclone refuses one with anything in it.
QCoro::Task<void> removeEmptyFolder(RcloneService service, RemoteLocation location, CancelToken token = {});
QCoro::Task<void> copyFile(RcloneService service, QString localPath, RemoteLocation target,
                           CancelToken token = {});

// The facts of every remote of the configuration, from "config dump" (the dump itself is never kept
// or journaled: it holds tokens).
QCoro::Task<QHash<QString, RemoteFacts>> configFacts(RcloneService service, CancelToken token = {});
struct ConfigFactsAndClients {
    QHash<QString, RemoteFacts> facts;
    QHash<QString, DriveClient> clients;
};
// The facts and, from the same run, which client each Drive remote signs in with; `yours` is the
// client ID of the user's own Google client.
QCoro::Task<ConfigFactsAndClients> configFacts(RcloneService service, std::optional<QString> yours,
                                               CancelToken token = {});

// One read of the remote list together with the facts of the configuration, in as few rclone runs as
// the version allows: from 1.68.0 "listremotes --json" and one "config dump"; before it the one dump
// alone, which holds the same list, the descriptions and the facts, unless the environment defines
// remotes, which only "listremotes --long" lists. Fails as listRemotes does.
struct RemoteListing {
    QList<Remote> remotes;
    // The names rclone lists that no command could reach by name (a ":" or "," in them).
    QStringList leftOut;
    // None when the dump failed or could not be read where the list did not need it.
    std::optional<ConfigFactsAndClients> facts;
};
QCoro::Task<RemoteListing> listRemotesWithFacts(RcloneService service, std::optional<QString> yours,
                                                CancelToken token = {});

// The same in two halves: what the runs printed, and its reading. The reading needs the user's own
// client, which the first load at launch may learn only after its runs have started. The reading
// fails as listRemotes does.
struct ListingRuns {
    enum class Shape { json, environment, dump };
    Shape shape = Shape::dump;
    std::optional<ProcessResult> listed;
    std::optional<ProcessResult> dump;
};
QCoro::Task<ListingRuns> runListing(RcloneService service, CancelToken token = {});
RemoteListing readListing(const ListingRuns& runs, const std::optional<QString>& yours);

// Whether a copy left behind by an editor or an older rclone lies beside the configuration file
// ("rclone.conf.old", "rclone.conf2").
bool leftBehind(const QString& configPath);

} // namespace RcloneKit::RemoteCommands
