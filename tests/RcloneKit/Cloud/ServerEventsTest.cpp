/*
 * Feeds server-sent event streams to ServerEventParser and compares the ServerEvent lists that
 * come back. A feed returns the events whose closing blank line arrived with that chunk, and the
 * parser keeps an unfinished block for the next feed, so a test uses one parser for one stream.
 * StreamCase rows check the answer after each chunk. BlockCase rows check which lines count and
 * how their text is trimmed, fed whole and then byte by byte. The two plain tests cut very long
 * lines into chunks of several sizes and gather what the feeds return.
 */
#include "RcloneKit/Cloud/ServerEvents.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace RcloneKit {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of ServerEvent; in the unnamed namespace below it would not be found.
void PrintTo(const ServerEvent& e, std::ostream* out)
{
    *out << "{" << e.name.toStdString() << ": " << e.data.toStdString() << "}";
}
} // namespace RcloneKit

namespace {

// `text` cut into chunks of `size` bytes.
std::vector<QByteArray> cut(const QByteArray& text, qsizetype size)
{
    std::vector<QByteArray> chunks;
    // The last chunk may be shorter: 10 bytes cut by 4 give 4, 4 and 2. Empty text gives no chunk,
    // and `size` must be above zero or the loop would not end.
    for (qsizetype at = 0; at < text.size(); at += size)
        chunks.push_back(text.mid(at, size));
    return chunks;
}

ServerEvent ev(const QString& name, const QString& data)
{
    // An event keeps its name as text and its data as bytes, so the expected data is encoded here:
    // é becomes the two bytes C3 A9.
    return ServerEvent{name, data.toUtf8()};
}

} // namespace

// Each chunk as the network might deliver it; `after` is what each feed returns.
struct StreamCase {
    const char* name;
    std::vector<QByteArray> chunks;
    // One list for each chunk, empty where the chunk ends no block.
    std::vector<QList<ServerEvent>> after;
};

class ServerEventStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ServerEventStream, DeliversBlocksAsTheyEnd)
{
    const StreamCase& c = GetParam();
    // Has to stop the test on a mismatch, since the loop below indexes `after` by the position of
    // the chunk.
    ASSERT_EQ(c.chunks.size(), c.after.size());
    // One parser takes the whole row: a half line or half character left by one chunk is completed
    // by the next.
    ServerEventParser parser;
    for (std::size_t i = 0; i < c.chunks.size(); ++i)
        EXPECT_EQ(parser.feed(c.chunks[i]), c.after[i]) << "after chunk " << i;
}

// In FourChunks the name is cut after "pu" and the line end between \r and \n; the event still
// comes only with the fourth chunk, whose \n closes the block. In the UTF-8 row é (C3 A9) and the
// emoji (F0 9F 98 80) are both cut, so decoding each chunk by itself would give replacement
// characters. A stream that ends without its blank line delivers nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEventStream,
    ::testing::Values(StreamCase{"FourChunks",
                                 {"event: pu", "t\r", "\ndata: 1\n", "\n"},
                                 {{}, {}, {}, {ev(u"put"_s, u"1"_s)}}},
                      StreamCase{"Utf8CharacterSplitAcrossChunks",
                                 {"event:put\ndata: \xC3", "\xA9\xF0\x9F", "\x98\x80\n\n"},
                                 {{}, {}, {ev(u"put"_s, u"é😀"_s)}}},
                      StreamCase{"ByteByByte",
                                 {"e", "v", "e", "n", "t", ":", "a", "\n", "\n"},
                                 {{}, {}, {}, {}, {}, {}, {}, {}, {ev(u"a"_s, u"null"_s)}}},
                      StreamCase{"SeveralBlocksInOneChunk",
                                 {"event:a\ndata:1\n\nevent:b\ndata:2\n\nevent:c\n"},
                                 {{ev(u"a"_s, u"1"_s), ev(u"b"_s, u"2"_s)}}},
                      StreamCase{"EndOfStreamMidBlock", {"event:put\ndata:1\n"}, {{}}}),
    [](const auto& row) { return std::string(row.param.name); });

