#pragma once

// The records the web page reads under devices/<uid>/status and devices/<uid>/progress, key by key.
// Keys are short to keep the frequent writes small; texts are clipped to what each key allows,
// negative counts and byte figures are written as 0, and times as server milliseconds.

#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/WebControl/WebModels.h"

#include <optional>

namespace RcloneKit {

struct StatusRecords {
    // A time as the database's clock reads it: milliseconds since 1970 plus `offsetMs` (the database's
    // clock minus this computer's), rounded to a whole number with halves away from zero.
    static double serverMs(WebTime time, double offsetMs);
    // Progress in thousandths, 0 to 1000: bytes × 1000 over the total (over 1 when the total is below
    // 1), rounded with halves away from zero.
    static double thousandths(qint64 bytes, qint64 totalBytes);

    // The page's introduction of this computer, as of the full write at `now`; "browse" only while the
    // page may browse.
    static JSONValue helloRecord(const WebDeviceInfo& device, const WebSnapshot& snapshot, WebTime now,
                                 double offsetMs);
    // Published under `WebIDs::remote` of the name; "a" only for an account that is not empty.
    static JSONValue remoteRecord(const WebRemoteInfo& remote);
    // Published under `WebIDs::folder` of the label. The path stays on this computer.
    static JSONValue folderRecord(const WebFolderInfo& folder);
    // Published under `WebIDs::account` of the label.
    static JSONValue meterRecord(const WebMeterInfo& meter, double offsetMs);
    // Published under the task's id. "f" only while the task waits to begin; `fromWeb` is not published.
    static JSONValue taskRecord(const WebTaskInfo& task, double offsetMs);
    // Published under the transfer's id in the progress node. "eta" only while running.
    static JSONValue progressRecord(const WebTransferInfo& transfer);

    // The status node of a full write: "seen" (the server's time), "online", "hello", and each of the
    // four objects only when it has a child.
    static JSONValue statusRecord(const JSONValue& hello, const JSONValue& remotes, const JSONValue& folders,
                                  const JSONValue& tasks, const JSONValue& meters);
};

} // namespace RcloneKit
