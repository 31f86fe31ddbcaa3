#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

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

    // The case's own word (its name), never the reason text.
    const char* what() const noexcept override;

    // The journal's word: "denied_" and the first 40 characters of the service's reason, or the case's
    // word; several cases share "other".
    QString word() const;

    // The short word the tallies print (with blanks, unlike the journal's word).
    QString kindWord() const;
    // How long to wait before asking again, in seconds.
    double waitBeforeRetry() const;
    // A failure that may clear up by itself: a denial, a service error, an rclone failure, no
    // connection, a rate limit, a detection that took too long.
    bool isTemporary() const;
    // The remote's sign-in itself no longer works; only a new sign-in (or a client of the user's own)
    // helps.
    bool isDeadSignIn() const;

    // One failure of each case, in the order the tallies list them; `denied` carries "other" and
    // `serviceError` 500.
    static const std::vector<AccountFailure>& samples();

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

// The cases' names, for exception messages; the journal's words come from AccountFailure::word().
inline std::span<const EnumWord<AccountFailure::Case>> enumWords(AccountFailure::Case)
{
    using enum AccountFailure::Case;
    static constexpr EnumWord<AccountFailure::Case> words[] = {
        {denied, "denied"},
        {serviceError, "serviceError"},
        {notSupported, "notSupported"},
        {turnedOff, "turnedOff"},
        {locked, "locked"},
        {rcloneFailed, "rcloneFailed"},
        {noToken, "noToken"},
        {staleToken, "staleToken"},
        {offline, "offline"},
        {signedOut, "signedOut"},
        {clientRefused, "clientRefused"},
        {rateLimited, "rateLimited"},
        {noEmail, "noEmail"},
        {unreadable, "unreadable"},
        {keyFileUnavailable, "keyFileUnavailable"},
        {tookTooLong, "tookTooLong"},
        {cancelled, "cancelled"},
    };
    return words;
}

} // namespace RcloneKit
