#pragma once

#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <optional>

namespace RcloneKit::AccountPolicy {

// Only Google Drive and Dropbox can say which account a remote signs in as; a Drive remote whose
// service account acts for a user cannot (absent facts do not prevent it).
bool isAskable(const Remote& remote, const std::optional<RemoteFacts>& facts);

} // namespace RcloneKit::AccountPolicy
