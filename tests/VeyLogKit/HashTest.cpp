/*
 * Checks the digests, random identifiers, salted references and message words of Hash against
 * fixed answers. Two local byte sources stand in for the random one, so one test knows the exact
 * digits and another sees a failure. The message tests go in two steps: first which words are left
 * of a message, then that messages with the same words share a hash.
 */
#include "VeyLogKit/Hash.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

using namespace VeyLogKit;

namespace {

std::string hexOf(const Hash::Digest& digest)
{
    return Hash::hex(digest);
}

bool isLowerHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reports failure without touching the bytes, so randomHex has to act on the result alone.
bool failingSource(std::span<std::uint8_t>)
{
    return false;
}

// Draws the bytes 0, 1, 2 … so that the digits show which byte went where.
bool countingSource(std::span<std::uint8_t> bytes)
{
    // 17 is 0x11, so byte i prints as one digit twice: 0, 17, 34 become "00", "11", "22".
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 17);
    return true;
}

} // namespace

TEST(HashTest, Sha256AndHex)
{
    EXPECT_EQ(hexOf(Hash::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf(Hash::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::vector<std::uint8_t> bytes{0x0a, 0xff, 0x00, 0x10};
    EXPECT_EQ(Hash::hex(bytes), "0aff0010");
    EXPECT_EQ(Hash::hex({}), "");
}

TEST(HashTest, RandomIdentifiers)
{
    const std::optional<std::string> a = Hash::randomHex(16);
    const std::optional<std::string> b = Hash::randomHex(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_TRUE(isLowerHex(*a)) << *a;
    EXPECT_NE(*a, *b);
    // Zero bytes is a success with an empty text, which differs from the nullopt of a failed
    // source.
    EXPECT_EQ(Hash::randomHex(0), std::string());
    EXPECT_EQ(Hash::randomHex(300)->size(), 600u) << "more than one getrandom call can fill";

    EXPECT_EQ(Hash::randomHex(3, countingSource), "001122");
    EXPECT_EQ(Hash::randomHex(8, failingSource), std::nullopt) << "a failed source never gives an identifier";
}

TEST(HashTest, ReferenceDigestsAreStablePerSalt)
{
    // Fixed digests: a reference must read the same in every version of the program, or the intake
    // could no longer group one value's records.
    EXPECT_EQ(Hash::reference("salt-one", "remote-7"), "#4fd782b4");
    EXPECT_EQ(Hash::reference("salt-two", "remote-7"), "#b6fd39a9");
    EXPECT_EQ(Hash::reference("salt-one", "remote-7"), Hash::reference("salt-one", "remote-7"));
    // Both pairs join to "abc", so hashing the plain concatenation would give them one reference.
    EXPECT_NE(Hash::reference("ab", "c"), Hash::reference("a", "bc"))
        << "the separator keeps salt and value apart";
    const std::string digest = Hash::reference("s", "secret value");
    // One '#' and eight hex digits.
    EXPECT_EQ(digest.size(), 9u);
    EXPECT_EQ(digest.find("secret"), std::string::npos);
}

TEST(HashTest, MessageWords)
{
    // Quoted spans go whole, as do words with a slash, a backslash, an @, a leading ~ or a single
    // dot between characters, while digits are only cut out of a word: "ERR42x" leaves "ERRx". An
    // apostrophe between letters neither opens nor closes a quote, and an unclosed mark is dropped
    // with its words kept. Some literals are split because a hex escape would swallow a following
    // letter such as the c of "curly".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"could not open 'report 7.txt' at /tmp/x after 3 tries", "could not open at after tries"},
        {"don't stop", "dont stop"},
        {"user\xe2\x80\x99s folder", "users folder"},
        {"'don't' go", "go"},
        {"unclosed 'quote here", "unclosed quote here"},
        {"bad v1.2 at host.name now.", "bad at now."},
        {".hidden and trailing. and a..b", ".hidden and trailing. and a..b"},
        {"a \xe2\x80\x9c"
         "curly\xe2\x80\x9d b",
         "a b"},
        {"\xc2\xab"
         "guillemets\xc2\xbb and \xc2\xbb"
         "reversed\xc2\xab",
         "and"},
        {"\xe2\x80\x9e"
         "low nine\xe2\x80\x9c x",
         "x"},
        {"\xe3\x80\x8c\xe6\x8b\xac\xe5\xbc\xa7\xe3\x80\x8d ok", "ok"},
        {"stray \xe2\x80\x9d mark", "stray mark"},
        {"see ~/x and me@host and C:\\dir", "see and and"},
        {"Tab\tand\nlines\xe3\x80\x80wide", "Tab and lines wide"},
        {"ERR42x code \xd9\xa3\xd9\xa4", "ERRx code"},
        {"Disk Full", "Disk Full"},
        {"12 34 /a/b", ""},
        {"", ""},
    };
    for (const auto& [message, words] : cases)
        EXPECT_EQ(Hash::messageWords(message), words) << message;
}

TEST(HashTest, MessageHashGroupsOneMessageFromManyMachines)
{
    // This message and the next both reduce to "could not open at after tries", hence one hash.
    EXPECT_EQ(Hash::messageHash("could not open 'report 7.txt' at /tmp/x after 3 tries"), "803897a0");
    EXPECT_EQ(Hash::messageHash("could not open 'a.txt' at /home/jane/b after 12 tries"), "803897a0");
    EXPECT_NE(Hash::messageHash("could not read 'a.txt'"), Hash::messageHash("could not open 'a.txt'"));
    // No words are left here, so there is no hash, rather than one shared by all such messages.
    EXPECT_EQ(Hash::messageHash("42 /usr/lib 7.5"), std::nullopt);
    EXPECT_EQ(Hash::messageHash(""), std::nullopt);
}

TEST(HashTest, QuoteTables)
{
    // A row added to or taken from either table fails here until the count is changed too.
    EXPECT_EQ(Hash::quotePairs().size(), 13u);
    EXPECT_EQ(Hash::quoteMarks().size(), 19u);
}
