#pragma once

#include <QString>

namespace RcloneKit {

// What the rclone in use can do, from its probed version. Every version-dependent choice reads one of
// these flags, so no version compare is scattered through the code. Only the numbers count: Debian's
// "1.60.1-DEV" has what 1.60.1 has.
struct RcloneFeatures {
    // Remote names of letters and digits of any script, no leading "-" or blank (1.61.0).
    bool unicodeNames = false;
    // "+" and "@" in remote names (1.62.0).
    bool plusAtNames = false;
    // Interrupted writes land under a temporary name, never as a half file under the real one (1.63.0).
    bool partialFiles = false;
    // rclone's own selfupdate accepts the current release signatures (1.64.2).
    bool selfupdateSignatureOk = false;
    // "--partial-suffix" (1.65.0).
    bool partialSuffix = false;
    // "listremotes --json" (1.68.0).
    bool listremotesJson = false;
    // Changing files at once while a transfer runs (1.75.1).
    bool liveTuning = false;
    // The SFTP backend's "host_key_algorithms": which kinds of host key to ask a server for (1.63.0).
    bool hostKeyAlgorithms = false;

    // The features of a version text as rclone prints it, with or without its "v".
    static RcloneFeatures of(const QString& version);
    // Everything on: a current rclone.
    static RcloneFeatures newest();

    bool operator==(const RcloneFeatures&) const = default;
};

} // namespace RcloneKit
