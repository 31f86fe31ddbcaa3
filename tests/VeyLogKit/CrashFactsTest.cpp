/*
 * Checks how crash facts are reduced, hashed, written and converted, all in memory without files
 * or processes. Small builders make own and system frames; keep() cuts a stack of them down,
 * signature() hashes what identifies the fault, and write() adds the facts to a JSON object the
 * caller has opened. Expected signatures are hashed from readable text, so a failing test points
 * at the text that goes into the hash. The last test goes through the conversions from text and
 * numbers.
 */
#include "VeyLogKit/CrashFacts.h"

#include "VeyLogKit/Hash.h"
#include "VeyLogKit/JSONWriter.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace VeyLogKit;

namespace {

// The default UUID is in upper case with dashes on purpose, so the keep test can see it come out
// in lower case without them.
ReportFrame own(std::uint64_t offset,
                std::optional<std::string> uuid = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE")
{
    return ReportFrame{Frame{"ferrow", offset, true}, std::move(uuid)};
}

ReportFrame system(std::uint64_t offset, std::string image = "libc.so.6",
                   std::optional<std::string> uuid = "0123456789abcdef0123456789abcdef")
{
    return ReportFrame{Frame{std::move(image), offset, false}, std::move(uuid)};
}

// The kind is written first by this helper and the rest by write(), which leaves the object open;
// the text is complete only after close().
std::string written(const CrashFacts& facts, int limit)
{
    JSONWriter writer = JSONWriter::object();
    writer.string("k", CrashFacts::word(facts.kind));
    facts.write(writer, limit);
    writer.close();
    return writer.text;
}

// The expected form of a signature: the first 8 bytes of the SHA-256 digest as 16 hex digits.
std::string signatureOf(std::string_view text)
{
    const auto digest = Hash::sha256(text);
    return Hash::hex(std::span<const std::uint8_t>(digest.data(), 8));
}

} // namespace

TEST(CrashFactsTest, KeepRetainsTheTopTwelveAndTheFirstOwnFrameBelowThem)
{
    {
        // An own frame among the top twelve: nothing deeper is read.
        std::vector<std::optional<ReportFrame>> stack;
        for (int i = 0; i < 40; ++i)
            stack.push_back(i == 5 ? own(500) : system(100 + i));
        std::size_t reads = 0;
        // The two optionals mean different things: an empty outer one ends the stack, an empty
        // inner one is an entry without a usable frame.
        const auto kept = CrashFacts::keep([&]() -> std::optional<std::optional<ReportFrame>> {
            if (reads >= stack.size())
                return std::nullopt;
            return stack[reads++];
        });
        EXPECT_EQ(kept.frames.size(), 12u);
        EXPECT_FALSE(kept.ownBelow);
        // An own frame was already found at index 5, so the source is not even asked for a 13th
        // entry.
        EXPECT_EQ(reads, 12u);
    }
    {
        // No own frame on top: the first own one further down (entry 30) comes along.
        std::vector<std::optional<ReportFrame>> stack;
        // Own frames stand at indices 29 and 35. Only the nearer one is kept, with the offset 1000
        // + 29 = 1029.
        for (int i = 0; i < 40; ++i)
            stack.push_back(i == 29 || i == 35 ? own(1000 + i) : system(100 + i));
        const auto kept = CrashFacts::keep(stack);
        EXPECT_EQ(kept.frames.size(), 12u);
        ASSERT_TRUE(kept.ownBelow);
        EXPECT_EQ(kept.ownBelow->offset, 1029u);
        // The image of twelve system frames is listed once, and the image of the own frame below
        // them is listed too.
        EXPECT_EQ(kept.images,
                  (std::vector<CrashFacts::Image>{{"libc.so.6", "0123456789abcdef0123456789abcdef"},
                                                  {"ferrow", "aaaaaaaabbbbccccddddeeeeeeeeeeee"}}));
    }
    {
        // Absent entries count towards the twelve: the 13th is not retained though only 9 are.
        std::vector<std::optional<ReportFrame>> stack;
        // Indices 0 to 11 are the twelve, and 2, 4 and 6 are empty, which leaves 9. If empty
        // entries did not count, all 11 frames would be retained.
        for (int i = 0; i < 14; ++i)
            stack.push_back(i == 2 || i == 4 || i == 6 ? std::nullopt : std::optional(system(100 + i)));
        EXPECT_EQ(CrashFacts::keep(stack).frames.size(), 9u);
    }
    {
        // One image named twice with two UUIDs: the higher frame's wins.
        const auto kept = CrashFacts::keep(std::vector<std::optional<ReportFrame>>{
            system(1, "libQt6Core.so.6", "11111111111111111111111111111111"),
            system(2, "libQt6Core.so.6", "22222222222222222222222222222222")});
        EXPECT_EQ(kept.images,
                  (std::vector<CrashFacts::Image>{{"libQt6Core.so.6", "11111111111111111111111111111111"}}));
    }
}

TEST(CrashFactsTest, TheSignatureFollowsTheFaultNotTheFrameLimit)
{
    CrashFacts facts;
    facts.kind = CrashFacts::Kind::crash;
    facts.exceptionClass = "EXC_BAD_ACCESS";
    facts.code = ErrorCode{std::int64_t{1}};
    facts.frames = {Frame{"libc.so.6", 7, false}, Frame{"Ferrow", 123456, true}, Frame{"Ferrow", 1024, true}};
    // The system frame is missing from the hashed text, so its offset can change without changing
    // the signature.
    EXPECT_EQ(facts.signature(), signatureOf("crash|EXC_BAD_ACCESS|1|Ferrow+123456|Ferrow+1024"));

    CrashFacts bare;
    bare.kind = CrashFacts::Kind::crash;
    bare.frames = {Frame{std::nullopt, 4096, false}};
    bare.ownBelow = Frame{"ferrow", 10, true};
    // With neither an exception class nor a signal the kind stands in, hence "crash" twice, and a
    // missing code leaves its field empty between the bars. No kept frame is own, so the one below
    // supplies the frame.
    EXPECT_EQ(bare.signature(), signatureOf("crash|crash||ferrow+10"));
    bare.signal = "sigsegv";
    EXPECT_EQ(bare.signature(), signatureOf("crash|sigsegv||ferrow+10"));

    // The kind is not set here and still reads as crash, which is its default. Of the eight own
    // frames only the first five enter the text.
    CrashFacts many;
    for (int i = 0; i < 8; ++i)
        many.frames.push_back(Frame{"ferrow", static_cast<std::uint64_t>(i), true});
    EXPECT_EQ(many.signature(), signatureOf("crash|crash||ferrow+0|ferrow+1|ferrow+2|ferrow+3|ferrow+4"));
    // A frame without an image is written as "?", and the offset defaults to 0.
    EXPECT_EQ(Frame{}.key(), "?+0");
    EXPECT_EQ((Frame{std::nullopt, 4096, false}.key()), "?+4096");
}

TEST(CrashFactsTest, WriteKeepsTheOwnFrameAndLeavesOutWhatFailsItsGrammar)
{
    CrashFacts facts;
    facts.kind = CrashFacts::Kind::hang;
    facts.source = CrashFacts::Source::watchdog;
    // A negative duration is written as 0.
    facts.hangMs = -5;
    facts.fatal = false;
    for (int i = 0; i < 12; ++i)
        facts.frames.push_back(Frame{"libc.so.6", static_cast<std::uint64_t>(i), false});
    facts.ownBelow = Frame{"ferrow", 77, true};
    facts.images = {{"libc.so.6", "0123456789abcdef0123456789abcdef"},
                    {"ferrow", "AAAAAAAABBBBCCCCDDDDEEEEEEEEEEEE"},
                    {"unused.so", "0123456789abcdef0123456789abcdef"}};
    facts.appVersion = "1.4.2";
    facts.appBuild = "B77";
    facts.osVersion = "12";
    // The spaces make this no valid word, so the expected text has no signal member at all.
    facts.signal = "Not a word";
    // Taken once and expected at both limits below: cutting the frames shorter must not change the
    // signature.
    const std::string sig = facts.signature();
    // With a limit of 4 the own frame takes the last place after three system frames, so it
    // survives the cut. The ferrow image is dropped because its UUID is in upper case, and
    // unused.so because no written frame names it.
    EXPECT_EQ(
        written(facts, 4),
        R"({"k":"hang","src":"watchdog","ms":0,"fatal":false,"sig":")" + sig +
            R"(","fr":[{"m":"libc.so.6","o":0},{"m":"libc.so.6","o":1},{"m":"libc.so.6","o":2},)"
            R"({"m":"ferrow","o":77}],"img":[{"i":"libc.so.6","u":"0123456789abcdef0123456789abcdef"}],)"
            R"("cv":"1.4.2","cb":"b77","cos":"12"})");
    // A limit of 0 leaves out the frame list and the image list entirely, not as empty lists.
    EXPECT_EQ(written(facts, 0), R"({"k":"hang","src":"watchdog","ms":0,"fatal":false,"sig":")" + sig +
                                     R"(","cv":"1.4.2","cb":"b77","cos":"12"})");

    // The duration is capped at 2^31 - 1.
    facts.hangMs = 3'000'000'000;
    // The first name breaks the grammar with its space and exclamation mark, and the second offset
    // is 2^53, one too large. Both frames keep their place but lose name and offset together.
    facts.frames = {Frame{"bad name!", 1, false}, Frame{"ferrow", 1ull << 53, true}};
    facts.ownBelow.reset();
    const std::string text = written(facts, 12);
    EXPECT_NE(text.find(R"("ms":2147483647)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("fr":[{"m":"?"},{"m":"?"}])"), std::string::npos) << text;
    EXPECT_EQ(text.find(R"("img")"), std::string::npos) << "no UUID of 32 lower-case digits";
}

