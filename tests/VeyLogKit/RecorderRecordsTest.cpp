/*
 * Runs a real recorder over a temporary store and checks what reaches its files: size limits,
 * field rules, caps on errors and hangs, drop counts, and crash reports seen before. The fixture
 * fixes the wall clock and lets a test move the session clock through a member, so whole record
 * lines can be compared as text. A test calls the recorder, then reads the records back from the
 * chunk files or asks for the drop count of a reason. Work put on the recorder's queue is waited
 * for before its records are read.
 */
#include "VeyLogKit/Recorder.h"

#include "VeyLogKit/Frames.h"
#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Hash.h"
#include "VeyLogKit/JSONWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace VeyLogKit;

namespace {

// Calls `work` below `depth` frames of its own, so that the stack is deep enough to be cut.
[[gnu::noinline]] void deep(int depth, const std::function<void()>& work)
{
    if (depth == 0)
        work();
    else
        deep(depth - 1, work);
    // Having something to do after the call keeps it from being a tail call, which could be turned
    // into a jump and leave no frame per level.
    asm volatile("" ::: "memory");
}

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aaa" holds "aa" twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class RecorderRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecorderConfig config;
        config.app = "ferrow";
        config.directory = QFile::encodeName(m_dir.path()).toStdString() + "/store";
        config.now = [] { return std::int64_t{1'734'000'000'000}; };
        // Reads the member at each call, so a test sets the time of its next record by assigning
        // m_elapsed.
        config.sessionClock = [this] { return m_elapsed; };
        m_recorder = Recorder::start(config);
        ASSERT_TRUE(m_recorder);
        m_recorder->waitForQueue();
    }

    // Every record line of this session, in order, across its chunks.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        // Older chunks come before the current one to keep the records in order. After a restart
        // over the same store these names include the earlier session's files. A chunk that cannot
        // be opened adds no lines.
        std::vector<std::string> names = m_recorder->olderNames();
        names.push_back(m_recorder->currentName());
        for (const std::string& name : names)
            if (const auto chunk = Chunk::open(m_recorder->config().directory + '/' + name))
                for (const auto& line : chunk->lines(0))
                    all.push_back(line.text);
        return all;
    }

    std::vector<std::string> linesOf(std::string_view kind) const
    {
        std::vector<std::string> found;
        // The closing quote is part of the mark, so a kind does not match a longer one that begins
        // with it.
        const std::string mark = R"("k":")" + std::string(kind) + '"';
        for (const auto& line : lines())
            if (line.find(mark) != std::string::npos)
                found.push_back(line);
        return found;
    }

    std::int64_t dropped(DropWhy why) const
    {
        const auto drops = m_recorder->drops();
        const auto found = drops.find(why);
        // A reason with nothing counted has no entry in the map and reads as 0.
        return found == drops.end() ? 0 : found->second;
    }

    void raise(std::int64_t code, bool unhandled, std::string_view step = "app.sync.failed")
    {
        // Class and message stay the same in each call, so a test varies the signature through the
        // code alone.
        m_recorder->error(RecordedError{"QNetworkReply", code, "The server at /home/ann answered 503"}, step,
                          unhandled);
    }

    QTemporaryDir m_dir;
    std::int64_t m_elapsed = 5;
    // Declared last and so destroyed first, while the folder and the clock value it uses still
    // exist.
    std::unique_ptr<Recorder> m_recorder;
};

} // namespace

TEST_F(RecorderRecordsTest, ARecordIsKeptOnlyWithinItsSizeLimit)
{
    // The body is the record's text after its opening brace: "k":"step","n":"…"} is 18 bytes and the name.
    const auto withName = [&](std::size_t bodySize) {
        // A body of 984 bytes means a name of 984 - 18 = 966 letters. One letter more must be
        // refused, which pins the limit to the byte.
        return m_recorder->append(Kind::step, std::nullopt, nullptr, [&](JSONWriter& writer) {
            writer.string("n", std::string(bodySize - 18, 'a'));
        });
    };
    EXPECT_EQ(withName(984).outcome, Appended::Outcome::stored);
    EXPECT_EQ(withName(985).outcome, Appended::Outcome::tooLarge);
    // The kind is one letter longer than "step", so the fixed part is 19 bytes and the body 8132 +
    // 19 = 8151, far beyond what a step may hold.
    const auto crash = m_recorder->append(Kind::crash, std::nullopt, nullptr, [&](JSONWriter& writer) {
        writer.string("n", std::string(8152 - 20, 'a'));
    });
    EXPECT_EQ(crash.outcome, Appended::Outcome::stored) << "crash and hang records may be 8192 bytes";
}

