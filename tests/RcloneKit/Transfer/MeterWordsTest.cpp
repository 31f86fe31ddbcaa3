/*
 * Checks the words shown for upload meters, dates, disk space and tooltips. Readout turns byte
 * counts into short numbers, MeterFigures turns used, cap and times into fullness, left, mood and
 * reset words, and DayClock puts instants into the calendar words of a zone. The spoken text and
 * the Tip sentences join pieces of the same kind into whole sentences. The tests pass in the
 * current time and the zone, so the results do not hang on the machine's clock.
 */
#include "RcloneKit/Transfer/MeterFigures.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Decimal gigabytes, 10^9 bytes and not 2^30, so 750 * GB prints as 750.
constexpr qint64 GB = 1'000'000'000;

// The zone is built once and lives to the end of the program, so the reference can serve as a
// default argument and be kept in table rows.
const QTimeZone& utc()
{
    static const QTimeZone zone = QTimeZone::utc();
    return zone;
}

QDateTime at(const char* text, const QTimeZone& zone = utc())
{
    // Without an offset the text parses as local time. setTimeZone then keeps date and time of day
    // and changes only the zone; toTimeZone would shift 14:05 by the machine's offset.
    QDateTime local = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    local.setTimeZone(zone);
    return local;
}

} // namespace

