#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Cloud/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <vector>

// What the log uploader shares with its sinks: one journal file as sent, the facts sent beside it,
// what is remembered between launches, and the sink interface with its failures.
namespace RcloneKit {

class CornerSession;
struct FeedbackRecord;

// The application version, the system and the hardware model put into every record.
struct LogFacts {
    QString app;
    QString os;
    QString model;

    // Never fails: what cannot be learnt reads "unknown".
    static LogFacts current();
    friend bool operator==(const LogFacts&, const LogFacts&) = default;
};

// One journal file to be stored as its slot's copy on the server.
struct LogSlotRecord {
    int slot = 0;
    // Valid UTF-8, kept as bytes: a slot is up to 2 MB, and its journal text goes to the request body
    // as it is, never through a UTF-16 copy twice its size.
    QByteArray text;
    QString app;
    QString os;
    QString model;
    QString why;
    int lines = 0;

    // The object the server keeps for the slot: the facts are cut to whole characters, so a cut
    // never splits a letter from its marks, and empty facts are left out rather than sent blank.
    JSONValue toJson() const;
    friend bool operator==(const LogSlotRecord&, const LogSlotRecord&) = default;
};

// What the uploader remembers between launches, mirrored in "upload-state.json".
struct LogUploadState {
    // Slot number in decimal → the signature of the file when it was last sent ("slots" in the
    // file; the member cannot carry that name, which Qt takes for its keyword).
    std::map<QString, QString> signatures;
    std::optional<QDateTime> lastSent;
    // Oldest first.
    std::vector<QDateTime> recent;
    std::optional<QString> logID;
    std::optional<QDateTime> renewedAt;
    // Slots whose copy on the server could not be deleted when sending was turned off; they are
    // tried again until they are gone ("unerased" in the file, left out when empty).
    std::set<int> unerased;

    QByteArray toJson() const;
    // None for anything but an object with "slots" and "recent" of the right forms: half a state
    // would make the uploader skip files the server never got.
    static std::optional<LogUploadState> fromJson(QByteArrayView data);

    static QString fileName();
    // The state kept in `folder`, or the empty state when the file is missing or not a state.
    static LogUploadState load(const QString& folder);
    // Written whole (0600, the folder 0700 when made); a failure leaves the old file and is ignored,
    // since the worst outcome is that files are sent once more.
    void save(const QString& folder) const;

    friend bool operator==(const LogUploadState&, const LogUploadState&) = default;
};

// What one send gave.
struct LogSendOutcome {
    enum class Kind { sent, nothingNew, unreachable, refused, off, busy };
    Kind kind = Kind::nothingNew;
    int slotCount = 0;
    qint64 bytes = 0;

    static LogSendOutcome sent(int count, qint64 total) { return {Kind::sent, count, total}; }
    static LogSendOutcome of(Kind kind) { return {kind, 0, 0}; }
    friend bool operator==(const LogSendOutcome&, const LogSendOutcome&) = default;
};

// Thrown by a sink. Unreachable is retried on a ladder; refused and other block automatic sending.
struct LogSinkFailure {
    enum class Kind { refused, unreachable, other };
    Kind kind = Kind::other;
    friend bool operator==(const LogSinkFailure&, const LogSinkFailure&) = default;
};

// A sink's account of its latest failure: the step, the HTTP status (0 without an answer) and a word.
struct LogSinkProblem {
    QString stage;
    int status = 0;
    QString code;
    friend bool operator==(const LogSinkProblem&, const LogSinkProblem&) = default;
};

// Where the uploader's records go. Called from the uploader only, one operation at a time per
// attempt; attempts, feedback sends and erasing may interleave at their waits.
class LogSink {
public:
    virtual ~LogSink() = default;

    // Throw LogSinkFailure (anything else is taken as unreachable), or CancellationError once
    // `cancel` fired (sending was switched off mid-attempt).
    virtual QCoro::Task<void> put(LogSlotRecord record, CancelToken cancel) = 0;
    virtual QCoro::Task<void> deleteSlot(int slot, CancelToken cancel) = 0;
    // The log id: the same from call to call until the sink's identity changes.
    virtual QCoro::Task<std::optional<QString>> identifier() = 0;

    virtual std::optional<LogSinkProblem> lastProblem() { return std::nullopt; }
    // Stores a feedback under the sink's own identity, or signed by the account corner's
    // Google-linked identity. A sink that cannot send feedback fails `other`.
    virtual QCoro::Task<void> sendFeedback(FeedbackRecord record, CancelToken cancel);
    virtual QCoro::Task<void> sendFeedback(FeedbackRecord record, CornerSession& corner, CancelToken cancel);
    virtual void setMayRenew(bool) {}
    // Once after the sink replaced its identity: the log id that was replaced.
    virtual std::optional<QString> takeRenewal() { return std::nullopt; }
};

} // namespace RcloneKit
