/*
 * Checks how rclone's log output, JSON and plain text mixed, becomes a list of LogLine values.
 * Recorded logs are read whole with parseAll, which splits a block, joins a server's page to the
 * line it belongs to and yields one entry per message; hand-written rows then try parse on single
 * lines. The remaining tests take the message apart: cleaned shortens it, isRetryNote tells notes
 * from causes, and leftOut turns a skipped file into an item that LeftOut puts into a sentence or
 * a count.
 */
#include "RcloneKit/Core/LogParser.h"
#include "support/Fixtures.h"

#include "support/QStringPrinter.h"

#include "RcloneKit/Core/RcloneLocator.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace RcloneKit;

namespace RcloneKit {
// GoogleTest finds this by the namespace of its argument, so it must stay in RcloneKit and not
// move to the unnamed namespace below. Without it a failed comparison would show a LogLine as raw
// bytes. Statistics appear just as present or absent, so two lines that differ in their numbers
// alone print alike.
void PrintTo(const LogLine& line, std::ostream* out)
{
    *out << word(line.level).toStdString() << " \"" << line.message.toStdString()
         << "\" object=" << line.object.value_or("-").toStdString() << " stats=" << line.stats.has_value();
}
} // namespace RcloneKit

namespace {

// Reads from rclone-log/; the recordings sorted by version lie under rclone-runs/ and are opened
// directly by their test.
QString fixture(const char* name)
{
    return FerrowTest::Fixtures::text(QStringLiteral("rclone-log/") + QString::fromLatin1(name));
}

// Returns an optional so that table rows can write a name or {} in the same column.
std::optional<QString> text(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// A real copy by rclone 1.60.1 with the transfer flags: statistics arrive at level "warning" (1.60.1
// writes NOTICE so) and are found by their "stats" key.
TEST(LogParser, ReadsTheLinesOfARealCopy)
{
    const QList<LogLine> lines = LogParser::parseAll(fixture("copy-stats.log"));
    // The rows below reach up to index 15, so a shorter list must end the test here.
    ASSERT_EQ(lines.size(), 16);

    const struct {
        int index;
        LogLevel level;
        const char* messageStart;
        std::optional<QString> object;
        bool stats;
        bool copied;
    } table[] = {
        {0, LogLevel::info, "Starting bandwidth limiter at 1Mi Byte/s", {}, false, false},
        {1, LogLevel::warning, "\nTransferred:", {}, true, false},
        {8, LogLevel::info, "Copied (new)", text("big1.bin"), false, true},
        {10, LogLevel::info, "Copied (new)", text("small.txt"), false, true},
        {14, LogLevel::info, "Copied (new)", text("sub/big3.bin"), false, true},
        {15, LogLevel::warning, "\nTransferred:", {}, true, false},
    };
    for (const auto& row : table) {
        const LogLine& line = lines.at(row.index);
        EXPECT_EQ(line.level, row.level) << row.index;
        EXPECT_TRUE(line.message.startsWith(QString::fromUtf8(row.messageStart))) << row.index;
        EXPECT_EQ(line.object, row.object) << row.index;
        EXPECT_EQ(line.stats.has_value(), row.stats) << row.index;
        EXPECT_EQ(line.isCopiedFile(), row.copied) << row.index;
        EXPECT_FALSE(line.size) << "1.60.1 puts no size on its lines";
    }
    // Counting over the whole list also covers the lines the table does not name: 11 of the 16
    // carry statistics.
    qsizetype statsLines = 0;
    for (const LogLine& line : lines)
        statsLines += line.stats ? 1 : 0;
    EXPECT_EQ(statsLines, 11);

    // The whole struct is compared, so a field not set here must still have its default after
    // parsing: speed, eta and errors among them. The bytes are the sum of the two running files,
    // 290816 each. The percentage is cut, not rounded: 290816 of 2000000 is 14.5 and gives 14.
    TransferStats early;
    early.bytes = 290816 * 2;
    early.totalBytes = 5500006;
    early.totalTransfers = 4;
    early.elapsedTime = 0.554935754;
    early.transferring = {
        CurrentTransfer{"big1.bin", 290816, 2000000, 14, 582478.0983660369, std::nullopt},
        CurrentTransfer{"big2.bin", 290816, 2000000, 14, 582685.4568487423, std::nullopt},
    };
    EXPECT_EQ(lines.at(1).stats, early);

    // Half a second into the numbers the estimate can be checked by hand: 5500006 - 1630208 leaves
    // 3869798 bytes, which at about 1105503 a second is 3.5 seconds, given as 3.
    TransferStats moving = *lines.at(3).stats;
    EXPECT_EQ(moving.eta, 3);
    EXPECT_DOUBLE_EQ(moving.speed, 1105503.2794333142);
    ASSERT_EQ(moving.transferring.size(), 2);
    EXPECT_EQ(moving.transferring[0],
              (CurrentTransfer{"big1.bin", 815104, 2000000, 40, 543499.0058511131, 2}));
    EXPECT_EQ(moving.shownETA(), 3);
    // The fraction comes from the byte counts, here about 0.296, and not from the files done; a
    // tolerance is used because it is a quotient of doubles.
    EXPECT_NEAR(*moving.fraction(), 1630208.0 / 5500006.0, 1e-12);

    // The final statistics list no running file, so transferring stays empty, and an eta of 0 must
    // be read as a value and not as a missing one.
    TransferStats done;
    done.bytes = 5500006;
    done.totalBytes = 5500006;
    done.speed = 1054628.243160594;
    done.eta = 0;
    done.transfers = 4;
    done.totalTransfers = 4;
    done.elapsedTime = 5.299629733;
    EXPECT_EQ(lines.at(15).stats, done);
    EXPECT_EQ(done.fraction(), 1.0);
}

// The same copy recorded from each real rclone (fixtures/rclone-runs/record.sh): statistics lines are
// found by their "stats" key at whatever level the version writes NOTICE ("warning" before 1.70.0,
// "notice" after), and "Copied" lines carry the file's size from 1.63.0 on.
TEST(LogParser, ReadsTheCopyOfEachRecordedVersion)
{
    const QDir runs(FerrowTest::Fixtures::path("rclone-runs"));
    const QStringList versions = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Guards against an empty or misplaced folder, with which the loop below would check nothing
    // and still pass.
    ASSERT_GE(versions.size(), 2);
    // The four sizes add up to 5500006, the total expected from the last statistics of each run. A
    // change to one file's size must change both.
    const QHash<QString, qint64> sizes{{QStringLiteral("big1.bin"), 2000000},
                                       {QStringLiteral("big2.bin"), 2000000},
                                       {QStringLiteral("sub/big3.bin"), 1500000},
                                       {QStringLiteral("small.txt"), 6}};
    for (const QString& version : versions) {
        SCOPED_TRACE(version.toStdString());
        // Compares by version order, not as text, and counts an equal version as reached. The
        // folder name's first character is dropped because it is not part of the number.
        const auto atLeast = [&](const char* first) {
            return RcloneLocator::compare(version.mid(1), QString::fromLatin1(first)) !=
                   std::strong_ordering::less;
        };
        const QList<LogLine> lines = LogParser::parseAll(FerrowTest::Fixtures::text(
            QStringLiteral("rclone-runs/") + version + QStringLiteral("/copy-stats.log")));

        // Keyed by file name, so a file reported twice would still count once. Equal sizes
        // together with the contains checks below prove that exactly the expected files were
        // copied.
        QHash<QString, std::optional<qint64>> copied;
        std::optional<TransferStats> last;
        for (const LogLine& line : lines) {
            if (line.stats) {
                EXPECT_EQ(line.level, atLeast("1.70.0") ? LogLevel::notice : LogLevel::warning);
                // Overwritten by each statistics line, so after the loop it holds the final state
                // of the run.
                last = line.stats;
            }
            if (line.isCopiedFile())
                copied.insert(*line.object, line.size);
        }
        ASSERT_EQ(copied.size(), sizes.size());
        for (auto it = sizes.begin(); it != sizes.end(); ++it) {
            ASSERT_TRUE(copied.contains(it.key())) << it.key().toStdString();
            // Before 1.63.0 the file must be present with an empty size. That is why contains is
            // asked first: a missing key would give the same empty optional here.
            EXPECT_EQ(copied.value(it.key()), atLeast("1.63.0") ? std::optional<qint64>(*it) : std::nullopt)
                << it.key().toStdString();
        }
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->bytes, 5500006);
        EXPECT_EQ(last->totalBytes, 5500006);
        EXPECT_EQ(last->transfers, 4);
        EXPECT_EQ(last->fraction(), 1.0);
        EXPECT_TRUE(last->transferring.empty());
    }
}

// rclone 1.60.1 writes its last "Failed to …" line as plain text under --use-json-log, and a fatal
// error's text over several lines.
TEST(LogParser, ReadsPlainLinesThatRcloneWritesBesideItsJson)
{
    const QList<LogLine> cut = LogParser::parseAll(fixture("leg1-max-duration.log"));
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_EQ(
        cut.back(),
        (LogLine{LogLevel::unknown,
                 "Failed to copy with 3 errors: last error was: max transfer duration reached as set by "
                 "--max-duration",
                 std::nullopt, std::nullopt, std::nullopt}));
    // The statistics stand one line before the plain ending, and their error count agrees with the
    // 3 in its text.
    EXPECT_EQ(cut.at(cut.size() - 2).stats->errors, 3);

    const QList<LogLine> signIn = LogParser::parseAll(fixture("drive-sign-in-expired.log"));
    // The error spreads over several lines but must come out as one entry; split up, the server's
    // page would become messages of its own.
    ASSERT_EQ(signIn.size(), 1);
    EXPECT_EQ(signIn[0].level, LogLevel::unknown);
    EXPECT_EQ(
        signIn[0].message,
        "Failed to create file system for \"gd:\": couldn't find root directory ID: couldn't fetch token - "
        "maybe it has expired? - refresh with \"rclone config reconnect gd:\": oauth2: cannot fetch token: "
        "400 Bad Request (the server said invalid_grant; its own page is not shown)");
}

TEST(LogParser, ParsesEachLineShape)
{
    // Leaves the statistics empty for every expected line, so a row with a "stats" key would not
    // fit this table.
    const auto line = [](LogLevel level, const char* message, std::optional<QString> object = {},
                         std::optional<qint64> size = {}) {
        return std::optional<LogLine>(
            LogLine{level, QString::fromUtf8(message), std::nullopt, std::move(object), size});
    };
    // In JSON the level must be lower case, and a field of the wrong type is dropped without
    // losing the line: size "12" or 1.5 gives no size, and an empty object name counts as none.
    // Text that is not a complete JSON object is kept as it stands. After a date, one word with a
    // colon is taken as the level even if unknown, so "WHATEVER: " goes, while "NOTICE no colon"
    // stays whole. A date with nothing behind it is trimmed first and then remains as the message.
    const struct {
        const char* input;
        std::optional<LogLine> expected;
    } cases[] = {
        {"", std::nullopt},
        {"    \t  ", std::nullopt},
        {R"({"level":"warning","msg":"careful"})", line(LogLevel::warning, "careful")},
        {R"({"level":"WARNING","msg":"careful"})", line(LogLevel::unknown, "careful")},
        {R"({"msg":"no level"})", line(LogLevel::unknown, "no level")},
        {R"({"level":"notice","msg":"1.70 and later"})", line(LogLevel::notice, "1.70 and later")},
        {R"({"level":"emergency"})", line(LogLevel::emergency, "")},
        {R"x(  {"level":"info","msg":"Copied (new)","object":"a b.txt","size":12}  )x",
         line(LogLevel::info, "Copied (new)", text("a b.txt"), 12)},
        {R"({"level":"info","msg":"x","object":"","size":"12"})", line(LogLevel::info, "x")},
        {R"({"level":"info","msg":"x","size":1.5,"object":7})", line(LogLevel::info, "x")},
        {R"({"level":3,"msg":["no"]})", line(LogLevel::unknown, "")},
        {R"({"level":"info","msg":"cut)", line(LogLevel::unknown, R"({"level":"info","msg":"cut)")},
        {R"(["level","info"])", line(LogLevel::unknown, R"(["level","info"])")},
        {"2025/03/05 09:07:00 NOTICE: Config file not found",
         line(LogLevel::notice, "Config file not found")},
        {"2025/03/05 09:07:00 ERROR : f.txt: Failed to copy", line(LogLevel::error, "f.txt: Failed to copy")},
        {"2025/03/05 09:07:00 DEBUG :no space", line(LogLevel::debug, "no space")},
        {"2025/03/05 09:07:00 WHATEVER: text after", line(LogLevel::unknown, "text after")},
        {"2025/03/05 09:07:00 Failed to copy: directory not found",
         line(LogLevel::unknown, "Failed to copy: directory not found")},
        {"2025/03/05 09:07:00 NOTICE no colon", line(LogLevel::unknown, "NOTICE no colon")},
        {"2025/03/05 09:07:00 NOTICE", line(LogLevel::unknown, "NOTICE")},
        {"2025/03/05 09:07:00 ", line(LogLevel::unknown, "2025/03/05 09:07:00")},
        {"2025/03/05 09:07:00 x", line(LogLevel::unknown, "x")},
        {"Error: unknown flag: --bogus", line(LogLevel::unknown, "Error: unknown flag: --bogus")},
    };
    // A blank line must give no value at all, which differs from a line with an empty message.
    for (const auto& c : cases)
        EXPECT_EQ(LogParser::parse(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST(LogParser, SplitsBlocksAtEveryKindOfLineBreak)
{
    // Breaks alone make no entries, and \r\n does not leave an empty line between its two halves.
    EXPECT_TRUE(LogParser::parseAll(QStringLiteral("\n\r\n\r\u2028\n")).isEmpty());
    const QString block = QStringLiteral("a\nb\r\nc\rd\u000be\u000cf\u0085g\u2028h\u2029i");
    QStringList messages;
    for (const LogLine& l : LogParser::parseAll(block))
        messages.append(l.message);
    EXPECT_EQ(messages, QStringList({"a", "b", "c", "d", "e", "f", "g", "h", "i"}));

    // Only the server's page, from "Response:" to its closing brace, continues a plain dated line;
    // any other undated line stands on its own, and JSON ends the dated line.
    const struct {
        const char* block;
        QStringList messages;
    } cases[] = {
        {"Usage:\n2025/03/05 09:07:00 Failed: x\n  more of x\n{\"level\":\"error\",\"msg\":\"y\"}\nloose",
         {"Usage:", "Failed: x", "more of x", "y", "loose"}},
        {"2025/03/05 09:07:00 Failed: 401 Unauthorized\nResponse: {\n  \"error\": \"invalid_client\"\n}\n"
         "user=jane host=nas.lan",
         {"Failed: 401 Unauthorized\nResponse: {\n\"error\": \"invalid_client\"\n}",
          "user=jane host=nas.lan"}},
        {"2025/03/05 09:07:00 Failed: 400 Response:\n{\"error\":\"x\",\n\"inner\":{\"a\":1}\n}\nafter",
         {"Failed: 400 Response:\n{\"error\":\"x\",\n\"inner\":{\"a\":1}\n}", "after"}},
        {"2025/03/05 09:07:00 Failed: 400\nResponse: <html>page</html>\nafter",
         {"Failed: 400\nResponse: <html>page</html>", "after"}},
        {"2025/03/05 09:07:00 Failed: x\nResponse: {\n}\nResponse: {\n}",
         {"Failed: x\nResponse: {\n}", "Response: {", "}"}},
        {"Response: {\n\"a\": 1\n}", {"Response: {", "\"a\": 1", "}"}},
    };
    for (const auto& c : cases) {
        QStringList read;
        for (const LogLine& l : LogParser::parseAll(QString::fromUtf8(c.block)))
            read.append(l.message);
        EXPECT_EQ(read, c.messages) << c.block;
    }
}

// The order of rows follows three separate rules: the server's page, the retry prefix, and the
// request address.
TEST(LogParser, CleansMessages)
{
    // The page is replaced where the text speaks of a token, in either case; after "upload failed"
    // it stays. Its error code is repeated if it is a single word, but a value with blanks is free
    // text and is not, nor is the description. The "Attempt" prefix goes at the start of the
    // message alone. A request loses its method and address at every place it occurs, provided the
    // method is written like "Get" and the address is http or https.
    const std::pair<const char*, const char*> cases[] = {
        {"oauth2: cannot fetch token: 400 Bad Request\nResponse: {\"error\":\"invalid_grant\"}",
         "oauth2: cannot fetch token: 400 Bad Request (the server said invalid_grant; its own page is not "
         "shown)"},
        {"oauth2: cannot fetch token: 401\nResponse: {\"error\": \"invalid_client\", \"error_description\": "
         "\"Unauthorized\"}",
         "oauth2: cannot fetch token: 401 (the server said invalid_client; its own page is not shown)"},
        {"token refused\nResponse: {\"error\": \"a secret text with blanks\"}",
         "token refused (the server's own page is not shown)"},
        {"TOKEN refresh failed RESPONSE: <html>page</html>",
         "TOKEN refresh failed (the server's own page is not shown)"},
        {"upload failed\nResponse: <html>page</html>", "upload failed\nResponse: <html>page</html>"},
        {"Attempt 1/3 failed with 2 errors and: directory not found", "directory not found"},
        {"Attempt 2/3 failed with 1 error and: x", "x"},
        {"note: Attempt 1/3 failed with 2 errors and: x", "note: Attempt 1/3 failed with 2 errors and: x"},
        {R"(couldn't list: Get "https://www.googleapis.com/drive/v3/files?q=a": dial tcp: no such host)",
         "couldn't list: dial tcp: no such host"},
        {R"(Post "http://127.0.0.1:8080/upload": EOF; Delete "https://x/": gone)", "EOF; gone"},
        {R"(get "https://x/": lower-case method stays)", R"(get "https://x/": lower-case method stays)"},
        {R"(Get "ftp://x/": other scheme stays)", R"(Get "ftp://x/": other scheme stays)"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LogParser::cleaned(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// lastWords depends on this distinction: a message wrongly called a note would hide the real cause
// of a failure.
TEST(LogParser, TellsRetryNotes)
{
    // A note that goes on with "and:" names its cause and is therefore not one. The numbers around
    // the slash may be missing or in other scripts' digits, as "Attempt /" shows, but a letter
    // there is refused. Case matters: "attempt 2/3" does not match. "Fatal error" counts by its
    // ending about retries, so "Fatal error: unknown flag" stays a real error.
    const std::pair<const char*, bool> cases[] = {
        {"Attempt 2/3 failed with 1 errors", true},
        {"Attempt 3/3 failed with 2 errors and: quota exceeded", false},
        {"Attempt 2 went fine", false},
        {"Attempt \u0663/\u0663 failed", true},
        {"Attempt /", true},
        {"Attempt x/3", false},
        {"Fatal error received - not attempting retries", true},
        {"Can't retry any of the errors - not attempting retries", true},
        {"Fatal error: unknown flag: --bogus", false},
        {"attempt 2/3 failed", false},
    };
    for (const auto& [message, note] : cases)
        EXPECT_EQ(LogParser::isRetryNote(QString::fromUtf8(message)), note) << message;
}

TEST(LogParser, NamesFilesLeftOut)
{
    // The level is the same for every row, so the results rest on the message and on whether an
    // object is named.
    const auto line = [](const char* message, std::optional<QString> object) {
        return LogLine{LogLevel::notice, QString::fromUtf8(message), std::nullopt, std::move(object),
                       std::nullopt};
    };
    // Without an object there is no name to report, so even a known message gives nothing. "Copied
    // (new)" shows that a name alone is not enough either.
    const struct {
        LogLine line;
        std::optional<LeftOut> expected;
    } cases[] = {
        {line("Can't follow symlink without -L/--copy-links", text("l")), LeftOut{"l", "a link", true}},
        {line("Can't transfer non file/directory", text("p")), LeftOut{"p", "not a file", true}},
        {line("Duplicate object found in source - ignoring", text("d")),
         LeftOut{"d", "same name as another file", false}},
        {line("Duplicate directory found in source - ignoring", text("e")),
         LeftOut{"e", "same name as another folder", false}},
        {line("File name DISALLOWED - Not Uploading", text("n")),
         LeftOut{"n", "a name the service refuses", false}},
        {line("Can't follow symlink without -L/--copy-links", std::nullopt), std::nullopt},
        {line("Copied (new)", text("c")), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogParser::leftOut(c.line), c.expected) << c.line.message.toStdString();

    // Four links and one other item, with the odd one second, so that the sentence must keep the
    // list's order and the count must gather links that are not neighbours.
    const QList<LeftOut> five = {{"a", "a link", true},
                                 {"b", "not a file", true},
                                 {"c", "a link", true},
                                 {"d", "a link", true},
                                 {"e", "a link", true}};
    // Up to three items are named and the rest counted: four give "and 1 more", five give "and 2
    // more". A single item changes the verb as well as the noun.
    EXPECT_EQ(LeftOut::sentence(five.mid(0, 1)), "1 item was left out: a (a link).");
    EXPECT_EQ(LeftOut::sentence(five.mid(0, 3)),
              "3 items were left out: a (a link), b (not a file), c (a link).");
    EXPECT_EQ(LeftOut::sentence(five.mid(0, 4)),
              "4 items were left out: a (a link), b (not a file), c (a link), and 1 more.");
    EXPECT_EQ(LeftOut::sentence(five),
              "5 items were left out: a (a link), b (not a file), c (a link), and 2 more.");
    // The journal's words count each kind and name nothing.
    EXPECT_EQ(LeftOut::counted(five.mid(0, 1)), "1 item was left out: a link (1).");
    // The kinds add up to the total, 4 + 1 = 5, and there is no cut after three as in the sentence
    // above.
    EXPECT_EQ(LeftOut::counted(five), "5 items were left out: a link (4), not a file (1).");
}
