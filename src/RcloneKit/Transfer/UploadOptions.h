#pragma once

#include <QJsonObject>
#include <optional>

namespace RcloneKit {

// How a folder upload runs: whether it first waits for the folder to go quiet (and how long), how
// many passes look again for what the first one missed, and whether it checks and reports at the end.
// Its JSON form is what the settings keep for uploads started now and later, so it is a file format.
struct UploadOptions {
    bool waitUntilQuiet = true;
    // The period between two looks at the items, and the longest wait for quiet.
    double quietSeconds = 30;
    double quietCapSeconds = 7200;
    bool lastCheck = true;
    // How long the remote settles before each check pass.
    double settleSeconds = 120;
    qint64 maxChecks = 3;
    bool report = true;

    // The defaults of an upload started now: no wait for quiet and no check passes.
    static UploadOptions now();

    // All seven keys, always.
    QJsonObject toJson() const;
    // All seven keys are required, each of its own type (whole "maxChecks"): a value is read whole or
    // not at all, and the holder chooses what stands in for an unreadable one.
    static std::optional<UploadOptions> fromJson(const QJsonObject& object);

    bool operator==(const UploadOptions&) const = default;
};

} // namespace RcloneKit
