#include "RcloneKit/Setup/RemoteSetupFailure.h"

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneError.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

RemoteSetupFailure::RemoteSetupFailure(Case c) : m_case(c)
{
    // A payload case made without its payload would have no sentence: it stands for a plain failure.
    if (c == Case::nameProblem || c == Case::serverProblem)
        m_case = Case::failed;
}

RemoteSetupFailure RemoteSetupFailure::ofName(RemoteNameRules::Problem problem)
{
    RemoteSetupFailure out(Case::failed);
    out.m_case = Case::nameProblem;
    out.m_name = problem;
    return out;
}

RemoteSetupFailure RemoteSetupFailure::ofServer(ServerRemote::Problem problem)
{
    RemoteSetupFailure out(Case::failed);
    out.m_case = Case::serverProblem;
    out.m_server = problem;
    return out;
}

QString RemoteSetupFailure::words() const
{
    switch (m_case) {
    case Case::nameProblem:
        return RemoteNameRules::words(*m_name);
    case Case::serverProblem:
        return ServerRemote::words(*m_server);
    case Case::configLocked:
        return u"The rclone configuration is locked. Unlock it first."_s;
    case Case::signInBusy:
        return u"Another sign-in is already waiting. Finish or cancel it, then try again."_s;
    case Case::signInTookTooLong:
        return u"The sign-in was not finished in time. Nothing was added."_s;
    case Case::signInFailed:
        return u"The sign-in did not finish. Nothing was added."_s;
    case Case::clientRefused:
        return u"The service no longer accepts rclone's sign-in. It needs a client ID of your own. Set one "
               u"in "
               u"Settings, Accounts."_s;
    case Case::signInRefused:
        return u"Google refused the sign-in. A company account's admin may block apps it has not approved."_s;
    case Case::anotherAccount:
        return u"That is a different Google account. The remote was put back as it was."_s;
    case Case::driveAPIOff:
        return u"The Google Drive API is off in your Google project. Turn it on (step 2), then try again."_s;
    case Case::cancelled:
        return u"Cancelled. Nothing was added."_s;
    case Case::offline:
        return u"Could not connect. Check the network and try again."_s;
    case Case::signedOut:
        return u"The sign-in for this remote has expired. Sign in again first."_s;
    case Case::noSharedDrives:
        return u"This account has no shared drives."_s;
    case Case::drivesUnreadable:
        return u"The list of shared drives could not be read."_s;
    case Case::rateLimited:
        return u"Google is turning requests away for this account right now. Wait a minute, then try again."_s;
    case Case::notThere:
        return u"That remote is no longer in the configuration."_s;
    case Case::couldNotStart:
        return u"rclone could not start."_s;
    case Case::failed:
        return u"rclone could not do that."_s;
    }
    return QString();
}

QString RemoteSetupFailure::word() const
{
    return RcloneKit::word(m_case);
}

const char* RemoteSetupFailure::what() const noexcept
{
    return wordChars(m_case).data();
}

RemoteSetupFailure RemoteSetupFailure::of(std::exception_ptr error)
{
    if (!error)
        return RemoteSetupFailure(Case::failed);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return of(e);
    } catch (...) {
        return RemoteSetupFailure(Case::failed);
    }
}

RemoteSetupFailure RemoteSetupFailure::of(const std::exception& error)
{
    if (const auto* setup = dynamic_cast<const RemoteSetupFailure*>(&error))
        return *setup;
    if (dynamic_cast<const CancellationError*>(&error))
        return RemoteSetupFailure(Case::cancelled);
    const auto* rclone = dynamic_cast<const RcloneError*>(&error);
    if (!rclone)
        return RemoteSetupFailure(Case::failed);
    if (rclone->is<RcloneError::CouldNotStart>() || rclone->is<RcloneError::NotInstalled>())
        return RemoteSetupFailure(Case::couldNotStart);
    if (const auto* failed = rclone->as<RcloneError::Failed>())
        return RemoteSetupFailure(isRateLimit(failed->message) ? Case::rateLimited : Case::failed);
    if (rclone->is<RcloneError::SignInExpired>())
        return RemoteSetupFailure(Case::signedOut);
    if (rclone->is<RcloneError::ClientRefused>())
        return RemoteSetupFailure(Case::clientRefused);
    if (rclone->is<RcloneError::PasswordNeeded>() || rclone->is<RcloneError::PasswordWrong>())
        return RemoteSetupFailure(Case::configLocked);
    if (rclone->is<RcloneError::Offline>())
        return RemoteSetupFailure(Case::offline);
    if (rclone->is<RcloneError::Cancelled>())
        return RemoteSetupFailure(Case::cancelled);
    return RemoteSetupFailure(Case::failed);
}

bool RemoteSetupFailure::isRateLimit(const QString& message)
{
    static const QStringList marks{
        u"ratelimitexceeded"_s, u"userratelimitexceeded"_s, u"dailylimitexceeded"_s, u"quotaexceeded"_s,
        u"quota exceeded"_s,    u"too_many_requests"_s,     u"too many requests"_s,  u"error 429"_s};
    const QString lower = message.toLower();
    for (const QString& mark : marks)
        if (lower.contains(mark))
            return true;
    return false;
}

} // namespace RcloneKit
