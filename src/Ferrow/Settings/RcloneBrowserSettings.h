#pragma once

#include <QString>
#include <optional>

namespace Ferrow {

class AppSettings;

// What a user of Rclone Browser, another rclone front end, told it: the configuration file, the
// folders and options and the files at once. Read only from that program's own preferences file,
// never written, and copied into Ferrow's settings only when the user asks.
struct RcloneBrowserSettings {
    // Each text trimmed; empty when the other program had nothing usable.
    QString configPath;
    QString downloadFolder;
    QString uploadFolder;
    QString rcloneOptions;
    QString downloadOptions;
    QString uploadOptions;
    // Only a count from 1 to 32.
    std::optional<int> transfers;

    bool operator==(const RcloneBrowserSettings&) const = default;

    // The other program keeps its preferences as a Qt INI file in the user's configuration folder.
    static QString filePath(const QString& configHome);
    // The settings of the file under `configHome` ($XDG_CONFIG_HOME, else ~/.config); nothing when the
    // file is missing, unreadable or no INI file, a value (perhaps all empty) otherwise.
    static std::optional<RcloneBrowserSettings> read(const QString& configHome);
    // Sets each field that is set into the setting of the same name; an empty field clears nothing.
    void adoptInto(AppSettings& settings) const;
};

} // namespace Ferrow
