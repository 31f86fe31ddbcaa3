#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace RcloneKit {

// One shared drive of a Google Drive account, as rclone's "backend drives" lists it.
struct SharedDriveChoice {
    QString id;
    QString name;

    // The last four characters of the id, shown beside names that occur twice.
    QString idEnd() const { return id.right(4); }

    // The drives of the listing, sorted by name in the natural order (equal names keep rclone's
    // order); entries without a usable id or name are skipped. Throws RemoteSetupFailure
    // (drivesUnreadable) when the output is not a JSON array of objects.
    static QList<SharedDriveChoice> parse(const QByteArray& output);
    // The names that occur more than once, letter case counting.
    static QSet<QString> repeatedNames(const QList<SharedDriveChoice>& drives);

    // The drives whose name holds the filter (trimmed of blanks, letter case ignored), in their
    // order; all of them for an empty filter. Ids are not searched.
    static QList<SharedDriveChoice> matching(const QList<SharedDriveChoice>& drives, const QString& filter);
    // Whether the row of the account's own drive passes the filter.
    static bool personalDriveMatches(const QString& filter);

    bool operator==(const SharedDriveChoice&) const = default;
};

} // namespace RcloneKit
