#include "RcloneKit/StatusLink/StatusPacing.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using Need = StatusPacing::Need;

namespace {

const char* name(Need need)
{
    switch (need) {
    case Need::none:
        return "none";
    case Need::word:
        return "word";
    case Need::figures:
        return "figures";
    case Need::keepAlive:
        return "keepAlive";
    case Need::final:
        return "final";
    }
    return "?";
}

} // namespace

TEST(StatusPacing, WhichWriteIsNeeded)
{
    const double now = 10'000;
    const StatusRecord uploading(StatusWord::uploading, 400);
    const StatusRecord uploadingOn(StatusWord::uploading, 401);
    const StatusRecord waiting(StatusWord::waiting);
    const StatusRecord paused(StatusWord::paused);
    struct Case {
        const char* what;
        StatusRecord record;
        std::optional<StatusRecord> sent;
        std::optional<double> ago; // seconds since the last try
        bool failed;
        Need expected;
    };
    const std::vector<Case> cases{
        {"final beats everything", StatusRecord(StatusWord::stopped), {}, 0.001, false, Need::final},
        {"final after failures", StatusRecord(StatusWord::done), uploading, 0.0, true, Need::final},
        {"first, never tried", uploading, {}, {}, false, Need::figures},
        {"first, 4.9 s", uploading, {}, 4.9, true, Need::none},
        {"first, 5.0 s", uploading, {}, 5.0, true, Need::figures},
        {"changed word at once", paused, uploading, 0.1, false, Need::word},
        {"changed word after a failure, 3 s", paused, uploading, 3, true, Need::none},
        {"changed word after a failure, 6 s", paused, uploading, 6, true, Need::figures},
        {"quiet 299 s", waiting, waiting, 299, false, Need::none},
        {"quiet 300 s", waiting, waiting, 300, false, Need::keepAlive},
        {"quiet with other figures still waits", StatusRecord(StatusWord::waiting, 3), waiting, 200, false,
         Need::none},
        {"uploading figures 4 s", uploadingOn, uploading, 4, false, Need::none},
        {"uploading figures 5 s", uploadingOn, uploading, 5, false, Need::figures},
        {"uploading same 29 s", uploading, uploading, 29, false, Need::none},
        {"uploading same 30 s", uploading, uploading, 30, false, Need::keepAlive},
        {"uploading changed, failed try 4.99 s ago", uploadingOn, uploading, 4.99, true, Need::none},
        // A clock set back meets no threshold.
        {"clock set back, first", uploading, {}, -600, false, Need::none},
        {"clock set back, quiet", waiting, waiting, -600, false, Need::none},
        {"clock set back, uploading", uploadingOn, uploading, -600, false, Need::none},
        // Never tried but something sent (a record carried over): elapsed is infinite.
        {"sent, never tried", uploading, uploading, {}, false, Need::keepAlive},
    };
    for (const Case& c : cases) {
        const std::optional<double> tried = c.ago ? std::optional<double>(now - *c.ago) : std::nullopt;
        const Need got = StatusPacing::need(c.record, c.sent, tried, c.failed, now);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << name(got);
    }
}

TEST(StatusPacing, OnlyFiguresAndKeepAliveAreBudgeted)
{
    EXPECT_FALSE(StatusPacing::budgeted(Need::none));
    EXPECT_FALSE(StatusPacing::budgeted(Need::word));
    EXPECT_FALSE(StatusPacing::budgeted(Need::final));
    EXPECT_TRUE(StatusPacing::budgeted(Need::figures));
    EXPECT_TRUE(StatusPacing::budgeted(Need::keepAlive));
}

TEST(StatusPacing, RetriesBackOffAndStopAfterTheSixthFailure)
{
    const std::vector<std::pair<int, std::optional<double>>> delays{
        {-1, 0.0}, {0, 0.0}, {1, 60.0}, {2, 120.0}, {3, 300.0}, {4, 900.0}, {5, 1800.0}, {6, {}}, {100, {}}};
    for (const auto& [failures, delay] : delays)
        EXPECT_EQ(StatusPacing::retryDelay(failures), delay) << failures;

    struct Case {
        int failures;
        std::optional<double> ago;
        bool due;
    };
    const std::vector<Case> cases{
        {6, {}, false},   {7, 1e9, false}, {0, {}, true},    {0, 0, true},
        {2, 119, false},  {2, 120, true},  {1, 59.9, false}, {1, 60, true},
        {5, 1799, false}, {5, 1800, true}, {-3, 0, true},    {3, -10, false},
    };
    const double now = 50'000;
    for (const Case& c : cases) {
        const std::optional<double> tried = c.ago ? std::optional<double>(now - *c.ago) : std::nullopt;
        EXPECT_EQ(StatusPacing::retryDue(c.failures, tried, now), c.due)
            << c.failures << " failures, " << (c.ago ? *c.ago : -1) << " s";
    }
}
