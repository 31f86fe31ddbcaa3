#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Updates/App/AppUpdateConfig.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <array>
#include <qcoro/qcorotask.h>
#include <variant>

namespace RcloneKit {

class UpdateNetwork;

// Why a manifest was refused: a short lower-case sentence without a final full stop.
struct AppUpdateRefusal {
    QString why;
    static AppUpdateRefusal because(QString why) { return {std::move(why)}; }
    bool operator==(const AppUpdateRefusal&) const = default;
};

// What "latest.json" offers: a version and the package that holds it, with the package's exact size
// and SHA-256 taken from the signed text.
struct AppManifest {
    AppVersion version;
    QUrl url;
    // 64 lower-case hexadecimal digits.
    QString sha256;
    qint64 size = 0;
    // The running system is older than the manifest's "minOS".
    bool needsNewerSystem = false;

    bool operator==(const AppManifest&) const = default;

    // The manifest's checks in order; the first broken rule is the refusal. `system` is the running
    // system's version as three numbers. Never throws.
    static std::variant<AppManifest, AppUpdateRefusal>
    parse(const QByteArray& bytes, const AppUpdateConfig& config, std::array<int, 3> system = {0, 0, 0});

    // Fetches one mirror's manifest and its detached signature ("latest.json.sig"), proves the one with
    // the other against the configuration's key, and parses exactly the proved bytes. A manifest whose
    // signature does not hold, or that comes without one, is refused before a word of it is read.
    // Trouble reaching the mirror is thrown as UpdateFailure; `folder` is a private folder for the check.
    static QCoro::Task<std::variant<AppManifest, AppUpdateRefusal>>
    fetch(UpdateNetwork& network, QUrl manifest, AppUpdateConfig config, QString folder,
          std::array<int, 3> system = {0, 0, 0}, CancelToken token = {});
};

} // namespace RcloneKit
