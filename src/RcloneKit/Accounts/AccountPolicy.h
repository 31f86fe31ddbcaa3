#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QDateTime>
#include <optional>

namespace RcloneKit::AccountPolicy {

// A detected account older than this, in seconds, is asked again.
constexpr double maxAge = 86400;

// The last failure of a remote and when it happened.
struct LastFailure {
    QDateTime at;
    AccountFailure why;
};

// Only Google Drive and Dropbox can say which account a remote signs in as; a Drive remote whose
// service account acts for a user cannot (absent facts do not prevent it).
bool isAskable(const Remote& remote, const std::optional<RemoteFacts>& facts);

// Whether to ask for the remote's account now: never for a remote that cannot be asked; always when
// forced; not while the last failure's wait runs; else when nothing is known, the configuration's
// facts changed since, or the answer is more than a day old. A failure dated after `now` (the clock
// was set back) counts as having just happened, so its wait is never longer than its own length; the
// caller moves such a date back to now so that the wait then runs out.
bool needsCheck(const Remote& remote, const std::optional<RemoteFacts>& facts,
                const std::optional<DetectedAccount>& saved, const std::optional<LastFailure>& failed,
                const QDateTime& now, bool force);

} // namespace RcloneKit::AccountPolicy
