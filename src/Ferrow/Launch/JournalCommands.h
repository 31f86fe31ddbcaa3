#pragma once

#include "Ferrow/Settings/SettingsStore.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

// The diagnostic switches, answered from a terminal before anything of the window exists, so they
// write no journal line: "--diag-report" prints the diagnostic report of the journal folder (or of the
// one after "--folder"); "--diag-tags" prints each rclone remote of this computer with the tag the
// journal writes for it, so that a report's tags can be matched to names here and nowhere else.
namespace JournalCommands {

// Where the modes read from and print to; empty members take this computer's.
struct Options {
    QString logFolder;
    QString appVersion;
    std::function<QDateTime()> now;
    // The settings "rclonePath" and "configPath" come from.
    std::shared_ptr<SettingsStore> settings;
    QString home;
    // The application's own rclone program.
    QString appCopy;
    std::optional<QStringList> candidates;
    // The file of the install's tag key.
    QString tagKeyFile;
    // One call per printed line, without its line break.
    std::function<void(const QString&)> print;
};

// The exit status of the mode the first argument after the program asks for, or none.
std::optional<int> runIfRequested(const QStringList& arguments, const Options& options = {});

} // namespace JournalCommands

} // namespace Ferrow
