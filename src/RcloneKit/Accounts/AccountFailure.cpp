/*
 * Maps each kind of account failure to its words, its retry wait and its broader class, by plain
 * switches on the stored case. Apart from the fixed list of samples there is no shared state, and
 * nothing here changes a failure. The three switches without a default name every case, so a new
 * one has to be placed in each; their last return serves only a value outside the enumeration.
 */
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
        // The cut keeps a long service text from filling the journal: the word is at most 47
        // characters, prefix included. A reason of "other" gives "denied_other", distinct from the
        // plain "other" below.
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
    // These six cannot be told apart in the journal; kindWord gives each its own word.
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

QString AccountFailure::kindWord() const
{
    switch (kind()) {
    case Case::notSupported:
        return u"unsupported"_s;
    case Case::turnedOff:
        return u"turned off"_s;
    case Case::locked:
        return u"locked"_s;
    case Case::rcloneFailed:
        return u"rclone failed"_s;
    case Case::noToken:
        return u"no sign-in"_s;
    case Case::staleToken:
        return u"stale token"_s;
    case Case::offline:
        return u"offline"_s;
    case Case::signedOut:
        return u"signed out"_s;
    case Case::clientRefused:
        return u"client refused"_s;
    case Case::denied:
        return u"denied"_s;
    case Case::rateLimited:
        return u"rate limited"_s;
    case Case::serviceError:
        return u"service error"_s;
    case Case::noEmail:
        return u"no address"_s;
    case Case::unreadable:
        return u"unreadable"_s;
    case Case::keyFileUnavailable:
        return u"key file"_s;
    case Case::tookTooLong:
        return u"took too long"_s;
    case Case::cancelled:
        return u"cancelled"_s;
    }
    return u"unreadable"_s;
}

double AccountFailure::waitBeforeRetry() const
{
    switch (kind()) {
    case Case::cancelled:
        return 0;
    case Case::offline:
        // Five minutes, the shortest real wait. The other temporary failures wait 15 minutes, or
        // 30 for a rate limit, and the lasting ones six hours.
        return 300;
    case Case::rcloneFailed:
    case Case::denied:
    case Case::serviceError:
    case Case::tookTooLong:
        return 900;
    case Case::rateLimited:
        return 1800;
    case Case::notSupported:
    case Case::turnedOff:
    case Case::locked:
    case Case::noToken:
    case Case::staleToken:
    case Case::signedOut:
    case Case::clientRefused:
    case Case::noEmail:
    case Case::unreadable:
    case Case::keyFileUnavailable:
        return 21600;
    }
    return 21600;
}

bool AccountFailure::isTemporary() const
{
    switch (kind()) {
    case Case::denied:
    case Case::serviceError:
    case Case::rcloneFailed:
    case Case::offline:
    case Case::rateLimited:
    case Case::tookTooLong:
        return true;
    // Unlike the switches above, this one takes a new case silently as lasting. `cancelled` also
    // lands here although its wait is 0, so a short wait does not imply a temporary failure.
    default:
        return false;
    }
}

bool AccountFailure::isDeadSignIn() const
{
    // `noToken` and `staleToken` stay out: they tell of a token that could not be had, not of a
    // sign-in the service refused.
    return kind() == Case::signedOut || kind() == Case::clientRefused;
}

const std::vector<AccountFailure>& AccountFailure::samples()
{
    // Built once, on the first call, and kept to the program's end, so the returned reference
    // stays valid. The order differs from the enumeration's, so a Case value is no index into it,
    // and a new case must be added by hand.
    static const std::vector<AccountFailure> all{
        AccountFailure(Case::notSupported),
        AccountFailure(Case::turnedOff),
        AccountFailure(Case::locked),
        AccountFailure(Case::rcloneFailed),
        AccountFailure(Case::noToken),
        AccountFailure(Case::staleToken),
        AccountFailure(Case::offline),
        AccountFailure(Case::signedOut),
        AccountFailure(Case::clientRefused),
        denied(u"other"_s),
        AccountFailure(Case::rateLimited),
        serviceError(500),
        AccountFailure(Case::noEmail),
        AccountFailure(Case::unreadable),
        AccountFailure(Case::keyFileUnavailable),
        AccountFailure(Case::tookTooLong),
        AccountFailure(Case::cancelled),
    };
    return all;
}

} // namespace RcloneKit
