#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// One remote of the user's rclone configuration, identified by its name.
struct Remote {
    QString name;
    // rclone's backend type as rclone reports it; empty when rclone gave none.
    QString type;
    // The remote's list label when it has one.
    std::optional<QString> description;

    const QString& id() const { return name; }
    // The trimmed description when it is not empty, else the name.
    QString label() const;
    // The service's display name for the type, or the type itself.
    QString kind() const;

    // Backend type → display name.
    static const QHash<QString, QString>& kinds();

    // The answer of "listremotes --json": throws RcloneError::unreadable("the list of remotes"). A name
    // holding ":" or "," is left out: rclone could not reach it by that name.
    static QList<Remote> parse(const QByteArray& data);
    // The answer of "listremotes --long" (rclone before 1.68.0): "name:  type" per line, split at the
    // first ":", leaving out the names parse leaves out. It names no descriptions; see withDescriptions.
    static QList<Remote> parseLong(const QByteArray& data);
    // The remotes with the descriptions of their sections in the answer of "config dump" (a remote
    // without a section, such as one defined in the environment, keeps none). Only "description" is
    // read: the dump holds tokens and passwords. Throws RcloneError::unreadable("the configuration").
    static QList<Remote> withDescriptions(QList<Remote> remotes, const QByteArray& dump);

    bool operator==(const Remote&) const = default;
};

size_t qHash(const Remote& remote, size_t seed = 0);

} // namespace RcloneKit
