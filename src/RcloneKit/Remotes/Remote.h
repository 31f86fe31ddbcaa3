#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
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
    // holding ":" or "," is left out: rclone could not reach it by that name. The names left out are
    // added to `leftOut`, in rclone's order, so the user can be told.
    static QList<Remote> parse(const QByteArray& data, QStringList* leftOut = nullptr);
    // The answer of "listremotes --long" (rclone before 1.68.0): "name:  type" per line, split at the
    // first ":", leaving out the names parse leaves out. It names no descriptions; see withDescriptions.
    static QList<Remote> parseLong(const QByteArray& data, QStringList* leftOut = nullptr);
    // The remotes of the sections of "config dump", with their types and descriptions, in the order
    // rclone lists them (by the bytes of their names), leaving out what parse leaves out. The same list
    // as "listremotes --long" gives before 1.68.0 where no remote is defined in the environment.
    // Throws RcloneError::unreadable("the configuration").
    static QList<Remote> fromDump(const QByteArray& dump, QStringList* leftOut = nullptr);
    // The remotes with the descriptions of their sections in the answer of "config dump" (a remote
    // without a section, such as one defined in the environment, keeps none). Only "description" is
    // read: the dump holds tokens and passwords. Throws RcloneError::unreadable("the configuration").
    static QList<Remote> withDescriptions(QList<Remote> remotes, const QByteArray& dump);

    bool operator==(const Remote&) const = default;
};

size_t qHash(const Remote& remote, size_t seed = 0);

} // namespace RcloneKit
