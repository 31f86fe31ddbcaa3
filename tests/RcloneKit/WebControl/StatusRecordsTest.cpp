/*
 * Checks the JSON records built from tasks, transfers, remotes, folders, meters and the device,
 * and the arithmetic beneath them. Helpers build a typical task or transfer, a test changes the
 * fields it is about, and the resulting record is compared with expected JSON text that has been
 * parsed first. The number tests come first because the record tests rely on the same rounding:
 * times become whole milliseconds and progress becomes thousandths. The rest pins down when a key
 * is left out, when a figure is raised to zero and where a text is cut.
 */
#include "RcloneKit/WebControl/StatusRecords.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// A time given in seconds since 1970, with its fraction.
WebTime at(double seconds)
{
    // Rounded, not cut: 1.2345 in binary is a hair below 1.2345.
    return WebTime(std::chrono::round<WebTime::duration>(std::chrono::duration<double>(seconds)));
}

// Bad JSON in a test's own text is reported as a failure, and an empty value is returned so that
// the test can carry on.
JSONValue js(const char* text)
{
    auto value = JSONValue::parse(QByteArray(text));
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(JSONValue());
}

// A record compared with its expected JSON text; on a mismatch both texts are shown.
void expectRecord(const JSONValue& record, const char* expected)
{
    // Values are compared, not texts, so the line breaks and indents inside the expected strings
    // make no difference.
    EXPECT_EQ(record, js(expected)) << record.text().toStdString() << "\n   expected " << expected;
}

// The start, 1.2345 s, is 1234.5 ms, exactly on a half, so each record that carries it also tests
// the rounding to 1235. The optional figures begin unset, and fromWeb is set although no expected
// record has a key for it.
WebTaskInfo task(QString state)
{
    return WebTaskInfo{.id = u"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20"_s,
                       .name = u"Renders"_s,
                       .state = std::move(state),
                       .startsAt = at(1.2345),
                       .from = u"Renders on this computer"_s,
                       .to = u"gdrive: Backups"_s,
                       .files = std::nullopt,
                       .bytes = std::nullopt,
                       .startedAt = std::nullopt,
                       .finishedAt = std::nullopt,
                       .message = std::nullopt,
                       .fromWeb = true};
}

// The defaults include 12 seconds left whatever the state, so a record without "eta" shows that
// the state decided it and not a missing value.
WebTransferInfo transfer(QString state, qint64 bytes, qint64 total)
{
    return WebTransferInfo{.id = u"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"_s,
                           .name = u"Renders"_s,
                           .from = u"this computer"_s,
                           .to = u"gdrive:"_s,
                           .state = std::move(state),
                           .kind = u"upload"_s,
                           .bytes = bytes,
                           .totalBytes = total,
                           .bytesPerSecond = 2048,
                           .secondsLeft = 12,
                           .files = 1,
                           .totalFiles = 3};
}

} // namespace

// The offset is added before rounding. For 0.0015 s and -250 ms the sum is -248.5, which gives
// -249; rounding 1.5 to 2 first would give -248. Halves below zero move away from it as well, so
// -0.5 becomes -1.
TEST(StatusRecords, ServerMillisecondsRoundHalvesAwayFromZero)
{
    struct Row {
        double seconds;
        double offsetMs;
        double ms;
    };
    const Row rows[] = {
        {1.2345, 0, 1235},
        {1.2345, -250, 985},
        {0.0015, -250, -249},
        {0.0015, 0, 2},
        {0, -0.5, -1},
        {0, 0.4, 0},
        {1.0, 0, 1000},
        {1766188800.25, 1000.25, 1766188801250},
        {1766188800.0004, 0, 1766188800000},
    };
    for (const Row& row : rows)
        EXPECT_EQ(StatusRecords::serverMs(at(row.seconds), row.offsetMs), row.ms)
            << row.seconds << " s with " << row.offsetMs << " ms";
}

