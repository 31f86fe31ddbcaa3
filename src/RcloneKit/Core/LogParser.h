#pragma once

#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// A file rclone would not take, and why, in a few words.
struct LeftOut {
    QString name;
    QString what;
    // True for the reasons about the kind of item (a link, not a file), which rclone may report for
    // either side of a copy; false for the reasons about names, which concern the source.
    bool eitherSide = false;

    // "5 items were left out: a (a link), b (not a file), c (a link), and 2 more." Takes a non-empty list.
    static QString sentence(const QList<LeftOut>& items);
    // The same without a name, for the journal: "5 items were left out: a link (3), not a file (2)."
    static QString counted(const QList<LeftOut>& items);

    bool operator==(const LeftOut&) const = default;
};

// One retry rclone reports: the whole file sent again ("Received error: … - low level retry 2/10"),
// or one request repeated while the file goes on ("low level retry 1/10 (error …)").
struct RetryNote {
    enum class Kind { file, request };

    Kind kind = Kind::file;
    qint64 attempt = 0;
    qint64 of = 0;
    // rclone's error text; may be empty.
    QString reason;

    bool operator==(const RetryNote&) const = default;
};

inline std::span<const EnumWord<RetryNote::Kind>> enumWords(RetryNote::Kind)
{
    using enum RetryNote::Kind;
    static constexpr EnumWord<RetryNote::Kind> words[] = {{file, "file"}, {request, "request"}};
    return words;
}

// Reads rclone's output lines. Pure functions: never fail, never throw, any thread.
namespace LogParser {

// Absent only for a line that is empty after trimming.
std::optional<LogLine> parse(const QString& line);
// Every line of a block of output, in order.
QList<LogLine> parseAll(const QString& text);

// The message without servers' answer pages, web request prefixes and rclone's retry prefix.
QString cleaned(const QString& message);
// The first step of `cleaned` alone: a server's page after "Response:" is cut when the message is
// about a token, since such pages are never shown or classified.
QString withoutServerAnswer(const QString& message);

// Whether a message only reports a retry ("Attempt 2/3 failed with 1 errors", "Fatal error received
// …") rather than the failure itself.
bool isRetryNote(const QString& message);

// The one message that best explains a failed run: the last problem line that is not a retry note,
// else the last notice, else the last line that says anything; empty when none does.
QString explaining(const QList<LogLine>& lines);

// The file a line says rclone left out, and why.
std::optional<LeftOut> leftOut(const LogLine& line);

// The retry a line's message reports, if it is one of rclone's two retry forms.
std::optional<RetryNote> retryNote(const LogLine& line);

} // namespace LogParser

} // namespace RcloneKit
