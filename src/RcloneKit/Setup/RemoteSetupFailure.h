#pragma once

#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Setup/ServerRemote.h"

#include <QString>
#include <exception>
#include <optional>

namespace RcloneKit {

// The one failure of remote setup and of the client switch: each case has a fixed sentence for the
// user and a word for the journal, and no sentence names a remote. Every other error is turned into
// one by `of`, once, at the edge, so no view meets another error type.
class RemoteSetupFailure final : public std::exception {
public:
    // In declaration order.
    enum class Case {
        nameProblem,
        serverProblem,
        configLocked,
        signInBusy,
        signInTookTooLong,
        signInFailed,
        clientRefused,
        signInRefused,
        anotherAccount,
        driveAPIOff,
        cancelled,
        offline,
        signedOut,
        noSharedDrives,
        drivesUnreadable,
        rateLimited,
        notThere,
        couldNotStart,
        failed,
    };

    // A case without payload (not nameProblem or serverProblem, which need theirs).
    explicit RemoteSetupFailure(Case c);
    static RemoteSetupFailure ofName(RemoteNameRules::Problem problem);
    static RemoteSetupFailure ofServer(ServerRemote::Problem problem);

    Case kind() const { return m_case; }
    std::optional<RemoteNameRules::Problem> nameProblem() const { return m_name; }
    std::optional<ServerRemote::Problem> serverProblem() const { return m_server; }

    // The sentence the user sees.
    QString words() const;
    // The journal's word: one per case, the same for every payload.
    QString word() const;
    const char* what() const noexcept override;

    // The setup failure of any error: a setup failure as it is, a cancellation as `cancelled`, an
    // rclone error by its case, anything else as `failed`.
    static RemoteSetupFailure of(std::exception_ptr error);
    static RemoteSetupFailure of(const std::exception& error);
    // Whether an rclone failure message says the service turns requests away for now.
    static bool isRateLimit(const QString& message);

    bool operator==(const RemoteSetupFailure& other) const
    {
        return m_case == other.m_case && m_name == other.m_name && m_server == other.m_server;
    }

private:
    Case m_case;
    std::optional<RemoteNameRules::Problem> m_name;
    std::optional<ServerRemote::Problem> m_server;
};

inline std::span<const EnumWord<RemoteSetupFailure::Case>> enumWords(RemoteSetupFailure::Case)
{
    using enum RemoteSetupFailure::Case;
    static constexpr EnumWord<RemoteSetupFailure::Case> words[] = {
        {nameProblem, "name_problem"},
        {serverProblem, "server_problem"},
        {configLocked, "config_locked"},
        {signInBusy, "sign_in_busy"},
        {signInTookTooLong, "sign_in_took_too_long"},
        {signInFailed, "sign_in_failed"},
        {clientRefused, "client_refused"},
        {signInRefused, "sign_in_refused"},
        {anotherAccount, "another_account"},
        {driveAPIOff, "drive_api_off"},
        {cancelled, "cancelled"},
        {offline, "offline"},
        {signedOut, "signed_out"},
        {noSharedDrives, "no_shared_drives"},
        {drivesUnreadable, "drives_unreadable"},
        {rateLimited, "rate_limited"},
        {notThere, "not_there"},
        {couldNotStart, "could_not_start"},
        {failed, "failed"},
    };
    return words;
}

} // namespace RcloneKit
