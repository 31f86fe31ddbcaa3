#pragma once

#include <cstddef>
#include <functional>
#include <span>

namespace RcloneKit {

// The kernel's secure random bytes, through getrandom(2). It can fail (an old kernel, a sandbox that
// refuses the call), so every caller keeps a path for the failure.
class SecureRandom {
public:
    // A source of random bytes: fills the whole span, or answers false.
    using Source = std::function<bool(std::span<std::byte>)>;

    // Fills `bytes` completely, or answers false and leaves their content undefined.
    static bool fill(std::span<std::byte> bytes);
    // Fills `bytes` from `source`, or from the general generator when the source fails: for values
    // that must differ from one another (salts, pairing codes) more than they must be unguessable.
    static void fillOrGeneral(std::span<std::byte> bytes, const Source& source);
};

} // namespace RcloneKit