TEST_F(RecorderRecordsTest, StepsAreRefusedWholeWhenAnyFieldFailsItsRule)
{
    m_elapsed = 40;
    // One field of each type a step takes. Both integers lie beyond 2^53 - 1 = 9007199254740991,
    // up to which a double holds whole numbers exactly, and are written clamped to that bound with
    // their sign kept. The ref is written as a salted hash, not as its text.
    const LogField six[] = {
        LogField::integer("count", 1ll << 60), LogField::integer("delta", -(1ll << 60)),
        LogField::dec("ratio", 0.5),           LogField::boolean("retried", true),
        LogField::word("why", "no-room"),      LogField::ref("remote", std::string_view("gdrive"))};
    m_recorder->step("app.sync.done", six);
    m_recorder->step("app.sync.started");
    const std::string ref = Hash::reference(m_recorder->salt(), "gdrive");
    EXPECT_EQ(linesOf("step"),
              (std::vector<std::string>{
                  R"({"q":1,"t":40,"k":"step","n":"app.sync.done","f":{"count":9007199254740991,)"
                  R"("delta":-9007199254740991,"ratio":0.5,"retried":true,"why":"no-room","remote":")" +
                      ref + R"("}})",
                  R"({"q":2,"t":40,"k":"step","n":"app.sync.started"})"}));

    std::vector<LogField> thirteen;
    static constexpr const char* kKeys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"};
    for (const char* key : kKeys)
        thirteen.push_back(LogField{key, LogField::Int{1}});
    // Each row has one reason to be refused, and a refusal drops the whole step: no record with
    // the bad field left out may appear.
    const struct {
        const char* why;
        std::vector<LogField> fields;
    } refused[] = {
        {"13 fields", thirteen},
        {"a key twice", {LogField::integer("count", 1), LogField::integer("count", 2)}},
        {"a banned key", {LogField::integer("files", 1)}},
        {"infinity", {LogField::dec("ratio", std::numeric_limits<double>::infinity())}},
        {"10^15", {LogField::dec("ratio", 1e15)}},
        {"not a word", {LogField{"why", LogField::Word{"Not A Word"}}}},
        {"a server off the server step", {*LogField::server("files.example.com", 443)}},
        {"a server under another key", {LogField{"where", LogField::Server{"files.example.com"}}}},
    };
    for (const auto& row : refused) {
        const std::int64_t before = dropped(DropWhy::registry);
        m_recorder->step("app.sync.done", row.fields);
        EXPECT_EQ(dropped(DropWhy::registry), before + 1) << row.why;
    }
    m_recorder->step("Not.A.Name");
    // Eight rows and the malformed step name make nine. The two steps written at the start remain
    // the only ones.
    EXPECT_EQ(dropped(DropWhy::registry), 9);
    EXPECT_EQ(linesOf("step").size(), 2u);

    // The largest whole number below the refused 10^15, written in full without exponent or
    // fraction.
    const LogField largest[] = {LogField::dec("ratio", 999999999999999.0)};
    EXPECT_EQ(m_recorder->fieldsObject(largest, false), R"({"ratio":999999999999999})");
    EXPECT_EQ(m_recorder->fieldsObject({}, false), "{}");
}

