#include "RcloneKit/Journal/ReadBack/JournalReader.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/JournalLine.h"
#include "RcloneKit/Journal/JournalWriter.h"
#include "support/FifoRescue.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace RcloneKit {
void PrintTo(const JournalEntry::Field& f, std::ostream* os)
{
    *os << f.key.toStdString() << "=[" << f.value.toStdString() << "]";
}
} // namespace RcloneKit

namespace {

using Fields = QList<JournalEntry::Field>;

const QString kStamp = u"2026-12-16T23:40:40.123+01:00"_s;
// 2026-12-16T22:40:40.123Z
constexpr qint64 kStampMs = 1'797'460'840'123;

QString line(const QString& rest)
{
    return kStamp + u" [812] INFO  "_s + rest;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(JournalReaderTest, ParsesWhatTheWriterWritesAndNothingElse)
{
    struct Row {
        const char* what;
        QString line;
        std::optional<Fields> fields; // none: not a journal line
    };
    const Row rows[] = {
        {"plain fields", line(u"transfer.start id=3f2a9c1d kind=upload"_s),
         Fields{{u"id"_s, u"3f2a9c1d"_s}, {u"kind"_s, u"upload"_s}}},
        {"escapes inside quotes", line(u"x.y msg=\"a \\\"b\\\" c\\nd\" n=3"_s),
         Fields{{u"msg"_s, u"a \"b\" c\nd"_s}, {u"n"_s, u"3"_s}}},
        {"empty quoted value", line(u"x.y k=\"\""_s), Fields{{u"k"_s, QString()}}},
        {"quote inside a bare value", line(u"x.y k=a\"b"_s), Fields{{u"k"_s, u"a\"b"_s}}},
        {"equals inside a value", line(u"x.y k=a=b"_s), Fields{{u"k"_s, u"a=b"_s}}},
        {"a word without = inside", line(u"x.y x=1 junk y=2"_s), Fields{{u"x"_s, u"1"_s}, {u"y"_s, u"2"_s}}},
        {"a last word without =", line(u"x.y x=1 tail"_s), Fields{{u"x"_s, u"1"_s}, {u"tail"_s, QString()}}},
        {"a quote never closed", line(u"x.y x=\"open"_s), Fields{{u"x"_s, u"open"_s}}},
        {"other escapes and a lone last backslash", line(u"x.y k=\"a\\tb\\\\c\" z=\"d\\"_s),
         Fields{{u"k"_s, u"atb\\c"_s}, {u"z"_s, u"d"_s}}},
        {"an empty key is never a field", line(u"x.y =v x=1"_s), Fields{{u"x"_s, u"1"_s}}},
        {"text after a closing quote starts a key", line(u"x.y k=\"v\"rest x=1"_s),
         Fields{{u"k"_s, u"v"_s}, {u"x"_s, u"1"_s}}},
        {"repeated keys and extra blanks", line(u"x.y   a=1  a=2 "_s),
         Fields{{u"a"_s, u"1"_s}, {u"a"_s, u"2"_s}}},
        {"no fields", line(u"app.quit"_s), Fields{}},
        {"leading blanks", u"  "_s + line(u"app.quit"_s), Fields{}},
        {"empty area", line(u".start"_s), Fields{}},
        {"empty name", line(u"app."_s), Fields{}},
        {"three words", kStamp + u" [812] INFO"_s, std::nullopt},
        {"empty pid", kStamp + u" [] INFO  a.b"_s, std::nullopt},
        {"pid not a number", kStamp + u" [12a] INFO  a.b"_s, std::nullopt},
        {"pid beyond 32 bits", kStamp + u" [2147483648] INFO  a.b"_s, std::nullopt},
        {"level Info", kStamp + u" [812] Info  a.b"_s, std::nullopt},
        {"level NOTE", kStamp + u" [812] NOTE  a.b"_s, std::nullopt},
        {"name without a dot", line(u"launch x=1"_s), std::nullopt},
        {"time without milliseconds", u"2026-12-16T23:40:40+01:00 [812] INFO  a.b"_s, std::nullopt},
        {"time without an offset", u"2026-12-16T23:40:40.123 [812] INFO  a.b"_s, std::nullopt},
        {"time in Z", u"2026-12-16T22:40:40.123Z [812] INFO  a.b"_s, std::nullopt},
        {"no such day", u"2026-02-29T23:40:40.123+01:00 [812] INFO  a.b"_s, std::nullopt},
        {"no such hour", u"2026-12-16T24:40:40.123+01:00 [812] INFO  a.b"_s, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<JournalEntry> entry = JournalReader::parse(row.line);
        ASSERT_EQ(entry.has_value(), row.fields.has_value());
        if (!entry)
            continue;
        EXPECT_EQ(entry->fields, *row.fields);
        EXPECT_EQ(entry->raw, row.line);
        EXPECT_EQ(entry->pid, 812);
        EXPECT_EQ(entry->level, JournalLevel::info);
    }

    const JournalEntry start = *JournalReader::parse(rows[0].line);
    EXPECT_EQ(start.area, u"transfer");
    EXPECT_EQ(start.name, u"start");
    EXPECT_EQ(start.full(), u"transfer.start");
    EXPECT_EQ(start.time, QDateTime::fromMSecsSinceEpoch(kStampMs, Qt::UTC));
    EXPECT_EQ(JournalReader::parse(line(u".start"_s))->area, QString());
    EXPECT_EQ(JournalReader::parse(line(u"app."_s))->name, QString());

    struct Level {
        const char* word;
        JournalLevel level;
    };
    for (const Level& l : {Level{"DEBUG", JournalLevel::debug}, Level{"INFO ", JournalLevel::info},
                           Level{"WARN ", JournalLevel::warning}, Level{"ERROR", JournalLevel::error}}) {
        const auto e = JournalReader::parse(kStamp + u" [-3] "_s + QString::fromLatin1(l.word) + u" a.b"_s);
        ASSERT_TRUE(e) << l.word;
        EXPECT_EQ(e->level, l.level);
        EXPECT_EQ(e->pid, -3);
    }
    const auto west = JournalReader::parse(u"2026-12-16T19:10:40.123-03:30 [1] INFO  a.b"_s);
    ASSERT_TRUE(west);
    EXPECT_EQ(west->time.toMSecsSinceEpoch(), kStampMs);
}

TEST(JournalReaderTest, ReadsNumbersAndTheContextMark)
{
    struct Row {
        QString value;
        std::optional<qint64> number;
    };
    const Row rows[] = {
        {u"+42"_s, 42},
        {u"-7"_s, -7},
        {u"0"_s, 0},
        {u"9223372036854775807"_s, std::numeric_limits<qint64>::max()},
        {u"-9223372036854775808"_s, std::numeric_limits<qint64>::min()},
        {u"9223372036854775808"_s, std::nullopt},
        {u"99999999999999999999"_s, std::nullopt},
        {u"4.0"_s, std::nullopt},
        {u"\"\""_s, std::nullopt},
        {u"+"_s, std::nullopt},
        {u"１２"_s, std::nullopt},
        {u"\"12\""_s, 12},
    };
    for (const Row& row : rows) {
        const auto e = JournalReader::parse(line(u"a.b n="_s + row.value));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->integer(u"n"), row.number) << row.value.toStdString();
    }
    EXPECT_EQ(JournalReader::parse(line(u"a.b x=1"_s))->integer(u"n"), std::nullopt);

    EXPECT_TRUE(JournalReader::parse(line(u"a.b k=v ctx=1"_s))->isContext());
    EXPECT_TRUE(JournalReader::parse(line(u"a.b ctx=\"1\""_s))->isContext());
    EXPECT_FALSE(JournalReader::parse(line(u"a.b ctx=true"_s))->isContext());
    EXPECT_FALSE(JournalReader::parse(line(u"a.b k=v"_s))->isContext());
}

TEST(JournalReaderTest, EveryFieldTheWriterWritesComesBackAsItsRenderedText)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    QTemporaryDir dir;
    const QStringList hostile = {
        u"say \"hi\" now"_s, u"back\\slash\\"_s, u"two\nlines"_s, u"a=b"_s,      u"  blanks  "_s,   QString(),
        u"\"\""_s,           u"\\\"\\n"_s,       u"tab\there"_s,  u"cr\rhere"_s, u"Cafe\u0301 ☕"_s, u"="_s,
        u"k=\"v\" x=1"_s,    u"trailing\\"_s,
    };
    const JournalRedactor redactor({}, {}, u"/home/jane"_s, QString());
    std::vector<JournalEvent> events;
    {
        JournalWriter writer(dir.path(), {}, true, u"/home/jane"_s, QString());
        for (int i = 0; i < hostile.size(); ++i) {
            JournalEvent e{QDateTime::fromMSecsSinceEpoch(kStampMs + i * 1001, Qt::UTC),
                           JournalLevels::all[size_t(i % 4)],
                           JournalArea::transfer,
                           u"end"_s,
                           {{u"msg"_s, JournalValue::message(hostile[i])},
                            {u"word"_s, JournalValue::word(hostile[i])},
                            {u"n"_s, JournalValue::integer(i)},
                            {u"msg"_s, JournalValue::message(hostile[(i + 1) % hostile.size()])}}};
            writer.record(e);
            events.push_back(e);
        }
        writer.flush();
    }
    const QList<JournalEntry> entries = JournalReader::entries(dir.path());
    ASSERT_EQ(entries.size(), qsizetype(events.size()));
    for (size_t i = 0; i < events.size(); ++i) {
        const JournalEntry& entry = entries[qsizetype(i)];
        const JournalEvent& event = events[i];
        EXPECT_EQ(entry.time, event.time);
        EXPECT_EQ(entry.level, event.level);
        EXPECT_EQ(entry.pid, qint32(::getpid()));
        EXPECT_EQ(entry.full(), event.full());
        Fields expected;
        for (const JournalField& f : event.fields)
            expected.append({f.key, redactor.render(f.value)});
        EXPECT_EQ(entry.fields, expected) << "event " << i;
    }
    // The texts reached the line hostile: quoting had work to do.
    auto anyValue = [&](auto test) {
        return std::any_of(entries.begin(), entries.end(), [&](const JournalEntry& e) {
            return std::any_of(e.fields.begin(), e.fields.end(),
                               [&](const auto& f) { return test(f.value); });
        });
    };
    EXPECT_TRUE(anyValue([](const QString& v) { return v.contains(u"\\\""_s); }));
    EXPECT_TRUE(anyValue([](const QString& v) { return v.isEmpty(); }));

    // Rendering already turns line feeds into " | "; the quoting itself must carry every text.
    for (const QString& text : hostile) {
        const auto e = JournalReader::parse(line(u"a.b k="_s + JournalLine::quote(text) + u" n=1"_s));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->fields, (Fields{{u"k"_s, text}, {u"n"_s, u"1"_s}}));
    }
}

