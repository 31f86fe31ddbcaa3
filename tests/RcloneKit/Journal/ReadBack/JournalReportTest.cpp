/*
 * Feeds journal lines, either written to a temporary folder or built as text, to the report code
 * and compares the resulting text, counts and files with literal expectations. Most cases go the
 * short way: stamped strings are parsed into entries, turned into a report in memory, and searched
 * by the indentation that tells one section's lines from another's. The rest go through the disk,
 * where the report is made from a journal folder and saved beside the logs. Times start from one
 * shared base instant, and the fixture fixes the time zone, so clock times and file names can be
 * spelled out exactly.
 */
#include "RcloneKit/Journal/ReadBack/JournalReport.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/JournalLine.h"
#include "RcloneKit/Journal/ReadBack/JournalReader.h"
#include "RcloneKit/Journal/ReadBack/JournalReportBuilder.h"
#include "support/Paths.h"
#include "support/QStringPrinter.h"
#include "support/SampleJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace FerrowTest::SampleJournal;

namespace {

class JournalReportTest : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body, so no test runs without its
    // temporary folder.
    void SetUp() override
    {
        // Report times are local: a zone half an hour off shows that they are converted.
        ::setenv("TZ", "IST-5:30", 1);
        ::tzset();
        // POSIX zone strings count westwards, so IST-5:30 lies five and a half hours ahead of UTC.
        // The base instant, 08:00 UTC, therefore shows as 13:30:00 in the reports.
        ASSERT_TRUE(m_dir.isValid());
    }
    // Runs even when an assertion ended the test early, and before m_dir is destroyed, so an
    // installed writer is taken out while its folder still exists. It also runs in tests that
    // installed nothing or have already uninstalled.
    void TearDown() override { Journal::uninstall(); }

    // Removed with all its contents when the fixture is destroyed; googletest builds a new fixture
    // for each test, so files do not carry over.
    QTemporaryDir m_dir;
};

// A journal line `seconds` after the base time.
QString lineAt(double seconds, const QString& level, const QString& body, qint32 pid = 7)
{
    // Gives "stamp [pid] LEVEL body". Callers pad the level to five characters, as in "INFO ", so
    // the body starts in the same column for every level. The default process id puts lines in one
    // process unless a test says otherwise.
    return stampAt(kBaseMs + qint64(seconds * 1000)) + u" ["_s + QString::number(pid) + u"] "_s + level +
           u' ' + body;
}

// A line that does not parse fails the test but is left out of the list, so the remaining lines
// are still checked and an empty optional is not dereferenced.
QList<JournalEntry> parsed(const QStringList& lines)
{
    QList<JournalEntry> out;
    for (const QString& l : lines) {
        const std::optional<JournalEntry> e = JournalReader::parse(l);
        EXPECT_TRUE(e) << l.toStdString();
        if (e)
            out << *e;
    }
    return out;
}

// The report is dated one day after the base time. With the default tail of 0 it quotes no last
// lines of the log, so a search of the text cannot be satisfied by a raw line quoted at the end.
QString report(const QStringList& lines, int tail = 0)
{
    return JournalReport::make(parsed(lines), QDateTime::fromMSecsSinceEpoch(kBaseMs + 86'400'000, Qt::UTC),
                               u"1.4.2"_s, tail);
}

// The report lines that start with `prefix`.
QStringList linesStarting(const QString& text, const QString& prefix)
{
    // Indentation is part of the prefix and selects the section: "  2026-" does not match a line
    // indented by four or six spaces, because the year must follow the two spaces directly.
    QStringList out;
    for (const QString& l : text.split(u'\n')) {
        if (l.startsWith(prefix))
            out << l;
    }
    return out;
}

