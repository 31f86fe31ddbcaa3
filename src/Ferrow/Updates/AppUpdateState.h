#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace Ferrow {

// What the self-update of the application is doing, as its user is told.
struct AppUpdateState {
    enum class Kind {
        // Nothing to do; `checkedAt` is the last check that reached a verdict.
        idle,
        // The stager fetches and checks `version`; `fraction` from 0 to 1 once the size is known.
        downloading,
        // `version` is staged and checked and this copy can replace itself.
        ready,
        // The hand-over to `version` is under way.
        installing,
        // `version` is staged and checked, but this copy cannot replace itself where it lies.
        available,
        // With a version: the hand-over to it failed or it did not stay and is put aside. Without:
        // the stager failed.
        failed,
        off,
        checking,
        // No mirror gave a manifest, the manifest was refused, or the download found no network.
        offline,
        // The new version failed the checks.
        refused,
    };
    // Why the self-update is off.
    enum class Off {
        switchedOff,
        // Installed under a package prefix: its package manager updates it.
        packageManager,
        // A build made without mirrors and key.
        notInThisBuild,
    };

    Kind kind = Kind::idle;
    std::optional<QString> version;
    std::optional<double> fraction;
    std::optional<QDateTime> checkedAt;
    Off off = Off::switchedOff;

    static AppUpdateState idle(std::optional<QDateTime> checkedAt = std::nullopt)
    {
        return {Kind::idle, {}, {}, std::move(checkedAt)};
    }
    static AppUpdateState downloading(QString version, std::optional<double> fraction = std::nullopt)
    {
        return {Kind::downloading, std::move(version), fraction};
    }
    static AppUpdateState ready(QString version) { return {Kind::ready, std::move(version)}; }
    static AppUpdateState installing(QString version) { return {Kind::installing, std::move(version)}; }
    static AppUpdateState available(QString version) { return {Kind::available, std::move(version)}; }
    static AppUpdateState failed(std::optional<QString> version = std::nullopt)
    {
        return {Kind::failed, std::move(version)};
    }
    static AppUpdateState switchedOff(Off why = Off::switchedOff) { return {Kind::off, {}, {}, {}, why}; }
    static AppUpdateState checking() { return {Kind::checking}; }
    static AppUpdateState offline() { return {Kind::offline}; }
    static AppUpdateState refused() { return {Kind::refused}; }

    bool operator==(const AppUpdateState&) const = default;

    // "idle", "downloading", "ready", "installing", "available", "failed", "off", "checking",
    // "offline", "refused".
    static QString journalWord(const AppUpdateState& state);
};

// What the top bar's update corner shows.
struct AppUpdateBanner {
    enum class Kind {
        // Plain information, no action.
        status,
        // A version is ready; the corner offers to update now.
        updateNow,
        // The user's request waits for the application to be quiet; the corner offers to take it back.
        updateWhenIdle,
    };
    Kind kind = Kind::status;
    QString text;
    bool operator==(const AppUpdateBanner&) const = default;
};

// The words of the self-update: pure functions of its state.
namespace AppUpdateText {
// The settings page's sentence; `enabled` is the setting that keeps Ferrow updated.
QString line(const AppUpdateState& state, bool enabled, const QDateTime& now);
// A short readout, or none.
std::optional<QString> readout(const AppUpdateState& state);
// The corner's banner, or none; `installWhenIdle` is whether the user's request waits.
std::optional<AppUpdateBanner> banner(const AppUpdateState& state, bool installWhenIdle);
} // namespace AppUpdateText

} // namespace Ferrow
