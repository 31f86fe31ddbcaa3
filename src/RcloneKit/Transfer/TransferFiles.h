#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/FileLedger.h"
#include "RcloneKit/Transfer/PlannedFiles.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace RcloneKit {

// A job's file lines in four groups, made afresh from the job's state on every read. Linear in the
// number of names: one table of sizes and sets of names already placed, no list searched.
struct TransferFiles {
    struct Line {
        QString name;
        std::optional<qint64> size;
        // rclone's live progress of the file; only on sending lines.
        std::optional<CurrentTransfer> moving;
        qint64 tries = 1;

        const QString& id() const { return name; }
        bool operator==(const Line&) const = default;
    };

    // Files rclone is moving now.
    QList<Line> sending;
    // Planned files not started yet, while the job is queued or running.
    QList<Line> waiting;
    // Files that arrived, the most recent first.
    QList<Line> done;
    // Planned files that never started although the job has ended.
    QList<Line> skipped;

    qsizetype total() const { return sending.size() + waiting.size() + done.size() + skipped.size(); }

    // `copied` in order of arrival, `moving` from the latest statistics, `tries` and `sizes` from the
    // job's ledger; a planned size wins over the ledger's.
    static TransferFiles sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                              const QList<CurrentTransfer>& moving, bool ended,
                              const QHash<QString, qint64>& tries, const QHash<QString, qint64>& sizes);
    // The same, reading the tries and sizes from the ledger itself: a job's file lines are asked for
    // often, and two tables of every name cost more than the sort.
    static TransferFiles sort(const std::optional<QList<PlannedFile>>& planned, const QStringList& copied,
                              const QList<CurrentTransfer>& moving, bool ended, const FileLedger& ledger);

    // Where each planned name first stands and its size, made once per plan: a job's lines are sorted
    // again far more often than its plan changes. Only valid with the plan it was made of.
    struct PlannedIndex {
        QHash<QString, qsizetype> at; // first place, plus one
        std::vector<qsizetype> first;
        std::vector<qint64> size;
        static PlannedIndex of(const std::optional<QList<PlannedFile>>& planned);
    };
    static TransferFiles sort(const std::optional<QList<PlannedFile>>& planned, const PlannedIndex& index,
                              const QStringList& copied, const QList<CurrentTransfer>& moving, bool ended,
                              const FileLedger& ledger);

    bool operator==(const TransferFiles&) const = default;
};

// Bytes, speed, time left and counts summed over the statistics of several runs, for wherever one
// figure stands for several jobs.
struct TransferFigures {
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    // Bytes per second.
    double speed = 0;
    std::optional<qint64> secondsLeft;
    qint64 files = 0;
    qint64 totalFiles = 0;
    qint64 errors = 0;

    // Speeds under 1 byte per second count as 0; the time left is what remains at the summed speed
    // (rounded up), when that is a day or less.
    static TransferFigures adding(const QList<TransferStats>& stats);

    // bytes / totalBytes within 0…1; none while nothing is planned.
    std::optional<double> fraction() const;
    std::optional<QDateTime> finishes(const QDateTime& from) const;

    bool operator==(const TransferFigures&) const = default;
};

} // namespace RcloneKit