// The value is 1000 * bytes / total, rounded and kept within 0 to 1000: 2 of 3 is 666.7 and gives
// 667, 3500 of 3000 stops at 1000. A total of zero or less cannot be divided by, so bytes above
// zero count as complete and zero bytes as nothing done.
TEST(StatusRecords, ProgressIsThousandthsClampedToTheWholeRange)
{
    struct Row {
        qint64 bytes;
        qint64 total;
        double p;
    };
    const Row rows[] = {
        {1, 3, 333},
        {2, 3, 667},
        {1, 2000, 1},
        {3500, 3000, 1000},
        {0, 0, 0},
        {5, 0, 1000},
        {1, -4, 1000},
        {-1, 3000, 0},
        {0, 3000, 0},
        {3000, 3000, 1000},
        // 999.5 thousandths round up, 0.4 down.
        {1999, 2000, 1000},
        {2, 5000, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StatusRecords::thousandths(row.bytes, row.total), row.p)
            << row.bytes << " of " << row.total;
        // The same pairs go through a whole record, so "p" cannot drift away from the function
        // tested just above.
        EXPECT_EQ(StatusRecords::progressRecord(transfer(u"running"_s, row.bytes, row.total))[u"p"],
                  JSONValue::fromNumber(row.p));
    }
}

// "f", the planned start, appears for the states scheduled, waitingQuiet and settling when a start
// is set, and is absent for uploading, failed and the differently cased "Scheduled". The remaining
// optional keys depend on their own values and not on the state.
TEST(StatusRecords, TaskRecordKeysFollowTheTaskState)
{
    struct Row {
        const char* name;
        WebTaskInfo task;
        double offsetMs;
        const char* record;
    };
    WebTaskInfo sent = task(u"uploading"_s);
    // Zero is a figure and is written, while an unset one leaves its key out. The planned start is
    // still set in this copy, so the missing "f" comes from the state.
    sent.files = 0;
    sent.bytes = 1500;
    sent.startedAt = at(10);
    // 20.0005 s is 20000.5 ms and becomes 20001 in "t1"; the 10 s start needs no rounding and is
    // 10000 in "t0".
    sent.finishedAt = at(20.0005);
    sent.message = u"Waiting for the connection"_s;
    WebTaskInfo emptyMessage = task(u"scheduled"_s);
    emptyMessage.message = u""_s;
    WebTaskInfo negative = task(u"failed"_s);
    // Figures below zero are raised to 0 and their keys stay, so "files" and "bytes" are expected
    // here and not left out.
    negative.files = -3;
    negative.bytes = -1;
    WebTaskInfo noStart = task(u"overdue"_s);
    noStart.startsAt = std::nullopt;
    WebTaskInfo longTexts = task(u"settling"_s);
    // Each text is one character over its limit, so the cut must fall exactly at 80, 120 and 200.
    longTexts.name = QString(81, u'n');
    longTexts.from = QString(121, u'f');
    longTexts.message = QString(201, u'm');

    const std::string n80 = std::string(80, 'n'), f120 = std::string(120, 'f'), m200 = std::string(200, 'm');
    // The last row keeps a pointer into this string, so it has to be a named variable that
    // outlives the loop over the rows.
    const std::string longRecord = R"({"n":")" + n80 + R"(","s":"settling","fr":")" + f120 +
                                   R"(","to":"gdrive: Backups","f":1235,"msg":")" + m200 + R"("})";
    const Row rows[] = {
        {"WaitingHasItsStart", task(u"scheduled"_s), 0,
         R"({"n":"Renders","s":"scheduled","fr":"Renders on this computer","to":"gdrive: Backups","f":1235})"},
        {"StartWithOffset", task(u"waitingQuiet"_s), -250,
         R"({"n":"Renders","s":"waitingQuiet","fr":"Renders on this computer","to":"gdrive: Backups","f":985})"},
        {"CapitalScheduledIsNotWaiting", task(u"Scheduled"_s), 0,
         R"({"n":"Renders","s":"Scheduled","fr":"Renders on this computer","to":"gdrive: Backups"})"},
        {"SendingHasNoStartButItsFigures", sent, 0,
         R"({"n":"Renders","s":"uploading","fr":"Renders on this computer","to":"gdrive: Backups",
             "files":0,"bytes":1500,"t0":10000,"t1":20001,"msg":"Waiting for the connection"})"},
        {"EmptyMessageLeftOut", emptyMessage, 0,
         R"({"n":"Renders","s":"scheduled","fr":"Renders on this computer","to":"gdrive: Backups","f":1235})"},
        {"NegativeFiguresAreZero", negative, 0,
         R"({"n":"Renders","s":"failed","fr":"Renders on this computer","to":"gdrive: Backups",
             "files":0,"bytes":0})"},
        {"WaitingWithoutStart", noStart, 0,
         R"({"n":"Renders","s":"overdue","fr":"Renders on this computer","to":"gdrive: Backups"})"},
        {"TextsClipped", longTexts, 0, longRecord.c_str()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRecord(StatusRecords::taskRecord(row.task, row.offsetMs), row.record);
    }
}

