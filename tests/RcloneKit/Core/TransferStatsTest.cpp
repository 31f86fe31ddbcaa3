/*
 * Feeds JSON snippets to the decoder of transfer statistics and checks what is derived from them
 * for display. The tests about decoding share one helper that turns text into statistics, while
 * the last test sets the fields by hand and so depends on no decoding. One case sends a whole log
 * line through the log parser instead.
 */
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Core/LogParser.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Text that does not parse becomes an empty object here, and an empty object decodes, so a typo in
// a snippet looks like empty statistics.
std::optional<TransferStats> decode(const char* json)
{
    return TransferStats::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

} // namespace

TEST(TransferStats, DecodesOnlyWellTypedStatistics)
{
    // A missing or null field passes and a counter of the wrong type rejects the whole object, but
    // an unreadable eta costs just itself.
    const struct {
        const char* json;
        bool decodes;
    } cases[] = {
        {R"({})", true},
        {R"({"bytes":null,"eta":null,"transferring":null})", true},
        {R"({"bytes":"12"})", false},
        {R"({"transfers":1.5})", false},
        {R"({"speed":"fast"})", false},
        {R"({"transferring":{}})", false},
        {R"({"transferring":[{"name":"a","bytes":"1"}]})", false},
        {R"({"transferring":[7]})", false},
        {R"({"transferring":[{"name":"a","eta":"soon"}]})", true},
        {R"({"eta":"soon","bytes":5})", true},
        {R"({"bytes":2.0})", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.json).has_value(), c.decodes) << c.json;

    EXPECT_EQ(decode(R"({"eta":"soon","bytes":5})")->bytes, 5);
    // This is 2^53 + 1, which a double cannot hold: a detour through one would give
    // 9007199254740992.
    EXPECT_EQ(decode(R"({"bytes":9007199254740993})")->bytes, 9007199254740993LL) << "all 64 bits survive";

    // A line whose statistics do not decode keeps its level and message, without stats.
    const auto line =
        LogParser::parse(QStringLiteral(R"({"level":"warning","msg":"m","stats":{"bytes":"12"}})"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, LogLevel::warning);
    EXPECT_EQ(line->message, "m");
    EXPECT_FALSE(line->stats);
}

TEST(TransferStats, RoundsEtasAndKeepsAFilesEtaWithinADay)
{
    // Halves round away from zero. A file's limit is checked after rounding: 86400.4 becomes 86400
    // and stays, 86400.5 becomes 86401 and is dropped.
    const struct {
        const char* eta;
        std::optional<qint64> stats;
        std::optional<qint64> file;
    } cases[] = {
        {"2.5", 3, 3},
        {"-2.5", -3, -3},
        {"2.49", 2, 2},
        {"86400.4", 86400, 86400},
        {"86400.5", 86401, std::nullopt},
        {"90000", 90000, std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"\"3\"", std::nullopt, std::nullopt},
        {"{}", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const QByteArray json =
            QByteArray(R"({"eta":)") + c.eta + R"(,"transferring":[{"name":"f","eta":)" + c.eta + "}]}";
        const auto stats = decode(json.constData());
        ASSERT_TRUE(stats) << c.eta;
        EXPECT_EQ(stats->eta, c.stats) << c.eta;
        EXPECT_EQ(stats->transferring.at(0).eta, c.file) << c.eta;
    }
}

TEST(TransferStats, ShownValuesAndFraction)
{
    // A fraction needs a total above zero and is held within 0 and 1, so 150 of 100 gives 1. At
    // 0.5 the speed is hidden, at 1.0 it is shown.
    const struct {
        qint64 bytes, total;
        double speed;
        std::optional<qint64> eta;
        std::optional<double> fraction, shownSpeed;
        std::optional<qint64> shownETA;
    } cases[] = {
        {0, 0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {5, -1, 0.5, 10, std::nullopt, std::nullopt, std::nullopt},
        {50, 100, 1.0, 86400, 0.5, 1.0, 86400},
        {150, 100, 2000, 86401, 1.0, 2000, std::nullopt},
        {-5, 100, 2000, std::nullopt, 0.0, 2000, std::nullopt},
    };
    for (const auto& c : cases) {
        TransferStats s;
        s.bytes = c.bytes;
        s.totalBytes = c.total;
        s.speed = c.speed;
        s.eta = c.eta;
        EXPECT_EQ(s.fraction(), c.fraction) << c.bytes << "/" << c.total;
        EXPECT_EQ(s.shownSpeed(), c.shownSpeed) << c.speed;
        EXPECT_EQ(s.shownETA(), c.shownETA) << c.speed;
    }
}
