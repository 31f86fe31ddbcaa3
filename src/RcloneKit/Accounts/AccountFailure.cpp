#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Util/TextMeasure.h"

using namespace Qt::StringLiterals;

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

QString AccountFailure::word() const
{
    using Case = AccountFailure::Case;
    switch (kind()) {
    case Case::denied:
        return u"denied_"_s + TextMeasure::firstCharacters(reason(), 40);
    case Case::notSupported:
        return u"not_supported"_s;
    case Case::turnedOff:
        return u"turned_off"_s;
    case Case::locked:
        return u"locked"_s;
    case Case::rcloneFailed:
        return u"rclone_failed"_s;
    case Case::noToken:
        return u"no_token"_s;
    case Case::staleToken:
        return u"stale_token"_s;
    case Case::offline:
        return u"offline"_s;
    case Case::signedOut:
        return u"signed_out"_s;
    case Case::clientRefused:
        return u"client_refused"_s;
    case Case::rateLimited:
        return u"rate_limited"_s;
    case Case::serviceError:
    case Case::noEmail:
    case Case::unreadable:
    case Case::keyFileUnavailable:
    case Case::tookTooLong:
    case Case::cancelled:
        return u"other"_s;
    }
    return u"other"_s;
}

} // namespace RcloneKit
