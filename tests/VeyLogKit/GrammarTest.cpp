#include "VeyLogKit/Grammar.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace VeyLogKit;

namespace {

struct Case {
    std::string text;
    bool passes;
    const char* why;
};

void expectRule(const char* rule, const std::function<bool(std::string_view)>& check,
                const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(check(c.text), c.passes) << rule << "(\"" << c.text << "\"): " << c.why;
}

std::string repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

} // namespace

TEST(GrammarTest, StepNames)
{
    expectRule("isName", Grammar::isName,
               {{"ferrow.transfer.queued", true, "three parts"},
                {"a.b", true, "two parts"},
                {"a.b.c.d", true, "four parts"},
                {"ferrow", false, "one part"},
                {"a.b.c.d.e", false, "five parts"},
                {"ferrow.Transfer", false, "a part begins upper case"},
                {"ferrow..queued", false, "empty part between dots"},
                {"ferrow.transfer.", false, "empty last part"},
                {"ferrow.up-load", false, "hyphen"},
                {"ferrow.9lives", false, "part begins with a digit"},
                {"ferrow.up_load2", true, "underscore and digit inside"},
                {"a." + repeat('b', 46), true, "48 bytes"},
                {"a." + repeat('b', 47), false, "49 bytes"},
                {"ferrow.caf\xc3\xa9", false, "non-ASCII"}});
}

TEST(GrammarTest, FieldKeysRefuseEveryBannedStemAndPart)
{
    // The lists as the kit documents them, kept here on their own so that a part dropped from the
    // code's table fails.
    const std::vector<std::string> stems{"amount",  "total",   "price",    "money",    "payment",
                                         "balance", "deposit", "discount", "currency", "refund",
                                         "salary",  "revenue", "profit"};
    const std::vector<std::string> parts{
        "amount",   "amt",      "price",       "cost",     "fee",      "fees",     "money",    "cash",
        "pay",      "paid",     "payment",     "currency", "balance",  "tax",      "usd",      "eur",
        "gbp",      "cad",      "aud",         "jpy",      "vnd",      "name",     "names",    "filename",
        "username", "pathname", "fullname",    "email",    "mail",     "path",     "file",     "files",
        "dir",      "folder",   "url",         "uri",      "link",     "href",     "host",     "hostname",
        "text",     "msg",      "message",     "title",    "note",     "notes",    "body",     "content",
        "comment",  "desc",     "description", "query",    "search",   "token",    "password", "pass",
        "pwd",      "secret",   "key",         "uid",      "user",     "userid",   "client",   "customer",
        "address",  "addr",     "phone",       "ip",       "location", "lat",      "lon",      "gps",
        "card",     "iban",     "account",     "acct",     "total",    "subtotal", "sum",      "due",
        "owed",     "rate",     "value",       "net",      "gross",    "deposit",  "discount", "overdue",
        "refund",   "revenue",  "profit",      "income",   "salary",   "wage",     "wages"};
    ASSERT_EQ(parts.size(), 95u);
    EXPECT_EQ(Grammar::bannedKeyParts().size(), 95u);

    for (const std::string& stem : stems) {
        EXPECT_FALSE(Grammar::isKey("x" + stem + "s")) << stem << " inside a word";
    }
    for (const std::string& part : parts) {
        if (part.size() > 16)
            continue;
        EXPECT_FALSE(Grammar::isKey(part)) << part << " alone";
        if (part.size() <= 12) {
            EXPECT_FALSE(Grammar::isKey("ok_" + part + "_n")) << part << " as a middle part";
        }
    }
}

TEST(GrammarTest, FieldKeys)
{
    expectRule("isKey", Grammar::isKey,
               {{"ms", true, "short plain key"},
                {"files_moved", false, "files is a banned part"},
                {"discounted", false, "stem discount"},
                {"user_count", false, "user is a banned part"},
                {"users", true, "users is not the part user"},
                {"profile", true, "file is not a whole part"},
                {"hosted", true, "host is not a whole part"},
                {"retry__ip", false, "empty parts dropped, ip still a part"},
                {"a_", true, "trailing underscore"},
                {repeat('k', 16), true, "16 bytes"},
                {repeat('k', 17), false, "17 bytes"},
                {"", false, "empty"},
                {"Ms", false, "upper case"},
                {"_ms", false, "begins with underscore"},
                {"2ms", false, "begins with a digit"},
                {"wait-ms", false, "hyphen"},
                {"m\xc3\xa9", false, "non-ASCII"}});
    // Answers are remembered per key: two keys of one length, first and last letter share a place,
    // and asking them in turn must never hand one the other's answer.
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(Grammar::isKey("cost_ok")) << "cost is a banned part";
        EXPECT_TRUE(Grammar::isKey("cast_ok"));
        EXPECT_FALSE(Grammar::isKey("cash_ok")) << "cash is a banned part";
    }
}

