/*
 * Maps each kind to rclone's backend type and back; the way back searches the forward mapping, so
 * the two cannot disagree.
 */
#include "RcloneKit/Setup/NewRemoteKind.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString rcloneType(NewRemoteKind kind)
{
    switch (kind) {
    case NewRemoteKind::googleDrive:
        return u"drive"_s;
    case NewRemoteKind::dropbox:
        return u"dropbox"_s;
    case NewRemoteKind::server:
        return u"sftp"_s;
    }
    return QString();
}

bool signsInInBrowser(NewRemoteKind kind)
{
    return kind != NewRemoteKind::server;
}

std::optional<NewRemoteKind> newRemoteKind(const QString& remoteType)
{
    // A kind missing from allNewRemoteKinds would never be found here.
    for (const NewRemoteKind kind : allNewRemoteKinds)
        if (rcloneType(kind) == remoteType)
            return kind;
    return std::nullopt;
}

} // namespace RcloneKit