QString readAll(const QString& path)
{
    // A file that cannot be opened reads as an empty string, so a missing golden copy or report
    // shows up as a text mismatch.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST_F(JournalReportTest, TheReportOfASampleJournalMatchesItsGoldenCopy)
{
    const QString folder = m_dir.path() + u"/logs"_s;
    writeSampleJournal(folder);
    ASSERT_GE(JournalWriter(folder).files().size(), 3); // the runs span files, so the parts are merged
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kBaseMs + 3'600'000, Qt::UTC);

    const QString path = JournalReport::write(folder, u"1.4.2"_s, now);
    // The name uses local time: one hour after the base is 14:30:00 in the test's zone, although
    // the date passed in is in UTC.
    EXPECT_EQ(QFileInfo(path).fileName(), u"report-20261216-143000.txt");
    const QString text = readAll(path);
    // Ties the saved file to the in-memory path: writing a folder must equal making a report of
    // its entries with a tail of 120 lines.
    EXPECT_EQ(text, JournalReport::make(JournalReader::entries(folder), now, u"1.4.2"_s, 120));

    // report.command beside the golden copy says how to make it again.
    const QString golden = FerrowTest::fixturesDir() + u"/journal/report.txt"_s;
    // With the variable set, the golden copy is overwritten first and the comparison below then
    // reads back what was just written. The inner scope matters, since leaving it closes the file
    // and flushes its contents before they are read.
    if (qEnvironmentVariableIsSet("FERROW_UPDATE_GOLDEN")) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    }
    EXPECT_EQ(text, readAll(golden));

    // Builders of any two stretches of the journal merge into the report of the whole.
    const QList<JournalEntry> entries = JournalReader::entries(folder);
    // Both ends are included, so the first part is empty at cut 0 and the other two are empty at
    // the last cut. With 10 entries and a cut at 4, the second boundary is 4 and then 7, which
    // gives parts of 4, 0 and 6 entries, then of 4, 3 and 3.
    for (qsizetype cut = 0; cut <= entries.size(); ++cut) {
        for (qsizetype second : {cut, (cut + entries.size()) / 2}) {
            // The tail must be 120 in every part, the same as in the report being compared, or the
            // last lines quoted would differ.
            JournalReportBuilder parts[3] = {JournalReportBuilder(120), JournalReportBuilder(120),
                                             JournalReportBuilder(120)};
            for (qsizetype i = 0; i < entries.size(); ++i)
                parts[i < cut ? 0 : i < second ? 1 : 2].add(entries[i]);
            // Parts are merged in journal order, each newer stretch into the older one. What
            // depends on neighbouring lines, such as a launch in one part and its quit in another,
            // has to come out as if it had been read in one pass.
            parts[0].merge(std::move(parts[1]));
            parts[0].merge(std::move(parts[2]));
            EXPECT_EQ(parts[0].text(now, u"1.4.2"_s), text) << "cut at " << cut << " and " << second;
        }
    }
}