TEST(GrammarTest, Words)
{
    expectRule("isWord", Grammar::isWord,
               {{"abc1234", true, "four digits"},
                {"abc12345", false, "five digits"},
                {"a1b2c3d4e5", false, "five digits apart"},
                {"1abc", false, "begins with a digit"},
                {"no-room", true, "hyphen"},
                {"no_room", true, "underscore"},
                {repeat('w', 32), true, "32 bytes"},
                {repeat('w', 33), false, "33 bytes"},
                {"", false, "empty"},
                {"No", false, "upper case"},
                {"no room", false, "blank"},
                {"r\xc3\xa9seau", false, "non-ASCII"}});
}

TEST(GrammarTest, WordsFromConstants)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"Disk Full", "disk-full"},
        {"I/O", "i-o"},
        {"EPIPE", "epipe"},
        {"Caf\xc3\xa9", std::nullopt},
        {"\xc3\x84rger", std::nullopt},
        {"\xe2\x84\xaa"
         "elvin",
         "kelvin"}, // the Kelvin sign lower-cases into ASCII k
        // Full case mapping: the dotted capital I lower-cases to "i" and a combining dot, which is no word.
        {"\xc4\xb0"
         "d",
         std::nullopt},
        {"error 12345", std::nullopt},
        {"", std::nullopt},
        {"-starts-with-dash", std::nullopt},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(Grammar::wordFromConstant(text), word) << text;
}

TEST(GrammarTest, ClassNames)
{
    expectRule("isClass", Grammar::isClass,
               {{"NSError", true, "one part"},
                {"ns.Error_2", true, "two parts"},
                {"_Private", true, "begins with underscore"},
                {"a.b.c.d", true, "four parts"},
                {"a.b.c.d.e", false, "five parts"},
                {"A123456", true, "six digits"},
                {"A1234567", false, "seven digits"},
                {"1Error", false, "begins with a digit"},
                {"a..b", false, "empty part"},
                {"std::bad_alloc", false, "colons"},
                {repeat('E', 64), true, "64 bytes"},
                {repeat('E', 65), false, "65 bytes"},
                {"", false, "empty"},
                {"Err\xc3\xb6r", false, "non-ASCII"}});
}

TEST(GrammarTest, VersionsBuildsAndSystemVersions)
{
    expectRule("isVersion", Grammar::isVersion,
               {{"1.2.3", true, "plain"},
                {"1.2.3-beta", true, "suffix"},
                {"1.2.3-rc.2", true, "suffix with number"},
                {"7", true, "one part"},
                {"1.2.3.4", true, "four parts"},
                {"1.2.3.4.5", false, "five parts"},
                {"1.2.3-", false, "ends in a hyphen"},
                {"1.2.3-Beta", false, "suffix begins upper case"},
                {"1.2.3-rc.1234", false, "suffix number of four digits"},
                {"1.2.3-rc.2.1", false, "suffix of three parts"},
                {"1.2.3-rc-2", false, "second hyphen"},
                {"1.2.3-averyverylongtag", false, "suffix tag of 15 bytes"},
                {"123456.1", false, "core part of six digits"},
                {"12345.1", true, "core part of five digits"},
                {"1..2", false, "empty core part"},
                {"", false, "empty"},
                {"-beta", false, "no core"},
                {"1.\xd9\xa3", false, "non-ASCII digit"}});
    expectRule("isBuild", Grammar::isBuild,
               {{"2024.12.1-abc", true, "dots and hyphens"},
                {"0", true, "one digit"},
                {"-1", false, "begins with a hyphen"},
                {"Abc", false, "upper case"},
                {repeat('b', 24), true, "24 bytes"},
                {repeat('b', 25), false, "25 bytes"},
                {"", false, "empty"},
                {"b\xc3\xbc", false, "non-ASCII"}});
    expectRule("isOS", Grammar::isOS,
               {{"15.1.2", true, "three parts"},
                {"12", true, "one part"},
                {"22.04", true, "leading zero"},
                {"15.1.2.3", false, "four parts"},
                {"1000.1", false, "four digits"},
                {"15.", false, "empty part"},
                {"", false, "empty"},
                {"15.x", false, "letter"}});
}