TEST(Readout, GigabyteNumbersRoundAsPrintfDoes)
{
    // The number of decimals is chosen before rounding: 9.96 is under 10, gets one decimal and
    // becomes 10.0, while an exact 10 prints as 10. A positive amount that would round to 0.0
    // shows as <0.1, and a negative one reads as 0.
    const std::pair<qint64, const char*> gbNumber[] = {
        {0, "0"},
        {-5, "0"},
        {40'000'000, "<0.1"},
        {50'000'000, "0.1"},
        {9'960'000'000, "10.0"},
        {10 * GB, "10"},
        {749'600'000'000, "750"},
    };
    for (const auto& [bytes, text] : gbNumber)
        EXPECT_EQ(Readout::gbNumber(bytes), QString::fromLatin1(text)) << bytes;

    // A figure that only rounds to the cap keeps a decimal, so it can't be taken for the cap
    // itself: 749.6 and 750.4 would both read 750. 748.9 rounds to 749, which is no such clash,
    // and an exact 750 stays plain.
    const std::tuple<qint64, qint64, const char*> used[] = {
        {749'600'000'000, 750 * GB, "749.6"},
        {748'900'000'000, 750 * GB, "749"},
        {750 * GB, 750 * GB, "750"},
        {750'400'000'000, 750 * GB, "750.4"},
        {0, 0, "0"},
    };
    for (const auto& [u, cap, text] : used)
        EXPECT_EQ(Readout::usedNumber(u, cap), QString::fromLatin1(text)) << u;

    // The unit is chosen before rounding: 999.94 GB is under 10^12 bytes, so it stays in GB and
    // rounds to 1000.
    EXPECT_EQ(Readout::gb(999'940'000'000), "1000 GB");
    EXPECT_EQ(Readout::gb(1'234'000'000'000), "1.2 TB");
    EXPECT_EQ(Readout::gb(0), "0 GB");
}

TEST(MeterFigures, FullnessLeftAndResetWords)
{
    const qint64 cap = 750 * GB;
    struct Row {
        const char* name;
        qint64 used;
        const char* fullness;
        const char* left;
        MeterMood mood;
    };
    // Three quarters is 562.5 GB and already Nearly full; the 187.5 left rounds to 188. At the cap
    // the mood is still high, and one byte more makes it over, drops the fullness word and turns
    // left into OVER BY.
    const Row rows[] = {
        {"equal to the cap", cap, "Full", "0 left", MeterMood::high},
        {"three quarters", cap / 4 * 3, "Nearly full", "188 left", MeterMood::high},
        {"one byte over", cap + 1, nullptr, "OVER BY <0.1 GB", MeterMood::over},
        {"ten over", 760 * GB, nullptr, "OVER BY 10 GB", MeterMood::over},
        {"nine and a half left", 740'500'000'000, "Nearly full", "9.5 left", MeterMood::high},
        {"light", 10 * GB, nullptr, "740 left", MeterMood::normal},
    };
    for (const Row& row : rows) {
        const MeterFigures f{.used = row.used, .cap = cap};
        EXPECT_EQ(f.fullnessWords(),
                  row.fullness ? std::optional(QString::fromLatin1(row.fullness)) : std::nullopt)
            << row.name;
        EXPECT_EQ(f.leftWords(), QString::fromLatin1(row.left)) << row.name;
        EXPECT_EQ(f.mood(), row.mood) << row.name;
    }
    // A cap of 0 is valid input: nothing used equals the cap and is Full, and 5 bytes are over. A
    // fullness worked out by dividing by the cap would break here.
    EXPECT_EQ((MeterFigures{.used = 0, .cap = 0}).fullnessWords(), "Full");
    EXPECT_EQ((MeterFigures{.used = 5, .cap = 0}).mood(), MeterMood::over);

    const QDateTime now = at("2026-03-04T10:00:00");
    // Under the cap oldestOutAt gives the time. Without it the words are Nothing uploaded,
    // although 5 GB are used and a back-under time is set.
    MeterFigures under{.used = 5 * GB, .cap = cap, .backUnderAt = at("2026-03-04T11:00:00")};
    EXPECT_EQ(under.resetWords(now, utc()), "Nothing uploaded");
    under.oldestOutAt = at("2026-03-04T14:05:00");
    EXPECT_EQ(under.resetWords(now, utc()), "Resets today 14:05");
    // Over the cap it is backUnderAt that counts, and an oldest upload alone still reads Nothing
    // uploaded.
    MeterFigures over{.used = 800 * GB, .cap = cap, .oldestOutAt = at("2026-03-04T14:05:00")};
    EXPECT_EQ(over.resetWords(now, utc()), "Nothing uploaded");
    over.backUnderAt = at("2026-03-05T09:30:00");
    EXPECT_EQ(over.resetWords(now, utc()), "Resets tomorrow 09:30");
}

TEST(DayClock, CalendarDaysOfTheZoneNotSpansOf24Hours)
{
    const QTimeZone berlin("Europe/Berlin");
    // Named zones depend on the time zone data at hand. Without Berlin the test stops here, as its
    // rows would mean nothing in an invalid zone.
    ASSERT_TRUE(berlin.isValid());
    struct Row {
        const char* name;
        const char* date;
        const char* now;
        const QTimeZone& zone;
        const char* word;
        const char* words;
    };
    // From 00:10 on March 29 to 00:30 the next day only 23 h 20 min pass, yet that is tomorrow;
    // from 00:30 to 23:30 on October 25 a full 24 hours pass, and it is still today. A date two
    // days off gets no word and is written as an ISO date.
    const Row rows[] = {
        {"23:59 yesterday", "2026-03-03T23:59:00", "2026-03-04T00:10:00", utc(), "yesterday",
         "yesterday 23:59"},
        {"two days ahead", "2026-03-06T08:00:00", "2026-03-04T23:00:00", utc(), nullptr, "2026-03-06 08:00"},
        {"same day", "2026-03-04T00:00:00", "2026-03-04T23:59:00", utc(), "today", "today 00:00"},
        // The night the clocks go forward: the day has 23 hours, 23:30 the next evening is still tomorrow.
        {"after a 23-hour day", "2026-03-30T00:30:00", "2026-03-29T00:10:00", berlin, "tomorrow",
         "tomorrow 00:30"},
        // The night they go back: 25 hours, and 24 hours after 00:30 is still the same day.
        {"within a 25-hour day", "2026-10-25T23:30:00", "2026-10-25T00:30:00", berlin, "today",
         "today 23:30"},
        {"the day after a 25-hour day", "2026-10-26T00:10:00", "2026-10-25T00:30:00", berlin, "tomorrow",
         "tomorrow 00:10"},
    };
    for (const Row& row : rows) {
        const QDateTime date = at(row.date, row.zone);
        const QDateTime now = at(row.now, row.zone);
        EXPECT_EQ(DayClock::dayWord(date, now, row.zone),
                  row.word ? std::optional(QString::fromLatin1(row.word)) : std::nullopt)
            << row.name;
        EXPECT_EQ(DayClock::words(date, now, row.zone), QString::fromLatin1(row.words)) << row.name;
    }
    // A 24-hour step across the short day lands two calendar days on, so no day word.
    const QDateTime start = at("2026-03-28T23:30:00", berlin);
    // addSecs counts elapsed time: 2 × 86,400 − 1,800 seconds are 47.5 hours, and with the skipped
    // hour the wall clock reads 00:00 on March 31.
    EXPECT_EQ(DayClock::dayWord(start.addSecs(2 * 86'400 - 1800), start, berlin), std::nullopt);
    EXPECT_EQ(DayClock::stopWhen(at("2026-03-01T14:05:00"), at("2026-03-04T10:00:00"), utc()),
              "on 2026-03-01 at 14:05");
}

TEST(MeterFigures, SpokenSentences)
{
    const QDateTime now = at("2026-03-04T10:00:00");
    // Designated initialisers must follow the order in which the struct declares its members, and
    // members left out keep their defaults. Both times are set here, and being over the cap makes
    // the sentence use the back-under time and leave out the oldest upload.
    const MeterFigures busy{.used = 760 * GB,
                            .cap = 750 * GB,
                            .downloaded = 1'234 * GB,
                            .since = at("2026-03-03T11:00:00"),
                            .oldestOutAt = at("2026-03-04T11:01:00"),
                            .backUnderAt = at("2026-03-04T12:00:00"),
                            .stopAt = at("2026-03-03T22:15:00"),
                            .uploading = true,
                            .downloading = true};
    EXPECT_EQ(
        busy.spoken("me@example.com", 750, now, false, utc()),
        "This app only, estimate. Account me@example.com. Uploaded 760 of 750 GB. Over by 10 GB. "
        "Downloaded 1.2 TB. Uploading now. Downloading now. Counting since yesterday 11:00. Back under the "
        "limit today 12:00. Google said stop yesterday at 22:15.");

    // Exactly at the cap is not over, so 0 GB left and Full are spoken and the oldest upload gives
    // the time. Downloads, running transfers and the start of counting are unset, and their
    // sentences are dropped, not spoken as zero.
    const MeterFigures quiet{.used = 750 * GB,
                             .cap = 750 * GB,
                             .oldestOutAt = at("2026-03-04T11:01:00"),
                             .stopAt = at("2026-02-20T08:00:00")};
    EXPECT_EQ(
        quiet.spoken("work", 750, now, true, utc()),
        "This app only, estimate. Remote work, its account is not known, so only this remote is counted. "
        "Uploaded 750 of 750 GB. 0 GB left. Full. The oldest upload stops counting today 11:01. Google said "
        "stop on 2026-02-20 at 08:00.");
    // The limit argument does not change the words: they take the cap from the figures.
    EXPECT_EQ(quiet.spoken("work", 100, now, true, utc()), quiet.spoken("work", 750, now, true, utc()));
}

TEST(Tip, DiskRoomSentencesAndTheirReserve)
{
    // The last two figures are free bytes and disk size. The reserve is 5% of the size, here 1.0
    // GB of 20 GB.
    const DiskRoom::Disk disk{"/", "data", 3 * GB, 20 * GB};
    struct Row {
        const char* name;
        DiskRoom::Shortfall shortfall;
        const char* refused;
        const char* stopped;
    };
    // The first figure of a shortfall is the whole need and the second the part of it for other
    // downloads: 8 GB with 2 GB ahead still reads 8.0. A need of 0 switches to the almost full
    // wording, where the -4 ahead does not show. On the smallest disk 5% of 19 bytes is 0.95, cut
    // to 0 B.
    const Row rows[] = {
        {"need, nothing ahead",
         {8 * GB, 0, disk},
         "Not enough space on data: this download needs 8.0 GB, and it has 3.0 GB free (Ferrow keeps 1.0 GB "
         "free "
         "for this computer). Free up space, or download to another disk.",
         "Not enough space on data: 8.0 GB still to download, 3.0 GB free, and Ferrow keeps 1.0 GB free for "
         "this "
         "computer. Free up space, then start it again."},
        {"need with others ahead",
         {8 * GB, 2 * GB, disk},
         "Not enough space on data: this download needs 8.0 GB with the downloads already going, and it has "
         "3.0 "
         "GB free (Ferrow keeps 1.0 GB free for this computer). Free up space, or download to another disk.",
         "Not enough space on data: 8.0 GB still to download (2.0 GB of it for other downloads), 3.0 GB "
         "free, and "
         "Ferrow keeps 1.0 GB free for this computer. Free up space, then start it again."},
        {"already below the reserve",
         {0, -4, disk},
         "data is almost full: 3.0 GB free, and Ferrow keeps 1.0 GB free for this computer. Free up space, "
         "or "
         "download to another disk.",
         "data is almost full: 3.0 GB free, and Ferrow keeps 1.0 GB free for this computer. Free up space, "
         "then "
         "start it again."},
        // The reserve the rule keeps: 5% of 100 GB would be 5 GB, past the 2 GB it never exceeds.
        {"100 GB keeps 2 GB",
         {0, 0, {"/", "home", GB, 100 * GB}},
         "home is almost full: 1.0 GB free, and Ferrow keeps 2.0 GB free for this computer. Free up space, "
         "or "
         "download to another disk.",
         nullptr},
        {"80 TB keeps 2 GB",
         {0, 0, {"/", "big", GB, 80'000 * GB}},
         "big is almost full: 1.0 GB free, and Ferrow keeps 2.0 GB free for this computer. Free up space, or "
         "download to another disk.",
         nullptr},
        {"under 20 bytes keeps 0 B",
         {0, 0, {"/", "tiny", 3, 19}},
         "tiny is almost full: 3 B free, and Ferrow keeps 0 B free for this computer. Free up space, or "
         "download "
         "to another disk.",
         nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Tip::downloadRefusedNoRoom(row.shortfall), QString::fromLatin1(row.refused)) << row.name;
        if (row.stopped) {
            EXPECT_EQ(Tip::downloadStoppedNoRoom(row.shortfall), QString::fromLatin1(row.stopped))
                << row.name;
        }
    }
}

TEST(Tip, AccountMeterPiecesInOrder)
{
    const QDateTime now = at("2026-03-04T10:00:00");
    // At the cap but not over it, the reset sentence speaks of the oldest upload; over it, of
    // enough uploads having aged out.
    const MeterFigures full{.used = 750 * GB, .cap = 750 * GB, .oldestOutAt = at("2026-03-04T12:00:00")};
    EXPECT_EQ(
        Tip::accountMeter(full, 750, now, utc()),
        "This app uploaded 750 of 750 GB in the last 24 hours, 0 GB left. It resets as the oldest upload "
        "stops counting. Only this app is counted, so the real figure may differ. The limit is 750 GB.");
    const MeterFigures over{.used = 760 * GB,
                            .cap = 750 * GB,
                            .downloaded = 3 * GB,
                            .oldestOutAt = at("2026-03-04T12:00:00"),
                            .backUnderAt = at("2026-03-04T13:00:00"),
                            .stopAt = at("2026-03-04T09:05:00"),
                            .uploading = true};
    EXPECT_EQ(
        Tip::accountMeter(over, 750, now, utc()),
        "This app uploaded 760 of 750 GB in the last 24 hours, 10 GB over the limit. It resets when enough "
        "uploads have aged out to be under the limit. Downloaded 3.0 GB. Uploading now. Google said stop "
        "today at 09:05. Only this app is counted, so the real figure may differ. The limit is 750 GB.");
    // Over without a time back under says nothing of resetting, even with an oldest upload.
    MeterFigures overNoBack = over;
    overNoBack.backUnderAt.reset();
    // Three days back is beyond the day words, so the stop is given with its ISO date.
    overNoBack.stopAt = at("2026-03-01T09:05:00");
    EXPECT_EQ(
        Tip::accountMeter(overNoBack, 750, now, utc()),
        "This app uploaded 760 of 750 GB in the last 24 hours, 10 GB over the limit. Downloaded 3.0 GB. "
        "Uploading now. Google said stop on 2026-03-01 at 09:05. Only this app is counted, so the real "
        "figure "
        "may differ. The limit is 750 GB.");
}

TEST(Tip, FixedSentencesWithTheirFigures)
{
    EXPECT_EQ(Tip::groupMeter("Drive", 750),
              "Drive: what this app uploaded in the last 24 hours, against Google's "
              "750 GB. An estimate; open a remote for the whole meter.");
    EXPECT_TRUE(Tip::meterScope(750, true).startsWith("Counts only what this app moved for this one remote"));
    EXPECT_TRUE(Tip::meterScope(750, false).endsWith("so this is an estimate of the 750 GB limit."));
    EXPECT_TRUE(Tip::meter(500, MeterMood::normal).startsWith("How much of the 500 GB upload limit"));
    EXPECT_TRUE(Tip::meter(500, MeterMood::high).startsWith("Three quarters or more of the 500 GB estimate"));
    EXPECT_TRUE(Tip::meter(500, MeterMood::over).startsWith("The estimate is over the 500 GB limit."));

    // The singular goes with 1 alone; 0 is written as a plural.
    EXPECT_EQ(Tip::pinChoice(1),
              "Always copy 1 file at once to and from this remote. No test or upload changes it.");
    EXPECT_EQ(Tip::pinChoice(0),
              "Always copy 0 files at once to and from this remote. No test or upload changes it.");

    EXPECT_EQ(Tip::rcloneFromOwn(std::nullopt), "Where the rclone in use came from.");
    EXPECT_EQ(Tip::rcloneFromOwn(at("2026-03-04T14:05:00"), utc()),
              "Where the rclone in use came from. It was put there on 2026-03-04 14:05.");

    // Blanks at both ends are trimmed, a no-break space included, and if nothing is left the hint
    // appears. A newline does not count as a blank here and stays in the text.
    EXPECT_EQ(Tip::to(" \t\u00a0 "), "Where to upload to, written remote:folder.");
    EXPECT_EQ(Tip::to("  drive:Backups \t"), "Uploads to drive:Backups");
    EXPECT_EQ(Tip::to("\ndrive:x"), "Uploads to \ndrive:x");

    const QDate day(2026, 3, 4);
    // A missing speed or stream count drops its sentence, and the last flag chooses between Tested
    // and Learned from an upload.
    EXPECT_EQ(Tip::speedTested(day, std::nullopt, std::nullopt, false),
              "Tested on Mar 4, 2026. Run the test again after a move to another line.");
    EXPECT_EQ(
        Tip::speedTested(day, 940, 1, true),
        "Learned from an upload on Mar 4, 2026. One file alone: 940 Mbps. Downloads use 1 stream. Run the "
        "test again after a move to another line.");
    EXPECT_EQ(
        Tip::speedTested(day, std::nullopt, 4, false),
        "Tested on Mar 4, 2026. Downloads use 4 streams. Run the test again after a move to another line.");

    // The second argument counts all clashes, not just those listed: 1,250 − 2 leaves 1,248 more.
    // When it equals the length of the list, the closing line is left out.
    EXPECT_EQ(Tip::clashList({"a.txt", "b.txt"}, 2), "a.txt\nb.txt");
    EXPECT_EQ(Tip::clashList({"a.txt", "b.txt"}, 1'250), "a.txt\nb.txt\nand 1,248 more");
}
