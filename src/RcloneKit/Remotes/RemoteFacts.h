#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace RcloneKit {

// What rclone's configuration says about one remote beyond its name and type. Stored inside each
// detected account, so its JSON keys are a stored format.
struct RemoteFacts {
    QString type;
    // S3 providers.
    std::optional<QString> provider;
    // WebDAV vendors.
    std::optional<QString> vendor;
    std::optional<QString> description;
    // "host", else the host of "url".
    std::optional<QString> host;
    // The server of a store reached at an endpoint (S3 and its kin, Swift): the host, and ":" and
    // the port when the configuration names one, of "endpoint", else "auth", else "storage_url".
    // Never more of the address than that: no scheme, user, password or path.
    std::optional<QString> endpoint;
    std::optional<QString> user;
    std::optional<QString> port;
    // Never false: true or absent.
    std::optional<bool> keyFile;
    // Never false: true or absent.
    std::optional<bool> checksumOff;
    std::optional<QString> region;
    bool sharedDrive = false;
    bool folderRoot = false;
    std::optional<QString> impersonate;
    bool serviceAccount = false;
    // Alias remotes only: the type of the remote that holds the data.
    std::optional<QString> dataType;
    // Never false: true or absent. What is stored through the remote may land on this computer's own
    // disk: its chain of remotes (alias, crypt, union and the other wrappers) ends on a local path, or
    // cannot be followed to its end.
    std::optional<bool> onThisComputer;
    // SFTP: the known_hosts file rclone checks the server's key against ("known_hosts_file").
    std::optional<QString> knownHosts;
    // Never false: true or absent. rclone is told which kinds of host key to ask the server for
    // ("host_key_algorithms").
    std::optional<bool> hostKeyKinds;

    // Absent optional fields are left out.
    QJsonObject toJson() const;
    // "type", "sharedDrive", "folderRoot" and "serviceAccount" are required; nothing when one is
    // missing or a field has the wrong type.
    static std::optional<RemoteFacts> fromJson(const QJsonObject& object);

    bool operator==(const RemoteFacts&) const = default;

    // The server address ("host:port") of each remote whose facts name a host or an endpoint, as
    // the journal hides them; sftp defaults to port 22.
    static QHash<QString, QString> serverAddresses(const QHash<QString, RemoteFacts>& facts);
};

} // namespace RcloneKit
