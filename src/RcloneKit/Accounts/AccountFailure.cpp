#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Util/TextMeasure.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

const char* AccountFailure::what() const noexcept
{
    return wordChars(m_case).data();
}

QString AccountFailure::word() const
{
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
