#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace RcloneKit {

// How an SFTP remote logs in: a password as typed (rclone's menu takes it and obscures it itself),
// the full path of a private key file, or whatever the remote already has (editing only).
struct ServerAuth {
    struct Password {
        QString text;
        bool operator==(const Password&) const = default;
    };
    struct KeyFile {
        QString path;
        bool operator==(const KeyFile&) const = default;
    };
    struct Unchanged {
        bool operator==(const Unchanged&) const = default;
    };
    std::variant<Password, KeyFile, Unchanged> value = Unchanged{};

    static ServerAuth password(QString text) { return {Password{std::move(text)}}; }
    static ServerAuth keyFile(QString path) { return {KeyFile{std::move(path)}}; }
    static ServerAuth unchanged() { return {Unchanged{}}; }
    const Password* asPassword() const { return std::get_if<Password>(&value); }
    const KeyFile* asKeyFile() const { return std::get_if<KeyFile>(&value); }
    bool isUnchanged() const { return std::holds_alternative<Unchanged>(value); }

    bool operator==(const ServerAuth&) const = default;
};

// The fields of an SFTP remote as the user typed them, and their checks.
struct ServerRemote {
    enum class Problem {
        noHost,
        badHost,
        noUser,
        badUser,
        badPort,
        noLogin,
        badKeyFile,
        badPassword,
        spacedPassword
    };

    QString host;
    // Empty: no port is written and rclone's default applies.
    QString port;
    QString user;
    ServerAuth auth;
    // Off writes "disable_hashcheck=true".
    bool checksum = true;
    // The known_hosts file that lists the server, written as "known_hosts_file" so that rclone checks
    // the server's key against it; empty: the server's identity is not checked (an edit clears the
    // key, unless the remote's own file lists the server).
    QString knownHosts;
    // Written as "host_key_algorithms" (space-separated): the kinds of host key rclone asks the server
    // for, so that it is shown one `knownHosts` lists. An empty list clears the key; none leaves it
    // as it is (an rclone that has no such key).
    std::optional<QStringList> hostKeyAlgorithms;

    // The first problem of the fields, or none; `forNew` when the remote is being added.
    std::optional<Problem> problem(bool forNew) const;
    static QString words(Problem problem);

    bool operator==(const ServerRemote&) const = default;
};

inline std::span<const EnumWord<ServerRemote::Problem>> enumWords(ServerRemote::Problem)
{
    using enum ServerRemote::Problem;
    static constexpr EnumWord<ServerRemote::Problem> words[] = {
        {noHost, "noHost"},         {badHost, "badHost"},         {noUser, "noUser"},
        {badUser, "badUser"},       {badPort, "badPort"},         {noLogin, "noLogin"},
        {badKeyFile, "badKeyFile"}, {badPassword, "badPassword"}, {spacedPassword, "spacedPassword"},
    };
    return words;
}

} // namespace RcloneKit
