#include "RcloneKit/Remotes/DriveClient.h"

namespace RcloneKit {

QString toString(DriveClient client)
{
    switch (client) {
    case DriveClient::shared:
        return QStringLiteral("shared");
    case DriveClient::yours:
        return QStringLiteral("yours");
    case DriveClient::another:
        return QStringLiteral("another");
    case DriveClient::noSignIn:
        return QStringLiteral("noSignIn");
    }
    return QString();
}

std::optional<DriveClient> driveClientFromString(const QString& text)
{
    for (DriveClient client :
         {DriveClient::shared, DriveClient::yours, DriveClient::another, DriveClient::noSignIn})
        if (toString(client) == text)
            return client;
    return std::nullopt;
}

} // namespace RcloneKit
