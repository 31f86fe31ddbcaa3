// The readers of rclone's check output and the rule for error lines that leave an upload's proof
// standing.

#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Core/LogParser.h"
#include "support/Fixtures.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// `object` is the path a log line is about; it stays unset for lines about the run as a whole.
LogLine line(LogLevel level, const QString& message, std::optional<QString> object = std::nullopt)
{
    LogLine l;
    l.level = level;
    l.message = message;
    l.object = std::move(object);
    return l;
}

TEST(ChecksumCheck, CombinedLinesGiveTheirPathsExactlyAsWritten)
{
    // Ten lines, of which five count. Dropped are the "-" line (a file only at the destination),
    // "=" without its blank, "*" with an empty path, the unknown mark "?" and the empty line.
    // Blanks at the end of a path belong to its name and stay.
    const QString text = u"= a.txt\n+ a/b c.txt\n- only-there.txt\n=nospace\n* \n! r.bin\n"
                         u"? odd\n\n* ends in blanks  \n= é/ü.txt\n"_s;
    const QList<CheckedPath> expected{{u"a.txt"_s, FileCheck::match},
                                      {u"a/b c.txt"_s, FileCheck::missing},
                                      {u"r.bin"_s, FileCheck::unreadable},
                                      {u"ends in blanks  "_s, FileCheck::differs},
                                      {u"é/ü.txt"_s, FileCheck::match}};
    EXPECT_EQ(ChecksumCheck::parse(text), expected);

    // A path that begins with a combining mark joins the blank into one character: no blank follows
    // the mark then.
    EXPECT_EQ(ChecksumCheck::parse(u"= \u0301x.txt\n= x\u0301.txt\n"_s),
              (QList<CheckedPath>{{u"x\u0301.txt"_s, FileCheck::match}}));

    // The prefix is joined to the path by a slash.
    EXPECT_EQ(ChecksumCheck::parse(u"* 2024/x.jpg\n"_s, u"Photos"_s),
              (QList<CheckedPath>{{u"Photos/2024/x.jpg"_s, FileCheck::differs}}));
    // An empty prefix is still a prefix and puts its slash in front; leaving the argument out, as
    // above, adds nothing.
    EXPECT_EQ(ChecksumCheck::parse(u"* 2024/x.jpg\n"_s, QString()),
              (QList<CheckedPath>{{u"/2024/x.jpg"_s, FileCheck::differs}}));
}

TEST(ChecksumCheck, WordsAndRawValues)
{
    EXPECT_EQ(checkWord(FileCheck::match), u"ok"_s);
    EXPECT_EQ(checkWord(FileCheck::unreadable), u"NOT READ"_s);
    EXPECT_EQ(fromWord<FileCheck>(u"differs"_s), FileCheck::differs);
    // A word that names no state gives no value, not some default state.
    EXPECT_FALSE(fromWord<FileCheck>(u"same"_s).has_value());
}

TEST(ChecksumCheck, HashAndSizeOnlyLines)
{
    // The answer comes from the second line, which begins with "Using"; the first has other text
    // in front of it.
    EXPECT_EQ(ChecksumCheck::hash(
                  {line(LogLevel::info, u"Local file system at /x: Using md5 for hash comparisons"_s),
                   line(LogLevel::info, u"Using sha1 for hash comparisons"_s)}),
              u"sha1"_s);
    // The level does not matter here: a warning is read just as an info line is.
    EXPECT_EQ(ChecksumCheck::hash({line(LogLevel::warning, u"Using md5 for hash comparisons"_s)}), u"md5"_s);
    // A line with no name between its words gives an empty string, which differs from having no
    // such line at all: that gives nullopt, as the next check shows.
    EXPECT_EQ(ChecksumCheck::hash({line(LogLevel::info, u"Using  for hash comparisons"_s)}), QString());
    EXPECT_FALSE(ChecksumCheck::hash({}).has_value());

    // The first line that begins with a number decides. "some" is passed over, 2 is taken, and the
    // 7 after it is neither added nor preferred.
    EXPECT_EQ(ChecksumCheck::sizeOnly({line(LogLevel::warning, u"some hashes could not be checked"_s),
                                       line(LogLevel::warning, u"2 hashes could not be checked"_s),
                                       line(LogLevel::warning, u"7 hashes could not be checked"_s)}),
              2);
    // The singular "hash" has to be read as well as the plural.
    EXPECT_EQ(ChecksumCheck::sizeOnly({line(LogLevel::notice, u"1 hash could not be checked"_s)}), 1);
    EXPECT_EQ(ChecksumCheck::sizeOnly({}), 0);
}

