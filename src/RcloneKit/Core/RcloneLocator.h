#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/ProbeMemory.h"
#include "RcloneKit/Core/RcloneArch.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Process/OneShot.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <compare>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Finds the usable rclone programs of this machine and ranks them, best first.
namespace RcloneLocator {

// The fixed places where package managers and users put rclone, in the order they are looked at.
QStringList candidatePaths(const QString& home);

// The places a search looks at: the fixed places, then "rclone" in each folder of `searchPath` (the
// value of PATH, folders split by ':') in its order, where a regular file stands that no earlier
// place already reaches under another name (a link, or "/bin" on a merged /usr). An empty or relative
// folder is never looked in: it names the current folder, whose program anyone may have put there.
QStringList searchedPaths(const QString& home, const QString& searchPath);

// The version in the answer of "rclone version" ("1.60.1-DEV" of "rclone v1.60.1-DEV"), or nothing when
// the first line is not rclone's.
std::optional<QString> version(const QString& output);
// The architecture of the "os/arch:" line of the same answer.
std::optional<RcloneArch> arch(const QString& output);

// Compares the numbers of two versions; a suffix after "-" is ignored, a missing number counts as 0.
std::strong_ordering compare(const QString& a, const QString& b);

// Releases before pre-releases, then newer first, then the own copy, then the earlier place.
QList<RcloneInstall> ranked(const QList<RcloneInstall>& installs);

// How long a program may take to answer "version" before it is stopped and passed over.
constexpr std::chrono::milliseconds probeLimit{10000};

// Runs the program at `path` with the single argument "version" in our own environment and reads its
// answer. Nothing when the program cannot be trusted or run, fails, does not answer like rclone, or
// takes longer than `timeout` (it is then stopped: interrupt, terminate, kill).
// The limit runs on `clock` (absent: the system's continuous clock, which counts time in suspend).
// A cancelled `token` stops the program at once and gives nothing. `environment`, when given, is the
// whole environment of the run instead of ours.
QCoro::Task<std::optional<RcloneInstall>>
probe(QString path, std::chrono::milliseconds timeout, RcloneInstall::Origin origin, OneShotTimings stop = {},
      std::shared_ptr<ContinuousClock> clock = nullptr, CancelToken token = {},
      std::optional<QProcessEnvironment> environment = std::nullopt);

// The limit of each probe, the clock it runs on and how a probe that runs over it is stopped; tests
// shorten or drive all three.
struct ProbeTimings {
    std::chrono::milliseconds limit = probeLimit;
    OneShotTimings stop;
    std::shared_ptr<ContinuousClock> clock;
    // Absent: every program is asked. Present: a program whose file gave an answer before is taken at
    // it, and what is asked is kept.
    std::shared_ptr<ProbeMemory> memory;
};

// Probes, one after another, `extra` (the settings path), the own copy and the fixed places, each path
// once in its first position, and ranks what answers. A cancelled `token` ends the search with what
// answered before.
QCoro::Task<QList<RcloneInstall>> discover(QStringList extra, std::optional<QString> appCopy,
                                           QStringList candidates, ProbeTimings timings = {},
                                           CancelToken token = {});

// Whether the program at `path` may be run: an executable file that no one but us or root can replace
// (owned by us or root, not writable by group or others).
bool isTrustedProgram(const QString& path);

} // namespace RcloneLocator

} // namespace RcloneKit
