#include "RcloneKit/Journal/JournalLine.h"

#include "support/QStringPrinter.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kAt = 1'797'637'240'123;

class JournalLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

} // namespace

TEST_F(JournalLineTest, StampsLocalTimeWithItsOffset)
{
    struct Row {
        const char* tz;
        qint64 ms;
        const char* expected;
    };
    for (const Row& row : {Row{"UTC", kAt, "2026-12-18T23:40:40.123+00:00"},
                           Row{"IST-5:30", kAt, "2026-12-19T05:10:40.123+05:30"},
                           Row{"NST3:30", kAt, "2026-12-18T20:10:40.123-03:30"},
                           // Before the epoch the milliseconds still count up from the whole second below.
                           Row{"UTC", -1, "1969-12-31T23:59:59.999+00:00"}}) {
        ::setenv("TZ", row.tz, 1);
        ::tzset();
        EXPECT_EQ(JournalLine::stamp(QDateTime::fromMSecsSinceEpoch(row.ms, Qt::UTC)),
                  QString::fromLatin1(row.expected))
            << row.tz << " " << row.ms;
    }
}

TEST_F(JournalLineTest, CleansKeysAndQuotesValues)
{
    EXPECT_EQ(JournalLine::key(u"my key-1"_s), u"my_key_1");
    EXPECT_EQ(JournalLine::key(QString(30, u'k')), QString(24, u'k'));
    EXPECT_EQ(JournalLine::key(QString()), u"_");
    EXPECT_EQ(JournalLine::key(u"e\u0301"_s), u"e_");
    EXPECT_EQ(JournalLine::quote(QString()), u"\"\"");
    EXPECT_EQ(JournalLine::quote(u"a=b"_s), u"\"a=b\"");
    EXPECT_EQ(JournalLine::quote(u"a\tb"_s), u"a\tb");
    EXPECT_EQ(JournalLine::quote(u"a b"_s), u"\"a b\"");
    EXPECT_EQ(JournalLine::quote(u"x\\y\"z"_s), u"\"x\\\\y\\\"z\"");
    EXPECT_EQ(JournalLine::quote(u"one\ntwo"_s), u"\"one\\ntwo\"");
}

// The whole line on its own, without a writer, a thread or a file.
TEST_F(JournalLineTest, FormatsOneEventAsOneLine)
{
    const JournalRedactor redactor({{u"nas"_s, u"sftp"_s}}, {{u"nas"_s, u"192.0.2.7:22"_s}}, u"/home/jane"_s);
    const QString nas = redactor.tagForRemote(u"nas"_s);
    const QString host = redactor.tagForServer(u"192.0.2.7:22"_s);
    struct Row {
        const char* rule;
        JournalLevel level;
        JournalArea area;
        const char* name;
        JournalFields fields;
        bool context;
        QString expected;
    };
    const Row rows[] = {
        {"a bare event: time, process, padded level, area and name",
         JournalLevel::info,
         JournalArea::app,
         "quit",
         {},
         false,
         u"INFO  app.quit"_s},
        {"fields keep their order, keys are cleaned, values quoted only when they must be",
         JournalLevel::error,
         JournalArea::transfer,
         "fail",
         {{u"my key"_s, JournalValue::word(u"x"_s)},
          {u"why"_s, JournalValue::message(u"disk full"_s)},
          {u"n"_s, JournalValue::integer(3)},
          {u"to"_s, JournalValue::remotes({})}},
         false,
         u"ERROR transfer.fail my_key=x why=\"disk full\" n=3 to=\"\""_s},
        {"the servers of the remotes a line names follow its fields",
         JournalLevel::warning,
         JournalArea::remote,
         "slow",
         {{u"r"_s, JournalValue::remote(u"nas"_s)}},
         false,
         u"WARN  remote.slow r="_s + nas + u" server="_s + host},
        {"a debug event written for the problem after it is marked last",
         JournalLevel::debug,
         JournalArea::remote,
         "step",
         {{u"r"_s, JournalValue::remote(u"nas"_s)}},
         true,
         u"DEBUG remote.step r="_s + nas + u" server="_s + host + u" ctx=1"_s},
    };
    for (const Row& row : rows) {
        const JournalEvent event{QDateTime::fromMSecsSinceEpoch(kAt, Qt::UTC), row.level, row.area,
                                 QString::fromLatin1(row.name), row.fields};
        EXPECT_EQ(JournalLine::format(event, redactor, 4242, row.context),
                  u"2026-12-18T23:40:40.123+00:00 [4242] "_s + row.expected)
            << row.rule;
    }
}
