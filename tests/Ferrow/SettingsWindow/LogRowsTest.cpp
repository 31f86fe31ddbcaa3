// The log block of the Accounts page over a real journal folder: its size and newest problem, the
// buttons that show the log and make a report, and, with no log sender in this copy, a send switch
// that cannot be flipped and facts that say nothing was sent.

#include "Ferrow/SettingsWindow/LogRows.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/SettingsWindow/AccountsPage.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "RcloneKit/Util/Format.h"
#include "SettingsFixture.h"
#include "SettingsModels.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using RcloneKit::JournalSummary;

namespace {

SettingsWindow::Options logIn(const QString& folder)
{
    SettingsWindow::Options o = onLargeScreen(SettingsTab::accounts);
    o.diagnostics.logFolder = folder;
    o.diagnostics.appVersion = u"9.8.7"_s;
    return o;
}

LogRows& rowsOf(const SettingsWindow& window)
{
    return *window.accountsPage()->logRows();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray line(const char* level, const QByteArray& body)
{
    return "2026-12-16T22:40:40.123+00:00 [42] " + QByteArray(level) + " " + body + "\n";
}

} // namespace

TEST(LogRows, TimesAreWordedToTheMinuteInTheGivenZone)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime at = QDateTime(QDate(2026, 10, 8), QTime(12, 3, 59), QTimeZone::utc());
    EXPECT_EQ(LogRows::words(std::nullopt, berlin), u"None"_s);
    EXPECT_EQ(LogRows::words(JournalSummary::Problem{at, u"transfer.end state=failed"_s}, berlin),
              u"2026-10-08 14:03  transfer.end state=failed"_s);
    EXPECT_EQ(LogRows::sentWords(std::nullopt, berlin), u"Never"_s);
    EXPECT_EQ(LogRows::sentWords(at, berlin), u"2026-10-08 14:03"_s);
    EXPECT_EQ(LogRows::sentWords(at, QTimeZone::utc()), u"2026-10-08 12:03"_s);
}

// What the rows say of three journal folders: none at all, one file of 999 bytes, and a problem.
TEST(LogRows, SizeAndLastProblemFollowTheJournalFolder)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(u"empty"_s);
    const QString small = dir.filePath(u"small"_s);
    const QString troubled = dir.filePath(u"troubled"_s);
    for (const QString& folder : {empty, small, troubled})
        QDir().mkpath(folder);
    QByteArray padded = line("INFO ", "app.start");
    padded.insert(padded.size() - 1, QByteArray(999 - padded.size(), 'p'));
    write(small + u"/ferrow.log"_s, padded);
    write(troubled + u"/ferrow.log"_s, line("INFO ", "app.start") +
                                           line("WARN ", "transfer.stalled secs=600") +
                                           line("INFO ", "app.tick"));
    const JournalSummary expected = JournalSummary::read(troubled);
    ASSERT_TRUE(expected.lastProblem);

    struct Row {
        QString folder;
        QString size;
        QString problem;
    };
    SettingsEnv w;
    for (const Row& row :
         {Row{empty, u"Empty"_s, u"None"_s}, Row{small, u"999 B"_s, u"None"_s},
          Row{troubled, RcloneKit::Format::bytes(expected.bytes), LogRows::words(expected.lastProblem)}}) {
        RecordingHost host;
        SettingsWindow window(w.env, host, logIn(row.folder));
        LogRows& rows = rowsOf(window);
        QTRY_VERIFY(rows.loaded());
        EXPECT_EQ(rows.sizeRow()->look().value, row.size) << row.folder.toStdString();
        EXPECT_EQ(rows.problemRow()->look().value, row.problem) << row.folder.toStdString();
        EXPECT_EQ(rows.sentRow()->look().value, u"Never"_s);
        EXPECT_EQ(rows.idRow()->look().value, u"Not yet"_s);
        EXPECT_TRUE(rows.idRow()->look().mono);
    }
}

