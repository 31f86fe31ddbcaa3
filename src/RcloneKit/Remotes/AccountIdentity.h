#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// Where the account a remote belongs to was learnt.
enum class AccountSource {
    // The user typed the account name.
    typed,
    // The account detection found it.
    detected,
    // Read from the remote's rclone configuration.
    config,
};

inline std::span<const EnumWord<AccountSource>> enumWords(AccountSource)
{
    using enum AccountSource;
    static constexpr EnumWord<AccountSource> words[] = {
        {typed, "typed"},
        {detected, "detected"},
        {config, "config"},
    };
    return words;
}

// The account a remote belongs to.
struct AccountIdentity {
    // An e-mail address, a typed name, user@host, or an S3 provider and region.
    QString label;
    std::optional<QString> displayName;
    AccountSource source = AccountSource::config;
    // The label names a signed-in account rather than a storage place.
    bool isSignIn = false;

    bool operator==(const AccountIdentity&) const = default;
};

} // namespace RcloneKit
