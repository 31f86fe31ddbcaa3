/*
 * Checks how a feedback draft becomes the record that is sent, and how the newest part of the
 * journal is copied to go with it. The constructor does the trimming, cutting and clamping, so the
 * record tests build one through a helper and read its fields or the JSON nodes made from them.
 * Push ids are tested apart, with a fixed time and, where needed, a fixed random source. The log
 * copy is tested on byte strings and on slot files in a temporary folder.
 */
#include "RcloneKit/Diagnostics/FeedbackRecord.h"

#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/Journal/JournalFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

const LogFacts kFacts{u"2.4.1"_s, u"Debian GNU/Linux 12 (bookworm)j"_s, u"ThinkPad X1"_s};

FeedbackRecord record(const QString& text, const QString& typed = {}, std::optional<int> tz = std::nullopt,
                      std::optional<QString> log = std::nullopt, const LogFacts& facts = kFacts)
{
    return FeedbackRecord(FeedbackDraft{text, typed}, facts, tz, std::move(log), u"-OFU9Mk-AAAAAAAAAAAA"_s);
}

QString json(const JSONValue& value)
{
    return QString::fromUtf8(value.encoded());
}

} // namespace

TEST(FeedbackRecord, ADraftHasWordsWhenSomethingIsLeftAfterTrimming)
{
    EXPECT_FALSE(FeedbackDraft{}.hasWords());
    EXPECT_FALSE((FeedbackDraft{u"  \n\t \r\n "_s, u"me@example.org"_s}.hasWords()));
    EXPECT_TRUE((FeedbackDraft{u" \n . \n"_s, {}}.hasWords()));
    EXPECT_TRUE((FeedbackDraft{u"😀"_s, {}}.hasWords()));
}

