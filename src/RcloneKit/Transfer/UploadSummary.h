#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// What one pass of an upload task came to, over all its transfer jobs and the folder snapshots taken
// before and after it. Its JSON form is kept in the upload-task store.
struct PassResult {
    // Files sent, files found in place already, bytes sent and rclone's error count.
    qint64 transferred = 0;
    qint64 alreadyThere = 0;
    qint64 bytes = 0;
    qint64 errors = 0;
    // The files copied as rclone named them, each behind its plan's report prefix and "/" when it has one.
    QStringList copied;
    // The failure lines of the pass's jobs ("Stopped." for a stopped one).
    QStringList problems;
    // The pass failed and the task goes no further.
    bool failed = false;
    // The pass may have left files unsent.
    bool incomplete = false;
    // Files under the chosen items when the pass ended; none when not counted.
    std::optional<qint64> expected;
    bool changedWhileRunning = false;
    // This is the task's one send-again pass.
    bool again = false;
    // Bytes that arrived, files sent again and bytes lost to restarts, by the jobs' ledgers.
    qint64 landed = 0;
    qint64 filesAgain = 0;
    qint64 lost = 0;

    // Restarts made the bytes that arrived fewer than the bytes sent.
    bool landedDiffers() const;
    // "1.2 GB landed, 1.5 GB sent" when they differ, else the bytes sent alone.
    QString words() const;
    // The landed bytes when they differ, else the bytes sent.
    QString shortWords() const;

    // Every key, "expected" only when counted.
    QJsonObject toJson() const;
    // Every key may be missing (0, empty, false, none); one of the wrong type spoils the value.
    static std::optional<PassResult> fromJson(const QJsonObject& object);

    bool operator==(const PassResult&) const = default;
};

// Every pass of an upload task, first pass first, and what they came to together. A clean pass is
// neither failed nor incomplete; the incomplete passes before the last clean one were put right by
// it, so their errors and problem lines count as resolved rather than as the task's own. Every value
// is worked out on each read.
struct UploadSummary {
    QList<PassResult> passes;

    qint64 transferred() const;
    qint64 bytes() const;
    qint64 landed() const;
    qint64 filesAgain() const;
    QString bytesWords() const;
    QString shortBytesWords() const;
    bool landedDiffers() const;

    // The errors and problem lines of the passes not put right (each line once, first place kept).
    qint64 errors() const;
    QStringList problems() const;
    // The problem lines of the passes put right that no later trouble repeats.
    QStringList resolved() const;
    // Every copied file of every pass, repeats kept.
    QStringList copied() const;

    // The last pass failed or was incomplete; false without passes.
    bool failed() const;
    // Check passes (the passes after the first that are not the send-again pass) and what they sent.
    qint64 checks() const;
    qint64 foundByChecks() const;
    bool sentAgain() const;
    // Files the last pass found in place or sent; 0 without passes.
    qint64 inPlace() const;
    std::optional<qint64> expected() const;

    // {"passes": [...]}.
    QJsonObject toJson() const;
    static std::optional<UploadSummary> fromJson(const QJsonObject& object);

    bool operator==(const UploadSummary&) const = default;

private:
    PassResult asPass() const;
    QSet<qsizetype> putRight() const;
};

} // namespace RcloneKit