TEST(ChecksumCheck, ProblemsOfAnUploadCheck)
{
    // Three of the six lines remain. The warning is dropped for its level, the second "directory
    // not found" as a repeat, and the line beginning with "Response:" because it does not open
    // with "error reading". The server's page in the first line gives way to a short note, while
    // the last line, though it also holds "Response:", stays whole. Each kept line gets a capital
    // first letter.
    const QList<LogLine> lines{
        line(LogLevel::error,
             u"error reading source root directory: token expired Response: <html>page</html>"_s),
        line(LogLevel::error, u"error reading destination root directory: directory not found"_s),
        line(LogLevel::warning, u"error reading something else"_s),
        line(LogLevel::error, u"error reading destination root directory: directory not found"_s),
        line(LogLevel::error, u"Response: token but not error reading"_s),
        line(LogLevel::critical, u"error reading x: Response: page without the word"_s),
    };
    EXPECT_EQ(
        ChecksumCheck::problems(lines),
        (QStringList{
            u"Error reading source root directory: token expired (the server's own page is not shown)"_s,
            u"Error reading destination root directory: directory not found"_s,
            u"Error reading x: Response: page without the word"_s}));
}

// A check over a folder nobody can read writes one line per file: the first of them, once each.
TEST(ChecksumCheck, ProblemsStopAtTheirCap)
{
    QList<LogLine> lines;
    // 49,000 different messages, with the one about d0 written again at each third turn: 16,334
    // repeats, 65,334 lines in all.
    for (int i = 0; i < 49'000; ++i) {
        lines.append(
            line(LogLevel::error, u"error reading source directory \"d%1\": permission denied"_s.arg(i)));
        if (i % 3 == 0)
            lines.append(
                line(LogLevel::error, u"error reading source directory \"d0\": permission denied"_s));
    }
    const QStringList problems = ChecksumCheck::problems(lines);
    // The loop below matches entry i with directory i. That holds only if the repeats of d0 take
    // no place in the list and the earliest messages are the ones kept.
    ASSERT_EQ(problems.size(), ChecksumCheck::problemsKept);
    for (qsizetype i = 0; i < problems.size(); ++i)
        EXPECT_EQ(problems.at(i), u"Error reading source directory \"d%1\": permission denied"_s.arg(i));
}

TEST(ChecksumCheck, OtherErrorsSkipExplainedPathsAndStopAtFive)
{
    // None of these four is to be reported: the note on the missing common hash, an error on a
    // path already explained, rclone's closing summary, and a line below error level.
    QList<LogLine> lines{
        line(LogLevel::error, u"No common hash found - not using a hash for checks"_s),
        line(LogLevel::error, u"file differs"_s, u"a.txt"_s),
        line(LogLevel::critical, u"Failed to check with 2 errors: last error was: 2 differences found"_s),
        line(LogLevel::info, u"info is never an error"_s)};
    // Odd numbers are errors and even ones critical, so both levels have to be collected for the
    // numbers to come out without gaps.
    for (int i = 1; i <= 7; ++i)
        lines.append(line(i % 2 ? LogLevel::error : LogLevel::critical, u"problem %1"_s.arg(i)));
    // Index 6 is just behind "problem 2", after the four lines above and problem 1. The repeat has
    // another level than the first, yet the same text, so it must not use up one of the five
    // places.
    lines.insert(6, line(LogLevel::error, u"problem 2"_s));
    EXPECT_EQ(ChecksumCheck::otherErrors(lines, {u"a.txt"_s}),
              (QStringList{u"Problem 1"_s, u"Problem 2"_s, u"Problem 3"_s, u"Problem 4"_s, u"Problem 5"_s}));
    // With no explained paths the a.txt error is reported, and it comes first because the hash
    // note ahead of it is still skipped.
    EXPECT_EQ(ChecksumCheck::otherErrors(lines, {}).first(), u"File differs"_s);
}