TEST(FeedbackRecord, TextsAreCutInUtf16UnitsAtWholeCharacters)
{
    const QString emoji = u"😀"_s;          // two UTF-16 units
    const QString accented = u"e\u0301"_s; // one character of two units
    // Limits count UTF-16 units, but the cut falls between characters. For "ab" plus the accented
    // letter, a limit of 3 would leave the bare e without its mark, so both its units go and 2
    // remain.
    const struct {
        const char* name;
        QString text;
        int limit;
        QString expected;
    } cases[] = {
        {"at the limit: whole", QString(4000, u'a'), 4000, QString(4000, u'a')},
        {"one over: the last letter goes", QString(4001, u'a'), 4000, QString(4000, u'a')},
        {"an emoji across the limit goes whole", QString(3999, u'a') + emoji, 4000, QString(3999, u'a')},
        {"a letter and its mark across the limit go together", u"ab"_s + accented, 3, u"ab"_s},
        {"a mark never stays without its letter", accented + accented, 3, accented},
        {"nothing fits", emoji, 1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedbackRecord::capped(c.text, c.limit), c.expected);
    }

    // Each text is over its own limit. The address shows that trimming comes before cutting: cut
    // first, the leading space would take one of the 254 units and leave 253 letters.
    const FeedbackRecord cut =
        record(QString(3999, u'x') + emoji, u" "_s + QString(300, u'm') + u" "_s, std::nullopt,
               QString(500'001, u'l'), {QString(25, u'v'), QString(31, u'o'), QString(41, u'm')});
    EXPECT_EQ(cut.text, QString(3999, u'x'));
    EXPECT_EQ(cut.emailTyped, QString(254, u'm'));
    EXPECT_EQ(cut.version, QString(20, u'v'));
    EXPECT_EQ(cut.os, QString(30, u'o'));
    EXPECT_EQ(cut.model, QString(40, u'm'));
    EXPECT_EQ(cut.log->size(), 500'000);
    EXPECT_EQ(cut.characters(), 3999);
    // Two spaces, é, the emoji, a space and a line feed make 6; counted in UTF-16 units it would
    // be 7.
    EXPECT_EQ(record(u"  é😀 \n"_s).characters(), 6) << "the text is sent untrimmed";
}

TEST(FeedbackRecord, TheFeedbackNodeHoldsEitherTheProvenOrTheTypedAddress)
{
    // The ".sv" object is Firebase's placeholder for the server's own time, so no local clock goes
    // into the node. The raw strings of the table need their j delimiter because the system name
    // puts a closing bracket right before a quote, which would end a plain one.
    const QString common = uR"j("app":"mac","at":{".sv":"timestamp"},)j"_s;
    // A proven address, given as email, displaces the typed one. The log id is written just when
    // there is such an address and the id is not empty. Of the empty facts the version turns into
    // "unknown", while system and model lose their keys.
    const struct {
        const char* name;
        FeedbackRecord record;
        std::optional<QString> email;
        std::optional<QString> logUid;
        QString expected;
    } cases[] = {
        {"anonymous, nothing typed", record(u"Hi"_s), std::nullopt, std::nullopt,
         u"{"_s + common +
             uR"j("log":false,"model":"ThinkPad X1","os":"Debian GNU/Linux 12 (bookworm)","text":"Hi","uid":"anon","v":"2.4.1"})j"_s},
        {"an address of blanks is none", record(u"Hi"_s, u"   "_s), std::nullopt, std::nullopt,
         u"{"_s + common +
             uR"j("log":false,"model":"ThinkPad X1","os":"Debian GNU/Linux 12 (bookworm)","text":"Hi","uid":"anon","v":"2.4.1"})j"_s},
        {"a typed address goes trimmed, in the case typed", record(u"Hi"_s, u"  Ann@Example.ORG \n"_s),
         std::nullopt, std::nullopt,
         u"{"_s + common +
             uR"j("emailTyped":"Ann@Example.ORG","log":false,"model":"ThinkPad X1","os":"Debian GNU/Linux 12 (bookworm)","text":"Hi","uid":"anon","v":"2.4.1"})j"_s},
        {"signed: the account's address lower-cased, the typed one left out, the log id beside it",
         record(u"Hi"_s, u"typed@example.org"_s), u"Ann@Example.ORG"_s, u"loguid1"_s,
         u"{"_s + common +
             uR"j("email":"ann@example.org","log":false,"logUid":"loguid1","model":"ThinkPad X1","os":"Debian GNU/Linux 12 (bookworm)","text":"Hi","uid":"anon","v":"2.4.1"})j"_s},
        {"signed without a kept log identity", record(u"Hi"_s), u"ann@example.org"_s, u""_s,
         u"{"_s + common +
             uR"j("email":"ann@example.org","log":false,"model":"ThinkPad X1","os":"Debian GNU/Linux 12 (bookworm)","text":"Hi","uid":"anon","v":"2.4.1"})j"_s},
        {"a log id without a signed account is not written", record(u"Hi"_s), std::nullopt, u"loguid1"_s,
         u"{"_s + common +
             uR"j("log":false,"model":"ThinkPad X1","os":"Debian GNU/Linux 12 (bookworm)","text":"Hi","uid":"anon","v":"2.4.1"})j"_s},
        {"empty facts: the version unknown, no system and no model",
         record(u"Hi"_s, {}, 330, u"line\n"_s, {}), std::nullopt, std::nullopt,
         u"{"_s + common + uR"j("log":true,"text":"Hi","tz":330,"uid":"anon","v":"unknown"})j"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json(c.record.fields(u"anon"_s, c.email, c.logUid)), c.expected);
    }
}

TEST(FeedbackRecord, TheOffsetIsClampedAndTheLogCopyHasANodeOfItsOwn)
{
    // Minutes are held within -720 and 840, which is UTC-12 to UTC+14.
    const struct {
        int given;
        int sent;
    } offsets[] = {{900, 840}, {841, 840}, {840, 840}, {-780, -720}, {-720, -720}, {330, 330}, {0, 0}};
    for (const auto& o : offsets)
        EXPECT_EQ(record(u"x"_s, {}, o.given).tz, o.sent) << o.given;
    EXPECT_EQ(record(u"x"_s).tz, std::nullopt);

    EXPECT_EQ(record(u"x"_s).logFields(), std::nullopt);
    EXPECT_EQ(record(u"x"_s).logBytes(), 0);
    const FeedbackRecord withLog = record(u"x"_s, {}, std::nullopt, u"a é\n"_s);
    ASSERT_TRUE(withLog.logFields());
    EXPECT_EQ(json(*withLog.logFields()), u"{\"log\":\"a é\\n\"}"_s);
    // The size is that of the UTF-8 text: a, space, two bytes for é and the line feed make 5. The
    // JSON quotes and escapes are not counted.
    EXPECT_EQ(withLog.logBytes(), 5);

    EXPECT_EQ(FeedbackRecord::minutesEast(QTimeZone(19'800), QDateTime::currentDateTimeUtc()), 330);
    EXPECT_EQ(FeedbackRecord::minutesEast(QTimeZone(-12'600), QDateTime::currentDateTimeUtc()), -210);
    // Seconds of an offset are dropped toward zero on both sides of UTC.
    EXPECT_EQ(FeedbackRecord::minutesEast(QTimeZone(-90), QDateTime::currentDateTimeUtc()), -1);
    EXPECT_EQ(FeedbackRecord::minutesEast(QTimeZone(1'172), QDateTime::currentDateTimeUtc()), 19);
    const QTimeZone berlin("Europe/Berlin");
    if (berlin.isValid()) {
        // The offset belongs to the given moment, not to today: the same zone gives 60 in January
        // and 120 in July.
        EXPECT_EQ(FeedbackRecord::minutesEast(berlin,
                                              QDateTime(QDate(2025, 1, 15), QTime(12, 0), QTimeZone::utc())),
                  60);
        EXPECT_EQ(FeedbackRecord::minutesEast(berlin,
                                              QDateTime(QDate(2025, 7, 15), QTime(12, 0), QTimeZone::utc())),
                  120);
    }
}

TEST(FeedbackRecord, PushIdsSortByTimeAndEndInTwelveRandomCharacters)
{
    const QDateTime newYear(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Pins the number behind the eight time characters, which are its base-64 digits, highest
    // first. It divides by 64 without remainder, so the last one is the zero digit "-"; the
    // quotient 27120150000 leaves 48, which is "k".
    ASSERT_EQ(newYear.toMSecsSinceEpoch(), 1'735'689'600'000);
    const QString id = FeedbackRecord::pushID(newYear);
    EXPECT_EQ(id.left(8), u"-OFU9Mk-"_s);
    EXPECT_EQ(id.size(), 20);
    EXPECT_TRUE(RealtimeDatabase::isPushID(id));
    const QString alphabet = QString::fromLatin1(FeedbackRecord::pushAlphabet());
    ASSERT_EQ(alphabet.size(), 64);
    for (const QChar c : id)
        EXPECT_TRUE(alphabet.contains(c)) << int(c.unicode());
    // The alphabet is in ASCII order, so later ids sort later as plain text.
    for (qsizetype i = 1; i < alphabet.size(); ++i)
        EXPECT_LT(alphabet[i - 1], alphabet[i]);
    EXPECT_LT(FeedbackRecord::pushID(newYear), FeedbackRecord::pushID(newYear.addMSecs(1)));

    const QString again = FeedbackRecord::pushID(newYear);
    EXPECT_EQ(again.left(8), id.left(8));
    EXPECT_NE(again.mid(8), id.mid(8)) << "nothing is counted up: only the random part differs";

    // A time before 1970 counts as zero instead of wrapping round, and zero is "-" in each place.
    EXPECT_EQ(FeedbackRecord::pushID(QDateTime(QDate(1969, 7, 20), QTime(20, 17), QTimeZone::utc()),
                                     [] { return quint64(0); }),
              QString(20, u'-'));
    // Only the lowest six bits of each random value count.
    EXPECT_EQ(FeedbackRecord::pushID(newYear, [] { return ~quint64(0); }).mid(8), QString(12, u'z'));
    // 0x40 + 11 is 75, whose low six bits are 11, the place of "A".
    EXPECT_EQ(FeedbackRecord::pushID(newYear, [] { return quint64(0x40 + 11); }).mid(8), QString(12, u'A'));
}

TEST(FeedbackRecord, ATailNeverBeginsInTheMiddleOfALine)
{
    // When the window starts inside a line, that piece is dropped. In the fourth row the last 6
    // bytes are "o", a line feed and "six" with its own line feed, so the copy starts at "six".
    // With no line feed in the window nothing is left.
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 limit;
        QByteArray expected;
    } cases[] = {
        {"the limit holds everything", "one\ntwo\n", 8, "one\ntwo\n"},
        {"a limit of nothing", "one\ntwo\n", 0, ""},
        {"after a line feed: the window exactly", "one\ntwo\n", 4, "two\n"},
        {"inside a line: from the next line on", "one\ntwo\nsix\n", 6, "six\n"},
        {"no line feed in the window", "one\nlonger line", 8, ""},
        {"a line feed first in the window: from after it", "one\ntwo", 4, "two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedbackLogCopy::tail(c.bytes, c.limit), c.expected);
    }
}

TEST(FeedbackRecord, TheLogCopyTakesTheRotatedFileOnlyWhenTheCurrentOneWentWhole)
{
    QTemporaryDir dir;
    // Slot 0 is the current file and slot 1 the rotated one. Opening for writing alone empties the
    // file first, so a second write to a slot replaces its content.
    const auto write = [&](int slot, const QByteArray& bytes) {
        QFile file(QDir(dir.path()).filePath(JournalFiles::slotName(slot)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const auto remove = [&](int slot) {
        QFile::remove(QDir(dir.path()).filePath(JournalFiles::slotName(slot)));
    };

    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 100), std::nullopt) << "no journal at all";
    write(1, "old one\nold two\n");
    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 100), u"old one\nold two\n"_s) << "no current file";
    write(0, "new\n");
    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 100), u"old one\nold two\nnew\n"_s);
    // The current file takes 4 of the 14 bytes. The 10 left for the rotated one begin at the last
    // e of "old one", so its part starts at "old two".
    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 14), u"old two\nnew\n"_s) << "the rotated tail from a line";
    write(0, "first line\nsecond\n");
    // Three bytes stay unused, yet nothing is taken from the rotated file: its lines would sit
    // next to "second" with "first line" missing between them.
    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 10), u"second\n"_s)
        << "a tail cut by the line rule keeps the rotated file out";
    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 18), u"first line\nsecond\n"_s)
        << "a current file of exactly the limit fills it";
    // The two bytes begin a three-byte character that is cut short; each becomes a replacement
    // character and the copy is still made.
    write(0, "cut \xE2\x82\n");
    remove(1);
    EXPECT_EQ(FeedbackLogCopy::newest(dir.path(), 100), u"cut \uFFFD\uFFFD\n"_s);

    // At the real sizes: a short current file and a long rotated one.
    QByteArray rotated;
    for (int i = 0; rotated.size() < 600'000; ++i)
        rotated.append("rotated line " + QByteArray::number(i) + '\n');
    QByteArray current;
    while (current.size() < 1000)
        current.append("current line\n");
    current.truncate(999);
    current.append('\n');
    write(1, rotated);
    write(0, current);
    const std::optional<QString> copy = FeedbackLogCopy::newest(dir.path(), FeedbackLimits::copy);
    ASSERT_TRUE(copy);
    const QByteArray expected = FeedbackLogCopy::tail(rotated, FeedbackLimits::copy - 1000) + current;
    EXPECT_EQ(copy->toUtf8(), expected);
    EXPECT_LE(expected.size(), FeedbackLimits::copy);
    // A rotated line is at most 19 bytes here, so skipping to the next line start loses far less
    // than 40.
    EXPECT_GT(expected.size(), FeedbackLimits::copy - 40);
    EXPECT_TRUE(expected.startsWith("rotated line "));
}
