#pragma once

namespace RcloneKit {

// How a folder upload runs: whether it first waits for the folder to go quiet (and how long), whether
// it looks once more before it ends, and whether it leaves a report on the remote.
struct UploadOptions {
    bool waitUntilQuiet = false;
    double quietSeconds = 30;
    double quietCapSeconds = 7200;
    bool lastCheck = false;
    double settleSeconds = 120;
    int maxChecks = 3;
    bool report = true;

    bool operator==(const UploadOptions&) const = default;
};

} // namespace RcloneKit