TEST(LogRows, ShowLogAndMakeReportWorkOnTheJournalFolder)
{
    QTemporaryDir dir;
    write(dir.filePath(u"ferrow.log"_s),
          line("INFO ", "app.start") + line("ERROR", "transfer.end state=failed"));
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, logIn(dir.path()));
    LogRows& rows = rowsOf(window);
    QTRY_VERIFY(rows.loaded());

    rows.showButton()->click();
    EXPECT_EQ(host.calls, QStringList{u"reveal(%1)"_s.arg(dir.filePath(u"ferrow.log"_s))});

    host.calls.clear();
    QSignalSpy facts(&rows, &LogRows::factsChanged);
    rows.reportButton()->click();
    EXPECT_TRUE(rows.making());
    EXPECT_FALSE(rows.reportButton()->isOn()) << "one report at a time";
    rows.reportButton()->click();
    ASSERT_TRUE(facts.wait(30000));
    EXPECT_FALSE(rows.making());
    EXPECT_TRUE(rows.reportButton()->isOn());
    const QStringList reports = QDir(dir.path()).entryList({u"report-*.txt"_s}, QDir::Files);
    ASSERT_EQ(reports.size(), 1) << "the second click while writing made none";
    EXPECT_EQ(host.calls, QStringList{u"reveal(%1)"_s.arg(dir.filePath(reports.first()))});
    EXPECT_EQ(rows.summary(), JournalSummary::read(dir.path())) << "the facts are read again after a report";
}

// No sender: the switch keeps the stored choice but cannot be flipped, and Send now answers at once.
TEST(LogRows, WithoutASenderNothingIsSentAndTheSwitchIsOffLimits)
{
    QTemporaryDir dir;
    SettingsEnv w;
    for (const bool sendLog : {true, false}) {
        RecordingHost host({{u"sendLog"_s, sendLog ? 1 : 0}});
        SettingsWindow window(w.env, host, logIn(dir.path()));
        window.show();
        LogRows& rows = rowsOf(window);
        QTRY_VERIFY(rows.loaded());
        BrandToggle& send = *rows.sendToggle();
        EXPECT_EQ(send.value(), sendLog);
        EXPECT_FALSE(send.isOn());
        send.click();
        EXPECT_EQ(host.settings().sendLog(), sendLog) << "a click on the dimmed switch changes nothing";
        EXPECT_TRUE(send.tip()->text.startsWith(u"This copy of Ferrow cannot send its log yet"_s));
        EXPECT_TRUE(rows.showButton()->isOn());
        EXPECT_TRUE(rows.reportButton()->isOn());
        EXPECT_EQ(rows.sendButton()->isOn(), sendLog);
        rows.sendButton()->click();
        EXPECT_EQ(rows.sentRow()->look().value, sendLog ? u"Not sent"_s : u"Never"_s);
        EXPECT_EQ(rows.idRow()->look().value, u"Not yet"_s);

        // Detail can be switched: the writer reads it from the setting.
        rows.detailedToggle()->click();
        EXPECT_FALSE(host.settings().detailedLog());
        host.settings().setDetailedLog(true);
        EXPECT_TRUE(rows.detailedToggle()->value());
    }
}

TEST(LogRows, APictureShowsSampleFactsAndReadsNoLog)
{
    QTemporaryDir dir;
    write(dir.filePath(u"ferrow.log"_s), line("WARN ", "real.problem"));
    SettingsEnv w(true);
    RecordingHost host;
    SettingsWindow window(w.env, host, logIn(dir.path()));
    const LogRows& rows = rowsOf(window);
    EXPECT_TRUE(rows.loaded());
    EXPECT_EQ(rows.sizeRow()->look().value, u"1.4 MB"_s);
    EXPECT_EQ(rows.problemRow()->look().value,
              QDateTime::fromSecsSinceEpoch(1'791'500'000).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) +
                  u"  transfer.end state=failed"_s);
    EXPECT_EQ(rows.sentRow()->look().value, u"2026-10-08 14:03"_s);
    EXPECT_EQ(rows.idRow()->look().value, u"a1b2c3d4"_s);
}