TEST_F(RecorderRecordsTest, ErrorsAreCappedPerSessionAndPerSignature)
{
    // Without own frames the signature is the class and the code: one code, one signature.
    for (int i = 0; i < 25; ++i)
        raise(7, false);
    // 25 errors with one signature: 20 are written and 5 counted as dropped.
    EXPECT_EQ(linesOf("error").size(), 20u);
    EXPECT_EQ(dropped(DropWhy::cap), 5);
    // Two errors that differ only in their step share a signature, so this one is over the cap too.
    raise(7, false, "app.copy.failed");
    EXPECT_EQ(dropped(DropWhy::cap), 6);

    // 200 new signatures meet a session that already holds 20 errors, so 180 are written and the
    // last 20 dropped.
    for (int code = 100; code < 300; ++code)
        raise(code, false);
    EXPECT_EQ(linesOf("error").size(), 200u);
    EXPECT_EQ(dropped(DropWhy::cap), 6 + 20);

    // Past 200, up to 20 more unhandled errors, each with a signature not already among them.
    raise(1000, true);
    // Repeats the signature just written, so it is dropped although it is unhandled and the extra
    // room is not used up.
    raise(1000, true);
    for (int code = 1001; code < 1030; ++code)
        raise(code, true);
    EXPECT_EQ(linesOf("error").size(), 220u);
    // Codes 1001 to 1029 are 29 errors for the 19 places left: 10 are dropped, besides the
    // repeated 1000.
    EXPECT_EQ(dropped(DropWhy::cap), 26 + 1 + 10);
    // A handled error has no share in the extra room, so a new signature does not help it.
    raise(5000, false);
    EXPECT_EQ(dropped(DropWhy::cap), 38);

    const std::string first = linesOf("error").front();
    EXPECT_NE(first.find(R"("n":"app.sync.failed","en":"QNetworkReply","ec":7,"un":false,)"),
              std::string::npos)
        << first;
    // Only a hash of the message is recorded, which still lets equal messages be matched.
    EXPECT_NE(first.find(R"("mh":")" + *Hash::messageHash("The server at /home/ann answered 503") + '"'),
              std::string::npos);
    EXPECT_EQ(first.find("/home/ann"), std::string::npos) << "the message itself is never written";
}