// One whole stream per row, fed at once; the events it gives.
struct BlockCase {
    const char* name;
    QByteArray stream;
    QList<ServerEvent> events;
};

class ServerEventBlocks : public ::testing::TestWithParam<BlockCase> {};

// Lines far longer than a chunk: a put of a large subtree, or a comment the server pads with.
TEST(ServerEventParser, LongLinesAcrossManyChunks)
{
    // 30,001 bytes, with a two-byte letter at offset 20,000: chunks of one byte are sure to cut
    // through it.
    const QByteArray big = QByteArray(20'000, 'x') + "\xC3\xA9" + QByteArray(9'999, 'y');
    struct Case {
        const char* name;
        QByteArray stream;
        ServerEvent event;
    };
    // The blanks after "data:" go, a stray FF becomes the replacement character EF BF BD while the
    // valid é beside it stays, and a second data line is joined to the first by \n. The long
    // comment leaves no trace in the event after it, and a block with a name but no data line has
    // the data "null".
    const Case cases[] = {
        {"DataLine", "event:put\ndata:  " + big + "\r\n\n", ServerEvent{u"put"_s, big}},
        {"InvalidBytes", "event:put\ndata:" + big + "\xFF\n\n", ServerEvent{u"put"_s, big + "\xEF\xBF\xBD"}},
        {"SecondDataLine", "event:put\ndata:a\ndata:" + big + "\n\n", ServerEvent{u"put"_s, "a\n" + big}},
        {"LongCommentDropped", ":" + big + "\nevent:e\ndata:1\n\n", ServerEvent{u"e"_s, "1"}},
        {"LongEventName", "event:" + big + "\n\n", ServerEvent{QString::fromUtf8(big), "null"}},
        {"ManyBlanksFirst", "event:e\ndata:" + QByteArray(10'000, ' ') + "z\n\n", ServerEvent{u"e"_s, "z"}},
    };
    for (const Case& c : cases) {
        // The last size is the stream's own length, so the whole stream arrives in a single chunk.
        for (qsizetype size :
             {qsizetype(1), qsizetype(7), qsizetype(1000), qsizetype(4096), c.stream.size()}) {
            ServerEventParser parser;
            QList<ServerEvent> got;
            for (const QByteArray& chunk : cut(c.stream, size))
                got += parser.feed(chunk);
            // Must end the test when no event came, because front() below needs a list that is not
            // empty.
            ASSERT_EQ(got.size(), 1) << c.name << " in chunks of " << size;
            EXPECT_EQ(got.front().name.size(), c.event.name.size()) << c.name << " in chunks of " << size;
            // Compared inside EXPECT_TRUE, so that a failure does not print two events of some
            // 30,000 bytes; the size check above tells whether the name's length was at fault.
            EXPECT_TRUE(got.front() == c.event) << c.name << " in chunks of " << size;
        }
    }
}

// A data line of nothing but blanks, megabytes of them in small chunks: each blank is looked at once
// (looked at again with every chunk, the parse would take hours), and the data is what follows them.
TEST(ServerEventParser, BlanksOpeningADataLineAreDroppedAsTheyCome)
{
    // 4 MiB in chunks of 16 bytes are 262,144 feeds. Reading the gathered blanks again at each
    // feed would add up to about 550 billion bytes instead of 4 million.
    const QByteArray blanks(4 * 1024 * 1024, ' ');
    const struct {
        const char* name;
        QByteArray stream;
        ServerEvent event;
    } cases[] = {
        {"BlanksAlone", "event:e\ndata:" + blanks + "\n\n", ServerEvent{u"e"_s, ""}},
        {"BlanksThenData", "event:e\ndata:" + blanks + "{\"a\":1}\n\n", ServerEvent{u"e"_s, "{\"a\":1}"}},
    };
    for (const auto& c : cases) {
        ServerEventParser parser;
        QList<ServerEvent> got;
        for (const QByteArray& chunk : cut(c.stream, 16))
            got += parser.feed(chunk);
        ASSERT_EQ(got.size(), 1) << c.name;
        EXPECT_TRUE(got.front() == c.event) << c.name;
    }
}

TEST_P(ServerEventBlocks, ReadTheTwoFields)
{
    const BlockCase& c = GetParam();
    ServerEventParser whole;
    // One feed can end several blocks; their events come in the order of the stream.
    EXPECT_EQ(whole.feed(c.stream), c.events);
    // Fed byte by byte the same stream gives the same events.
    ServerEventParser bytes;
    QList<ServerEvent> got;
    // QByteArray(1, b) is one byte of value b, whatever that byte is; a half UTF-8 character is
    // thus a chunk of its own.
    for (char b : c.stream)
        got += bytes.feed(QByteArray(1, b));
    EXPECT_EQ(got, c.events);
}

// Names lose Unicode blanks at both ends, the no-break space C2 A0 included; data loses only
// leading spaces, so a tab stays. A field counts only with its exact lower-case name at the line's
// start and a colon after it. One \r before \n belongs to the line end: "\r\n" is a blank line and
// closes the block, while "\r\r\n" leaves one \r as text, so the block goes on and its data
// becomes "1\n2". In "\xC3(" only the C3 is replaced, and the bracket stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerEventBlocks,
    ::testing::Values(
        BlockCase{"NameTrimmedBothEnds",
                  "event:put\n\nevent:   put  \n\nevent:\t\xC2\xA0put\xE2\x80\x83\n\n",
                  {ev(u"put"_s, u"null"_s), ev(u"put"_s, u"null"_s), ev(u"put"_s, u"null"_s)}},
        BlockCase{"DataLosesOnlyLeadingBlanks",
                  "event:e\ndata:    x \n\nevent:e\ndata:\tx\n\n",
                  {ev(u"e"_s, u"x "_s), ev(u"e"_s, u"\tx"_s)}},
        BlockCase{"DataLinesJoined", "event:e\ndata: a\ndata: b\n\n", {ev(u"e"_s, u"a\nb"_s)}},
        BlockCase{"NoDataIsNull", "event:e\n\n", {ev(u"e"_s, u"null"_s)}},
        BlockCase{"EmptyDataIsEmpty", "event:e\ndata:\n\n", {ev(u"e"_s, u""_s)}},
        BlockCase{
            "BlockWithoutNameIsDroppedWithItsData", "data: lost\n\nevent:e\n\n", {ev(u"e"_s, u"null"_s)}},
        BlockCase{"LaterNameWins", "event:a\nevent:b\ndata:1\n\n", {ev(u"b"_s, u"1"_s)}},
        BlockCase{"OtherLinesIgnored",
                  ": comment\nevent:e\nid: 7\nretry: 10\ndata\nEvent:x\n data:y\nDATA:z\ndata:1\n\n",
                  {ev(u"e"_s, u"1"_s)}},
        BlockCase{"LoneCarriageReturnIsBlank", "event:e\ndata:1\n\r\n", {ev(u"e"_s, u"1"_s)}},
        BlockCase{
            "DoubleCarriageReturnIsNoBlank", "event:e\ndata:1\n\r\r\ndata:2\n\n", {ev(u"e"_s, u"1\n2"_s)}},
        BlockCase{"CarriageReturnInsideIsText", "event: a\rdata: x\n\n", {ev(u"a\rdata: x"_s, u"null"_s)}},
        BlockCase{"SecondBlankDoesNothing",
                  "event:e\n\n\nevent:f\n\n",
                  {ev(u"e"_s, u"null"_s), ev(u"f"_s, u"null"_s)}},
        BlockCase{
            "InvalidUtf8Replaced", "event:e\ndata: a\xFF\xC3(b\n\n", {ev(u"e"_s, u"a\uFFFD\uFFFD(b"_s)}},
        BlockCase{"RealDatabaseStream",
                  "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\nevent: keep-alive\ndata: null\n\n"
                  "event: patch\ndata: {\"path\":\"/a\",\"data\":{\"b\":2}}\n\n",
                  {ev(u"put"_s, uR"({"path":"/","data":{"a":1}})"_s), ev(u"keep-alive"_s, u"null"_s),
                   ev(u"patch"_s, uR"({"path":"/a","data":{"b":2}})"_s)}}),
    [](const auto& row) { return std::string(row.param.name); });