TEST(GrammarTest, ImagesAndModuleNames)
{
    expectRule("isImage", Grammar::isImage,
               {{"libQt6Core.so.6", true, "shared library"},
                {"c++abi", true, "plus signs"},
                {"_start", true, "underscore first"},
                {"-x", false, "hyphen first"},
                {".hidden", false, "dot first"},
                {"my app", false, "blank"},
                {repeat('m', 64), true, "64 bytes"},
                {repeat('m', 65), false, "65 bytes"},
                {"", false, "empty"},
                {"\xc3\xa9", false, "non-ASCII"}});

    const std::vector<std::pair<std::string, std::string>> names{
        {"/opt/Ferrow.app/Contents/MacOS/Ferrow", "Ferrow"},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "libQt6Core.so.6"},
        {"/usr/bin/", "bin"},
        {"my app!", "my_app_"},
        {"-dash", "_dash"},
        {"", "unknown"},
        {"///", "___"},
        {"caf\xc3\xa9", "caf__"},
        {repeat('n', 70), repeat('n', 64)},
    };
    for (const auto& [path, name] : names) {
        EXPECT_EQ(Grammar::moduleName(path), name) << path;
        EXPECT_TRUE(Grammar::isImage(Grammar::moduleName(path))) << path;
    }
}

TEST(GrammarTest, SlugsModelsLanguagesAndHex)
{
    expectRule("isAppSlug", Grammar::isAppSlug,
               {{"ferrow-mac", true, "two parts"},
                {"a-b-c-d", true, "four parts"},
                {"a-b-c-d-e", false, "five parts"},
                {"x", false, "one byte"},
                {"xy", true, "two bytes"},
                {"Ferrow", false, "upper case"},
                {"ferrow--mac", false, "empty part"},
                {"ferrow-", false, "ends in a hyphen"},
                {"9ferrow", false, "begins with a digit"},
                {repeat('s', 32), true, "32 bytes"},
                {repeat('s', 33), false, "33 bytes"}});
    expectRule("isModel", Grammar::isModel,
               {{"MacBookPro18,3", true, "model code"},
                {"simulator", true, "exact text"},
                {"unknown", true, "exact text"},
                {"ThinkPad X1 Carbon Gen 9", true, "product name with blanks"},
                {"Standard PC (Q35 + ICH9, 2009)", true, "firmware name with parentheses, plus and comma"},
                {"Inspiron 15 3000 Series", true, "digits in words"},
                {"VirtualBox", true, "letters alone"},
                {"20XW0026US", true, "machine type code"},
                {"To Be Filled By O.E.M.", true, "firmware placeholder as it comes"},
                {"1234567890123", false, "digits only, too many"},
                {"12345", false, "no letter"},
                {"SN 12345678901", false, "more than ten digits: a serial number"},
                {"Jane's laptop", false, "apostrophe"},
                {"host/name", false, "slash"},
                {"me@example", false, "at sign"},
                {" Leading", false, "leading blank"},
                {"Trailing ", false, "trailing blank"},
                {repeat('M', 48), true, "48 bytes"},
                {repeat('M', 49), false, "49 bytes"},
                {"", false, "empty"},
                {"Z\xc3\xa9nbook", false, "non-ASCII"}});
    expectRule("isLang", Grammar::isLang,
               {{"en", true, "language"},
                {"en-US", true, "region"},
                {"zh-Hans-CN", true, "script and region"},
                {"es-419", true, "numeric region"},
                {"und", true, "three letters"},
                {"EN", false, "upper-case first part"},
                {"e", false, "one letter"},
                {"engl", false, "four letters"},
                {"zh-Hans-CN-x", false, "four parts"},
                {"en-", false, "empty part"},
                {"en-a", false, "part of one byte"},
                {"en-abcdefghi", false, "part of nine bytes"},
                {"en_US", false, "underscore"}});

    const std::string lower = "0123456789abcdef0123456789abcdef";
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Grammar::isHex(lower, 32));
    EXPECT_FALSE(Grammar::isHex(upper, 32));
    EXPECT_FALSE(Grammar::isHex(lower, 31));
    EXPECT_FALSE(Grammar::isHex(lower + "0", 32));
    EXPECT_FALSE(Grammar::isHex("0123456789abcdeg", 16));
    EXPECT_TRUE(Grammar::isHex("", 0));
    EXPECT_TRUE(Grammar::isDigits("007", 1, 3));
    EXPECT_FALSE(Grammar::isDigits("0071", 1, 3));
    EXPECT_FALSE(Grammar::isDigits("", 1, 3));
}

