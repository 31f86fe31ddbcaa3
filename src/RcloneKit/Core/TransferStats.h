#pragma once

#include "RcloneKit/Journal/JournalTypes.h"
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// One file on the move, as the "transferring" list of rclone's statistics gives it.
struct CurrentTransfer {
    QString name;
    qint64 bytes = 0;
    qint64 size = 0;
    std::optional<qint64> percentage;
    std::optional<double> speed;
    // Whole seconds, at most one day; rclone's longer guesses are dropped.
    std::optional<qint64> eta;

    const QString& id() const { return name; }

    // Absent when a field has the wrong JSON type; a non-numeric "eta" only drops the eta.
    static std::optional<CurrentTransfer> fromJson(const QJsonObject& object);

    bool operator==(const CurrentTransfer&) const = default;
};

// rclone's statistics at one moment, decoded from the "stats" object of a JSON log line. Only the keys
// read here are relied on; rclone adds others from version to version.
struct TransferStats {
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    double speed = 0;
    // Whole seconds, without an upper limit.
    std::optional<qint64> eta;
    qint64 transfers = 0;
    qint64 totalTransfers = 0;
    qint64 checks = 0;
    qint64 totalChecks = 0;
    qint64 deletes = 0;
    qint64 errors = 0;
    double elapsedTime = 0;
    QList<CurrentTransfer> transferring;

    // Absent when any field but "eta" has the wrong JSON type, or one file of "transferring" does.
    static std::optional<TransferStats> fromJson(const QJsonObject& object);

    // bytes / totalBytes within 0…1; absent while nothing is planned.
    std::optional<double> fraction() const;
    // The speed worth showing: at least 1 byte per second.
    std::optional<double> shownSpeed() const;
    // The time left worth showing: rclone gave one, the speed is at least 1 B/s, and it is a day or less.
    std::optional<qint64> shownETA() const;

    // The journal's fields: bytes, total, speed (whole bytes per second), files, of, checks, errors,
    // moving (files in flight), secs.
    JournalFields fields() const;

    bool operator==(const TransferStats&) const = default;
};

} // namespace RcloneKit