TEST_F(JournalReportTest, AJournalNamingAServerHomePathsAndATokenGivesAReportWithoutThem)
{
    const QString folder = m_dir.path() + u"/logs"_s;
    Journal::install(std::make_shared<JournalWriter>(folder, JournalWriter::Limits(), true, u"/home/jane"_s,
                                                     u"/run/user/1000"_s));
    // The names given here, with the home and runtime folders passed to the writer, are the ones
    // that turn up below in several kinds of value: remote, command, location and free message
    // text.
    Journal::setRemotes({{u"Jane NAS"_s, u"sftp"_s}, {u"Work Drive"_s, u"drive"_s}});
    Journal::setServers({{u"Jane NAS"_s, u"127.0.0.1:2022"_s}});
    Journal::beginRun(u"0badc0de"_s, {{u"app"_s, JournalValue::word(u"1.4.2"_s)}});
    // The same private words are repeated in different wrappings, such as a token inside JSON
    // after a flag and again as key=value in an error message, so that more than one way of hiding
    // them is exercised.
    Journal::error(
        JournalArea::rclone, u"cmd"_s,
        {{u"ok"_s, JournalValue::boolean(false)},
         {u"verb"_s, JournalValue::word(u"lsjson"_s)},
         {u"remote"_s, JournalValue::remote(u"Jane NAS"_s)},
         {u"cmd"_s, JournalValue::command({u"lsjson"_s, u"Jane NAS:/home/jane/Projects"_s, u"--sftp-host"_s,
                                           u"127.0.0.1"_s, u"--drive-token"_s,
                                           u"{\"access_token\":\"ya29.a0SecretToken\"}"_s})},
         {u"err"_s,
          JournalValue::message(u"Jane NAS: couldn't connect SSH: dial tcp 127.0.0.1:2022: connect: refused; "
                                u"access_token=ya29.a0SecretToken open /home/jane/Projects/clip.mov"_s)}});
    Journal::warning(
        JournalArea::transfer, u"end"_s,
        {{u"state"_s, JournalValue::word(u"failed"_s)},
         {u"src"_s, JournalValue::location(u"/home/jane/Movies/Jane Trip/clip.mov"_s)},
         {u"dst"_s, JournalValue::location(u"Work Drive:Shared/Jane Trip"_s)},
         {u"message"_s, JournalValue::message(u"Work Drive: token ya29.a0SecretToken expired"_s)}});
    // The report is built from the files in the folder, so the lines have to be written out and
    // the writer removed before the report is made.
    Journal::flush();
    Journal::uninstall();

    const QString text = readAll(JournalReport::write(folder, u"1.4.2"_s, QDateTime::currentDateTimeUtc()));
    // These two checks come first because an empty text would pass every check for absence below.
    EXPECT_TRUE(text.contains(u"transfer.end state=failed"_s));
    EXPECT_TRUE(text.contains(u"rclone.cmd"_s));
    // The search is case-sensitive and uses fragments, so a name left over in part, or in its
    // lowercase form within a path, is still found.
    for (const QString& secret : {u"Jane"_s, u"jane"_s, u"NAS"_s, u"Work Drive"_s, u"127.0.0.1"_s, u"/home"_s,
                                  u"Projects"_s, u"Movies"_s, u"ya29"_s, u"SecretToken"_s})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << "\n" << text.toStdString();
}

