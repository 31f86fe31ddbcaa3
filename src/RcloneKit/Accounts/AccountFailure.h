#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace RcloneKit {

// Why learning the account of a remote failed. `denied` carries the service's reason text and
// `serviceError` the HTTP status; the other cases carry nothing.
class AccountFailure final : public std::exception {
public:
    // In declaration order.
    enum class Case {
        denied,
        serviceError,
        notSupported,
        turnedOff,
        locked,
        rcloneFailed,
        noToken,
        staleToken,
        offline,
        signedOut,
        clientRefused,
        rateLimited,
        noEmail,
        unreadable,
        keyFileUnavailable,
        tookTooLong,
        cancelled,
    };

    explicit AccountFailure(Case c) : AccountFailure(c, QString(), 0) {}
    static AccountFailure denied(QString reason)
    {
        return AccountFailure(Case::denied, std::move(reason), 0);
    }
    static AccountFailure serviceError(int status)
    {
        return AccountFailure(Case::serviceError, QString(), status);
    }

    Case kind() const { return m_case; }
    const QString& reason() const { return m_reason; }
    int status() const { return m_status; }

    // The case's name, for exception messages; never the reason text.
    static const char* name(Case c);
    const char* what() const noexcept override { return name(m_case); }

    // The journal's word: "denied_" and the first 40 characters of the service's reason, or the case's
    // word; several cases share "other".
    QString word() const;

    bool operator==(const AccountFailure& other) const
    {
        return m_case == other.m_case && m_reason == other.m_reason && m_status == other.m_status;
    }

private:
    AccountFailure(Case c, QString reason, int status)
        : m_case(c), m_reason(std::move(reason)), m_status(status)
    {}

    Case m_case;
    QString m_reason;
    int m_status;
};

} // namespace RcloneKit
