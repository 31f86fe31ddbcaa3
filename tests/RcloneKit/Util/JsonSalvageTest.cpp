#include "RcloneKit/Util/JsonSalvage.h"

#include "support/JsonSpans.h"
#include "support/QStringPrinter.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(JsonSalvage, KeepsEveryMemberThatStillReadsWhole)
{
    const QJsonObject whole{
        {u"a"_s, 1}, {u"b"_s, u"two"_s}, {u"c"_s, QJsonObject{{u"d"_s, true}}}, {u"e"_s, 5}};
    const QByteArray indented = QJsonDocument(whole).toJson(QJsonDocument::Indented);
    const QByteArray compact = QJsonDocument(whole).toJson(QJsonDocument::Compact);
    QByteArray torn = indented;
    torn.replace("\"two\"", "\"t\x01o\"");
    QByteArray tornInner = indented;
    tornInner.replace("true", "tr?e");
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList kept;
        int lost;
    } rows[] = {
        {"whole, indented", indented, {u"a"_s, u"b"_s, u"c"_s, u"e"_s}, 0},
        {"whole, compact", compact, {u"a"_s, u"b"_s, u"c"_s, u"e"_s}, 0},
        {"empty object", "{ }", {}, 0},
        {"blank", "  \n", {}, 0},
        {"not an object", "[1,2]", {}, 1},
        {"cut inside a value", indented.left(indented.indexOf("two") + 1), {u"a"_s}, 1},
        {"cut after a whole member", indented.left(indented.indexOf("\"b\"")), {u"a"_s}, 1},
        {"a torn byte in one value", torn, {u"a"_s, u"c"_s, u"e"_s}, 1},
        {"a torn byte deeper in", tornInner, {u"a"_s, u"b"_s, u"e"_s}, 1},
        {"compact, torn: what came before", compact.left(compact.indexOf("two") + 1), {u"a"_s}, 1},
        {"a key written twice: the later value",
         R"({"a": 1, "b": "zwei", "b": "two", "e": 5})",
         {u"a"_s, u"b"_s, u"e"_s},
         1},
        {"a key written again out of order",
         R"({"e": 4, "a": 1, "b": "two", "e": 5})",
         {u"a"_s, u"b"_s, u"e"_s},
         1},
        {"a key written twice inside a value",
         R"({"a": 1, "c": {"d": true, "d": false}, "e": 5})",
         {u"a"_s, u"e"_s},
         1},
    };
    for (const auto& row : rows) {
        const JsonSalvage::Members found = JsonSalvage::members(row.bytes);
        EXPECT_EQ(found.object.keys(), row.kept) << row.what;
        EXPECT_EQ(found.lost, row.lost) << row.what;
        for (const QString& key : row.kept)
            EXPECT_EQ(found.object.value(key), whole.value(key)) << row.what << " " << key.toStdString();
    }
}

// A parser keeps one value of a key written twice and says nothing: the program never writes one
// twice, so such a text is damaged.
TEST(JsonSalvage, AKeyWrittenTwiceAnywhereIsDamage)
{
    EXPECT_TRUE(JsonSalvage::readsWhole(R"({"a": {"b": [{"c": 1}, {"c": 2}]}, "d": "a"})"));
    EXPECT_TRUE(JsonSalvage::readsWhole("[]"));
    EXPECT_FALSE(JsonSalvage::readsWhole(R"({"a": 1, "a": 1})"));
    EXPECT_FALSE(JsonSalvage::readsWhole(R"([{"a": {"b": 1, "c": {}, "b": 2}}])"));
    const JsonSalvage::Elements read = JsonSalvage::elements(R"([{"n": 1}, {"n": 2, "n": 3}, {"n": 4}])");
    EXPECT_EQ(read.array, (QJsonArray{QJsonObject{{u"n"_s, 1}}, QJsonObject{{u"n"_s, 4}}}));
    EXPECT_EQ(read.lost, 1);
}

