#pragma once

#include "RcloneKit/Updates/App/AppUpdateConfig.h"
#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include <QString>
#include <optional>

namespace RcloneKit {

// The gate an unpacked install folder passes: it is this program (app-info.json's identifier and
// executable, and the executable there as a regular program file) and it says the version wanted. The
// package's authenticity was proved before it was unpacked (the signed manifest names its SHA-256), so
// nothing here asks the system for an opinion. Any thread; no state.
namespace AppVerifier {

// The install folder's first problem, or nothing.
std::optional<QString> problem(const QString& install, const AppUpdateConfig& config,
                               const std::optional<AppVersion>& wantVersion);

// Whether the install folder may be replaced in place by this user: it is an install folder (it has
// app-info.json), it does not lie inside a mounted AppImage, and it and the folder holding it are
// writable.
bool canReplace(const QString& install);

// A SHA-256 over an install folder as it lies on the disk: every entry's path, kind, executable bit
// and, for a file, its bytes, in one fixed order. None when the folder holds anything but folders and
// regular files (a link, a device), more than AppZip's entry limit, or a file that cannot be read. The
// stager records it beside the package's signed digest; what is about to run is hashed again.
std::optional<QString> treeDigest(const QString& install);

// Why a copy of the program may not be trusted to stay what it is: every folder and file in `folder`,
// and `folder` itself, belongs to this user and is writable by nobody else, so that no one else can
// swap or change any of it between its hash and its start. None when `folder` is missing.
std::optional<QString> treeProblem(const QString& folder);

// Why the standard layout did not keep copies in the spool beside `install` (`AppUpdateFolders::
// standard` then keeps them in the data folder): a folder of that name that is another user's, or one
// others may write into. None when there is no such folder or the install's folder is not writable.
std::optional<QString> spoolProblem(const QString& install, const AppUpdateConfig& config);

// The staged copy's first problem before anything of it runs: the spool, the stage and every folder
// and file of the copy are this user's alone, "ready.json" names `version` (and `package`, the signed
// manifest's SHA-256 of the package, when given), the copy passes `problem` and its tree hashes to the digest
// recorded when it was unpacked from that package.
std::optional<QString> stagedProblem(const AppUpdateFolders& folders, const AppUpdateConfig& config,
                                     const AppVersion& version, const QString& package = {});

// Whether the running process `pid` is that executable: its /proc link names it and its bytes have
// the same SHA-256.
bool runningIsOurs(qint64 pid, const QString& executable);

} // namespace AppVerifier

} // namespace RcloneKit
