#include "RcloneKit/Core/HostKeyRefusal.h"

namespace RcloneKit::HostKeyRefusal {

QString changedKey()
{
    return QStringLiteral(
        "The server's key is not the one this computer knows for it, so Ferrow did not log in: another "
        "machine may be answering in its place. If the server was set up again, remove its old key from "
        "~/.ssh/known_hosts (ssh-keygen -R) and connect once with ssh to check the new one.");
}

std::optional<QString> sentence(const QString& text)
{
    // The handshake ends before the login: nothing of the password has left the computer.
    if (text.contains(QLatin1StringView("knownhosts: key mismatch")))
        return changedKey();
    if (text.contains(QLatin1StringView("knownhosts: key is revoked")))
        return QStringLiteral(
            "The server showed a key that this computer's known_hosts marks as revoked, so Ferrow did not "
            "log in: the key must not be trusted any more. Ask whoever runs the server which key it uses "
            "now.");
    if (text.contains(QLatin1StringView("knownhosts: key is unknown")))
        return QStringLiteral(
            "This computer does not know the server's key, so Ferrow did not log in. Connect "
            "to it once with ssh to check its key, then try again.");
    return std::nullopt;
}

} // namespace RcloneKit::HostKeyRefusal