// Both real programs, recorded by record-check.sh: their summary lines differ in level ("warning"
// before 1.70.0, "notice" after) and their closing "Failed to check" line in form, yet every reader
// gives one answer.
TEST(ChecksumCheck, RecordedRunsOfBothProgramsReadAlike)
{
    // What a recorded run has to give: the paths of its combined report, in the order written, and
    // its exit status.
    struct Run {
        const char* name;
        QList<CheckedPath> combined;
        int status;
    };
    const QList<Run> runs{
        {"check-differs",
         {{u"sub/b.txt"_s, FileCheck::differs},
          {u"c.txt"_s, FileCheck::missing},
          {u"a.txt"_s, FileCheck::match}},
         1},
        {"check-match", {{u"a.txt"_s, FileCheck::match}, {u"sub/b.txt"_s, FileCheck::match}}, 0},
        {"check-no-folder",
         {{u"a.txt"_s, FileCheck::missing},
          {u"c.txt"_s, FileCheck::missing},
          {u"sub/b.txt"_s, FileCheck::missing}},
         1},
    };
    // Both versions are held to the same `runs`, so a reader that understands only one version's
    // wording fails here.
    for (const char* version : {"v1.60.1-DEV", "v1.75.2"}) {
        for (const Run& run : runs) {
            const QString stem = u"rclone-runs/%1/%2"_s.arg(QLatin1String(version), QLatin1String(run.name));
            SCOPED_TRACE(stem.toStdString());
            const QList<CheckedPath> parsed =
                ChecksumCheck::parse(FerrowTest::Fixtures::text(stem + u".combined"_s));
            EXPECT_EQ(parsed, run.combined);
            // Read from the recording itself: it ties the expected lists to a run that ended with
            // 1 for differences or 0 for none.
            EXPECT_EQ(FerrowTest::Fixtures::text(stem + u".status"_s).trimmed().toInt(), run.status);
            const QList<LogLine> lines = LogParser::parseAll(FerrowTest::Fixtures::text(stem + u".log"_s));
            EXPECT_EQ(ChecksumCheck::hash(lines), u"md5"_s);
            EXPECT_EQ(ChecksumCheck::sizeOnly(lines), 0);
            // Only paths that did not match explain an error. An error line about a matching file
            // would still come out of otherErrors() below.
            QSet<QString> explained;
            for (const CheckedPath& entry : parsed)
                if (entry.check != FileCheck::match)
                    explained.insert(entry.path);
            EXPECT_EQ(ChecksumCheck::otherErrors(lines, explained), QStringList());
            // Files missing at the destination are results, not reading problems, even in the run
            // where none of the three is there.
            EXPECT_EQ(ChecksumCheck::problems(lines), QStringList());
        }
    }
}

TEST(ProvedNotes, WhichLinesLeaveAProofStanding)
{
    // `errors` is the number of errors counted for the run. It may be larger than the number of
    // lines at hand, as in the third row with two lines and nine errors.
    struct Row {
        QStringList lines;
        int errors;
        bool onlyNotes;
    };
    const QString limit = u"googleapi: Error 403: rateLimitExceeded"_s;
    // No errors leave the proof standing, but two errors without a line to explain them do not.
    // Rate limits, quota messages and lost connections are notes in any mixture; a single
    // "permission denied" among them is enough to turn the answer to false.
    const QList<Row> rows{
        {{}, 0, true},
        {{}, 2, false},
        {{limit, limit}, 9, true},
        {{limit, u"Quota exceeded for quota metric 'Queries'"_s, u"HTTP error 429"_s}, 3, true},
        {{limit, u"Failed to copy: permission denied"_s}, 2, false},
        // A connection that dropped on the way and came back: the proof of every file outweighs it.
        {{u"IMG_1.jpg: Failed to copy: Post \"https://x/upload\": read tcp 10.0.0.2:5->1.2.3.4:443: read: "
          "connection reset by peer"_s,
          u"Failed to copy: Put \"https://x\": dial tcp: lookup x: no such host"_s,
          u"IMG_2.jpg: Failed to copy: net/http: TLS handshake timeout"_s},
         3,
         true},
        {{u"IMG_1.jpg: Failed to copy: connection reset by peer"_s, u"Failed to copy: permission denied"_s},
         2,
         false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ProvedNotes::onlyNotes(row.lines, row.errors), row.onlyNotes)
            << row.lines.join(u'|').toStdString();

    // The file name in front of the message is cut off, so that the note tells only what happened.
    EXPECT_EQ(ProvedNotes::noteWords(u"a.txt: Failed to copy: rateLimitExceeded"_s),
              u"Failed to copy: rateLimitExceeded"_s);
    // With nothing before the colon there is no name to cut, and the line stays as it is.
    EXPECT_EQ(ProvedNotes::noteWords(u": Failed to start"_s), u": Failed to start"_s);
    // The whole line is replaced by a fixed sentence, so neither the file name nor rclone's own
    // wording remains.
    EXPECT_EQ(
        ProvedNotes::noteWords(u"x: Source File Is Being Updated (size changed)"_s),
        u"One file was still being written when the upload began; it went on a later try and matched."_s);
    // A line without a special wording is kept and only gets a capital first letter.
    EXPECT_EQ(ProvedNotes::noteWords(u"error 429"_s), u"Error 429"_s);
    // A connection line in its own words would read as the outcome: it is told as recovered from.
    for (const QString& line : {u"Could not connect. Check the network and try again."_s,
                                u"IMG_1.jpg: Failed to copy: connection reset by peer"_s})
        EXPECT_EQ(ProvedNotes::noteWords(line),
                  u"The connection was lost on the way; rclone tried again, and every file matched."_s)
            << line.toStdString();
}

} // namespace
