#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Remotes/AccountIdentity.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// What the model knows of a remote's account: being asked for now, known (with the failure of the
// last attempt, if it failed), or unknown.
struct AccountStatus {
    enum class Kind { checking, known, unknown };
    Kind kind = Kind::unknown;
    std::optional<AccountIdentity> identity;
    std::optional<AccountFailure> problem;

    static AccountStatus checking(std::optional<AccountIdentity> identity)
    {
        return {Kind::checking, std::move(identity), {}};
    }
    static AccountStatus known(AccountIdentity identity, std::optional<AccountFailure> problem)
    {
        return {Kind::known, std::move(identity), std::move(problem)};
    }
    static AccountStatus unknown(std::optional<AccountFailure> problem)
    {
        return {Kind::unknown, {}, std::move(problem)};
    }

    bool operator==(const AccountStatus&) const = default;
};

// What a rack row says about a remote's sign-in: its words, the note of its tip and what is spoken.
struct SignIn {
    enum class Case { known, expired, place, unknown, checking, none };
    // Why an account is not known.
    enum class Why { failed, cannotBeAsked, switchedOff, notYet };

    Case kind = Case::none;
    // The account (known, expired when one was known) or the place.
    std::optional<QString> label;
    // known: the failure of the last attempt; expired: why; unknown with Why::failed: the failure.
    std::optional<AccountFailure> failure;
    Why why = Why::notYet;

    static SignIn of(const Remote& remote, const std::optional<RemoteFacts>& facts,
                     const AccountStatus& status, bool detecting);

    std::optional<QString> words() const;
    std::optional<QString> note() const;
    std::optional<QString> spoken() const;

    bool operator==(const SignIn&) const = default;
};

} // namespace RcloneKit
