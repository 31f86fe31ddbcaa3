/*
 * Maps a failure's kind to one fixed sentence, or to nothing. SignIn relies on both answers: the
 * sentence becomes its note, and a missing one tells it not to present the problem as a failure.
 */
#include "RcloneKit/Accounts/AccountTips.h"

using namespace Qt::StringLiterals;

namespace RcloneKit::Tip {

std::optional<QString> accountProblem(const AccountFailure& failure)
{
    using enum AccountFailure::Case;
    // There is no default branch, so a compiler with switch warnings on can point out a newly
    // added kind that has no sentence here.
    switch (failure.kind()) {
    case denied:
        return u"The service said no."_s;
    case serviceError:
        return u"The service had a problem. Try later."_s;
    case notSupported:
    case turnedOff:
    case cancelled:
        return std::nullopt;
    case locked:
        return u"rclone's configuration is locked. Unlock it first."_s;
    case rcloneFailed:
        return u"rclone could not answer."_s;
    case noToken:
        return u"This remote has no sign-in to ask with."_s;
    case staleToken:
        return u"The sign-in could not be renewed. Press Refresh to ask again."_s;
    case offline:
        return u"No connection. Try Refresh."_s;
    case signedOut:
        return u"The sign-in has expired. Open this remote and press Sign in again."_s;
    case clientRefused:
        return u"The service no longer accepts rclone's sign-in. It needs a client ID of your own."_s;
    case rateLimited:
        return u"The service asked us to wait. Try later."_s;
    case noEmail:
        return u"The service gave no address."_s;
    case unreadable:
        return u"The answer could not be read."_s;
    case keyFileUnavailable:
        return u"The service account key could not be read."_s;
    case tookTooLong:
        return u"The service took too long. Try Refresh."_s;
    }
    // Reached only by a value outside the listed kinds; it gives the function a result on every
    // path.
    return std::nullopt;
}

} // namespace RcloneKit::Tip
