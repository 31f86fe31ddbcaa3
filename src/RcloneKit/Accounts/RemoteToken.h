#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

class QDebug;

namespace RcloneKit {

// A remote's OAuth access token with its expiry. The token is part of no text form of the value: it
// prints as "RemoteToken(type: drive, secret hidden)", so a token can be logged or printed without
// leaking. Only accessToken() gives it, for the one request that needs it.
class RemoteToken {
public:
    RemoteToken(QString type, QString accessToken, std::optional<QDateTime> expiry)
        : m_type(std::move(type)), m_accessToken(std::move(accessToken)), m_expiry(std::move(expiry))
    {}

    // The remote's rclone type as its configuration names it; empty when it names none.
    const QString& type() const { return m_type; }
    // Never empty.
    const QString& accessToken() const { return m_accessToken; }
    const std::optional<QDateTime>& expiry() const { return m_expiry; }

    // More than `margin` seconds to live at `at`; a token without expiry is always fresh.
    bool isFresh(const QDateTime& at, double margin) const;

    QString description() const;

    bool operator==(const RemoteToken&) const = default;

private:
    QString m_type;
    QString m_accessToken;
    std::optional<QDateTime> m_expiry;
};

QDebug operator<<(QDebug debug, const RemoteToken& token);

// Reads the token of one remote from the answer of "config dump". Throws AccountFailure: rcloneFailed
// when the dump is unreadable or has no member for the remote, noToken when it has no usable token.
namespace TokenReader {
RemoteToken read(const QByteArray& dump, const QString& remote);
}

} // namespace RcloneKit
