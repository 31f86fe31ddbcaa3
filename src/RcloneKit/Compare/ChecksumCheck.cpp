/*
 * Turns what rclone's check wrote into values: a result per report line, the hash name, the count
 * of files without a comparable hash, and lists of error sentences. parse reads the report text by
 * way of fromMark and afterMarkAndBlank, while the other ChecksumCheck functions scan log lines
 * that are already parsed. ProvedNotes judges error lines by the phrases in them: onlyNotes asks
 * outweighed about the lines, and noteWords gives the sentence to show. All of it rests on fixed
 * English wording, so these texts must stay in step with rclone's.
 */
#include "RcloneKit/Compare/ChecksumCheck.h"

#include "RcloneKit/Core/LogLevel.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace RcloneKit {

namespace {

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text.replace(0, 1, text.left(1).toUpper());
    return text;
}

std::optional<FileCheck> fromMark(QChar mark)
{
    switch (mark.unicode()) {
    case u'=':
        return FileCheck::match;
    case u'*':
        return FileCheck::differs;
    case u'+':
        return FileCheck::missing;
    case u'!':
        return FileCheck::unreadable;
    default:
        return std::nullopt;
    }
}

// The offset of the second user-perceived character, or -1 when the text has fewer than three.
qsizetype afterMarkAndBlank(const QString& line)
{
    // An ASCII mark, a blank and an ASCII character are three characters whatever follows: only a
    // path that begins with a letter outside ASCII needs the boundaries looked up.
    if (line.size() > 2 && line.at(0).unicode() < 0x80 && line.at(1) == u' ' && line.at(2).unicode() < 0x80)
        return 2;
    // For "= é.txt" the boundaries are 1, 2 and 3, and 2 is returned. The third is looked up only
    // to prove that a path follows: "= " has no third boundary and gives -1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    const qsizetype first = finder.toNextBoundary();
    const qsizetype second = finder.toNextBoundary();
    const qsizetype third = finder.toNextBoundary();
    // The mark has to be a single UTF-16 unit, because fromMark is given only the first unit of
    // the line.
    if (first != 1 || second < 0 || third < 0)
        return -1;
    if (line.mid(first, second - first) != QLatin1String(" "))
        return -1;
    return second;
}

} // namespace

QString checkWord(FileCheck check)
{
    // There is no default, so a compiler that warns of unhandled enumerators points here when
    // FileCheck grows. The empty string at the end is left for a value outside the enum.
    switch (check) {
    case FileCheck::match:
        return QStringLiteral("ok");
    case FileCheck::differs:
        return QStringLiteral("DIFFERS");
    case FileCheck::missing:
        return QStringLiteral("MISSING");
    case FileCheck::unreadable:
        return QStringLiteral("NOT READ");
    }
    return {};
}

bool isFailed(FileCheck check)
{
    return check != FileCheck::match;
}

namespace ChecksumCheck {

QList<CheckedPath> parse(const QString& combined, const std::optional<QString>& prefix)
{
    QList<CheckedPath> out;
    // Skipping empty parts is what makes line.at(0) valid below; the report's last line feed would
    // otherwise leave an empty line.
    for (const QString& line : combined.split(u'\n', Qt::SkipEmptyParts)) {
        const std::optional<FileCheck> check = fromMark(line.at(0));
        if (!check)
            continue;
        const qsizetype start = afterMarkAndBlank(line);
        if (start < 0)
            continue;
        QString path = line.mid(start);
        // With the prefix "photos", the line "* a/b.jpg" becomes "photos/a/b.jpg" with the result
        // differs.
        if (prefix)
            path = *prefix + u'/' + path;
        out.append({std::move(path), *check});
    }
    return out;
}

std::optional<QString> hash(const QList<LogLine>& lines)
{
    static const QLatin1String head("Using ");
    static const QLatin1String tail(" for hash comparisons");
    for (const LogLine& line : lines) {
        const QString& m = line.message;
        if (!m.startsWith(head) || !m.endsWith(tail))
            continue;
        // The head and the tail can share one blank: "Using for hash comparisons" passes both
        // tests, yet its length is 26 - 6 - 21 = -1. Such a line gives an empty name, which is not
        // the same as nullopt, the answer when no line matches.
        const qsizetype length = m.size() - head.size() - tail.size();
        return length > 0 ? m.mid(head.size(), length) : QString();
    }
    return std::nullopt;
}

int sizeOnly(const QList<LogLine>& lines)
{
    for (const LogLine& line : lines) {
        const QString& m = line.message;
        if (!m.endsWith(QLatin1String(" hashes could not be checked")) &&
            !m.endsWith(QLatin1String(" hash could not be checked")))
            continue;
        const QStringList words = m.split(u' ', Qt::SkipEmptyParts);
        bool ok = false;
        const int n = words.value(0).toInt(&ok);
        // toInt also accepts a signed number, so "+3" and "-3" are turned away here. A line whose
        // first word is no plain number does not end the search; the next one is tried.
        if (ok && !words.value(0).startsWith(u'+') && !words.value(0).startsWith(u'-'))
            return n;
    }
    return 0;
}

QStringList problems(const QList<LogLine>& lines)
{
    QStringList out;
    // The set makes the test for repeats quick over a long log, while the list keeps the order in
    // which the sentences first came.
    QSet<QString> seen;
    for (const LogLine& line : lines) {
        if (out.size() >= problemsKept)
            break;
        if (!isProblem(line.level) || !line.message.startsWith(QLatin1String("error reading")))
            continue;
        QString text = line.message;
        const qsizetype page = text.indexOf(QLatin1String("Response:"), 0, Qt::CaseInsensitive);
        // A server's answer that speaks of a token is cut off from "Response:" on, so that it does
        // not end up in a report. The word counts wherever it stands in the line, before the
        // answer or in it.
        if (page >= 0 && text.contains(QLatin1String("token"), Qt::CaseInsensitive))
            text = text.left(page).trimmed() + QStringLiteral(" (the server's own page is not shown)");
        text = capitalised(text);
        // Compared after the cut, so two lines that differ only in the server's answer become one
        // sentence.
        if (!seen.contains(text)) {
            seen.insert(text);
            out.append(text);
        }
    }
    return out;
}

QStringList otherErrors(const QList<LogLine>& lines, const QSet<QString>& explained)
{
    QStringList out;
    for (const LogLine& line : lines) {
        if (out.size() == 5)
            break;
        if (!isProblem(line.level) || line.message.startsWith(QLatin1String("No common hash")))
            continue;
        // rclone's closing line only repeats the counts of the file lines.
        if (line.message.startsWith(QLatin1String("Failed to check")))
            continue;
        // A line that names no object is never explained by a file's result, so it goes on to the
        // list.
        if (line.object && explained.contains(*line.object))
            continue;
        const QString text = capitalised(line.message);
        // Searching the list itself is enough here, as it never holds more than five entries.
        if (text.isEmpty() || out.contains(text))
            continue;
        out.append(text);
    }
    return out;
}

} // namespace ChecksumCheck

