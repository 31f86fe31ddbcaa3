#pragma once

// Keeps the web page's picture of this computer current: each pass turns a snapshot into the page's
// records, compares them with what was last written and writes only what differs, one child per
// request, under devices/<uid>/status and devices/<uid>/progress. The first pass of an online phase
// and the first after a lost connection write the status node whole. Passes run one at a time, in the
// order they were asked for. Lives on the engine's thread.

#include "RcloneKit/Async/AsyncMutex.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/Cloud/WebIDs.h"
#include "RcloneKit/WebControl/WebModels.h"

#include <QHash>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

class SnapshotPublisher {
public:
    // What was last written, child by child.
    struct Published {
        // Null before the first write; an object (perhaps empty) after it.
        JSONValue remotes;
        JSONValue folders;
        JSONValue meters;
        std::map<QString, JSONValue> tasks;
        std::map<QString, JSONValue> progress;
        // None: never, so the meters may be written at once.
        std::optional<ContinuousClock::Instant> metersWrittenAt;
        std::optional<bool> browse;

        friend bool operator==(const Published&, const Published&) = default;
    };

    // At most this many of each kind reach the page, the first ones in the snapshot's order.
    static constexpr qsizetype kRemotes = 40;
    static constexpr qsizetype kFolders = 20;
    static constexpr qsizetype kMeters = 20;
    static constexpr qsizetype kTasks = 30;
    static constexpr qsizetype kTransfers = 20;

    // `clock` and `wall` outlive the publisher; `metersPace` is the shortest time between two
    // writes of the meters.
    SnapshotPublisher(RealtimeDatabase db, WebDeviceInfo device, const ContinuousClock& clock,
                      const WallClock& wall, ContinuousClock::Duration metersPace);

    // The identity the records are written for; a new one comes with every pass of the main loop.
    void setIdentity(QString uid, WebIDs ids);
    const QString& uid() const { return m_uid; }

    // Nothing counts as written: the next pass writes the whole status node.
    void reset();
    // The next pass writes the whole status node, from what it finds then.
    void needFullWrite() { m_needsFull = true; }
    bool needsFullWrite() const { return m_needsFull; }

    // One pass; fails with the first write that failed (see the .cpp for which do). `offsetMs` turns
    // this computer's times into the database's.
    QCoro::Task<void> publish(WebSnapshot snapshot, double offsetMs, CancelToken cancel = {});

    const Published& published() const { return m_published; }
    // Writes the database did not take; only ever grows. Other writers of the engine add theirs.
    qint64 refusedWrites() const { return m_refused; }
    void countRefusal() { ++m_refused; }

    // The remotes and folders of the last pass that got through its status writes, by their ids.
    const QHash<QString, WebRemoteInfo>& remoteByID() const { return m_remoteByID; }
    const QHash<QString, WebFolderInfo>& folderByID() const { return m_folderByID; }
    void forgetIDs();

    // Told when the page may no longer browse, after the listing was asked to go.
    void setBrowseOff(std::function<void()> callback) { m_browseOff = std::move(callback); }

private:
    struct Parts;
    Parts build(const WebSnapshot& snapshot, double offsetMs) const;
    QCoro::Task<void> pass(WebSnapshot snapshot, double offsetMs, CancelToken cancel);
    QCoro::Task<void> fullWrite(const WebSnapshot& snapshot, const Parts& parts, double offsetMs,
                                CancelToken cancel);
    QCoro::Task<void> steps(const WebSnapshot& snapshot, const Parts& parts, CancelToken cancel);
    QCoro::Task<void> progressStep(const Parts& parts, CancelToken cancel);
    QCoro::Task<void> put(QString path, JSONValue value, CancelToken cancel);
    QCoro::Task<void> browseOff(CancelToken cancel);

    RealtimeDatabase m_db;
    WebDeviceInfo m_device;
    const ContinuousClock& m_clock;
    const WallClock& m_wall;
    ContinuousClock::Duration m_metersPace;
    QString m_uid;
    WebIDs m_ids;
    bool m_needsFull = true;
    // The progress node is to be written whole at the next pass (after a full status write).
    bool m_progressWhole = false;
    Published m_published;
    qint64 m_refused = 0;
    QHash<QString, WebRemoteInfo> m_remoteByID;
    QHash<QString, WebFolderInfo> m_folderByID;
    std::function<void()> m_browseOff;
    AsyncMutex m_turn;
};

} // namespace RcloneKit
