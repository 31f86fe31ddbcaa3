#pragma once

#include "RcloneKit/Util/SecureRandom.h"

#include <QString>

namespace RcloneKit {

// The identity's salt, with which web control salts its short ids of remotes, folders and entries so
// that they stay the same for as long as the identity lives.
struct WebIDs {
    // 16 lower-case hexadecimal digits from 8 secure random bytes; when the source fails, from the
    // general generator instead, since a salt only needs to differ between identities. Never fails.
    static QString makeSalt(const SecureRandom::Source& source = &SecureRandom::fill);
};

} // namespace RcloneKit