namespace ProvedNotes {

namespace {

// A connection that dropped and came back, in rclone's words or in the sentence a job puts in their
// place.
bool isConnectionLine(const QString& lower)
{
    static const QLatin1String phrases[] = {QLatin1String("connection reset"),
                                            QLatin1String("connection refused"),
                                            QLatin1String("connection timed out"),
                                            QLatin1String("i/o timeout"),
                                            QLatin1String("broken pipe"),
                                            QLatin1String("tls handshake timeout"),
                                            QLatin1String("no such host"),
                                            QLatin1String("network is unreachable"),
                                            QLatin1String("unexpected eof"),
                                            QLatin1String("closed ssh connection"),
                                            QLatin1String("could not connect. check the network")};
    return std::any_of(std::begin(phrases), std::end(phrases),
                       [&](QLatin1String p) { return lower.contains(p); });
}

} // namespace

bool outweighed(const QString& line)
{
    // The phrases are all in lower case, here and in isConnectionLine, which expects a line
    // already lowered. A phrase added with a capital letter would never match.
    const QString lower = line.toLower();
    // A limit met on the way, a file still being written, or a connection that dropped and came back:
    // each was tried again, and a check that proves every file shows the tries worked.
    static const QLatin1String phrases[] = {QLatin1String("ratelimitexceeded"),
                                            QLatin1String("quota exceeded for quota metric"),
                                            QLatin1String("error 429"), QLatin1String(stillBeingWritten)};
    return isConnectionLine(lower) || std::any_of(std::begin(phrases), std::end(phrases),
                                                  [&](QLatin1String p) { return lower.contains(p); });
}

// The fixed sentences say that the files matched, so they hold only once the check has proved the
// upload. A line that fits both phrase groups gets the sentence about the file being written,
// because that is tested first.
QString noteWords(const QString& line)
{
    if (line.toLower().contains(QLatin1String(stillBeingWritten)))
        return QStringLiteral(
            "One file was still being written when the upload began; it went on a later try and matched.");
    // The line's own words ("Could not connect…") would read as how the upload ended.
    if (isConnectionLine(line.toLower()))
        return QStringLiteral(
            "The connection was lost on the way; rclone tried again, and every file matched.");
    // Drops the file name in front: in "a.txt: Failed to copy: error 429" the text is found at 5,
    // and the part from 7 on is "Failed to copy: error 429". A line without it is shown whole.
    const qsizetype at = line.indexOf(QLatin1String(": Failed to "));
    return capitalised(at > 0 ? line.mid(at + 2) : line);
}

bool onlyNotes(const QStringList& lines, int errors)
{
    // all_of is true for an empty list, so errors that were counted without a line being kept
    // would pass as harmless. Once there are lines, they alone decide and the count is not looked
    // at.
    if (lines.isEmpty())
        return errors == 0;
    return std::all_of(lines.begin(), lines.end(), outweighed);
}

} // namespace ProvedNotes

} // namespace RcloneKit
