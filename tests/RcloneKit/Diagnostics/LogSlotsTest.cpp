/*
 * Checks how one log slot becomes the JSON sent to the server and how the upload state survives on
 * disk. The record tests call toJson directly and compare the member names as one joined string,
 * so an extra or absent member fails as surely as a wrong value. The state tests go through a
 * temporary folder: save then load must give an equal state, and a damaged file must give the
 * empty one.
 */
#include "RcloneKit/Diagnostics/LogSlots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// Dereferences object() unchecked, so the value must be a JSON object. The names come out in the
// object's own iteration order, and the expected strings list them alphabetically.
QString keysOf(const JSONValue& value)
{
    QStringList keys;
    for (const auto& [key, member] : *value.object())
        keys << key;
    return keys.join(u',');
}

} // namespace

TEST(LogSlotRecordJson, CarriesTextLinesFactsAndReasonUnderTheServerTime)
{
    const LogSlotRecord record{
        2, "a\nb\nc\n", u"1.4.0"_s, u"Debian GNU/Linux 12"_s, u"ThinkPad"_s, u"error"_s, 3};
    const JSONValue json = record.toJson();
    EXPECT_EQ(keysOf(json), u"m,n,o,s,t,v,w"_s);
    EXPECT_EQ(*json[u"t"], JSONValue::serverTime());
    EXPECT_EQ(json[u"s"]->string(), u"a\nb\nc\n"_s);
    EXPECT_EQ(json[u"n"]->number(), 3.0);
    EXPECT_EQ(json[u"v"]->string(), u"1.4.0"_s);
    EXPECT_EQ(json[u"o"]->string(), u"Debian GNU/Linux 12"_s);
    EXPECT_EQ(json[u"m"]->string(), u"ThinkPad"_s);
    EXPECT_EQ(json[u"w"]->string(), u"error"_s);
}

TEST(LogSlotRecordJson, LeavesOutEmptyFactsAndCutsLongOnesAtWholeCharacters)
{
    // "e" with a combining acute counts as one character, so a cut never parts the mark from it.
    const QString accented = u"e\u0301"_s;
    // 31 accented characters are 62 UTF-16 units. The limit counts characters, so 30 of them, 60
    // units, remain, while 41 plain letters are cut to 40. The line count of -4 is raised to 0.
    const LogSlotRecord record{0, {}, {}, accented.repeated(31), {}, QString(41, u'w'), -4};
    const JSONValue json = record.toJson();
    // The empty version and model drop out, but the text stays even when empty.
    EXPECT_EQ(keysOf(json), u"n,o,s,t,w"_s);
    EXPECT_EQ(json[u"n"]->number(), 0.0);
    EXPECT_EQ(json[u"o"]->string(), accented.repeated(30));
    EXPECT_EQ(json[u"w"]->string(), QString(40, u'w'));
}

TEST(LogUploadStateFile, WritesOnlyTheKeysItHasAndReadsTheSameStateBack)
{
    QTemporaryDir dir;
    // The folder does not exist yet, so save has to create it as well as the file.
    const QString folder = dir.filePath(u"logs"_s);
    LogUploadState state;
    state.signatures[u"0"_s] = u"5-250"_s;
    state.lastSent = at(1'700'000'000'250);
    state.recent = {at(1'699'999'000'500), at(1'700'000'000'250)};
    state.save(folder);

    QFile file(QDir(folder).filePath(u"upload-state.json"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto object = QJsonDocument::fromJson(file.readAll()).object();
    // Unset times, an unset log id and an empty set of unerased slots leave no key behind.
    EXPECT_EQ(object.keys(), (QStringList{u"lastSent"_s, u"recent"_s, u"slots"_s}));
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(file.fileName().toStdString()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder.toStdString()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(LogUploadState::load(folder), state);

    state.logID = u"x7Kp2"_s;
    state.renewedAt = at(1'700'000'100'000);
    state.save(folder);
    EXPECT_EQ(LogUploadState::load(folder), state);
}

TEST(LogUploadStateFile, AnythingButAWholeStateReadsAsTheEmptyState)
{
    // Loading is all or nothing: the valid signature in the third case is dropped because the list
    // of recent sends is absent.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"not json", "{slots"},
        {"not an object", "[1,2]"},
        {"no recent, valid slots", R"({"slots":{"0":"5-250"}})"},
        {"no slots", R"({"recent":[]})"},
        {"a signature that is no text", R"({"slots":{"0":5},"recent":[]})"},
        {"a time that is no number", R"({"slots":{},"recent":["yesterday"]})"},
        {"a log id that is no text", R"({"slots":{},"recent":[],"logID":7})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QFile file(dir.filePath(u"upload-state.json"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        EXPECT_EQ(LogUploadState::load(dir.path()), LogUploadState{});
    }
    QTemporaryDir empty;
    EXPECT_EQ(LogUploadState::load(empty.path()), LogUploadState{});
}

TEST(LogUploadStateFile, AcceptsOtherKeysAndAnyLayout)
{
    // Times are stored as seconds with a fraction: 1700000000.25 reads back as 1,700,000,000,250
    // ms.
    const auto state = LogUploadState::fromJson("{ \"extra\": true,\n  \"recent\": [ 1700000000.25 ],\n  "
                                                "\"slots\": { \"3\": \"9-1\" }, \"logID\": \"ab\" }");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->signatures.at(u"3"_s), u"9-1"_s);
    EXPECT_EQ(state->recent, std::vector<QDateTime>{at(1'700'000'000'250)});
    EXPECT_EQ(state->logID, u"ab"_s);
    EXPECT_FALSE(state->lastSent);
}
