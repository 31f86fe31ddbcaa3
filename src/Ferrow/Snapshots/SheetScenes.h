#pragma once

#include "Ferrow/Snapshots/Scene.h"

#include <memory>

namespace Ferrow {
class AppModel;
class CompareModel;
} // namespace Ferrow

// The scenes of sheets, panel states and pictures that stand alone, each built from sample models and
// framed on the snapshot's dark ground.
namespace Ferrow::Snapshot {

// "signin": a listing that failed because its sign-in expired.
Scene signIn(const Request& request);
// "later", "later-after", "later-stop", "later-over", "later-none" and "later-signin".
Scene later(const Request& request);
// "folder-failed", "delete" and "rename": the sheets of a remote panel.
Scene panelSheet(const Request& request);
// "meters": the daily meter in each of its states.
Scene meters(const Request& request);
// "accounts": the accounts sheet with names, checks and detected accounts.
Scene accounts(const Request& request);
// "compare" and its stages.
Scene compare(const Request& request);
// "noremotes" and "empty": the main window without remotes or without a place.
Scene bareWindow(const Request& request);

// A comparison in the stage a scene name asks for; an unknown name gives the setup stage.
std::unique_ptr<CompareModel> sampleComparison(const QString& name, AppModel& app);
// rclone's error output of one JSON log line at level error with `message`.
QString errorLine(const QString& message);
// rclone's error output of a Drive listing of `remote` whose sign-in expired.
QString expiredSignIn(const QString& remote);

} // namespace Ferrow::Snapshot