TEST(GrammarTest, Servers)
{
    const std::string label63 = repeat('a', 63);
    std::string tenLabels = "a";
    for (int i = 1; i < 10; ++i)
        tenLabels += ".a";
    expectRule("isServer", Grammar::isServer,
               {{"example.com", true, "host name"},
                {"example.com:65535", true, "largest port"},
                {"example.com:00022", true, "leading zeros"},
                {"example.com:0", false, "port 0"},
                {"example.com:65536", false, "port past the range"},
                {"example.com:123456", false, "six digits"},
                {"example.com:", false, "colon without a port"},
                {"example.com:22:33", false, "two ports"},
                {"localhost", true, "one label"},
                {"192.168.1.10:8080", true, "dotted address"},
                {label63 + ".com", true, "label of 63 bytes"},
                {repeat('a', 64) + ".com", false, "label of 64 bytes"},
                {tenLabels, true, "ten labels"},
                {tenLabels + ".a", false, "eleven labels"},
                {"-bad.com", false, "label begins with a hyphen"},
                {"bad-.com", false, "label ends with a hyphen"},
                {"example.com.", false, "ends in a dot"},
                {"Example.com", false, "upper case"},
                {"ex_ample.com", false, "underscore"},
                {"[::1]", true, "bracketed address"},
                {"[::1]:22", true, "bracketed address and port"},
                {"[fe80::1%eth0]", false, "zone"},
                {"[::]", true, "closing bracket at index 3"},
                {"[:]", false, "closing bracket before index 3"},
                {"[::1", false, "no closing bracket"},
                {"[::1]x", false, "junk after the bracket"},
                {"[" + repeat('a', 45) + "]", true, "closing bracket at index 46"},
                {"[" + repeat('a', 46) + "]", false, "closing bracket at index 47"},
                {"[::FFFF]", false, "upper-case hexadecimal"},
                {label63 + "." + repeat('b', 60) + ":1", true, "long but within 128 bytes"},
                {repeat('a', 60) + "." + repeat('a', 60) + "." + "abcde" + ":1", false, "129 bytes"},
                {"", false, "empty"},
                {"b\xc3\xbc"
                 "cher.de",
                 false, "non-ASCII"}});
}

TEST(GrammarTest, ServerFromHostAndPort)
{
    const std::vector<std::tuple<std::string, std::optional<long long>, std::optional<std::string>>> cases{
        {"Files.Example.COM", 8080, "files.example.com:8080"},
        {"::1", std::nullopt, "[::1]"},
        {"::1", 22, "[::1]:22"},
        {"[::1]", 22, "[::1]:22"},
        {"host.", std::nullopt, std::nullopt},
        {"host", 65536, std::nullopt},
        {"host", 0, std::nullopt},
        {"host", -1, std::nullopt},
        {"host", 65535, "host:65535"},
        {"host:22", std::nullopt, std::nullopt}, // a port inside the host is no address
        {"B\xc3\x9c"
         "CHER.de",
         std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& [host, port, server] : cases)
        EXPECT_EQ(Grammar::server(host, port), server) << host << " " << port.value_or(-99);
}

TEST(GrammarTest, ServerSteps)
{
    const auto& steps = Grammar::serverSteps();
    EXPECT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps.at("ferrow-mac"), "ferrow.remote.server");
    EXPECT_EQ(steps.at("ferrow-ipad"), "ferrow.remote.server");
    EXPECT_EQ(steps.at("demo-apple"), "demo.remote.server");
    for (const auto& [slug, step] : steps) {
        EXPECT_TRUE(Grammar::isAppSlug(slug));
        EXPECT_TRUE(Grammar::isName(step));
    }
}