TEST(JournalReaderTest, ATornLastLineAndABadLineCostOnlyThemselves)
{
    QTemporaryDir dir;
    const QByteArray a = line(u"a.one n=1"_s).toUtf8();
    const QByteArray bad = line(u"a.two msg=caf"_s).toUtf8() + "\xC3\x28 n=2";
    const QByteArray c = line(u"a.three n=3"_s).toUtf8();
    // Cut inside its last field, the line would still parse, with a wrong count.
    const QByteArray torn = line(u"transfer.end bytes=12"_s).toUtf8();
    writeFile(dir.filePath(u"ferrow.1.log"_s), a + "\n\n" + bad + "\n" + c + "\n");
    writeFile(dir.filePath(u"ferrow.log"_s), c + "\n" + torn);

    QStringList names;
    for (const JournalEntry& e : JournalReader::entries(dir.path()))
        names << e.name + e.field(u"n").value_or(QString());
    EXPECT_EQ(names, (QStringList{u"one1"_s, u"three3"_s, u"three3"_s}));
}

TEST(JournalReaderTest, ReadsTheSlotsOldestFirstWithinTheLimit)
{
    QTemporaryDir dir;
    for (int slot : {0, 2, 5, 6})
        writeFile(dir.filePath(JournalFiles::slotName(slot)),
                  line(u"a.s n="_s + QString::number(slot)).toUtf8() + "\n");
    auto inSlots = [&](int files) {
        JournalWriter::Limits limits;
        limits.files = files;
        QStringList out;
        for (const JournalEntry& e : JournalReader::entries(dir.path(), limits))
            out << *e.field(u"n");
        return out;
    };
    EXPECT_EQ(inSlots(6), (QStringList{u"5"_s, u"2"_s, u"0"_s}));
    EXPECT_EQ(inSlots(3), (QStringList{u"2"_s, u"0"_s}));
    EXPECT_EQ(inSlots(1), (QStringList{u"0"_s}));
    EXPECT_TRUE(inSlots(0).isEmpty());
    EXPECT_TRUE(JournalReader::entries(dir.filePath(u"missing"_s)).isEmpty());
}

