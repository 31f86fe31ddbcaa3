#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Updates/App/AppManifest.h"
#include "RcloneKit/Updates/App/AppUpdateConfig.h"
#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

class UpdateNetwork;

// Turns a proved manifest into a checked copy of the newer program in "stage": downloads the package
// into "work", checks its exact size and SHA-256 against the signed manifest, checks the archive,
// unpacks it with a cap counted while writing, checks the install folder it held, moves it into
// "stage" and marks it in "ready.json". Nothing of the running program is touched. Every ending
// writes one note to "update.log" and leaves no "work" folder; a failure before the move leaves an
// earlier staged copy as it was. One `bring` at a time: two would share "work".
class AppStager {
public:
    struct Result {
        // ready: staged and checked. offline: the download did not happen or finish; try again soon.
        // refused: the package failed a check. failed: a local step after all checks.
        enum class Kind { ready, offline, refused, failed };
        Kind kind = Kind::failed;
        std::optional<AppVersion> version;
        QString text;

        static Result ready(AppVersion version) { return {Kind::ready, std::move(version), {}}; }
        static Result offline(QString text) { return {Kind::offline, std::nullopt, std::move(text)}; }
        static Result refused(QString text) { return {Kind::refused, std::nullopt, std::move(text)}; }
        static Result failed(QString text) { return {Kind::failed, std::nullopt, std::move(text)}; }
        bool operator==(const Result&) const = default;
    };
    // A fraction from 0 to 1, or none while the total is unknown; called on the network's thread.
    using Progress = std::function<void(std::optional<double>)>;

    AppStager(AppUpdateConfig config, AppUpdateFolders folders, UpdateNetwork& network);

    // Never throws; a cancelled download ends as offline("cancelled").
    QCoro::Task<Result> bring(AppManifest manifest, Progress progress = {}, CancelToken token = {});

    // Twenty times the package, at least 8 MiB, at most the configuration's unpacked limit.
    static qint64 unpackCap(qint64 packageSize, const AppUpdateConfig& config);

private:
    AppUpdateConfig m_config;
    AppUpdateFolders m_folders;
    UpdateNetwork& m_network;
};

} // namespace RcloneKit
