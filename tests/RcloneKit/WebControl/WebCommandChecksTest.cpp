/*
 * Feeds requests written as JSON text to the command parser and compares the whole outcome,
 * command and verdict together, then tests the rules for time, ids and paths on their own. Parsing
 * reports the first failing step, and many refusal rows carry several faults at once to pin down
 * that order. Whether a command is recent is a separate question for freshness, so the fixed time
 * inside the requests never goes stale. The helpers at the top build the requests and the expected
 * outcomes for the tables.
 */
#include "RcloneKit/WebControl/WebCommandChecks.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

using Checks = WebCommandChecks;
using Verdict = WebCommandChecks::Verdict;
using Op = WebCommand::BrowseOp;

// The sentences are spelled out here and compared letter by letter, so a change of wording in the
// checks fails these tests until it is made here too.
const QString kNotOnList = u"That command is not on the list"_s;
const QString kExtra = u"That command has a field it should not have"_s;
const QString kMissing = u"That command is missing a field"_s;
const QString kWrongTime = u"The time on this command is wrong"_s;
const QString kTooOld = u"Too old: the computer was not listening when it was sent"_s;

// 36 characters of hex digits and dashes, inside the 8 to 40 that a task id may have.
const QString kTask = u"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20"_s;

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. Text that is no
// JSON marks the test as failed and goes on with a default value, so a typing error in a table row
// shows up with its text and does not pass for a refusal.
JSONValue js(const std::string& text)
{
    auto value = JSONValue::parse(QByteArray::fromStdString(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue());
}

// Together with refused this fixes the two shapes an outcome may have: a command with a fine
// verdict, or no command with a rejected one. As both parts are compared, a parser that refused a
// request but still handed out its command would fail.
Checks::Parsed fine(WebCommand command)
{
    return {std::move(command), Verdict::fine()};
}
Checks::Parsed refused(const QString& sentence)
{
    return {std::nullopt, Verdict::rejected(sentence)};
}

// Text for a failed comparison. It gives the position of the command's type and not its fields, so
// two commands of one type that differ only in, say, the delay look the same here; the row's name
// then has to lead to the difference.
std::string describe(const Checks::Parsed& parsed)
{
    std::string out =
        parsed.command ? "command #" + std::to_string(parsed.command->kind().index()) : "no command";
    return out + ", verdict " + std::to_string(int(parsed.verdict.kind)) + " " +
           parsed.verdict.sentence.toStdString();
}

struct ParseCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char* name;
    // The request as the page wrote it; "-" for none at all.
    std::string request;
    Checks::Parsed parsed;
};

// Shared by most rows because a request without this key is refused as missing a field, which
// would hide the fault the row is about.
const std::string kIssued = R"("issuedAt":1766188800000)";
// Puts the time in front of the given members: "type":"browse" becomes
// {"issuedAt":1766188800000,"type":"browse"}. With no members the comma is left out too, as JSON
// allows none before the closing brace. Rows that test the time key itself write their request in
// full.
std::string with(const std::string& members)
{
    return "{" + kIssued + (members.empty() ? "" : "," + members) + "}";
}

} // namespace

class WebCommandParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WebCommandParse, GivesTheCommandOrTheFirstFailingStepsSentence)
{
    const ParseCase& c = GetParam();
    // No request at all differs from a JSON null, so it needs a mark of its own. A lone "-" is not
    // valid JSON and cannot be mistaken for a real request.
    const std::optional<JSONValue> request = c.request == "-" ? std::nullopt : std::optional(js(c.request));
    const Checks::Parsed parsed = Checks::parse(request);
    EXPECT_EQ(parsed, c.parsed) << describe(parsed);
}

