#include "RcloneKit/Journal/JournalRedactor.h"

#include "support/QStringPrinter.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

QString repeated(const QString& unit, qsizetype length, const QString& tail = {})
{
    QString text;
    text.reserve(length);
    while (text.size() + unit.size() + tail.size() <= length)
        text += unit;
    return text + tail;
}

JournalRedactor redactor()
{
    return JournalRedactor({{u"gdrive"_s, u"drive"_s}, {u"nas"_s, u"sftp"_s}, {u"vault"_s, u"s3"_s}},
                           {{u"nas"_s, u"nas:22"_s}, {u"vault"_s, u"jane-home.net:9000"_s}}, u"/home/jane"_s);
}

} // namespace

// Each of these carried a name, a host or a secret into a journal file.
TEST(TextScrubber, HidesWhatEarlierPassesLetThrough)
{
    const JournalRedactor r = redactor();
    const QString nas = r.tagForRemote(u"nas"_s);
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        // rclone quotes the configuration line it cannot parse; only the fact stays.
        {u"Failed to load config file \"/home/jane/.config/rclone/rclone.conf\": could not parse line: "
         "client_secret GOCSPX1x2y3z\nnext"_s,
         u"Failed to load config file \"<q>\": could not parse line | next"_s},
        {u"could not parse line: user jane host files.example.org"_s, u"could not parse line"_s},
        // Pairs whose key names a user, a host, an account or a secret lose their value.
        {u"panic: dial user=jane host=files.example.org port=22"_s,
         u"panic: dial user=<hidden> host=<hidden> port=22"_s},
        {u"account: jane_doe, key: abc"_s, u"account: <hidden>, key: <secret>"_s},
        {u"pass: hunter2 and secret_access_key: wJalrXUtnFEMI/K7MDENG"_s,
         u"pass: <secret> and secret_access_key: <secret>"_s},
        {u"{\"username\":\"jane\",\"hostname\": \"box\"}"_s, u"{\"<q>\":<hidden>,\"<q>\": <hidden>}"_s},
        {u"sftp_user = jane"_s, u"sftp_user = <hidden>"_s},
        {u"oauth2: cannot fetch token: 401 Unauthorized"_s,
         u"oauth2: cannot fetch token: 401 Unauthorized"_s},
        {u"id AKIAIOSFODNN7EXAMPLE refused"_s, u"id <secret> refused"_s},
        {u"open \""_s + QString(201, u'x') + u"\" failed"_s, u"open \"<q>\" failed"_s},
        // Hosts outside the server table, and subdomains of one in it.
        {u"dial tcp: lookup files.jane-home.net on 127.0.0.53:53: no such host"_s,
         u"dial tcp: lookup <host> on <ip>:53: no such host"_s},
        {u"lookup minio: i/o timeout"_s, u"lookup <host>: i/o timeout"_s},
        {u"PUT to s3.eu.jane-home.net:9000 failed"_s, u"PUT to <host> failed"_s},
        // A remote named like its host keeps its tag; a host's name as a plain word stays a word.
        {u"nas:/backup: dial tcp nas:22: connection refused"_s,
         nas + u":/backup: dial tcp "_s + nas + u":22: connection refused"_s},
        {u"ssh to nas failed, the nas is off"_s, u"ssh to <host> failed, the nas is off"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.message(c.input), c.expected) << c.input.toStdString();

    const JournalRedactor server({{u"box"_s, u"sftp"_s}}, {{u"box"_s, u"server:22"_s}}, u"/home/jane"_s);
    EXPECT_EQ(server.message(u"the server refused: dial tcp server:22"_s),
              u"the server refused: dial tcp <host>"_s);
}

// Every pass reads a hostile text of 100,000 characters in time linear in its length. The budget is
// a hundred times what a linear pass costs; the quadratic passes these texts once met took minutes.
TEST(TextScrubber, ScrubsLongHostileTextsInLinearTime)
{
    const JournalRedactor r = redactor();
    const struct {
        const char* what;
        QString text;
    } inputs[] = {
        {"hyphenated run", repeated(u"a-"_s, 100'000)},
        {"spaced paths ending in <", repeated(u"/tmp/ "_s, 100'000, u"<"_s)},
        {"home paths ending in <", repeated(u"~/ "_s, 100'000, u"<"_s)},
        {"dotted run before a known host", repeated(u"a."_s, 100'000, u"jane-home.net"_s)},
        {"pairs", repeated(u"user=token="_s, 100'000)},
        {"open quote", u"\""_s + repeated(u"a "_s, 100'000)},
        {"letters", repeated(u"a"_s, 100'000, u" @://"_s)},
    };
    for (const auto& input : inputs) {
        QElapsedTimer timer;
        timer.start();
        const QString scrubbed = r.message(input.text);
        EXPECT_LT(timer.elapsed(), 3000) << input.what;
        EXPECT_LE(scrubbed.size(), 303) << input.what;
    }
}
