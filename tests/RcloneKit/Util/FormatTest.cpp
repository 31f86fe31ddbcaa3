#include "RcloneKit/Util/Format.h"

#include <QLocale>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace Format = RcloneKit::Format;

TEST(Format, Bytes)
{
    const std::pair<qint64, const char*> table[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1250, "1.3 KB"},
        {1536, "1.5 KB"},
        {999'949, "999.9 KB"},
        {999'950, "1.0 MB"},
        {1'000'000, "1.0 MB"},
        {1'500'000'000, "1.5 GB"},
        {999'950'000'000'000, "1.0 PB"},
        {1'000'000'000'000'000'000, "1000.0 PB"},
        {std::numeric_limits<qint64>::max(), "9223.4 PB"},
    };
    for (const auto& [n, text] : table)
        EXPECT_EQ(Format::bytes(n), QString::fromUtf8(text)) << n;
}

TEST(Format, RatesAndBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, const char*> rates[] = {
        {999.9, "999 B/s"}, {1234.5, "1.2 KB/s"}, {2'500'000, "2.5 MB/s"},
        {-3, "0 B/s"},      {nan, "0 B/s"},       {inf, "9223.4 PB/s"},
    };
    for (const auto& [r, text] : rates)
        EXPECT_EQ(Format::rate(r), QString::fromUtf8(text)) << r;

    const std::pair<double, const char*> bits[] = {
        {0, "0 kbps"},
        {-1, "0 kbps"},
        {nan, "0 kbps"},
        {62.5, "1 kbps"}, // 0.5 kbps rounds away from zero
        {124'999, "1000 kbps"},
        {125'000, "1.0 Mbps"},
        {1'249'999, "10.0 Mbps"},
        {1'250'000, "10 Mbps"},
        {125'000'000, "1.0 Gbps"},
        {1'250'000'000, "10.0 Gbps"},
    };
    for (const auto& [r, text] : bits)
        EXPECT_EQ(Format::bits(r), QString::fromUtf8(text)) << r;
}

TEST(Format, DurationsAndTimeLeft)
{
    const struct {
        qint64 seconds;
        const char* duration;
        const char* hms;
        const char* left;
    } table[] = {
        {-7, "0:00", "0:00:00", "0 s"},
        {0, "0:00", "0:00:00", "0 s"},
        {59, "0:59", "0:00:59", "59 s"},
        {60, "1:00", "0:01:00", "1 min"},
        {61, "1:01", "0:01:01", "2 min"},
        {3540, "59:00", "0:59:00", "59 min"},
        {3541, "59:01", "0:59:01", "1 h 00 min"},
        {3599, "59:59", "0:59:59", "1 h 00 min"},
        {3600, "1:00:00", "1:00:00", "1 h 00 min"},
        {7199, "1:59:59", "1:59:59", "2 h 00 min"},
        {7261, "2:01:01", "2:01:01", "2 h 02 min"},
        {90'061, "25:01:01", "25:01:01", "25 h 02 min"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(Format::duration(row.seconds), QString::fromUtf8(row.duration)) << row.seconds;
        EXPECT_EQ(Format::hms(row.seconds), QString::fromUtf8(row.hms)) << row.seconds;
        EXPECT_EQ(Format::left(row.seconds), QString::fromUtf8(row.left)) << row.seconds;
    }
}

TEST(Format, CountsAndNumbers)
{
    const std::pair<qint64, const char*> numbers[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1234, "-1,234"},
        {1'234'567, "1,234,567"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [n, text] : numbers)
        EXPECT_EQ(Format::number(n), QString::fromUtf8(text)) << n;

    EXPECT_EQ(Format::count(1, "file"), "1 file");
    EXPECT_EQ(Format::count(0, "file"), "0 files");
    EXPECT_EQ(Format::count(1234, "file"), "1,234 files");
    EXPECT_EQ(Format::count(2, "copy", QStringLiteral("copies")), "2 copies");
    EXPECT_EQ(Format::count(1, "copy", QStringLiteral("copies")), "1 copy");

    EXPECT_EQ(Format::sent(500, 0), "500 B");
    EXPECT_EQ(Format::sent(500, 2000), "500 B of 2.0 KB");
    EXPECT_EQ(Format::sent(2000, 2000), "2.0 KB of 2.0 KB");
}

TEST(Format, MomentsInTheGivenZone)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(berlin.isValid() && tokyo.isValid());
    const QDateTime moment(QDate(2025, 3, 5), QTime(8, 7), QTimeZone::utc());

    EXPECT_EQ(Format::clock(moment, berlin), "09:07");
    EXPECT_EQ(Format::dateTime(moment, berlin), "2025-03-05 09:07");
    EXPECT_EQ(Format::clock(moment, tokyo), "17:07");
    EXPECT_EQ(Format::dateTime(QDateTime(QDate(2025, 12, 31), QTime(20, 30), QTimeZone::utc()), tokyo),
              "2026-01-01 05:30");
}

TEST(Format, TextsDoNotFollowTheUsersRegion)
{
    const QLocale before;
    for (const char* name : {"de_DE", "fr_FR", "hi_IN", "ar_EG"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        std::setlocale(LC_ALL, name);
        EXPECT_EQ(Format::number(1'234'567), "1,234,567") << name;
        EXPECT_EQ(Format::bytes(1536), "1.5 KB") << name;
        EXPECT_EQ(Format::bits(125'000), "1.0 Mbps") << name;
        EXPECT_EQ(
            Format::clock(QDateTime(QDate(2025, 3, 5), QTime(21, 7), QTimeZone::utc()), QTimeZone::utc()),
            "21:07")
            << name;
    }
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(before);
}