// Requests that must be accepted, with the values as the command holds them afterwards. The path
// is stored cleaned: "Backups//2026/./Renders/" becomes "Backups/2026/Renders", and "." becomes
// the empty path, the same as the top. The delay is judged as a number, so 2.0 counts as the whole
// number 2, and both ends of its range, 0 and 604800, are allowed. Letters in a ref keep their
// case.
INSTANTIATE_TEST_SUITE_P(
    Types, WebCommandParse,
    ::testing::Values(
        ParseCase{"StartNow", with(R"("type":"startNow","taskId":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20")"),
                  fine(WebCommand::StartNow{kTask})},
        ParseCase{"CancelTask", with(R"("type":"cancelTask","taskId":"abcd1234")"),
                  fine(WebCommand::CancelTask{u"abcd1234"_s})},
        ParseCase{"StopTransfer", with(R"("type":"stopTransfer","transferId":"0A1B2C3D-4E5F")"),
                  fine(WebCommand::StopTransfer{u"0A1B2C3D-4E5F"_s})},
        ParseCase{"RunAgainWithDelayZero", with(R"("type":"runAgain","taskId":"abcd1234","delaySec":0)"),
                  fine(WebCommand::RunAgain{u"abcd1234"_s, 0})},
        ParseCase{"ScheduleUpload",
                  with(R"("type":"scheduleUpload","fromId":"f-0123456789","toId":"r-abcdef0123",)"
                       R"("toPath":"Backups//2026/./Renders/","delaySec":2.0)"),
                  fine(WebCommand::ScheduleUpload{u"f-0123456789"_s, u"r-abcdef0123"_s,
                                                  u"Backups/2026/Renders"_s, 2})},
        ParseCase{"ScheduleUploadToTheTop",
                  with(R"("type":"scheduleUpload","fromId":"e","toId":"r","toPath":"","delaySec":604800)"),
                  fine(WebCommand::ScheduleUpload{u"e"_s, u"r"_s, u""_s, 604800})},
        ParseCase{"ScheduleUploadToADot",
                  with(R"("type":"scheduleUpload","fromId":"e","toId":"r","toPath":".","delaySec":5)"),
                  fine(WebCommand::ScheduleUpload{u"e"_s, u"r"_s, u""_s, 5})},
        ParseCase{"BrowseRoots", with(R"("type":"browse","op":"roots")"),
                  fine(WebCommand::Browse{Op::roots, std::nullopt})},
        ParseCase{"BrowseOpen", with(R"("type":"browse","op":"open","ref":"e-0123456789")"),
                  fine(WebCommand::Browse{Op::open, u"e-0123456789"_s})},
        ParseCase{"BrowseUp", with(R"("type":"browse","op":"up","ref":"E-0123456789")"),
                  fine(WebCommand::Browse{Op::up, u"E-0123456789"_s})},
        // Only presence counts for the time here: freshness judges it.
        ParseCase{"IssuedAtAsText", R"({"type":"startNow","issuedAt":"soon","taskId":"abcd1234"})",
                  fine(WebCommand::StartNow{u"abcd1234"_s})},
        ParseCase{"IssuedAtNull", R"({"type":"startNow","issuedAt":null,"taskId":"abcd1234"})",
                  fine(WebCommand::StartNow{u"abcd1234"_s})}),
    [](const auto& row) { return std::string(row.param.name); });

// Rows with several faults show which step speaks first. In FromIdEmpty both ids are empty and the
// delay is -1, yet the answer is about the folder id; in ToIdSlash the folder id is good, so the
// destination is named before the delay. RefNotText gets the id sentence although "roots" takes no
// ref, because the value is judged before the pairing of op and ref. Moving a step in the parser
// changes these answers. A few accepted rows mark the edge beside a refused one, such as 40 bytes
// beside 41.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WebCommandParse,
    ::testing::Values(
        // Not a command at all.
        ParseCase{"None", "-", refused(kNotOnList)},
        ParseCase{"Array", R"(["startNow"])", refused(kNotOnList)},
        ParseCase{"Text", R"("startNow")", refused(kNotOnList)},
        ParseCase{"EmptyObject", "{}", refused(kNotOnList)},
        ParseCase{"NoType", with(R"("taskId":"abcd1234")"), refused(kNotOnList)},
        ParseCase{"TypeIsNumber", with(R"("type":1,"taskId":"abcd1234")"), refused(kNotOnList)},
        ParseCase{"TypeInOtherCase", with(R"("type":"StartNow","taskId":"abcd1234")"), refused(kNotOnList)},
        ParseCase{"UnknownType", with(R"("type":"deleteAll")"), refused(kNotOnList)},
        // Keys: an extra key is found before a missing one, and before any value is judged.
        ParseCase{"ExtraBeforeMissing", with(R"("type":"runAgain","taskId":"abcd1234","colour":"red")"),
                  refused(kExtra)},
        ParseCase{"ExtraBeforeBadValue", with(R"("type":"startNow","taskId":"x","delaySec":5)"),
                  refused(kExtra)},
        ParseCase{"OtherTypesKey", with(R"("type":"startNow","taskId":"abcd1234","transferId":"abcd1234")"),
                  refused(kExtra)},
        ParseCase{"RefOnlyForBrowse", with(R"("type":"cancelTask","taskId":"abcd1234","ref":"e")"),
                  refused(kExtra)},
        ParseCase{"RunAgainWithoutDelay", with(R"("type":"runAgain","taskId":"abcd1234")"),
                  refused(kMissing)},
        ParseCase{"NoIssuedAt", R"({"type":"startNow","taskId":"abcd1234"})", refused(kMissing)},
        ParseCase{"MissingBeforeBadValue",
                  with(R"("type":"scheduleUpload","fromId":"","toId":"r","toPath":"")"), refused(kMissing)},
        ParseCase{"NullCountsAsPresent", with(R"("type":"startNow","taskId":null)"),
                  refused(u"Bad task id"_s)},
        // Ids, in the order task, transfer, folder, ref, destination.
        ParseCase{"TaskId7Bytes", with(R"("type":"startNow","taskId":"abcd123")"), refused(u"Bad task id"_s)},
        ParseCase{"TaskId41Bytes", with(R"("type":"startNow","taskId":")" + std::string(41, 'a') + R"(")"),
                  refused(u"Bad task id"_s)},
        ParseCase{"TaskId40Bytes", with(R"("type":"startNow","taskId":")" + std::string(40, 'a') + R"(")"),
                  fine(WebCommand::StartNow{QString(40, u'a')})},
        ParseCase{"TaskIdUnderscore", with(R"("type":"startNow","taskId":"abcd_1234")"),
                  refused(u"Bad task id"_s)},
        // Eight characters but nine bytes.
        ParseCase{"TaskIdNonAscii", with(R"("type":"startNow","taskId":"abcd123\u00e9")"),
                  refused(u"Bad task id"_s)},
        ParseCase{"TaskIdNumber", with(R"("type":"startNow","taskId":12345678)"), refused(u"Bad task id"_s)},
        ParseCase{"TransferIdShort", with(R"("type":"stopTransfer","transferId":"abc")"),
                  refused(u"Bad transfer id"_s)},
        ParseCase{"FromIdEmpty",
                  with(R"("type":"scheduleUpload","fromId":"","toId":"","toPath":"x","delaySec":-1)"),
                  refused(u"Bad folder id"_s)},
        ParseCase{"FromIdOneCharacter",
                  with(R"("type":"scheduleUpload","fromId":"f","toId":"r","toPath":"x","delaySec":0)"),
                  fine(WebCommand::ScheduleUpload{u"f"_s, u"r"_s, u"x"_s, 0})},
        ParseCase{"Ref41Bytes",
                  with(R"("type":"browse","op":"open","ref":")" + std::string(41, 'e') + R"(")"),
                  refused(u"Bad folder id"_s)},
        ParseCase{"RefNotText", with(R"("type":"browse","op":"roots","ref":7)"), refused(u"Bad folder id"_s)},
        ParseCase{"ToIdSlash",
                  with(R"("type":"scheduleUpload","fromId":"f","toId":"r/x","toPath":"x","delaySec":-1)"),
                  refused(u"Bad destination id"_s)},
        // Ids before the delay, the delay before the path.
        ParseCase{"DelayBeforePath",
                  with(R"("type":"scheduleUpload","fromId":"f","toId":"r","toPath":"..","delaySec":1.5)"),
                  refused(u"Bad delay"_s)},
        ParseCase{"DelayAboveAWeek", with(R"("type":"runAgain","taskId":"abcd1234","delaySec":604801)"),
                  refused(u"Bad delay"_s)},
        ParseCase{"DelayNegative", with(R"("type":"runAgain","taskId":"abcd1234","delaySec":-1)"),
                  refused(u"Bad delay"_s)},
        ParseCase{"DelayFraction", with(R"("type":"runAgain","taskId":"abcd1234","delaySec":0.5)"),
                  refused(u"Bad delay"_s)},
        ParseCase{"DelayAsText", with(R"("type":"runAgain","taskId":"abcd1234","delaySec":"60")"),
                  refused(u"Bad delay"_s)},
        ParseCase{"DelayHuge", with(R"("type":"runAgain","taskId":"abcd1234","delaySec":1e300)"),
                  refused(u"Bad delay"_s)},
        ParseCase{"PathNotText",
                  with(R"("type":"scheduleUpload","fromId":"f","toId":"r","toPath":1,"delaySec":0)"),
                  refused(u"Bad folder name"_s)},
        ParseCase{"PathWithDotDot",
                  with(R"("type":"scheduleUpload","fromId":"f","toId":"r","toPath":"a/../b","delaySec":0)"),
                  refused(u"Bad folder name"_s)},
        // Checked once more after cleaning: a leading "./" must not hide a "-".
        ParseCase{"PathDashAfterDot",
                  with(R"("type":"scheduleUpload","fromId":"f","toId":"r","toPath":"./-x","delaySec":0)"),
                  refused(u"Bad folder name"_s)},
        ParseCase{
            "PathDashAfterDots",
            with(R"("type":"scheduleUpload","fromId":"f","toId":"r","toPath":".//./--rf","delaySec":0)"),
            refused(u"Bad folder name"_s)},
        // Browse operations.
        ParseCase{"RootsWithRef", with(R"("type":"browse","op":"roots","ref":"e-0123456789")"),
                  refused(kExtra)},
        ParseCase{"OpenWithoutRef", with(R"("type":"browse","op":"open")"), refused(kMissing)},
        ParseCase{"UpWithoutRef", with(R"("type":"browse","op":"up")"), refused(kMissing)},
        ParseCase{"OpInOtherCase", with(R"("type":"browse","op":"Open","ref":"e")"), refused(kNotOnList)},
        ParseCase{"OpUnknown", with(R"("type":"browse","op":"delete")"), refused(kNotOnList)},
        ParseCase{"OpNotText", with(R"("type":"browse","op":true)"), refused(kNotOnList)},
        ParseCase{"BrowseWithoutOp", with(R"("type":"browse")"), refused(kMissing)}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(WebCommandChecks, EveryTypeHasItsTablesAndOnlyTheUploadsAddOne)
{
    // Both tables must know the same types, so a type without optional fields still needs its
    // entry. A new type has to be added to both, and to the count and the rows below.
    EXPECT_EQ(Checks::fields().keys(), Checks::optionalFields().keys());
    EXPECT_EQ(Checks::fields().size(), 6);
    // The ref can be neither required nor forbidden by the table alone, since "open" and "up" need
    // it and "roots" must not have it. That is settled after the keys are checked.
    EXPECT_EQ(Checks::optionalFields()[u"browse"_s], QStringList{u"ref"_s});
    // One row for each of the six types. Running a task again adds an upload just as scheduling
    // one does.
    const std::pair<WebCommand, bool> rows[] = {
        {WebCommand::StartNow{kTask}, false},
        {WebCommand::CancelTask{kTask}, false},
        {WebCommand::StopTransfer{kTask}, false},
        {WebCommand::ScheduleUpload{u"f"_s, u"r"_s, u""_s, 0}, true},
        {WebCommand::RunAgain{kTask, 0}, true},
        {WebCommand::Browse{Op::roots, std::nullopt}, false},
    };
    for (const auto& [command, adds] : rows)
        EXPECT_EQ(command.addsUpload(), adds) << command.kind().index();
}

TEST(WebCommandChecks, FreshnessAllowsAMinuteAheadAndFiveMinutesBehindBothIncluded)
{
    // Milliseconds, the same moment as in the requests above. A double holds a number of this size
    // exactly, even with a half added, so the rows at the bounds are not blurred by rounding.
    const double now = 1766188800000.0;
    struct Row {
        const char* name;
        // No value stands for a request without the key, while a default JSONValue is a null that
        // was sent. Both must get the same verdict.
        std::optional<JSONValue> issuedAt;
        double serverNow;
        Verdict verdict;
    };
    // The two bounds have different sentences: 60001 ms ahead is a wrong time, 300001 ms behind is
    // too old. Both compare without rounding, so half a millisecond past the bound is already too
    // much. Every comparison with NaN is false, so bounds alone would let an unknown server time
    // through; it has to be caught first. An infinite server time would make the command look
    // endlessly old, but it too must be called a wrong time.
    const Row rows[] = {
        {"Now", JSONValue::fromNumber(now), now, Verdict::fine()},
        {"MinuteAhead", JSONValue::fromNumber(now + 60000), now, Verdict::fine()},
        {"JustOverAMinuteAhead", JSONValue::fromNumber(now + 60001), now, Verdict::expired(kWrongTime)},
        {"FiveMinutesBehind", JSONValue::fromNumber(now - 300000), now, Verdict::fine()},
        {"JustOverFiveMinutesBehind", JSONValue::fromNumber(now - 300001), now, Verdict::expired(kTooOld)},
        {"FractionOverTheBound", JSONValue::fromNumber(now - 300000.5), now, Verdict::expired(kTooOld)},
        {"Absent", std::nullopt, now, Verdict::expired(kWrongTime)},
        {"Text", JSONValue::fromString(u"1766188800000"_s), now, Verdict::expired(kWrongTime)},
        {"Null", JSONValue(), now, Verdict::expired(kWrongTime)},
        {"Infinite", JSONValue::fromNumber(std::numeric_limits<double>::infinity()), now,
         Verdict::expired(kWrongTime)},
        // A server time that is no number makes no command fresh.
        {"ServerTimeUnknown", JSONValue::fromNumber(now), std::numeric_limits<double>::quiet_NaN(),
         Verdict::expired(kWrongTime)},
        {"ServerTimeInfinite", JSONValue::fromNumber(now), std::numeric_limits<double>::infinity(),
         Verdict::expired(kWrongTime)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Checks::freshness(row.issuedAt, row.serverNow), row.verdict) << row.name;
}

TEST(WebCommandChecks, IdsAreAsciiLettersDigitsAndDashesWithinTheirLengths)
{
    struct Row {
        JSONValue value;
        // A task-like id has 8 to 40 characters, a short id 1 to 40, from the same alphabet. So
        // whatever passes as task-like must pass as short too.
        bool taskLike;
        bool shortId;
    };
    const Row rows[] = {
        {JSONValue::fromString(u""_s), false, false},
        {JSONValue::fromString(u"a"_s), false, true},
        {JSONValue::fromString(u"abc-DEF1"_s), true, true},
        {JSONValue::fromString(QString(40, u'Z')), true, true},
        {JSONValue::fromString(QString(41, u'Z')), false, false},
        {JSONValue::fromString(u"abcd 1234"_s), false, false},
        {JSONValue::fromString(u"abcd.1234"_s), false, false},
        {JSONValue::fromString(u"\u0430bcd1234"_s), false, false},
        {JSONValue::fromNumber(12345678), false, false},
        {JSONValue(), false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Checks::isTaskLikeID(row.value), row.taskLike) << row.value.text().toStdString();
        EXPECT_EQ(Checks::isShortID(row.value), row.shortId) << row.value.text().toStdString();
    }
}

// Judges a path as it was sent, before cleaning. That is why "." is valid here, although cleaning
// turns it into the empty path.
TEST(WebCommandChecks, DestinationPathsArePrintableAsciiWithoutEscapesOrClimbing)
{
    // Length ends at 200. Two dots in a row are refused wherever they stand, even inside a name
    // such as "a..b". A slash or a dash is refused only at the very start, so "a/-b" passes.
    // Square brackets, the backslash and the caret are refused although they are printable. In
    // "tab\there" the escape is a tab followed by "here".
    const std::pair<QString, bool> rows[] = {
        {u""_s, true},
        {u"Backups/2026 Renders/final_cut (v2)~!@#$%&*+=,;:'\"<>?`{|}"_s, true},
        {QString(200, u'a'), true},
        {QString(201, u'a'), false},
        {u"..hidden"_s, false},
        {u"a/..b"_s, false},
        {u"a..b"_s, false},
        {u"-rf"_s, false},
        {u"/etc"_s, false},
        {u"a/-b"_s, true},
        {u"a[1]"_s, false},
        {u"a\\b"_s, false},
        {u"a^b"_s, false},
        {u"a]b"_s, false},
        {u"caf\u00e9"_s, false},
        {u"tab\there"_s, false},
        {u"del\x7f"_s, false},
        {u"."_s, true},
    };
    for (const auto& [path, valid] : rows)
        EXPECT_EQ(Checks::validPath(path), valid) << path.toStdString();
}

// Cleaning can change what a path begins with: "///a" comes out as "a", and "./-x" would come out
// as "-x". So the path has to be judged before cleaning, to catch the leading slash, and again
// after it, to catch the dash.
TEST(WebCommandChecks, CleanPathDropsEmptyAndDotParts)
{
    // Only a part that is empty or exactly "." is dropped. "a//b/./c/" splits into a, nothing, b,
    // ".", c and nothing, which leaves a/b/c. Names that merely begin or end with a dot stay, and
    // so do spaces around a name.
    const std::pair<QString, QString> rows[] = {
        {u""_s, u""_s},
        {u"."_s, u""_s},
        {u"a//b/./c/"_s, u"a/b/c"_s},
        {u"///a"_s, u"a"_s},
        {u"./././"_s, u""_s},
        {u"a/.b/c."_s, u"a/.b/c."_s},
        {u"a b/ c "_s, u"a b/ c "_s},
    };
    for (const auto& [path, clean] : rows)
        EXPECT_EQ(Checks::cleanPath(path), clean) << path.toStdString();
}