TEST_F(JournalReportTest, EachCutKeepsWhatItShould)
{
    // One case for each limit: `lines` builds the journal and `check` inspects its report. A fatal
    // assertion inside `check` leaves that lambda alone, so the later rows still run.
    struct Row {
        const char* cut;
        std::function<QStringList()> lines;
        std::function<void(const QString&)> check;
    };
    const Row rows[] = {
        {"the newest 8 runs",
         [] {
             // Ten launches, r0 to r9, of which r9 down to r2 must remain. None of them has a quit
             // line: the newest may therefore still be running, while a later launch shows that
             // the older ones ended.
             QStringList l;
             for (int i = 0; i < 10; ++i)
                 l << lineAt(i * 100, u"INFO "_s,
                             u"app.launch launch=r"_s + QString::number(i) + u" app=2"_s);
             return l;
         },
         [](const QString& text) {
             const QStringList runs = linesStarting(text, u"  2026-"_s);
             ASSERT_EQ(runs.size(), 8);
             EXPECT_TRUE(runs.first().contains(u" launch r9 v2 "_s));
             EXPECT_TRUE(runs.first().endsWith(u"; still running, or ended without a quit"_s));
             EXPECT_TRUE(runs.last().contains(u" launch r2 v2 "_s));
             EXPECT_TRUE(runs.last().endsWith(u"; ended without a quit (crash, force quit or power loss)"_s));
         }},
        {"the 25 groups with the newest last lines",
         [] {
             // Thirty groups, w100 to w129, and then w100 once more make 31 lines. Ordered by last
             // line, w100 comes first, followed by the 24 groups from w129 down to w106; w101 to
             // w105 fall out.
             QStringList l;
             for (int i = 0; i < 30; ++i)
                 l << lineAt(i, u"WARN "_s, u"remote.list what=w"_s + QString::number(100 + i));
             l << lineAt(40, u"WARN "_s, u"remote.list what=w100"_s); // the oldest group, seen again last
             return l;
         },
         [](const QString& text) {
             const QStringList groups = linesStarting(text, u"  [WARN x"_s);
             ASSERT_EQ(groups.size(), 25);
             EXPECT_TRUE(groups.first().startsWith(u"  [WARN x2] remote.list what=w100   first "_s));
             EXPECT_TRUE(groups[1].startsWith(u"  [WARN x1] remote.list what=w129 "_s));
             EXPECT_TRUE(groups.last().startsWith(u"  [WARN x1] remote.list what=w106 "_s));
             // The heading counts all 31 lines, including those whose groups were cut.
             EXPECT_TRUE(text.contains(u"WHAT WENT WRONG (31 warnings and errors; newest group first)"_s));
         }},
        {"a problem line at 420 characters",
         [] {
             // The padding makes the whole line, stamp included, 421 characters for the first and
             // exactly 420 for the second, so one is a single character over the limit and the
             // other just fits.
             const QString head = lineAt(0, u"ERROR"_s, u"app.crash what=a msg="_s);
             const QString head2 = lineAt(0, u"ERROR"_s, u"app.crash what=b msg="_s);
             return QStringList{head + QString(421 - head.size(), u'x'),
                                head2 + QString(420 - head2.size(), u'y')};
         },
         [](const QString& text) {
             // Both lines have the same time, and the one later in the journal counts as newer, so
             // the 420-character line is at index 0. The sizes add 6 spaces of indentation and,
             // for the cut line, 3 dots.
             const QStringList raws = linesStarting(text, u"      2026-"_s);
             ASSERT_EQ(raws.size(), 2);
             EXPECT_EQ(raws[1].size(), 6 + 420 + 3);
             EXPECT_TRUE(raws[1].endsWith(u"x..."_s));
             EXPECT_EQ(raws[0].size(), 6 + 420);
             EXPECT_TRUE(raws[0].endsWith(u'y'));
         }},
        {"a signature's message at 80 characters",
         [] {
             // The message has 100 characters and is cut to 80 plus dots; the note has exactly 80
             // and stays whole. Since é takes two bytes in UTF-8, a limit counted in bytes would
             // cut the message sooner.
             return QStringList{lineAt(0, u"WARN "_s, u"ui.oops message=\""_s + QString(99, u'é') + u"z\""_s),
                                lineAt(1, u"WARN "_s, u"ui.fine note=\""_s + QString(80, u'n') + u"\""_s)};
         },
         [](const QString& text) {
             EXPECT_TRUE(text.contains(u"] ui.oops "_s + QString(80, u'é') + u"...   first"_s));
             EXPECT_TRUE(text.contains(u"] ui.fine "_s + QString(80, u'n') + u"   first"_s));
         }},
        {"the 10 most frequent failed kinds",
         [] {
             // Verb v10 fails once, v11 twice, and so on up to v21 with 12 failures. The ten most
             // frequent run from v21 down to v12 with 3, leaving out v10 and v11.
             QStringList l;
             for (int k = 0; k < 12; ++k) {
                 for (int n = 0; n <= k; ++n)
                     l << lineAt(k, u"ERROR"_s,
                                 u"rclone.cmd ok=0 verb=v"_s + QString::number(k + 10) + u" status=1"_s);
             }
             return l;
         },
         [](const QString& text) {
             const QStringList kinds = linesStarting(text, u"  x"_s);
             ASSERT_EQ(kinds.size(), 10);
             // The lines carry no cause field, which the report shows as cause=none.
             EXPECT_EQ(kinds.first(), u"  x12 v21 status=1 cause=none");
             EXPECT_EQ(kinds.last(), u"  x3 v12 status=1 cause=none");
         }},
        {"the 5 slowest commands from 1,000 ms",
         [] {
             // The verb repeats the duration so that a row can be recognised. 999 ms is just below
             // the limit and 1000 ms just inside it, and the unsorted input shows that the order,
             // longest first, comes from the report.
             QStringList l;
             for (int ms : {999, 1000, 7000, 3000, 5000, 5000})
                 l << lineAt(ms / 1000.0, u"INFO "_s,
                             u"rclone.cmd ok=1 verb=v"_s + QString::number(ms) + u" ms="_s +
                                 QString::number(ms));
             return l;
         },
         [](const QString& text) {
             const QStringList slow = linesStarting(text, u"  slow: "_s);
             ASSERT_EQ(slow.size(), 5);
             EXPECT_EQ(slow[0], u"  slow: v7000 took 7000 ms at 2026-12-16 13:30:07");
             EXPECT_TRUE(slow[1].startsWith(u"  slow: v5000 took 5000 ms"_s));
             EXPECT_TRUE(slow[4].startsWith(u"  slow: v1000 took 1000 ms"_s));
             EXPECT_TRUE(
                 text.contains(u"RCLONE COMMANDS (those that failed, were slow, or came just before a "
                               u"problem: 6 lines, 0 failed)"_s));
         }},
        {"the last 6 ends that did not finish well and the last 8 sent again",
         [] {
             // Nine failed ends, nine done ones and one without a state. The last six that did not
             // finish well are the failed ones n=4 to n=8 and the stateless one, which is counted
             // under "?".
             QStringList l;
             for (int i = 0; i < 9; ++i) {
                 l << lineAt(i, u"WARN "_s,
                             u"transfer.end state=failed kind=upload again=1 n="_s + QString::number(i));
                 l << lineAt(i, u"INFO "_s, u"transfer.end state=done kind=upload resends=1 capped=true"_s);
             }
             l << lineAt(20, u"WARN "_s, u"transfer.end kind=download"_s);
             return l;
         },
         [](const QString& text) {
             // This journal has no launch line, so no run is listed and the two-space prefix finds
             // just the transfer ends.
             const QStringList bad = linesStarting(text, u"  2026-"_s);
             ASSERT_EQ(bad.size(), 6);
             EXPECT_TRUE(bad[0].endsWith(u" n=4"_s));
             EXPECT_TRUE(bad[5].endsWith(u"transfer.end kind=download"_s));
             EXPECT_TRUE(text.contains(u"  ? 1, done 9, failed 9\n"_s));
             EXPECT_TRUE(
                 text.contains(u"  SENT AGAIN (18 of the ended transfers had a file go more than once)"_s));
             // Of the 18 ends with a resend, the last eight are the failed and done pairs of
             // seconds 5 to 8. Numbers missing from a line are shown as 0, hence "1 of 0 files".
             const QStringList again = linesStarting(text, u"    2026-"_s);
             ASSERT_EQ(again.size(), 8);
             EXPECT_EQ(again[0],
                       u"    2026-12-16 13:30:05 upload failed: 1 of 0 files went again, 0 re-sends; "
                       u"landed 0 B, sent 0 B, lost 0 B");
             EXPECT_FALSE(again[7].contains(u"cap"_s));
         }},
    };
    for (const Row& row : rows) {
        // Adds the name of the row to any failure reported from inside its `check`.
        SCOPED_TRACE(row.cut);
        row.check(report(row.lines()));
    }
}

