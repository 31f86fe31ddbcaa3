#include "RcloneKit/Util/RFC3339.h"

#include <gtest/gtest.h>

namespace RFC3339 = RcloneKit::RFC3339;

TEST(RFC3339, AcceptedFormsGiveTheirInstant)
{
    const qint64 base = 1714558830; // 2024-05-01T10:20:30Z
    const struct {
        const char* text;
        double seconds;
        qint64 msecs;
    } cases[] = {
        {"2024-05-01T10:20:30Z", double(base), base * 1000},
        {"2024-05-01T10:20:30z", double(base), base * 1000},
        {"2024-05-01 10:20:30", double(base), base * 1000},
        {"2024-05-01T10:20:30.123456789+02:00", double(base - 7200) + 0.123456789,
         (base - 7200) * 1000 + 123},
        {"2024-05-01T10:20:30.", double(base), base * 1000},
        {"2024-05-01T10:20:30.5", double(base) + 0.5, base * 1000 + 500},
        {"2024-05-01T10:20:30-01:30", double(base + 5400), (base + 5400) * 1000},
        {"2024-05-01T10:20:30.999Z", double(base) + 0.999, base * 1000 + 999},
        // What rclone's local backend writes.
        {"2026-12-18T19:03:00.348513369Z", 1797620580.348513369, 1797620580348},
        // Days are not checked against the month: February 31 runs on into March.
        {"2023-02-31T00:00:00Z", 1677801600, 1677801600000},
        {"1970-01-01T00:00:00Z", 0, 0},
        {"1969-12-31T23:59:59Z", -1, -1000},
        {"0002-01-01T00:00:00Z", -62104060800, -62104060800000},
        {"2016-12-31T23:59:60Z", 1483228800, 1483228800000},
    };
    for (const auto& c : cases) {
        const auto seconds = RFC3339::seconds(c.text);
        ASSERT_TRUE(seconds) << c.text;
        EXPECT_NEAR(*seconds, c.seconds, 1e-6) << c.text;
        const auto date = RFC3339::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(date->toMSecsSinceEpoch(), c.msecs) << c.text;
        EXPECT_EQ(date->timeSpec(), Qt::UTC) << c.text;
    }
}

TEST(RFC3339, OtherFormsAreRejected)
{
    const char* rejected[] = {
        "",
        "2024-05-01T10:20:3",
        "2024-05-01t10:20:30Z",
        "2024-05-01T10:20:30+0200",
        "2024-05-01T10:20:30Zx",
        "2024-05-01T10:20:30+02:00 ",
        "2024-13-01T10:20:30Z",
        "2024-00-01T10:20:30Z",
        "2024-05-32T10:20:30Z",
        "2024-05-00T10:20:30Z",
        "2024-05-01T24:20:30Z",
        "2024-05-01T10:60:30Z",
        "2024-05-01T10:20:61Z",
        "0001-05-01T10:20:30Z",
        "2024/05/01T10:20:30Z",
        "2024-05-01T10:20:30.12a",
        "2024-05-01T10:20:30 UTC",
        "2O24-05-01T10:20:30Z",
        "+024-05-01T10:20:30Z",
        "2024-05-01T10:20:30+02:0a",
    };
    for (const char* text : rejected) {
        EXPECT_FALSE(RFC3339::seconds(text)) << text;
        EXPECT_FALSE(RFC3339::parse(QString::fromLatin1(text))) << text;
    }
}

TEST(RFC3339, DaysFromCivil)
{
    const struct {
        int y, m, d;
        qint64 days;
    } cases[] = {
        {1970, 1, 1, 0},      {2000, 3, 1, 11017}, {1969, 12, 31, -1},
        {2024, 2, 29, 19782}, {1, 1, 1, -719162},  {-1, 12, 31, -719529},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RFC3339::daysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
}
