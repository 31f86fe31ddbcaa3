#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Accounts/AccountLookup.h"
#include "RcloneKit/Accounts/AccountRclone.h"
#include "RcloneKit/Accounts/ServiceAccountReader.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace RcloneKit {

using Detection = std::variant<DetectedAccount, AccountFailure>;

// Learns which Google Drive or Dropbox account one remote signs in as, without asking the user or
// signing in: it reads the remote's token from rclone's configuration, has rclone renew it when it is
// about to expire, and asks the service's account endpoint with it; a Drive service account is
// answered from its key. A plain value, safe to copy into a task; no token it reads reaches a report
// line, an answer or a failure.
struct AccountDetector {
    std::shared_ptr<AccountRclone> rclone;
    std::shared_ptr<AccountHTTP> http;
    // Read afresh for every decision; callable from any thread.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Hears the detector's steps, one fixed line each (never a name, an address or a token).
    std::function<void(const QString&)> diagnostics;
    // A token with no more than this many seconds left is renewed before it is used.
    double margin = 300;
    AccountEndpoints endpoints = AccountEndpoints::production();
    // How a service account's key file is read; none reads it from disk.
    ServiceAccountReader::ReadFile readKeyFile;

    // Never throws: every way it can end is an account or a failure; a cancel gives `cancelled`.
    QCoro::Task<Detection> detect(Remote remote, std::optional<RemoteFacts> facts,
                                  CancelToken cancel = {}) const;

    // The facts a remote is detected with when none are known: its type alone.
    static RemoteFacts typeOnly(const QString& type);
};

} // namespace RcloneKit
