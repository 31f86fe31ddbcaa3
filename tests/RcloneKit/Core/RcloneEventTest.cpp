#include "RcloneKit/Core/RcloneEvent.h"

#include <gtest/gtest.h>

using namespace RcloneKit;

TEST(RcloneEvent, TurnsProcessEventsIntoStatsLogsAndTheEnd)
{
    // A real 1.60.1 statistics line (trimmed to the keys that matter) and a real "Copied" line.
    const QString statsLine = QStringLiteral(
        R"({"level":"warning","msg":"\nTransferred: ...","stats":{"bytes":900003,"totalBytes":900003,)"
        R"("transfers":4,"totalTransfers":4,"elapsedTime":0.069,"eta":null,"speed":0}})");
    TransferStats stats;
    stats.bytes = 900003;
    stats.totalBytes = 900003;
    stats.transfers = 4;
    stats.totalTransfers = 4;
    stats.elapsedTime = 0.069;

    const QString copied = QStringLiteral(R"x({"level":"info","msg":"Copied (new)","object":"a.txt"})x");
    const LogLine copiedLine{LogLevel::info, QStringLiteral("Copied (new)"), std::nullopt,
                             QStringLiteral("a.txt"), std::nullopt};
    const QString badStats = QStringLiteral(R"({"level":"warning","msg":"m","stats":{"bytes":"12"}})");

    const struct {
        ProcessEvent event;
        std::optional<RcloneEvent> expected;
    } cases[] = {
        {ProcessEvent::err(statsLine), RcloneEvent::stats(stats)},
        {ProcessEvent::out(statsLine), RcloneEvent::stats(stats)},
        {ProcessEvent::err(copied), RcloneEvent::log(copiedLine)},
        {ProcessEvent::err(badStats), RcloneEvent::log(LogLine{LogLevel::warning, QStringLiteral("m"),
                                                               std::nullopt, std::nullopt, std::nullopt})},
        {ProcessEvent::err(QStringLiteral("   ")), std::nullopt},
        {ProcessEvent::exited(ProcessEnd::exited(7)), RcloneEvent::exited(ProcessEnd::exited(7))},
        {ProcessEvent::exited(ProcessEnd::killedBy(9)), RcloneEvent::exited(ProcessEnd::killedBy(9))},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RcloneEvent::from(cases[i].event), cases[i].expected) << i;
}