// "eta" needs both the running state and a known time left. A queued transfer leaves it out even
// with 12 seconds set, and a running one leaves it out when the time is unset.
TEST(StatusRecords, TransferRecordHasItsEtaOnlyWhileRunning)
{
    struct Row {
        const char* name;
        WebTransferInfo transfer;
        const char* record;
    };
    WebTransferInfo noEta = transfer(u"running"_s, 1, 3);
    noEta.secondsLeft = std::nullopt;
    WebTransferInfo negativeEta = transfer(u"running"_s, 1, 3);
    // A negative time left is still a known one, so it is written as 0 and the key is kept.
    negativeEta.secondsLeft = -5;
    // With -1 of -2 bytes, "p", "b" and "tb" all come out as 0. The kind is cut to ten characters,
    // which turns "download-and-more" into "download-a".
    WebTransferInfo negatives = transfer(u"failed"_s, -1, -2);
    negatives.bytesPerSecond = -3;
    negatives.files = -4;
    negatives.totalFiles = -5;
    negatives.kind = u"download-and-more"_s;
    const Row rows[] = {
        {"Running", transfer(u"running"_s, 1, 3),
         R"({"p":333,"s":"running","n":"Renders","fr":"this computer","to":"gdrive:","b":1,"tb":3,"sp":2048,
             "nf":1,"tf":3,"k":"upload","eta":12})"},
        {"QueuedHasNoEta", transfer(u"queued"_s, 1, 3),
         R"({"p":333,"s":"queued","n":"Renders","fr":"this computer","to":"gdrive:","b":1,"tb":3,"sp":2048,
             "nf":1,"tf":3,"k":"upload"})"},
        {"RunningWithoutEta", noEta,
         R"({"p":333,"s":"running","n":"Renders","fr":"this computer","to":"gdrive:","b":1,"tb":3,"sp":2048,
             "nf":1,"tf":3,"k":"upload"})"},
        {"NegativeEtaIsZero", negativeEta,
         R"({"p":333,"s":"running","n":"Renders","fr":"this computer","to":"gdrive:","b":1,"tb":3,"sp":2048,
             "nf":1,"tf":3,"k":"upload","eta":0})"},
        {"NegativeFiguresAreZeroAndKindClipped", negatives,
         R"({"p":0,"s":"failed","n":"Renders","fr":"this computer","to":"gdrive:","b":0,"tb":0,"sp":0,
             "nf":0,"tf":0,"k":"download-a"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRecord(StatusRecords::progressRecord(row.transfer), row.record);
    }
}

TEST(StatusRecords, RemoteFolderAndMeterRecords)
{
    expectRecord(StatusRecords::remoteRecord(
                     WebRemoteInfo(u"gd"_s, u"Google Drive"_s, u"ana@example.com"_s, u"Work drive"_s)),
                 R"({"n":"Work drive","k":"Google Drive","a":"ana@example.com"})");
    // An empty account, and none, leave "a" out; a missing label is the name.
    expectRecord(StatusRecords::remoteRecord(WebRemoteInfo(u"gd"_s, u"Google Drive"_s, u""_s, std::nullopt)),
                 R"({"n":"gd","k":"Google Drive"})");
    // One character over each limit: names are cut at 60 and kinds at 20.
    expectRecord(
        StatusRecords::remoteRecord(
            WebRemoteInfo(QString(61, u'r'), QString(21, u'k'), std::nullopt, std::nullopt)),
        (R"({"n":")" + std::string(60, 'r') + R"(","k":")" + std::string(20, 'k') + R"("})").c_str());

    // The path never leaves this computer.
    expectRecord(StatusRecords::folderRecord(WebFolderInfo{u"Renders"_s, u"/home/ana/Renders"_s}),
                 R"({"l":"Renders"})");

    // The byte figures are above what 32 bits can hold, so a narrower number on the way would
    // show. With the offset of -1000 ms, 100 s becomes 99000, and 50.0005 s becomes 49000.5 and
    // then 49001.
    const WebMeterInfo full{.label = u"ana@example.com"_s,
                            .used = 5'000'000'000,
                            .cap = 750'000'000'000,
                            .since = at(100),
                            .oldestFallsOutAt = at(86500),
                            .downloaded = 42,
                            .googleSaidStopAt = at(50.0005)};
    expectRecord(StatusRecords::meterRecord(full, -1000),
                 R"({"l":"ana@example.com","u":5000000000,"c":750000000000,"d":42,"s":99000,"o":86499000,
                     "g":49001})");
    // Unset times leave out "s", "o" and "g", while "d" is written even at 0 and the negative use
    // is raised to 0.
    const WebMeterInfo bare{.label = u"bo@example.com"_s,
                            .used = -7,
                            .cap = 750'000'000'000,
                            .since = std::nullopt,
                            .oldestFallsOutAt = std::nullopt,
                            .downloaded = 0,
                            .googleSaidStopAt = std::nullopt};
    expectRecord(StatusRecords::meterRecord(bare, 0),
                 R"({"l":"bo@example.com","u":0,"c":750000000000,"d":0})");
}

