#pragma once

#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace RcloneKit {

// The account a remote was last detected as, with the facts the remote had then.
struct DetectedAccount {
    QString email;
    std::optional<QString> displayName;
    std::optional<QString> pictureURL;
    QDateTime checkedAt;
    RemoteFacts facts;

    // Keys "email", "displayName", "pictureURL", "checkedAt" (seconds since 2001-01-01 UTC) and "facts".
    QJsonObject toJson() const;
    // Nothing when "email", "checkedAt" or "facts" is missing or of the wrong type.
    static std::optional<DetectedAccount> fromJson(const QJsonObject& object);
    // The setting "detectedAccounts": remote name → account; unreadable records are left out.
    static QMap<QString, DetectedAccount> mapFromJson(const QJsonObject& object);

    bool operator==(const DetectedAccount&) const = default;
};

} // namespace RcloneKit