// A slot of anything but a plain file (a FIFO, a link to a device) is passed over without waiting.
TEST(JournalReaderTest, ASlotThatIsNoFileIsPassedOverWithoutWaiting)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(JournalFiles::slotName(0)), line(u"a.s n=0"_s).toUtf8() + "\n");
    const FerrowTest::FifoRescue fifo({dir.filePath(JournalFiles::slotName(1))});
    ASSERT_TRUE(fifo.made());
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, dir.filePath(JournalFiles::slotName(2))));
    QStringList seen;
    for (const JournalEntry& e : JournalReader::entries(dir.path()))
        seen << *e.field(u"n");
    EXPECT_EQ(seen, QStringList{u"0"_s});
    EXPECT_FALSE(fifo.rescued()) << "the reader waited on the FIFO";
}

TEST(JournalReaderTest, LinesAcrossChunksAndLongerThanAChunkAreReadWhole)
{
    QTemporaryDir dir;
    QByteArray bytes;
    int count = 0;
    for (; bytes.size() < 700'000; ++count)
        bytes +=
            line(u"a.b n="_s + QString::number(count) + u" pad="_s + QString(count % 97, u'x')).toUtf8() +
            "\n";
    bytes += line(u"a.long msg="_s + QString(600'000, u'y')).toUtf8() + "\n";
    bytes += line(u"a.last"_s).toUtf8() + "\n";
    writeFile(dir.filePath(u"ferrow.log"_s), bytes);

    int seen = 0;
    qsizetype longest = 0;
    JournalReader::read(dir.path(), {}, [&](const JournalLineView& l) {
        if (l.name == "b") {
            EXPECT_EQ(l.integer("n"), seen++);
        }
        longest = std::max(longest, l.raw.size());
    });
    EXPECT_EQ(seen, count);
    EXPECT_GT(longest, 600'000);
    EXPECT_EQ(JournalReader::entries(dir.path()).last().name, u"last");
}

TEST(JournalReaderTest, ARotationWhileReadingNeitherDoublesNorReordersLines)
{
    QTemporaryDir dir;
    JournalWriter::Limits limits;
    limits.fileBytes = 20'000;
    limits.files = 4;
    limits.burst = 1'000'000'000;
    std::atomic<bool> stop = false;
    std::atomic<qint64> written = 0;
    std::thread logger([&] {
        JournalWriter writer(dir.path(), limits, false, u"/home/jane"_s, QString());
        for (qint64 n = 0; !stop; ++n) {
            writer.record(JournalEvent{QDateTime::currentDateTimeUtc(),
                                       JournalLevel::info,
                                       JournalArea::transfer,
                                       u"progress"_s,
                                       {{u"n"_s, JournalValue::integer(n)}}});
            written = n;
            if (n % 64 == 0)
                std::this_thread::yield();
        }
    });
    int reads = 0;
    qint64 lines = 0;
    // The writer's queue may not have reached the disk yet on a loaded machine: reading goes on until
    // it has.
    while (reads < 200 || written < 20'000 || lines == 0) {
        qint64 last = -1;
        JournalReader::read(dir.path(), limits, [&](const JournalLineView& l) {
            const qint64 n = l.integer("n").value_or(-1);
            EXPECT_GT(n, last);
            last = n;
            ++lines;
        });
        ++reads;
    }
    stop = true;
    logger.join();
    EXPECT_GT(lines, 0);
}
