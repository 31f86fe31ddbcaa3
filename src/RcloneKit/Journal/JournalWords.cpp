/*
 * Turns engine values into what a journal event carries: error and failure types become a single
 * word, while stats, plans and installs become a list of key and value pairs. The functions keep
 * no state and don't call one another, so they can be used in any order. Types that hold a variant
 * look up their word in a table by the index of the active alternative; account failures go
 * through a switch that lets several cases share a word.
 */
#include "RcloneKit/Journal/JournalWords.h"

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Util/TextMeasure.h"
#include "RcloneKit/Transfer/JobPlan.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString JournalWords::of(const RcloneError& error)
{
    // The index of the active alternative picks the word, so this order has to follow the order of
    // the alternatives in RcloneError::Case. The assertion compares only the counts: a new
    // alternative without a word stops the build, two swapped ones don't.
    static const char* const words[] = {"could_not_start", "failed",          "sign_in_expired",
                                        "client_refused",  "unreadable",      "config_missing",
                                        "not_installed",   "password_needed", "password_wrong",
                                        "offline",         "cancelled"};
    static_assert(std::size(words) == std::variant_size_v<RcloneError::Case>);
    return QString::fromLatin1(words[error.kind().index()]);
}

QString JournalWords::of(const AccountFailure& failure)
{
    using Case = AccountFailure::Case;
    switch (failure.kind()) {
    case Case::denied:
        // The only word here that includes text from outside the code. The cut bounds its length
        // whatever the service sent.
        return u"denied_"_s + TextMeasure::firstCharacters(failure.reason(), 40);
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
    // These cases are named instead of being left to a default label, so a compiler that warns
    // about unhandled enumerators can point at a newly added one.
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

QString JournalWords::of(const RcloneCause& cause)
{
    // Follows the order of RcloneCause::Case under the same index rule: index 2 gives
    // "checksum_mismatch".
    static const char* const words[] = {"sign_in_expired", "client_refused", "checksum_mismatch", "offline"};
    static_assert(std::size(words) == std::variant_size_v<RcloneCause::Case>);
    return QString::fromLatin1(words[cause.kind().index()]);
}

JournalFields JournalWords::fields(const TransferStats& stats)
{
    // The speed is cut toward zero; a speed that is no finite number writes 0, one past 64 bits the
    // largest count.
    constexpr double bound = 9223372036854775808.0; // 2^63
    // NaN has to go before the comparisons below: it would fail both and reach the cast, which is
    // undefined for it. Infinity becomes 0 here too, not the largest count. 1536.9 becomes 1536.
    const double speed = std::isfinite(stats.speed) ? std::trunc(stats.speed) : 0.0;
    // A cast from double is undefined outside the range of qint64, so both ends are caught first.
    // The upper test includes 2^63 itself, which is one more than the largest qint64.
    const qint64 wholeSpeed = speed >= bound    ? std::numeric_limits<qint64>::max()
                              : speed <= -bound ? std::numeric_limits<qint64>::min()
                                                : static_cast<qint64>(speed);
    return {
        {u"bytes"_s, JournalValue::bytes(stats.bytes)},
        {u"total"_s, JournalValue::bytes(stats.totalBytes)},
        {u"speed"_s, JournalValue::bytes(wholeSpeed)},
        {u"files"_s, JournalValue::integer(stats.transfers)},
        {u"of"_s, JournalValue::integer(stats.totalTransfers)},
        {u"checks"_s, JournalValue::integer(stats.checks)},
        {u"errors"_s, JournalValue::integer(stats.errors)},
        {u"moving"_s, JournalValue::integer(stats.transferring.size())},
        {u"secs"_s, JournalValue::seconds(stats.elapsedTime)},
    };
}

JournalFields JournalWords::fields(const JobPlan& plan)
{
    // The -1 keeps a plan without a list apart from one whose list is present but empty, which
    // writes 0.
    return {
        {u"id"_s, JournalValue::id(plan.id)},
        {u"kind"_s, JournalValue::word(JobKinds::word(plan.kind))},
        {u"files"_s, JournalValue::integer(plan.filesFrom ? plan.filesFrom->size() : -1)},
        {u"src"_s, JournalValue::location(plan.source)},
        {u"dst"_s, JournalValue::location(plan.destination)},
        {u"records"_s, JournalValue::boolean(plan.recordsFiles)},
        {u"keeps"_s, JournalValue::boolean(plan.keepsExisting)},
        {u"cmd"_s, JournalValue::command(plan.arguments)},
    };
}

JournalFields JournalWords::fields(const RcloneInstall& install)
{
    // The origin is tested before the path, so it wins wherever the url points. After that the
    // first matching prefix decides: /usr/bin/rclone gives "system", /opt/rclone stays "other".
    QString place = u"other"_s;
    if (install.origin == RcloneInstall::Origin::ferrow)
        place = u"app_copy"_s;
    else if (install.url.startsWith(u"/home/linuxbrew/.linuxbrew"))
        place = u"homebrew"_s;
    else if (install.url.startsWith(u"/usr/local"))
        place = u"usr_local"_s;
    else if (install.url.startsWith(u"/usr/bin"))
        place = u"system"_s;
    return {
        {u"version"_s, JournalValue::word(install.version)},
        {u"place"_s, JournalValue::word(place)},
        {u"arch"_s, JournalValue::word(install.arch ? RcloneArchs::raw(*install.arch) : u"unknown"_s)},
    };
}

} // namespace RcloneKit
