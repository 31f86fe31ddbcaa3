/*
 * Condenses a remote's account status into one SignIn value and words it for display, for speech
 * and as an explanatory note. SignIn::of makes the decisions, and the order of its tests sets
 * which state wins. The three text methods read only the stored kind, label, failure and why.
 */
#include "RcloneKit/Accounts/SignIn.h"

#include "RcloneKit/Accounts/AccountPolicy.h"
#include "RcloneKit/Accounts/AccountTips.h"
#include "RcloneKit/Remotes/RemoteKind.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool isExpiry(const std::optional<AccountFailure>& failure)
{
    return failure && (failure->kind() == AccountFailure::Case::signedOut ||
                       failure->kind() == AccountFailure::Case::clientRefused);
}

// The default for why is just a filler: the text methods look at it only when the kind is unknown.
SignIn make(SignIn::Case kind, std::optional<QString> label = {}, std::optional<AccountFailure> failure = {},
            SignIn::Why why = SignIn::Why::notYet)
{
    return SignIn{kind, std::move(label), std::move(failure), why};
}

} // namespace

SignIn SignIn::of(const Remote& remote, const std::optional<RemoteFacts>& facts, const AccountStatus& status,
                  bool detecting)
{
    switch (status.kind) {
    case AccountStatus::Kind::checking:
        // A label found earlier stays visible during a new check. The status's problem is not
        // passed on, so an expired sign-in with a label shows as known until the check ends.
        if (!status.identity)
            return make(Case::checking);
        if (status.identity->isSignIn)
            return make(Case::known, status.identity->label);
        return make(Case::place, status.identity->label);
    case AccountStatus::Kind::known:
        // A label that is not a sign-in wins over any problem, and the problem is dropped.
        if (status.identity && !status.identity->isSignIn)
            return make(Case::place, status.identity->label);
        if (isExpiry(status.problem))
            return make(Case::expired, status.identity ? std::optional(status.identity->label) : std::nullopt,
                        status.problem);
        // A problem that is no expiry, such as offline, travels with the known label and becomes
        // its note.
        return make(Case::known, status.identity ? status.identity->label : QString(), status.problem);
    case AccountStatus::Kind::unknown:
        break;
    }
    if (!RemoteKind::of(remote, std::nullopt).hasAccount)
        return make(Case::none);
    // Must come before the next test: signedOut and clientRefused have sentences too and would
    // otherwise end as unknown with Why::failed.
    if (isExpiry(status.problem))
        return make(Case::expired, std::nullopt, status.problem);
    // Problems without a sentence fall through. A cancelled check on an askable remote ends as
    // notYet while detection is on.
    if (status.problem && Tip::accountProblem(*status.problem))
        return make(Case::unknown, std::nullopt, status.problem, Why::failed);
    // Tested before the detection switch, because turning detection on would not help a remote
    // that cannot be asked.
    if (!AccountPolicy::isAskable(remote, facts))
        return make(Case::unknown, std::nullopt, std::nullopt, Why::cannotBeAsked);
    return make(Case::unknown, std::nullopt, std::nullopt, detecting ? Why::notYet : Why::switchedOff);
}

std::optional<QString> SignIn::words() const
{
    switch (kind) {
    case Case::known:
    case Case::place:
        return label;
    case Case::expired:
        return failure && failure->kind() == AccountFailure::Case::clientRefused ? u"Sign-in refused"_s
                                                                                 : u"Sign-in expired"_s;
    case Case::unknown:
        // The failed and switchedOff reasons also read "not known yet"; note() tells them apart.
        return why == Why::cannotBeAsked ? u"Account not known"_s : u"Account not known yet"_s;
    case Case::checking:
        return u"Checking account"_s;
    case Case::none:
        break;
    }
    return std::nullopt;
}

std::optional<QString> SignIn::spoken() const
{
    switch (kind) {
    case Case::known:
        return u"signed in as "_s + label.value_or(QString());
    case Case::expired: {
        // words() has a value for this kind, so it can be dereferenced. It is lower-cased because
        // it may follow the label, as in "signed in as X, sign-in expired".
        const QString lowered = words()->toLower();
        if (label)
            return u"signed in as "_s + *label + u", "_s + lowered;
        return lowered;
    }
    case Case::place:
        return u"on "_s + label.value_or(QString());
    case Case::unknown:
    case Case::checking:
        return words()->toLower();
    case Case::none:
        break;
    }
    return std::nullopt;
}

std::optional<QString> SignIn::note() const
{
    switch (kind) {
    case Case::known:
    case Case::expired:
        return failure ? Tip::accountProblem(*failure) : std::nullopt;
    case Case::place:
    case Case::none:
        return std::nullopt;
    case Case::checking:
        return u"Asking the service who is signed in to this remote."_s;
    case Case::unknown:
        break;
    }
    // Only the unknown kind gets this far.
    switch (why) {
    case Why::cannotBeAsked:
        return u"This kind of remote cannot be asked. Type a name if you want one shown."_s;
    case Why::switchedOff:
        return u"Not known, because Detect accounts is off in Settings. Type a name, or turn it on."_s;
    case Why::notYet:
        return u"The account is not known yet. Type it in the Accounts window, or press Refresh to ask again."_s;
    case Why::failed:
        break;
    }
    // Returns early to leave out the advice to type a name. Another failure, such as offline, gets
    // it: "No connection. Try Refresh. Type it in the Accounts window."
    if (failure && failure->kind() == AccountFailure::Case::staleToken)
        return u"The sign-in could not be renewed. Press Refresh to ask again."_s;
    const auto sentence = failure ? Tip::accountProblem(*failure) : std::nullopt;
    return sentence.value_or(QString()) + u" Type it in the Accounts window."_s;
}

} // namespace RcloneKit