TEST_F(JournalReportTest, AnEmptyJournalGivesTheFrameOfTheReport)
{
    // Section headings stay even when there is nothing to list, while SENT AGAIN is absent. The
    // tail limit is 120, but the last heading gives the number of lines really quoted, 0.
    const QString text =
        JournalReport::make({}, QDateTime::fromMSecsSinceEpoch(kBaseMs, Qt::UTC), QString(), 120);
    EXPECT_EQ(text,
              u"Ferrow diagnostic report\n"
              u"Made 2026-12-16 13:30:00, from 0 log lines.\n"
              u"No remote, file, folder, person or address is named anywhere in it. A remote is a tag such "
              u"as drive~3fa9c1 (its kind, then six characters of a fingerprint of its name).\n"
              u"\n"
              u"There is no launch line in the log yet.\n"
              u"\n"
              u"RUNS (newest first)\n"
              u"\n"
              u"WHAT WENT WRONG (0 warnings and errors; newest group first)\n"
              u"  nothing\n"
              u"\n"
              u"RCLONE COMMANDS (those that failed, were slow, or came just before a problem: 0 lines, 0 "
              u"failed)\n"
              u"\n"
              u"TRANSFERS (0 started, 0 ended)\n"
              u"  none\n"
              u"SCHEDULED UPLOADS (state changes: none)\n"
              u"\n"
              u"THIS COMPUTER: 0 sleeps, 0 network reports (0 not connected), 0 times the window froze and "
              u"came back (longest 0 ms), 0 freezes that never came back, 0 ended by a quit, 0 slow answers "
              u"while idle in the background (not freezes)\n"
              u"\n"
              u"LAST 0 LINES OF THE LOG (oldest first; ctx=1 marks detail kept from just before a problem)\n"
              u"\n"
              u"End of report.\n"_s);
}

