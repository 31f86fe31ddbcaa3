#include "RcloneKit/StatusLink/StatusRecord.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

using Opt = std::optional<qint64>;

JSONValue js(const char* text)
{
    const auto value = JSONValue::parse(QByteArray(text));
    EXPECT_TRUE(value) << text;
    return value.value_or(JSONValue());
}

} // namespace

TEST(StatusRecord, WordsAndFinality)
{
    const std::vector<std::pair<StatusWord, bool>> words{
        {StatusWord::waiting, false},  {StatusWord::uploading, false}, {StatusWord::paused, false},
        {StatusWord::checking, false}, {StatusWord::done, true},       {StatusWord::problem, true},
        {StatusWord::stopped, true}};
    for (const auto& [word, final] : words) {
        EXPECT_EQ(isFinal(word), final) << wordText(word).toStdString();
        EXPECT_EQ(statusWordFrom(wordText(word)), word);
    }
    EXPECT_EQ(wordText(StatusWord::checking), u"checking"_s);
    EXPECT_FALSE(statusWordFrom(u"Done"));
    EXPECT_FALSE(statusWordFrom(u""));
}

TEST(StatusRecord, FiguresAreClamped)
{
    struct Case {
        const char* what;
        StatusRecord record;
        Opt p, nf, tf, sp, eta;
    };
    const std::vector<Case> cases{
        {"progress above", StatusRecord(StatusWord::uploading, 1500), 1000, {}, {}, {}, {}},
        {"progress below", StatusRecord(StatusWord::uploading, -5), 0, {}, {}, {}, {}},
        {"speed",
         StatusRecord(StatusWord::uploading, {}, {}, {}, 200'000'000'000),
         {},
         {},
         {},
         100'000'000'000,
         {}},
        {"seconds left",
         StatusRecord(StatusWord::uploading, {}, {}, {}, {}, 10'000'000),
         {},
         {},
         {},
         {},
         8'640'000},
        {"files above total", StatusRecord(StatusWord::uploading, {}, 12, 10), {}, 10, 10, {}, {}},
        {"files, no total", StatusRecord(StatusWord::uploading, {}, 12), {}, 12, {}, {}, {}},
        {"files cap", StatusRecord(StatusWord::uploading, {}, 20'000'000), {}, 10'000'000, {}, {}, {}},
        {"total cap bounds files",
         StatusRecord(StatusWord::uploading, {}, 30'000'000, 20'000'000),
         {},
         10'000'000,
         10'000'000,
         {},
         {}},
        {"negative total", StatusRecord(StatusWord::uploading, {}, 7, -3), {}, 0, 0, {}, {}},
        {"negative files", StatusRecord(StatusWord::uploading, {}, -2, 5), {}, 0, 5, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record.p, c.p) << c.what;
        EXPECT_EQ(c.record.nf, c.nf) << c.what;
        EXPECT_EQ(c.record.tf, c.tf) << c.what;
        EXPECT_EQ(c.record.sp, c.sp) << c.what;
        EXPECT_EQ(c.record.eta, c.eta) << c.what;
    }
}

TEST(StatusRecord, VerifiedOnlyOnDone)
{
    EXPECT_EQ(StatusRecord(StatusWord::done, {}, {}, {}, {}, {}, true).v, std::optional<bool>(true));
    // Never false: absent.
    EXPECT_FALSE(StatusRecord(StatusWord::done, {}, {}, {}, {}, {}, false).v);
    for (StatusWord word :
         {StatusWord::checking, StatusWord::problem, StatusWord::stopped, StatusWord::uploading})
        EXPECT_FALSE(StatusRecord(word, {}, {}, {}, {}, {}, true).v);
}

TEST(StatusRecord, ProgressPerMille)
{
    struct Case {
        qint64 bytes, total;
        Opt expected;
    };
    const std::vector<Case> cases{{5, 0, {}},
                                  {5, -1, {}},
                                  {4000, 3000, 1000},
                                  {3000, 3000, 1000},
                                  {1, 3000, 0},
                                  {2999, 3000, 999},
                                  {-4, 3000, 0},
                                  {1500, 3000, 500},
                                  // Large uploads: no overflow of bytes × 1000.
                                  {(qint64(1) << 60) - 1, qint64(1) << 60, 999}};
    for (const Case& c : cases)
        EXPECT_EQ(StatusRecord::progress(c.bytes, c.total), c.expected) << c.bytes << " of " << c.total;
}

TEST(StatusRecord, BodiesByteForByte)
{
    const StatusRecord uploading(StatusWord::uploading, 500, 3, 10, 1048576, 120);
    EXPECT_EQ(uploading.createBody().encoded(),
              QByteArray(R"({"c":{".sv":"timestamp"},"eta":120,"nf":3,"p":500,"s":"uploading","sp":1048576,)"
                         R"("t":{".sv":"timestamp"},"tf":10})"));
    const StatusRecord done(StatusWord::done, 1000, 10, 10, {}, {}, true);
    EXPECT_EQ(
        done.updateBody().encoded(),
        QByteArray(
            R"({"eta":null,"nf":10,"p":1000,"s":"done","sp":null,"t":{".sv":"timestamp"},"tf":10,"v":true})"));
    EXPECT_EQ(
        done.createBody().encoded(),
        QByteArray(
            R"({"c":{".sv":"timestamp"},"nf":10,"p":1000,"s":"done","t":{".sv":"timestamp"},"tf":10,"v":true})"));

    // Nothing known: the create names only c, t and s; the update clears every figure and the mark.
    const StatusRecord bare(StatusWord::waiting);
    EXPECT_EQ(bare.createBody().encoded(),
              QByteArray(R"({"c":{".sv":"timestamp"},"s":"waiting","t":{".sv":"timestamp"}})"));
    EXPECT_EQ(
        bare.updateBody().encoded(),
        QByteArray(
            R"({"eta":null,"nf":null,"p":null,"s":"waiting","sp":null,"t":{".sv":"timestamp"},"tf":null,"v":null})"));
}

TEST(StatusRecord, BodiesHoldOnlyNodeKeys)
{
    const StatusRecord full(StatusWord::done, 1, 2, 3, 4, 5, true);
    for (const JSONValue& body : {full.createBody(), full.updateBody()})
        for (const auto& [key, value] : *body.object())
            EXPECT_TRUE(StatusRecord::keys().contains(key)) << key.toStdString();
    // The creation time is written once.
    EXPECT_FALSE(full.updateBody()[u"c"]);
    EXPECT_TRUE(full.createBody()[u"c"]);
}

TEST(StatusRecord, WordReadBack)
{
    struct Case {
        std::optional<JSONValue> node;
        std::optional<StatusWord> expected;
    };
    const std::vector<Case> cases{
        {js(R"({"s":"done"})"), StatusWord::done},
        {js(R"({"c":1,"s":"paused","t":2})"), StatusWord::paused},
        {js(R"({"s":"Done"})"), {}},
        {js(R"({"s":1})"), {}},
        {js(R"({"s":null})"), {}},
        {js(R"({})"), {}},
        {js(R"({"t":1})"), {}},
        {js(R"("done")"), {}},
        {js("null"), {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusRecord::word(c.node), c.expected) << (c.node ? c.node->text().toStdString() : "none");
}

TEST(StatusRecord, Equality)
{
    EXPECT_NE(StatusRecord(StatusWord::uploading, 1, 2, 3, 4, 5),
              StatusRecord(StatusWord::uploading, 1, 2, 3, 4, 6));
    EXPECT_NE(StatusRecord(StatusWord::uploading, 1), StatusRecord(StatusWord::uploading));
    EXPECT_EQ(StatusRecord(StatusWord::paused), StatusRecord(StatusWord::paused));
    EXPECT_NE(StatusRecord(StatusWord::paused), StatusRecord(StatusWord::waiting));
}
