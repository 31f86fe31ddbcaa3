/*
 * Checks how a finished rclone run is recognised as cut by --max-duration, judging from its exit
 * status together with its log. Output comes from recorded runs, imitated scenarios or inline
 * text, passes through LogParser and reaches TimeLimit::reached as parsed lines. The closing
 * checks use the second way in, where the caller scans messages with isLimitText and passes on
 * just a bool.
 */
#include "RcloneKit/Core/TimeLimit.h"

#include "RcloneKit/Core/LogParser.h"
#include "support/Fixtures.h"
#include "support/Paths.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
namespace Fixtures = FerrowTest::Fixtures;

namespace {

QString fixture(const char* name)
{
    return Fixtures::text(QStringLiteral("rclone-log/") + QString::fromLatin1(name));
}

// The soft-limited leg recorded from one real rclone (fixtures/rclone-runs/record.sh).
QString run(const char* version, const char* ending)
{
    // The version picks the directory and the ending picks the file, so "v1.75.2" with "log" reads
    // rclone-runs/v1.75.2/leg-max-duration.log.
    QFile file((FerrowTest::fixturesDir() + QStringLiteral("/rclone-runs/%1/leg-max-duration.%2"))
                   .arg(QLatin1String(version), QLatin1String(ending)));
    // A failed expectation does not stop the test; the rows built from an unopened file then hold
    // empty text, and status "" converts to 0.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << version;
    return QString::fromUtf8(file.readAll());
}

// The stderr lines of an imitated scenario, as the fake would write them.
QString scenarioStderr(const char* name)
{
    QStringList lines;
    for (const QString& line : fixture(name).split(u'\n')) {
        // The prefix with its space is seven characters long, hence mid(7) below. Lines without it
        // are left out.
        if (line.startsWith(QLatin1StringView("stderr ")))
            lines.append(line.mid(7));
    }
    return lines.join(u'\n');
}

} // namespace

TEST(TimeLimit, TellsALegCutByItsTimeLimit)
{
    // Status 10 is enough by itself, even with no output. Status 7 also covers other fatal errors,
    // so it needs the limit line as well, and that line does not count next to status 1.
    const struct {
        const char* what;
        int status;
        QString output;
        bool reached;
    } cases[] = {
        {"1.60.1 leg cut by --max-duration (recorded)", fixture("leg1-max-duration.status").trimmed().toInt(),
         fixture("leg1-max-duration.log"), true},
        {"1.60.1 soft leg (recorded)", run("v1.60.1-DEV", "status").trimmed().toInt(),
         run("v1.60.1-DEV", "log"), true},
        {"1.75.2 soft leg, status 10 (recorded)", run("v1.75.2", "status").trimmed().toInt(),
         run("v1.75.2", "log"), true},
        {"status 10 says it alone", 10, QString(), true},
        {"status 7 for another fatal error", 7, scenarioStderr("imitated/drive-upload-limit.scenario"),
         false},
        {"the limit line with another status", 1,
         QStringLiteral(
             R"({"level":"error","msg":"max transfer duration reached as set by --max-duration"})"),
         false},
        {"a finished copy", 0, fixture("copy-stats.log"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeLimit::reached(c.status, LogParser::parseAll(c.output)), c.reached) << c.what;

    // Callers that keep no lines note the limit line as it passes.
    bool saw = false;
    // Once a limit line has been seen, saw stays true whatever follows, so the line need not be
    // the last one.
    for (const LogLine& line : LogParser::parseAll(fixture("leg1-max-duration.log")))
        saw = saw || TimeLimit::isLimitText(line.message);
    EXPECT_TRUE(saw);
    // With the same status 7, the noted line alone decides the answer.
    EXPECT_TRUE(TimeLimit::reached(7, saw));
    EXPECT_FALSE(TimeLimit::reached(7, false));
}