TEST_F(JournalReportTest, QuotedLinesSpeakOfThisComputerInLinuxWords)
{
    // The journal keeps the keys it was written with; what the report quotes of it says "system" and
    // "local", drops the translation layer this system does not have, and leaves free text alone.
    const QString text = report(
        {lineAt(0, u"INFO "_s,
                u"app.launch launch=l1 app=1.4.2 macos=\"Debian GNU/Linux 12 6.1.0\" arch=x86_64 rosetta=0 "
                u"cores=8"_s),
         lineAt(1, u"WARN "_s, u"ui.browse_failed side=mac where=mac:/d2/*.txt cause=notFound"_s),
         lineAt(2, u"INFO "_s, u"transfer.end id=j1 state=failed from=mac:/d3 to=drive~3fa9c1:/d1"_s),
         lineAt(3, u"INFO "_s, u"ui.note msg=\"side=mac kept\" rosetta=\"1\""_s),
         lineAt(4, u"INFO "_s, u"app.quit"_s)},
        10);
    // The last lines of the log, at the end of the report, quote every line.
    const QStringList shown = text.split(u'\n');
    // A problem line can also be quoted higher up in the report, so the last match is taken, which
    // is the one in the tail. No match gives an empty string, and the endsWith checks then fail
    // without a crash.
    const auto lastWith = [&shown](const QString& word) {
        const QStringList hits = shown.filter(word);
        return hits.isEmpty() ? QString() : hits.constLast();
    };
    const QString launch = lastWith(u" app.launch "_s);
    EXPECT_TRUE(launch.endsWith(u"app=1.4.2 system=\"Debian GNU/Linux 12 6.1.0\" arch=x86_64 cores=8"_s))
        << launch.toStdString();
    EXPECT_TRUE(
        lastWith(u" ui.browse_failed "_s).endsWith(u"side=local where=local:/d2/*.txt cause=notFound"_s));
    EXPECT_TRUE(lastWith(u" transfer.end "_s).endsWith(u"state=failed from=local:/d3 to=drive~3fa9c1:/d1"_s));
    // Inside a quoted value, side=mac is text and stays as it is, whereas the rosetta field is
    // dropped even though its value is in quotes.
    EXPECT_TRUE(lastWith(u" ui.note "_s).endsWith(u"msg=\"side=mac kept\""_s));
    EXPECT_TRUE(text.contains(u"THIS COMPUTER: 0 sleeps"_s));
    // Nothing else of the report names the other system.
    QString rest = text;
    // The free text is the one permitted mention, so every copy of it is removed before the
    // search. The word boundaries keep longer words that merely contain "mac" from matching.
    rest.remove(u"msg=\"side=mac kept\""_s);
    EXPECT_FALSE(rest.contains(QRegularExpression(u"\\b(mac|macos|MAC)\\b|rosetta"_s))) << text.toStdString();
}

TEST_F(JournalReportTest, ContextLinesAndBurstSummariesAreNoProblems)
{
    // Three of these lines are warnings, yet none of them forms a problem group. Only a readable
    // count adds to the burst total: 140 from the first journal.dropped line and nothing from
    // count=bad.
    const QString text =
        report({lineAt(0, u"INFO "_s, u"app.launch launch=l1"_s),
                lineAt(1, u"WARN "_s, u"transfer.file n=1 ctx=1"_s),
                lineAt(2, u"WARN "_s, u"journal.dropped entry=transfer.progress count=140"_s),
                lineAt(3, u"WARN "_s, u"journal.dropped entry=x count=bad"_s),
                lineAt(4, u"INFO "_s, u"transfer.resend why=lost"_s), lineAt(5, u"INFO "_s, u"app.quit"_s)},
               4);
    EXPECT_TRUE(text.contains(u"WHAT WENT WRONG (0 warnings and errors; newest group first)\n  nothing\n"
                              u"  the burst limit left out 140 repeated lines (journal.dropped)\n"_s));
    // The run's own line follows a different rule from the section above: it reports 2 warnings
    // where the section has 0. The 5 s run from the launch at second 0 to the quit at second 5.
    EXPECT_TRUE(text.contains(
        u"for 5 s: 0 errors, 2 warnings; previous run: ?; quit at 2026-12-16 13:30:05 (quit)"_s));
    // A transfer.resend line by itself does not open this section, since no transfer has ended
    // here.
    EXPECT_FALSE(text.contains(u"SENT AGAIN"_s));
    EXPECT_TRUE(text.contains(u"LAST 4 LINES OF THE LOG"_s));
    EXPECT_EQ(linesStarting(text, u"2026-"_s).size(), 4);
}

