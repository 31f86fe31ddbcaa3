#include "RcloneKit/Cloud/JSONValue.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

using V = JSONValue;

V num(double x)
{
    return V::fromNumber(x);
}
V str(const QString& s)
{
    return V::fromString(s);
}
V obj(V::Members members)
{
    return V::fromObject(std::move(members));
}
// A value from its JSON text, for the tables below.
V js(const char* text)
{
    auto value = V::parse(QByteArray(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(V());
}

} // namespace

struct TextCase {
    const char* name;
    V value;
    const char* text;
};

class JSONValueText : public ::testing::TestWithParam<TextCase> {};

TEST_P(JSONValueText, IsCanonical)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(c.value.encoded(), QByteArray(c.text));
    EXPECT_EQ(c.value.text(), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JSONValueText,
    ::testing::Values(
        TextCase{"NestedKeysSorted",
                 obj({{u"b"_s, num(1)}, {u"a"_s, V::fromArray({V::fromBool(true), V(), str(u"x\ny"_s)})}}),
                 R"({"a":[true,null,"x\ny"],"b":1})"},
        TextCase{"AsciiByteOrder", obj({{u"ab"_s, num(3)}, {u"a"_s, num(2)}, {u"B"_s, num(1)}}),
                 R"({"B":1,"a":2,"ab":3})"},
        TextCase{"Empties", V::fromArray({V::fromArray({}), obj({})}), "[[],{}]"},
        TextCase{"Integral", num(3.0), "3"}, TextCase{"Fraction", num(1.5), "1.5"},
        TextCase{"NegativeZero", num(-0.0), "0"}, TextCase{"NegativeIntegral", num(-12.0), "-12"},
        TextCase{"ShortestRoundTrip", num(0.1), "0.1"},
        TextCase{"LastInteger", num(8999999999999999.0), "8999999999999999"},
        TextCase{"IntegerLimitTakesRoundTrip", num(9000000000000000.0), "9e+15"},
        TextCase{"NegativeLimit", num(-9000000000000000.0), "-9e+15"},
        TextCase{"NaN", num(std::numeric_limits<double>::quiet_NaN()), "null"},
        TextCase{"Infinity", num(-std::numeric_limits<double>::infinity()), "null"},
        TextCase{"Escapes", str(u"\t\"\\\u0001\u001f\b\f\r/\u007f"_s),
                 R"("\t\"\\\u0001\u001f\u0008\u000c\r/)"
                 "\x7f\""},
        TextCase{"NonAsciiAsUtf8", str(u"é😀"_s), "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        TextCase{"KeptAsUtf8Escapes", V::fromUtf8("\t\"\\\x01\x1f\b\f\r/\x7f"),
                 R"("\t\"\\\u0001\u001f\u0008\u000c\r/)"
                 "\x7f\""},
        TextCase{"KeptAsUtf8InAnObject",
                 obj({{u"s"_s, V::fromUtf8("a\nb\xC3\xA9\n")}, {u"n"_s, num(2)}, {u"t"_s, V::serverTime()}}),
                 R"({"n":2,"s":"a\nb)"
                 "\xC3\xA9"
                 R"(\n","t":{".sv":"timestamp"}})"},
        TextCase{"ServerTime", V::serverTime(), R"({".sv":"timestamp"})"}),
    [](const auto& row) { return std::string(row.param.name); });

// QString's `<` compares UTF-16 units and so puts an astral character (a surrogate pair, 0xD83D…)
// before U+E000..U+FFFF; the canonical order is that of the scalars, as UTF-8 bytes sort.
TEST(JSONValue, KeysSortByScalarNotByUtf16Unit)
{
    const QString astral = u"😀"_s; // U+1F600
    const QString privateUse = u"\uE000"_s;
    const QString last = u"\uFFFD"_s;
    ASSERT_TRUE(astral < privateUse); // the order that would be wrong
    const V value = obj({{astral, num(3)}, {last, num(2)}, {privateUse, num(1)}, {u"z"_s, num(0)}});
    EXPECT_EQ(value.encoded(),
              QByteArray("{\"z\":0,\"\xEE\x80\x80\":1,\"\xEF\xBF\xBD\":2,\"\xF0\x9F\x98\x80\":3}"));
    EXPECT_TRUE(V::keyLess(privateUse, astral));
    EXPECT_FALSE(V::keyLess(astral, privateUse));
    EXPECT_EQ(value[astral], num(3));
    EXPECT_EQ(value[privateUse], num(1));
}

struct ParseCase {
    const char* name;
    QByteArray data;
    std::optional<V> value;
};

class JSONValueParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JSONValueParse, ReadsAnyValueOrNone)
{
    const ParseCase& c = GetParam();
    const auto got = V::parse(c.data);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (got) {
        EXPECT_EQ(*got, *c.value) << got->text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JSONValueParse,
    ::testing::Values(
        ParseCase{"BareNull", "null", V()}, ParseCase{"BareNumber", " 42 ", num(42)},
        ParseCase{"BareString", "\"x\"", str(u"x"_s)}, ParseCase{"BareFalse", "false", V::fromBool(false)},
        ParseCase{"Exponent", "-1.25e2", num(-125)},
        ParseCase{"Escapes", R"("a\u00e9\ud83d\ude00\/\n")", str(u"aé😀/\n"_s)},
        ParseCase{"Nested", R"({"b":[1,{"c":null}],"a":"x"})",
                  obj({{u"a"_s, str(u"x"_s)}, {u"b"_s, V::fromArray({num(1), obj({{u"c"_s, V()}})})}})},
        ParseCase{"LaterDuplicateWins", R"({"a":1,"a":2})", obj({{u"a"_s, num(2)}})},
        ParseCase{"Empty", "", std::nullopt}, ParseCase{"Unfinished", R"({"a":)", std::nullopt},
        ParseCase{"Trailing", "1 2", std::nullopt}, ParseCase{"TrailingComma", "[1,]", std::nullopt},
        ParseCase{"LeadingZero", "01", std::nullopt}, ParseCase{"BareWord", "nul", std::nullopt},
        ParseCase{"RawControl", "\"a\x01\"", std::nullopt}, ParseCase{"OutOfRange", "1e400", std::nullopt},
        ParseCase{"TooDeep", QByteArray(600, '[') + QByteArray(600, ']'), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JSONValue, BooleansAreNeverNumbers)
{
    const V value = js("[true,1]");
    ASSERT_NE(value.array(), nullptr);
    ASSERT_EQ(value.array()->size(), 2u);
    const V& flag = value.array()->at(0);
    const V& one = value.array()->at(1);
    EXPECT_NE(flag, one);
    EXPECT_EQ(flag.boolean(), true);
    EXPECT_EQ(flag.number(), std::nullopt);
    EXPECT_EQ(one.number(), 1.0);
    EXPECT_EQ(one.boolean(), std::nullopt);
    EXPECT_EQ(num(1).string(), std::nullopt);
    EXPECT_EQ(str(u"1"_s).number(), std::nullopt);
}

TEST(JSONValue, EqualityIsByCaseAndPayload)
{
    EXPECT_EQ(num(0.0), num(-0.0));
    const V nan = num(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
    EXPECT_EQ(js(R"({"a":1,"b":[null]})"), js(R"({"b":[null],"a":1.0})"));
    EXPECT_NE(js(R"({"a":1})"), js(R"({"a":1,"b":null})"));
    EXPECT_NE(js("[1,2]"), js("[2,1]"));
    EXPECT_NE(V(), obj({}));
    EXPECT_NE(str(u""_s), V());
}

TEST(JSONValue, AStringKeptAsUtf8IsTheSameString)
{
    const V kept = V::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(kept.kind(), V::Kind::string);
    EXPECT_EQ(kept.string(), u"café 😀"_s);
    EXPECT_EQ(kept, str(u"café 😀"_s));
    EXPECT_EQ(str(u"café 😀"_s), kept);
    EXPECT_NE(kept, V::fromUtf8("cafe"));
    EXPECT_EQ(obj({{u"a"_s, kept}}), js("{\"a\":\"caf\xC3\xA9 \xF0\x9F\x98\x80\"}"));
    // Bytes of a cut sequence and a stray byte become U+FFFD, so the body is always UTF-8.
    const V repaired = V::fromUtf8("a\xE2\x82|\xFF");
    EXPECT_EQ(repaired.string(), u"a\uFFFD\uFFFD|\uFFFD"_s);
    EXPECT_EQ(repaired.encoded(), QByteArray("\"a\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\""));
}

TEST(JSONValue, QueriesNeverFail)
{
    const V tree = js(R"({"a":{"b":2},"n":null,"l":[1]})");
    EXPECT_EQ(tree[u"n"_s], V());
    EXPECT_EQ(tree[u"missing"_s], std::nullopt);
    for (const char* notObject : {"[1]", "\"a\"", "null"})
        EXPECT_EQ(js(notObject)[u"a"_s], std::nullopt) << notObject;

    EXPECT_EQ(tree.valueAt({}), tree);
    EXPECT_EQ(tree.valueAt({u"a"_s, u"b"_s}), num(2));
    EXPECT_EQ(tree.valueAt({u"l"_s, u"0"_s}), std::nullopt);
    EXPECT_EQ(tree.valueAt({u"a"_s, u"b"_s, u"c"_s}), std::nullopt);
    EXPECT_TRUE(tree.valueAt({u"n"_s})->isNull());
}

struct EditCase {
    const char* name;
    const char* tree;
    enum { put, patch } op;
    V value;
    QStringList path;
    const char* result;
};

class JSONValueEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(JSONValueEdit, GivesTheDatabasesTree)
{
    const EditCase& c = GetParam();
    const V tree = js(c.tree);
    const QByteArray before = tree.encoded();
    const V got =
        *(c.op == EditCase::put ? tree.applyingPut(c.value, c.path) : tree.applyingPatch(c.value, c.path));
    EXPECT_EQ(got.encoded(), QByteArray(c.result));
    EXPECT_EQ(tree.encoded(), before) << "the receiver changed";
}

// A tree given up for the edit gives the same tree, and a copy kept elsewhere stays as it was.
TEST_P(JSONValueEdit, GivesTheSameTreeWhenTheTreeIsGivenUp)
{
    const EditCase& c = GetParam();
    V owned = js(c.tree);
    V kept = owned;
    const V got = *(c.op == EditCase::put ? std::move(kept).applyingPut(c.value, c.path)
                                          : std::move(kept).applyingPatch(c.value, c.path));
    EXPECT_EQ(got.encoded(), QByteArray(c.result));
    EXPECT_EQ(owned.encoded(), js(c.tree).encoded()) << "a copy changed";
    V alone = js(c.tree);
    const V edited = *(c.op == EditCase::put ? std::move(alone).applyingPut(c.value, c.path)
                                             : std::move(alone).applyingPatch(c.value, c.path));
    EXPECT_EQ(edited.encoded(), QByteArray(c.result));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JSONValueEdit,
    ::testing::Values(
        EditCase{"PutThroughAString", R"("x")", EditCase::put, num(5), {u"a"_s, u"b"_s}, R"({"a":{"b":5}})"},
        EditCase{"PutNullAtRoot", R"({"a":1})", EditCase::put, V(), {}, "null"},
        EditCase{"PutNullEmptiesTheObject", R"({"a":1})", EditCase::put, V(), {u"a"_s}, "null"},
        EditCase{"PutEmptyObjectVanishes", R"({"b":1})", EditCase::put, obj({}), {u"a"_s}, R"({"b":1})"},
        EditCase{"PutPrunesTheWholeTree",
                 R"({"a":{"c":2},"b":null})",
                 EditCase::put,
                 num(1),
                 {u"a"_s},
                 R"({"a":1})"},
        EditCase{
            "PutDeletesDeepThroughMissing", R"({"b":1})", EditCase::put, V(), {u"a"_s, u"x"_s}, R"({"b":1})"},
        EditCase{"PutThroughAnArray",
                 R"({"a":[1,2]})",
                 EditCase::put,
                 num(3),
                 {u"a"_s, u"0"_s},
                 R"({"a":{"0":3}})"},
        EditCase{
            "PutKeepsArraysWhole", R"({})", EditCase::put, js("[null,{}]"), {u"a"_s}, R"({"a":[null,{}]})"},
        EditCase{"PatchMergesAndDeletes",
                 R"({"n":{"x":1}})",
                 EditCase::patch,
                 js(R"({"x":null,"y":2})"),
                 {u"n"_s},
                 R"({"n":{"y":2}})"},
        EditCase{"PatchDeletingTheLast",
                 R"({"n":{"x":1}})",
                 EditCase::patch,
                 js(R"({"x":null})"),
                 {u"n"_s},
                 "null"},
        EditCase{"PatchOfAStringChangesNothing",
                 R"({"a":null,"b":1})",
                 EditCase::patch,
                 str(u"s"_s),
                 {u"a"_s},
                 R"({"a":null,"b":1})"},
        EditCase{"PatchOfNullChangesNothing", R"({"a":null})", EditCase::patch, V(), {}, R"({"a":null})"},
        EditCase{"PatchOfAnArrayChangesNothing",
                 R"({"a":null})",
                 EditCase::patch,
                 js("[1]"),
                 {u"x"_s},
                 R"({"a":null})"},
        EditCase{"EmptyPatchPrunes",
                 R"({"a":null,"n":{"x":1}})",
                 EditCase::patch,
                 obj({}),
                 {u"n"_s},
                 R"({"n":{"x":1}})"},
        EditCase{"PatchKeyWithSolidusIsOneKey",
                 R"({})",
                 EditCase::patch,
                 obj({{u"a/b"_s, num(1)}}),
                 {},
                 R"({"a/b":1})"},
        EditCase{"PatchKeepsOtherMembers",
                 R"({"n":{"x":1,"z":{"q":true}}})",
                 EditCase::patch,
                 js(R"({"y":{"w":"v"}})"),
                 {u"n"_s},
                 R"({"n":{"x":1,"y":{"w":"v"},"z":{"q":true}}})"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(JSONValue, PruningDropsNullsAndEmptyObjectsButNotInsideArrays)
{
    EXPECT_TRUE(obj({}).pruned().isNull());
    EXPECT_TRUE(js(R"({"a":{"b":null}})").pruned().isNull());
    EXPECT_EQ(js(R"({"a":[null,{}],"b":0})").pruned().encoded(), QByteArray(R"({"a":[null,{}],"b":0})"));
    EXPECT_EQ(js(R"({"a":{"b":{},"c":"d"}})").pruned().encoded(), QByteArray(R"({"a":{"c":"d"}})"));
    EXPECT_EQ(num(2).pruned(), num(2));
}

// An edit shares what it does not change, so a patch of one device in a tree of many copies one
// path, and the untouched branches are the very nodes the old tree holds.
TEST(JSONValue, AnEditSharesTheBranchesItLeavesAlone)
{
    V::Members devices;
    for (int i = 0; i < 100; ++i)
        devices.emplace_back(u"d%1"_s.arg(i), js(R"({"name":"n","seen":1})"));
    const V tree = obj({{u"devices"_s, obj(std::move(devices))}});
    const V edited = *tree.applyingPatch(js(R"({"seen":2})"), {u"devices"_s, u"d7"_s});
    const V::Object& before = *tree[u"devices"_s]->object();
    const V::Object& after = *edited[u"devices"_s]->object();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].first == u"d7"_s) {
            EXPECT_EQ(after[i].second[u"seen"_s], num(2));
            continue;
        }
        EXPECT_EQ(after[i].second.object(), before[i].second.object()) << "copied " << i;
    }
}

// A wide object edited one key at a time, in an order that inserts before, between and after the keys
// held and removes some again, gives the tree a map of the same edits gives, in the same order and
// text, whether it is edited where it is or copied; a copy taken halfway keeps what it held.
TEST(JSONValue, AWideObjectEditedKeyByKeyKeepsItsOrderAndItsCopies)
{
    struct InKeyOrder {
        bool operator()(const QString& a, const QString& b) const { return V::keyLess(a, b); }
    };
    std::map<QString, int, InKeyOrder> expected;
    std::map<QString, int, InKeyOrder> atHalfway;
    V tree;
    V halfway;
    unsigned step = 12345;
    for (int i = 0; i < 6000; ++i) {
        step = step * 1103515245u + 12345u;
        const QString key = u"k%1"_s.arg(int((step >> 8) % 4000), 4, 10, QChar(u'0'));
        if (i % 5 == 4) {
            expected.erase(key);
            tree = *std::move(tree).applyingPut(V(), {key});
        } else {
            expected[key] = i;
            tree = *std::move(tree).applyingPut(num(i), {key});
        }
        if (i == 3000) {
            halfway = tree;
            atHalfway = expected;
        }
    }
    const auto textOf = [](const auto& map) {
        QString text = u"{"_s;
        for (const auto& [key, value] : map)
            text += (text.size() > 1 ? u","_s : QString()) + u"\"%1\":%2"_s.arg(key).arg(value);
        return text + u"}"_s;
    };
    ASSERT_TRUE(tree.object());
    EXPECT_EQ(tree.object()->size(), expected.size());
    EXPECT_EQ(tree.text(), textOf(expected));
    EXPECT_EQ(halfway.text(), textOf(atHalfway));
    for (const auto& [key, value] : expected)
        ASSERT_EQ(tree[key], num(value)) << key.toStdString();
    EXPECT_FALSE(tree[u"k9999"_s]);
    // The same edits as one patch of the tree held halfway.
    V::Members patch;
    for (const auto& [key, value] : atHalfway)
        if (!expected.contains(key))
            patch.emplace_back(key, V());
    for (const auto& [key, value] : expected)
        patch.emplace_back(key, num(value));
    EXPECT_EQ(halfway.applyingPatch(obj(std::move(patch)), {})->text(), textOf(expected));
    EXPECT_EQ(halfway.text(), textOf(atHalfway));
}