TEST(CrashFactsTest, ConversionsOfCodesVersionsDurationsAndSignals)
{
    EXPECT_EQ(ErrorCode::fromText("-42"), ErrorCode{std::int64_t{-42}});
    EXPECT_EQ(ErrorCode::fromText("+7"), ErrorCode{std::int64_t{7}});
    // 2^53 - 1 is the largest number accepted. One more gives no code at all; it does not fall
    // back to being read as a word.
    EXPECT_EQ(ErrorCode::fromText("9007199254740991"), ErrorCode{std::int64_t{9007199254740991}});
    EXPECT_FALSE(ErrorCode::fromText("9007199254740992"));
    EXPECT_FALSE(ErrorCode::fromText(""));
    EXPECT_FALSE(ErrorCode::fromText("+-5"));
    // Text that is no number becomes a word in lower case.
    EXPECT_EQ(ErrorCode::fromText("EXC_BAD_ACCESS"), ErrorCode{std::string("exc_bad_access")});

    // The version is taken from outside the parentheses, so a build such as 24D70 is never
    // mistaken for it, even when nothing else is there.
    for (const auto& [text, number] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"macOS 15.3.1 (24D70)", "15.3.1"},
             {"Version 15.2 (Build 24C101)", "15.2"},
             {"Debian GNU/Linux 12 (bookworm)", "12"},
             {"(24D70)", std::nullopt},
             {"", std::nullopt}})
        EXPECT_EQ(CrashFacts::osNumber(text), number) << text;
    EXPECT_FALSE(CrashFacts::osNumber(std::nullopt));

    // A number without a unit counts as milliseconds, and the unit's case does not matter: 2.5 sec
    // is 2.5 * 1000 = 2500. Unknown units, negative values and overly large ones give nothing.
    for (const auto& [text, ms] :
         std::vector<std::pair<std::string, std::optional<std::int64_t>>>{{"1500", 1500},
                                                                          {"2.5 sec", 2500},
                                                                          {"3 minutes", 180000},
                                                                          {"40 MS", 40},
                                                                          {"2 hours", std::nullopt},
                                                                          {"-1 s", std::nullopt},
                                                                          {"1000000000 ms", std::nullopt},
                                                                          {"fast", std::nullopt}})
        EXPECT_EQ(CrashFacts::milliseconds(text), ms) << text;

    EXPECT_EQ(CrashFacts::machException(1), "EXC_BAD_ACCESS");
    EXPECT_EQ(CrashFacts::machException(13), "EXC_CORPSE_NOTIFY");
    // 13 is the last number with a name.
    EXPECT_FALSE(CrashFacts::machException(14));
    EXPECT_EQ(CrashFacts::signalWord(SIGSEGV), "sigsegv");
    EXPECT_EQ(CrashFacts::signalWord(SIGBUS), "sigbus");
    EXPECT_EQ(CrashFacts::signalWord(SIGABRT), "sigabrt");
    // A genuine signal can also be without a word.
    EXPECT_FALSE(CrashFacts::signalWord(SIGUSR1));
    EXPECT_FALSE(CrashFacts::signalWord(0));
    EXPECT_EQ(CrashFacts::sourceFromWord("ips"), CrashFacts::Source::ips);
    // Source words are matched with their case, unlike the units above.
    EXPECT_FALSE(CrashFacts::sourceFromWord("IPS"));
}
