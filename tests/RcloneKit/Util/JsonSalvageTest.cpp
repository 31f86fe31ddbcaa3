#include "RcloneKit/Util/JsonSalvage.h"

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
    };
    for (const auto& row : rows) {
        const JsonSalvage::Members found = JsonSalvage::members(row.bytes);
        EXPECT_EQ(found.object.keys(), row.kept) << row.what;
        EXPECT_EQ(found.lost, row.lost) << row.what;
        for (const QString& key : row.kept)
            EXPECT_EQ(found.object.value(key), whole.value(key)) << row.what << " " << key.toStdString();
    }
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
