#pragma once

#include "RcloneKit/Updates/RcloneUpdater.h"
#include "RcloneKit/Updates/ReleaseFetcher.h"
#include "RcloneKit/Updates/UpdateNetwork.h"

#include <QProcessEnvironment>
#include <functional>
#include <memory>
#include <optional>

namespace RcloneKit {

// One pass of the updater: reads the site's version file, decides whether the release is newer than
// every rclone here, waits until nothing would be disturbed, fetches the release into a staging
// folder, proves it, installs it beside the previous copy and proves it again. Also the repair of a
// broken own copy at launch.
namespace UpdatePass {

struct Parts {
    // Reads the version file; the direct fetcher's network too.
    UpdateNetwork* network = nullptr;
    // rclone's release key for the direct fetcher; none: the direct fetcher refuses.
    std::optional<DirectFetcher::Signing> signing;
    // When set, makes the fetcher for the engine found (or none) instead of the built-in choice.
    std::function<std::unique_ptr<ReleaseFetcher>(const std::optional<RcloneInstall>& engine)> makeFetcher;
    // The clock the program runs' limits count on (probes, proofs, the self-update); the boot clock
    // when none.
    std::shared_ptr<ContinuousClock> programClock;
};

// The steps to give the updater.
RcloneUpdater::Steps steps(Parts parts);

// The environment of a program run to prove it: no configuration of the user's and no password, so a
// new program cannot read or change anything while it is tried.
QProcessEnvironment provingEnvironment(const QString& folder);

// The first proof of a fetched file: a regular file (not a link) of at least the schedule's size,
// made executable. Throws wrongContents.
void check(const QString& path, const UpdateSchedule& schedule);

// Runs the program's "version" and proves it is `version` for `arch`. Throws doesNotRun, wrongVersion
// or wrongArch.
QCoro::Task<void> verify(QString program, QString version, RcloneArch arch, UpdateSchedule schedule,
                         std::shared_ptr<ContinuousClock> clock, CancelToken token = {});

// An own copy that does not answer "version" is replaced by the previous copy when that one does, or
// removed; nothing is reported.
QCoro::Task<void> healOwnCopy(RcloneStore store, UpdateSchedule schedule,
                              std::shared_ptr<ContinuousClock> clock);

// Whether rclone's own self-update of this install can be trusted to check a release's signature.
bool canBeEngine(const RcloneInstall& install);

} // namespace UpdatePass

} // namespace RcloneKit
