#include "RcloneKit/Accounts/AccountFailure.h"

namespace RcloneKit {

const char* AccountFailure::name(Case c)
{
    switch (c) {
    case Case::denied:
        return "denied";
    case Case::serviceError:
        return "serviceError";
    case Case::notSupported:
        return "notSupported";
    case Case::turnedOff:
        return "turnedOff";
    case Case::locked:
        return "locked";
    case Case::rcloneFailed:
        return "rcloneFailed";
    case Case::noToken:
        return "noToken";
    case Case::staleToken:
        return "staleToken";
    case Case::offline:
        return "offline";
    case Case::signedOut:
        return "signedOut";
    case Case::clientRefused:
        return "clientRefused";
    case Case::rateLimited:
        return "rateLimited";
    case Case::noEmail:
        return "noEmail";
    case Case::unreadable:
        return "unreadable";
    case Case::keyFileUnavailable:
        return "keyFileUnavailable";
    case Case::tookTooLong:
        return "tookTooLong";
    case Case::cancelled:
        return "cancelled";
    }
    return "unknown";
}

} // namespace RcloneKit
