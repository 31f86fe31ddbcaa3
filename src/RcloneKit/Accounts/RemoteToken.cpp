/*
 * Extracts a remote's access token from the configuration dump and judges how long it stays
 * usable. Reading takes two parses, because the dump stores the token as JSON text inside a
 * string. The printing functions go through description(), which leaves the token out.
 */
#include "RcloneKit/Accounts/RemoteToken.h"

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/CredentialDump.h"
#include "RcloneKit/Util/RFC3339.h"

#include <QDebug>

namespace RcloneKit {

bool RemoteToken::isFresh(const QDateTime& at, double margin) const
{
    if (!m_expiry)
        return true;
    // The comparison is strict: with 90 seconds left, a margin of 60 is fresh and a margin of 90
    // is not. A past expiry gives a negative number.
    return double(at.msecsTo(*m_expiry)) / 1000.0 > margin;
}

QString RemoteToken::description() const
{
    return QStringLiteral("RemoteToken(type: ") + m_type + QStringLiteral(", secret hidden)");
}

QDebug operator<<(QDebug debug, const RemoteToken& token)
{
    QDebugStateSaver saver(debug);
    // The saver above restores the caller's stream settings after these changes.
    debug.noquote().nospace() << token.description();
    return debug;
}

RemoteToken TokenReader::read(const QByteArray& dump, const QString& remote)
{
    using Failure = AccountFailure::Case;
    const QJsonObject member = CredentialDump::member(dump, remote);
    const auto type = CredentialDump::optionalText(member, "type", Failure::rcloneFailed);
    // A "token" that is not text fails as rcloneFailed, while a missing or empty one is noToken.
    // Inside the token, each defect is noToken.
    const auto token = CredentialDump::optionalText(member, "token", Failure::rcloneFailed);
    if (!token || token->isEmpty())
        throw AccountFailure(Failure::noToken);

    const QJsonObject fields = CredentialDump::object(token->toUtf8(), Failure::noToken);
    const auto accessToken = CredentialDump::optionalText(fields, "access_token", Failure::noToken);
    const auto expiry = CredentialDump::optionalText(fields, "expiry", Failure::noToken);
    if (!accessToken || accessToken->isEmpty())
        throw AccountFailure(Failure::noToken);
    return RemoteToken(type.value_or(QString()), *accessToken,
                       expiry ? RFC3339::parse(*expiry) : std::nullopt);
}

} // namespace RcloneKit