TEST(JsonSalvage, KeepsEveryElementThatStillReadsWhole)
{
    const QJsonArray whole{QJsonObject{{u"n"_s, 1}}, QJsonObject{{u"n"_s, 2}}, QJsonObject{{u"n"_s, 3}}};
    const QByteArray indented = QJsonDocument(whole).toJson(QJsonDocument::Indented);
    const QByteArray compact = QJsonDocument(whole).toJson(QJsonDocument::Compact);
    QByteArray torn = indented;
    torn.replace("2", "\x02");
    EXPECT_EQ(JsonSalvage::elements(compact).array, whole);
    EXPECT_EQ(JsonSalvage::elements(compact.left(compact.size() - 5)).array,
              (QJsonArray{whole.at(0), whole.at(1)}));
    const JsonSalvage::Elements mended = JsonSalvage::elements(torn);
    EXPECT_EQ(mended.array, (QJsonArray{whole.at(0), whole.at(2)}));
    EXPECT_EQ(mended.lost, 1);
    // A structure deeper than any reader follows costs its entry, not the reader's stack.
    const QByteArray deep = "[1," + QByteArray(100'000, '[') + QByteArray(100'000, ']') + ",3]";
    EXPECT_EQ(JsonSalvage::elements(deep).array, (QJsonArray{1}));
}

// Every byte of a text flipped in turn, in the compact and the indented layout: every entry the
// flipped byte does not lie in is kept as it was, nested entries and all.
TEST(JsonSalvage, OneFlippedByteCostsAtMostTheEntryItLiesIn)
{
    const QJsonObject nested{
        {u"items"_s, QJsonArray{QJsonObject{{u"path"_s, u"/a,b]"_s}}, QJsonObject{{u"path"_s, u"/c"_s}}}},
        {u"dest"_s, QJsonObject{{u"remote"_s, u"mem"_s}, {u"n"_s, 12}}}};
    const QJsonObject object{{u"alpha"_s, nested},
                             {u"bravo"_s, QJsonArray{1, 2, QJsonArray{3}}},
                             {u"charlie"_s, u"x\"y"_s},
                             {u"delta"_s, nested}};
    QJsonArray array;
    for (const QString& key : object.keys())
        array.append(QJsonObject{{u"id"_s, key}, {key, object.value(key)}});
    for (const auto layout : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        for (const bool isObject : {true, false}) {
            const QByteArray whole =
                isObject ? QJsonDocument(object).toJson(layout) : QJsonDocument(array).toJson(layout);
            const auto where = FerrowTest::entrySpans(whole, isObject);
            const QStringList keys = object.keys();
            ASSERT_EQ(where.size(), keys.size());
            int failures = 0;
            for (qsizetype at = 0; at < whole.size() && failures < 5; ++at) {
                QByteArray torn = whole;
                torn[at] = char(torn[at] ^ 0x01);
                const JsonSalvage::Members members =
                    isObject ? JsonSalvage::members(torn) : JsonSalvage::Members{};
                const JsonSalvage::Elements elements =
                    isObject ? JsonSalvage::Elements{} : JsonSalvage::elements(torn);
                for (qsizetype i = 0; i < where.size(); ++i) {
                    if (at >= where[i].first && at <= where[i].second)
                        continue;
                    const bool kept = isObject ? members.object.value(keys[i]) == object.value(keys[i])
                                               : elements.array.contains(array.at(i));
                    if (!kept)
                        ++failures;
                    EXPECT_TRUE(kept) << (layout == QJsonDocument::Compact ? "compact " : "indented ")
                                      << (isObject ? "object" : "array") << ", byte " << at << " ('"
                                      << whole[at] << "') flipped: lost " << keys[i].toStdString();
                }
                // No entry from inside another is taken for one of the top level.
                if (isObject) {
                    for (const char* inner : {"items", "path", "dest", "remote", "n"})
                        EXPECT_FALSE(members.object.contains(QLatin1String(inner))) << "byte " << at;
                } else {
                    EXPECT_LE(elements.array.size(), where.size()) << "byte " << at;
                }
            }
        }
    }
}
