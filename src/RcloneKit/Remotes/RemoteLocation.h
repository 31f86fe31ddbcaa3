#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// A folder or file on a remote, and the exact text rclone is given for it. Google Drive's "Shared with
// me" view is part of the location: it changes the argument, the shown text, the name and the parent.
struct RemoteLocation {
    // The remote's name; ":local" for a folder on this machine.
    QString remote;
    // The path inside the remote; empty is the root; a leading "/" is an absolute path.
    QString path;
    bool sharedWithMe = false;

    RemoteLocation() = default;
    // Stores the cleaned path.
    RemoteLocation(QString remote, const QString& path, bool sharedWithMe = false);

    static const QString& sharedWithMeName();

    // Drops empty components; one leading "/" stays. "." and ".." are kept as they are.
    static QString clean(const QString& path);

    // The one command-line element for rclone: never quoted, never through a shell.
    QString argument() const;
    QString shown() const;
    QString name() const;
    std::optional<RemoteLocation> parent() const;
    RemoteLocation child(const QString& name) const;
    // From the remote's root down to this location.
    QList<RemoteLocation> trail() const;
    bool isRoot() const { return path.isEmpty(); }
    bool isAbsolute() const { return path.startsWith(QLatin1Char('/')); }
    RemoteLocation moved(const QString& toRemote) const;

    static std::optional<QString> remoteName(const QString& inArgument);
    // The same name as a view into the argument, for a look at thousands of them.
    static std::optional<QStringView> remoteNameView(QStringView inArgument);
    static QString shown(const QString& argument);

    // A path the user typed, relative to `current`; nothing for an empty text, or for a text naming no
    // known remote when there is no current place.
    static std::optional<RemoteLocation> parse(const QString& text,
                                               const std::optional<RemoteLocation>& current,
                                               const QStringList& known, const QStringList& hasSharedWithMe);

    // "remote" and "path" always, "sharedWithMe" only when true. Decoding keeps the path as stored and
    // gives nothing when "remote" or "path" is missing or not text.
    QJsonObject toJson() const;
    static std::optional<RemoteLocation> fromJson(const QJsonObject& object);

    bool operator==(const RemoteLocation&) const = default;
};

size_t qHash(const RemoteLocation& location, size_t seed = 0);

} // namespace RcloneKit
