#pragma once

#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Diagnostics/LogSlots.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

// One feedback the user writes: as the form hands it over, as it is sent (the two database nodes),
// the limits every field is cut to, the end of the journal that may go with it, and what its send
// ended in. Plain values; any thread may use them.
namespace RcloneKit {

// What the form hands over, exactly as typed.
struct FeedbackDraft {
    QString text;
    QString emailTyped;

    // Something besides white space and line breaks.
    bool hasWords() const;
    friend bool operator==(const FeedbackDraft&, const FeedbackDraft&) = default;
};

// Counted in UTF-16 code units unless said otherwise.
namespace FeedbackLimits {
inline constexpr int text = 4000;
inline constexpr int emailTyped = 254;
inline constexpr int version = 20;
inline constexpr int os = 30;
inline constexpr int model = 40;
inline constexpr int log = 500'000;
// Bytes of the journal files read for the log copy.
inline constexpr qint64 copy = 480'000;
// Minutes east of UTC.
inline constexpr int tzLowest = -720;
inline constexpr int tzHighest = 840;
// Seconds of rest after a send.
inline constexpr double gap = 30;
} // namespace FeedbackLimits

// What is sent. Optional fields are absent unless set.
struct FeedbackRecord {
    // The push id; the key of both nodes.
    QString id;
    QString text;
    std::optional<QString> emailTyped;
    QString version;
    std::optional<QString> os;
    std::optional<QString> model;
    std::optional<int> tz;
    std::optional<QString> log;

    FeedbackRecord() = default;
    // Every field cut to its limit, the offset clamped; never fails.
    FeedbackRecord(const FeedbackDraft& draft, const LogFacts& facts, std::optional<int> tz,
                   std::optional<QString> log, QString id);

    // The text cut to `limit` UTF-16 code units at a whole user-perceived character, so an emoji or
    // a letter with its marks is never split.
    static QString capped(const QString& text, int limit);
    // The zone's offset from UTC at `at`, in minutes (rounded toward zero).
    static int minutesEast(const QTimeZone& zone, const QDateTime& at);
    // 20 characters that sort by time as plain text: eight of the milliseconds since 1970 (0 before
    // it), then twelve random ones. `random` gives 64 random bits; the system's source by default.
    static QString pushID(const QDateTime& at, const std::function<quint64()>& random = {});
    // The 64 characters of a push id, in ASCII order.
    static const char* pushAlphabet();

    // The node "feedback/<id>". `email` is the signed-in account's (then "email" and perhaps
    // "logUid" are written); without it the typed address goes as "emailTyped", so a node never
    // holds both.
    JSONValue fields(const QString& uid, const std::optional<QString>& email,
                     const std::optional<QString>& logUid) const;
    // The node "feedbackLogs/<id>"; none without a log copy.
    std::optional<JSONValue> logFields() const;

    // The user-perceived characters of the text, and the UTF-8 bytes of the log copy (0 without).
    int characters() const;
    qint64 logBytes() const;

    friend bool operator==(const FeedbackRecord&, const FeedbackRecord&) = default;
};

// What a feedback send ended in.
struct FeedbackOutcome {
    enum class Kind { sent, refused, unreachable, empty };
    Kind kind = Kind::empty;
    int characters = 0;
    qint64 logBytes = 0;

    static FeedbackOutcome sent(int characters, qint64 logBytes)
    {
        return {Kind::sent, characters, logBytes};
    }
    static FeedbackOutcome of(Kind kind) { return {kind, 0, 0}; }
    friend bool operator==(const FeedbackOutcome&, const FeedbackOutcome&) = default;
};

// The end of the journal that goes with a feedback.
namespace FeedbackLogCopy {
// The last `limit` bytes starting at a line: a window that does not follow a line feed loses its
// partial first line (all of it when it holds no line feed).
QByteArray tail(const QByteArray& bytes, qint64 limit);
// The tail of "ferrow.log" in `folder`, with the tail of "ferrow.1.log" before it when the current
// file is shorter than the limit; none when both give nothing. Reads at most `limit` bytes (and one
// more) of each file; bytes that are no UTF-8 become U+FFFD.
std::optional<QString> newest(const QString& folder, qint64 limit);
} // namespace FeedbackLogCopy

} // namespace RcloneKit