TEST_F(RecorderRecordsTest, AnErrorTooLargeForAllItsFramesKeepsFewer)
{
    // Copied before the reset, since the recorder that holds it is about to go. The clocks in the
    // copy refer to the fixture and stay usable.
    RecorderConfig config = m_recorder->config();
    m_recorder.reset();
    // The test program is an own image, so every frame is named and long.
    config.ownImages = {Frames::images().empty() ? std::string("unknown")
                                                 : Grammar::moduleName(Frames::images().front().path)};
    // A store of its own, so the errors read back below are this recorder's alone.
    config.directory += "-own";
    m_recorder = Recorder::start(config);
    ASSERT_TRUE(m_recorder);
    std::vector<LogField> fields;
    // A 16-character key with a 32-character word takes 54 bytes with quotes, colon and comma.
    // Nine of them use about 486 of the 1024 bytes and leave too little for twelve long frames.
    static constexpr const char* kKeys[] = {"aaaaaaaaaaaaaaa1", "aaaaaaaaaaaaaaa2", "aaaaaaaaaaaaaaa3",
                                            "aaaaaaaaaaaaaaa4", "aaaaaaaaaaaaaaa5", "aaaaaaaaaaaaaaa6",
                                            "aaaaaaaaaaaaaaa7", "aaaaaaaaaaaaaaa8", "aaaaaaaaaaaaaaa9"};
    for (const char* key : kKeys)
        fields.push_back(LogField{key, LogField::Word{"abcdefghijklmnopqrstuvwxyz-abcde"}});
    const auto error = [&] {
        m_recorder->error(RecordedError{"Error", 1, "x"}, "app.sync.failed", false, std::nullopt, fields);
    };
    // Depth 16 puts 17 frames of this function on the stack, more than the twelve a record keeps.
    deep(16, error);
    // The lambda holds the vector by reference, so the second error carries one field and has room
    // for its frames.
    fields.resize(1);
    deep(16, error);
    const auto errors = linesOf("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_LE(errors[0].size(), 1024u);
    // Each frame object opens with this key, so counting it counts the frames.
    const std::size_t fewer = count(errors[0], R"({"m":)");
    EXPECT_GE(fewer, 1u) << errors[0];
    EXPECT_LT(fewer, 12u) << errors[0];
    EXPECT_EQ(count(errors[1], R"({"m":)"), 12u) << "with room, all twelve frames are written";
    EXPECT_EQ(count(errors[1], R"("own")"), 0u);
    // The frames do not change the signature's inputs: the same fault signs the same.
    EXPECT_EQ(errors[0].substr(errors[0].find(R"("sig")"), 26),
              errors[1].substr(errors[1].find(R"("sig")"), 26));
}

TEST_F(RecorderRecordsTest, HangsAreCappedButAFatalOneIsAlwaysWritten)
{
    for (int i = 0; i < 55; ++i)
        m_recorder->watchdogRecovered(1000 * i, 3500);
    EXPECT_EQ(linesOf("hang").size(), 50u);
    // 55 hangs against a cap of 50.
    EXPECT_EQ(dropped(DropWhy::cap), 5);
    CrashFacts fatal;
    fatal.kind = CrashFacts::Kind::hang;
    // The cap is already used up here, so the 51st record can come only from the exemption for
    // fatal hangs.
    fatal.fatal = true;
    fatal.dedupeKey = "marker:0123456789abcdef";
    m_recorder->crash(fatal);
    EXPECT_EQ(linesOf("hang").size(), 51u);
    EXPECT_NE(linesOf("hang").front().find(R"("src":"watchdog","ms":3500,"fatal":false)"), std::string::npos);
}

TEST_F(RecorderRecordsTest, LossesBecomeDropRecordsInTheOrderOfTheirReasons)
{
    m_recorder->countDrop(DropWhy::size, 3);
    m_recorder->countDrop(DropWhy::cap, 1);
    // Above the largest signed 32-bit value, so the record shows 2147483647. The zero and the
    // negative count below leave no record at all.
    m_recorder->countDrop(DropWhy::refused, 3'000'000'000);
    m_recorder->countDrop(DropWhy::full, 2);
    m_recorder->countDrop(DropWhy::age, 0);
    m_recorder->countDrop(DropWhy::registry, -4);
    m_elapsed = 900;
    // The records carry the time of the flush, 900, not of the counting, and their order differs
    // from that of the calls above.
    m_recorder->flushDrops();
    EXPECT_EQ(linesOf("drop"),
              (std::vector<std::string>{R"({"q":1,"t":900,"k":"drop","nd":2,"dr":"full"})",
                                        R"({"q":2,"t":900,"k":"drop","nd":3,"dr":"size"})",
                                        R"({"q":3,"t":900,"k":"drop","nd":2147483647,"dr":"refused"})",
                                        R"({"q":4,"t":900,"k":"drop","nd":1,"dr":"cap"})"}));
    EXPECT_TRUE(m_recorder->drops().empty());
    // The first flush emptied the counts, so a second one has nothing to write.
    m_recorder->flushDrops();
    EXPECT_EQ(linesOf("drop").size(), 4u);
}

TEST_F(RecorderRecordsTest, ACrashReportIsRecordedOnceAcrossSessions)
{
    const auto report = [](std::string key) {
        CrashFacts facts;
        facts.source = CrashFacts::Source::ips;
        facts.signal = "sigsegv";
        facts.fatal = true;
        facts.dedupeKey = std::move(key);
        return facts;
    };
    // One key comes twice within a single batch and must give one record. The lambda uses a local
    // by reference, so the queue has to be waited for before this scope ends.
    m_recorder->onQueue([&] { m_recorder->record({report("ips:b"), report("ips:a"), report("ips:b")}); });
    m_recorder->waitForQueue();
    EXPECT_EQ(linesOf("crash").size(), 2u);
    const std::string seen = m_recorder->config().directory + "/seen";
    QFile file(QString::fromStdString(seen));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keys are stored sorted, one per line, with no newline after the last.
    EXPECT_EQ(file.readAll(), "ips:a\nips:b");
    file.close();

    RecorderConfig config = m_recorder->config();
    m_recorder.reset();
    // Same store, new session: what it knows of earlier reports comes from the disk.
    m_recorder = Recorder::start(config);
    ASSERT_TRUE(m_recorder);
    m_recorder->waitForQueue();
    m_recorder->onQueue([&] { m_recorder->record({report("ips:a"), report("ips:c")}); });
    m_recorder->waitForQueue();
    // The earlier session's two, which its files still hold, and only the report not seen before.
    EXPECT_EQ(linesOf("crash").size(), 3u);
}