TEST_F(JournalReportTest, FreezesAreCountedPerProcess)
{
    struct Row {
        const char* what;
        QStringList lines;
        JournalReport::Freezes expected;
    };
    // Keeps the rows short; the order is came back, longest in ms, idle, ended by a quit, never
    // back. f(2, 7900, 0, 0, 0) thus means two freezes that came back, the longer lasting 7900 ms.
    auto f = [](qint64 cameBack, qint64 longest, qint64 idle, qint64 atQuit, qint64 neverBack) {
        JournalReport::Freezes x;
        x.cameBack = cameBack;
        x.longest = longest;
        x.idle = idle;
        x.atQuit = atQuit;
        x.neverBack = neverBack;
        return x;
    };
    // system.main_stalling opens a freeze, which a quit of the same process closes; without one it
    // never came back. An idle answer is counted apart, and its 900 ms do not enter the longest
    // time. In the last row three stalling lines give one freeze: the repeat in process 1 counts
    // once and the DEBUG line of process 2 adds none.
    const Row rows[] = {
        {"ended by a quit",
         {lineAt(0, u"WARN "_s, u"system.main_stalling"_s, 1), lineAt(1, u"INFO "_s, u"app.quit"_s, 1)},
         f(0, 0, 0, 1, 0)},
        {"never back", {lineAt(0, u"WARN "_s, u"system.main_stalling"_s, 1)}, f(0, 0, 0, 0, 1)},
        {"idle answer without a freeze",
         {lineAt(0, u"INFO "_s, u"system.main_stalled idle=1 ms=900"_s)},
         f(0, 0, 1, 0, 0)},
        {"two that came back",
         {lineAt(0, u"WARN "_s, u"system.main_stalled ms=3200"_s),
          lineAt(1, u"WARN "_s, u"system.main_stalled ms=7900"_s)},
         f(2, 7900, 0, 0, 0)},
        {"another process's quit closes nothing",
         {lineAt(0, u"WARN "_s, u"system.main_stalling"_s, 1),
          lineAt(0, u"WARN "_s, u"system.main_stalling"_s, 1), lineAt(1, u"INFO "_s, u"app.quit"_s, 2),
          lineAt(2, u"DEBUG"_s, u"system.main_stalling"_s, 2)},
         f(0, 0, 0, 0, 1)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(JournalReport::Freezes(parsed(row.lines)), row.expected) << row.what;
}

TEST_F(JournalReportTest, SignaturesWrapsAndDurations)
{
    // Dereferences the parse result without a check, so a body passed here must form a valid line.
    const auto e = [](const QString& body) { return *JournalReader::parse(lineAt(0, u"WARN "_s, body)); };
    // The byte count is left out: it varies from one transfer to the next and would split a group
    // of like failures.
    EXPECT_EQ(JournalReport::signature(e(u"transfer.end state=failed kind=upload bytes=3 why=x"_s)),
              u"transfer.end state=failed kind=upload why=x");
    // Fields come in a fixed order and not in that of the line, and the first of two equal keys
    // wins.
    EXPECT_EQ(JournalReport::signature(e(u"rclone.cmd result=r verb=v verb=w note=n"_s)),
              u"rclone.cmd verb=v result=r");
    // Among free texts, note is taken before message; with neither, the event name stands alone.
    EXPECT_EQ(JournalReport::signature(e(u"ui.x note=n message=m"_s)), u"ui.x n");
    EXPECT_EQ(JournalReport::signature(e(u"ui.x message=m"_s)), u"ui.x m");
    EXPECT_EQ(JournalReport::signature(e(u"ui.x other=1"_s)), u"ui.x");

    // An item is not split, even when it fills more than a line by itself.
    EXPECT_EQ(JournalReport::wrap({QString(120, u'a'), u"b=1"_s}),
              (QStringList{u"  "_s + QString(120, u'a') + u' ', u"  b=1 "_s}));
    // Two items give 2 + 54 + 54 = 110 characters with indentation and spaces; a third would make
    // 164, so it moves to the next line.
    const QString item(53, u'k');
    EXPECT_EQ(JournalReport::wrap({item, item, item}),
              (QStringList{u"  "_s + item + u' ' + item + u' ', u"  "_s + item + u' '}));
    EXPECT_TRUE(JournalReport::wrap({}).isEmpty());

    struct D {
        double seconds;
        const char* text;
    };
    // Values sit on both sides of each change of unit. Seconds and minutes are cut off and not
    // rounded: 89.9 gives 89 s, and 5399 s, almost 90 minutes, gives 89 min. From 5400 s on, hours
    // have one decimal.
    for (const D& d : {D{0, "0 s"}, D{89.9, "89 s"}, D{90, "1 min"}, D{5399, "89 min"}, D{5400, "1.5 h"},
                       D{36000, "10.0 h"}})
        EXPECT_EQ(JournalReport::duration(d.seconds), QString::fromLatin1(d.text));
}

TEST_F(JournalReportTest, WriteKeepsTheFiveNewestReportsAndTouchesNothingElse)
{
    const QString folder = m_dir.path() + u"/new/logs"_s;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kBaseMs, Qt::UTC);
    QStringList written;
    // Neither folder level exists yet, so the first call has to create both. The name of a report
    // is exact to the second, so steps of one second give five different files.
    for (int i = 0; i < 5; ++i)
        written << QFileInfo(JournalReport::write(folder, QString(), now.addSecs(i))).fileName();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits. The folder and the report must be open to their owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder + u'/' + written[0]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Near misses for the clean-up: the right prefix without a stamp, and a full report name with
    // something after it. The second is dated 2020, so it would be the first to go if it were
    // taken for a report.
    const QStringList others = {u"report-x.txt"_s, u"report-20200101-000000.txt.bak"_s, u"notes.txt"_s,
                                u"ferrow.log"_s};
    for (const QString& name : others) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The sixth report pushes out the oldest, written[0], which is why the expected list starts
    // from index 1.
    written << QFileInfo(JournalReport::write(folder, QString(), now.addSecs(5))).fileName();
    QStringList expected = written.mid(1) + others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
}

TEST_F(JournalReportTest, AFolderThatCannotBeWrittenThrowsAndWritesNothing)
{
    // A regular file stands where a parent folder is needed. Creating a folder below it fails for
    // every user, root included, which removing permissions would not ensure.
    const QString blocker = m_dir.filePath(u"a-file"_s);
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kBaseMs, Qt::UTC);
    // Written as try and catch because the error's step and sentence are examined, which
    // EXPECT_THROW does not allow.
    try {
        JournalReport::write(blocker + u"/logs"_s, QString(), now);
        FAIL() << "no error";
    } catch (const JournalReportError& e) {
        EXPECT_EQ(e.step(), JournalReportError::Step::folder);
        EXPECT_FALSE(e.sentence().isEmpty());
    }

    // The report's own name is taken by a folder: the file cannot be put in place.
    const QString folder = m_dir.filePath(u"logs"_s);
    // The stamp in this name must be the local time of `now`, 13:30:00, or the report would get a
    // free name and the call would succeed.
    ASSERT_TRUE(QDir().mkpath(folder + u"/report-20261216-133000.txt"_s));
    EXPECT_THROW(JournalReport::write(folder, QString(), now), JournalReportError);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would be
    // noticed. The folder holding the report's name is not a file and does not appear.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
}