TEST(StatusRecords, HelloAndTheFullStatusNode)
{
    // The name is one character over its limit of 40. The system text is cut after 30 characters,
    // which is just behind "(bookworm)", so the processor part drops off.
    const WebDeviceInfo device{QString(41, u'd'), u"1.4.2"_s, u"Debian GNU/Linux 12 (bookworm) x86_64"_s};
    WebSnapshot snapshot{.remotes = {},
                         .folders = {},
                         .tasks = {},
                         .meters = {},
                         .transfers = {},
                         .rcloneVersion = u"v1.60.1-DEV"_s,
                         .browse = false};
    const std::string d40(40, 'd');
    // 2000.4 ms plus 0.2 ms is 2000.6, which gives 2001. Rounding before adding the offset would
    // give 2000.
    const JSONValue hello = StatusRecords::helloRecord(device, snapshot, at(2.0004), 0.2);
    // The middle piece needs its own raw string delimiter, because the text "(bookworm)" followed
    // by a quote would end a plain one early.
    const std::string expected =
        R"({"name":")" + d40 +
        R"x(","app":"1.4.2","rclone":"v1.60.1-DEV","os":"Debian GNU/Linux 12 (bookworm)",)x"
        R"("remote":true,"since":2001})";
    expectRecord(hello, expected.c_str());
    // An assertion that stops the test, since the next line dereferences this pointer. The count
    // of six confirms that "browse" is absent while browsing is off.
    ASSERT_NE(hello.object(), nullptr);
    EXPECT_EQ(hello.object()->size(), 6u);

    snapshot.browse = true;
    const JSONValue browsing = StatusRecords::helloRecord(device, snapshot, at(2.0004), 0.2);
    EXPECT_EQ(browsing[u"browse"], JSONValue::fromBool(true));

    // Empty objects are left out, as are parts that are no object at all.
    const JSONValue empty = JSONValue::fromObject({});
    // "seen" holds the database's placeholder for its own time, which the server fills in when it
    // stores the record, so this computer's clock plays no part in it.
    expectRecord(
        StatusRecords::statusRecord(hello, empty, JSONValue(), empty, empty),
        (R"({"seen":{".sv":"timestamp"},"online":true,"hello":)" + hello.text().toStdString() + "}").c_str());
    const JSONValue remotes = js(R"({"r-0123456789":{"n":"gd","k":"Google Drive"}})");
    const JSONValue tasks =
        js(R"({"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20":{"n":"x","s":"failed","fr":"","to":""}})");
    // Parts with content go in unchanged under their own keys, and each empty part loses its key
    // without affecting its neighbours.
    const JSONValue status = StatusRecords::statusRecord(hello, remotes, empty, tasks, empty);
    EXPECT_EQ(status[u"remotes"], remotes);
    EXPECT_EQ(status[u"tasks"], tasks);
    EXPECT_FALSE(status[u"from"]);
    EXPECT_FALSE(status[u"meters"]);
    EXPECT_EQ(status[u"seen"], JSONValue::serverTime());
}
