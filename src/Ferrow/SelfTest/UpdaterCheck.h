#pragma once

#include "RcloneKit/Updates/Release.h"
#include "RcloneKit/Updates/ReleaseFetcher.h"
#include "RcloneKit/Updates/UpdateNetwork.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow::SelfTest {

// What one pass of the rclone updater is made of in the self-test: the build's own site, network and
// release key for "--selftest", a stand-in's in the tests.
struct UpdateCheckParts {
    // None: this build names no download site, and nothing is asked.
    std::optional<RcloneKit::ReleaseSource> source;
    std::shared_ptr<RcloneKit::UpdateNetwork> network;
    std::optional<RcloneKit::DirectFetcher::Signing> signing;
    // The places looked at for rclone programs, whose files must be untouched by the pass.
    QStringList candidates;
    // FR_SELFTEST_UPDATE_FROM: none finds the programs at the candidates; "none" none at all; a path
    // only that program.
    std::optional<QString> installsFrom;
    // The updater's durations and the least size of a program: its defaults in the build.
    RcloneKit::UpdateSchedule schedule;
    // A fresh private folder the pass installs into; removed after the last line.
    std::optional<QString> workFolder;

    // The build's own: rclone's site with this build's release key.
    static UpdateCheckParts build(const QString& home, std::optional<QString> installsFrom,
                                  std::optional<QString> workFolder);
};

// One real pass of the rclone updater into a scratch folder, so that neither the own rclone copy nor
// its record nor any program elsewhere changes: what it ended with, and whether every rclone at the
// usual places is byte for byte and date for date as before.
QCoro::Task<void> updateCheck(UpdateCheckParts parts, std::function<void(const QString&)> write);

} // namespace Ferrow::SelfTest
