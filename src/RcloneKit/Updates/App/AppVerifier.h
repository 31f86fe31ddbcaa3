#pragma once

#include "RcloneKit/Updates/App/AppUpdateConfig.h"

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

// Whether the running process `pid` is that executable: its /proc link names it and its bytes have
// the same SHA-256.
bool runningIsOurs(qint64 pid, const QString& executable);

} // namespace AppVerifier

} // namespace RcloneKit
