#pragma once

#include "RcloneKit/Core/RcloneFeatures.h"

#include <QDebug>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// Which rclone to run and how: its program, configuration file and password, files at once and the
// user's extra flags. Its printable form never holds the password.
struct RcloneSettings {
    // The rclone program's path.
    QString executable;
    // Passed with "--config"; empty counts as absent.
    std::optional<QString> configPath;
    // Given to rclone only through RCLONE_CONFIG_PASS.
    std::optional<QString> configPassword;
    // Files at once for transfers; below 1 counts as 1.
    int transfers = 4;
    // The user's flags for every run, for downloads, for uploads.
    QStringList extraFlags;
    QStringList downloadFlags;
    QStringList uploadFlags;
    // Set by speed tuning in one job's copy only.
    QStringList speedFlags;
    // What the program can do, from its probed version; the oldest rclone we support until probed.
    RcloneFeatures features;

    // "RcloneSettings(executable: …, configPassword: hidden, …)".
    QString description() const;

    bool operator==(const RcloneSettings&) const = default;
};

// The same text as description(): a debug print never shows the password either.
QDebug operator<<(QDebug debug, const RcloneSettings& settings);

} // namespace RcloneKit
