#pragma once

// The records web control's engine and the application hand each other: what the page may see of this
// computer, made whole at every call and copied across, holding nothing shared. None of them is stored
// or has a JSON form of its own; the engine builds its database records from their fields.

#include "RcloneKit/Listing/WebListing.h"

#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// One remote the page may name as an upload destination; actions name it by `name`.
struct WebRemoteInfo {
    // An absent label is the name, so the page always has something to call the remote.
    WebRemoteInfo(QString name, QString kind, std::optional<QString> account, std::optional<QString> label);

    QString name;
    // The kind of storage in words, as the main window names it.
    QString kind;
    std::optional<QString> account;
    QString label;

    friend bool operator==(const WebRemoteInfo&, const WebRemoteInfo&) = default;
};

// A folder on this computer the user allowed the page to upload from.
struct WebFolderInfo {
    QString label;
    QString path;

    friend bool operator==(const WebFolderInfo&, const WebFolderInfo&) = default;
};

// One upload task: waiting, running or finished.
struct WebTaskInfo {
    // The task's UUID in its upper-case text form.
    QString id;
    QString name;
    QString state;
    std::optional<WebTime> startsAt;
    QString from;
    QString to;
    // Absent while nothing was sent.
    std::optional<qint64> files;
    std::optional<qint64> bytes;
    std::optional<WebTime> startedAt;
    std::optional<WebTime> finishedAt;
    // A sentence about a hold, a wait or a problem.
    std::optional<QString> message;
    bool fromWeb = false;

    friend bool operator==(const WebTaskInfo&, const WebTaskInfo&) = default;

    // The states of a task that has not begun sending: "scheduled", "overdue", "waitingQuiet" and
    // "settling". Only these publish a start time and may be started at once from the page.
    static const QList<QString>& waitingStates();
    // Exact, case-sensitive membership: "Scheduled" is not waiting.
    static bool isWaiting(const QString& state);
};

// The 24-hour upload meter of one Google account, with the main window's figures.
struct WebMeterInfo {
    // The heading of the meter's group in the sidebar.
    QString label;
    qint64 used = 0;
    qint64 cap = 0;
    std::optional<WebTime> since;
    std::optional<WebTime> oldestFallsOutAt;
    qint64 downloaded = 0;
    std::optional<WebTime> googleSaidStopAt;

    friend bool operator==(const WebMeterInfo&, const WebMeterInfo&) = default;
};

// One transfer job of the queue.
struct WebTransferInfo {
    // The job's UUID in its upper-case text form.
    QString id;
    QString name;
    QString from;
    QString to;
    QString state;
    // "upload" or "download".
    QString kind;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    qint64 bytesPerSecond = 0;
    std::optional<qint64> secondsLeft;
    qint64 files = 0;
    qint64 totalFiles = 0;

    friend bool operator==(const WebTransferInfo&, const WebTransferInfo&) = default;
};

// Everything the page may see, in the order the host chose.
struct WebSnapshot {
    QList<WebRemoteInfo> remotes;
    QList<WebFolderInfo> folders;
    QList<WebTaskInfo> tasks;
    QList<WebMeterInfo> meters;
    QList<WebTransferInfo> transfers;
    // "none" when no rclone is in use.
    QString rcloneVersion;
    // Whether the page may browse this computer's files and upload any of them.
    bool browse = false;

    friend bool operator==(const WebSnapshot&, const WebSnapshot&) = default;
};

// How this computer introduces itself to the page; the engine passes the texts on uninterpreted.
struct WebDeviceInfo {
    QString name;
    // The application's version.
    QString app;
    // The system's name and version.
    QString os;

    friend bool operator==(const WebDeviceInfo&, const WebDeviceInfo&) = default;
};

} // namespace RcloneKit
