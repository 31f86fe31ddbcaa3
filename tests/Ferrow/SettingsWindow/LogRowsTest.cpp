// The log block of the Accounts page over a real journal folder: its size and newest problem, the
// buttons that show the log and make a report; with a log sender a live send switch and Send now that
// waits for it and then shows the last send and the log's identifier; and, when this copy cannot
// send, a send switch that cannot be flipped and facts that say nothing was sent.

#include "Ferrow/SettingsWindow/LogRows.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/SettingsWindow/AccountsPage.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Util/Format.h"
#include "SettingsFixture.h"
#include "SettingsModels.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using RcloneKit::JournalSummary;

namespace {

// A log sink whose sends wait until the test lets them through, and which knows its log id.
class HeldSink final : public RcloneKit::LogSink {
public:
    QCoro::Task<void> put(RcloneKit::LogSlotRecord, RcloneKit::CancelToken) override
    {
        ++puts;
        auto waiting = gate.wait();
        co_await std::move(waiting);
    }
    QCoro::Task<void> deleteSlot(int, RcloneKit::CancelToken) override
    {
        ++deletes;
        co_return;
    }
    QCoro::Task<std::optional<QString>> identifier() override
    {
        co_return std::optional<QString>(u"c0ffee42"_s);
    }

    int puts = 0;
    int deletes = 0;
    RcloneKit::AsyncEvent gate;
};

// Log sending over the captured journal, its waits on a manual clock; without a sink it is what a
// build without a cloud project starts.
std::unique_ptr<LogSending> sendingOver(std::shared_ptr<RcloneKit::LogSink> sink,
                                        RcloneKit::ManualClock& clock)
{
    LogSending::Start start;
    start.ended = RcloneKit::Journal::PreviousRun::Ended::clean;
    start.sink = std::move(sink);
    start.options.clock = [&clock] { return clock.wall().now(); };
    start.options.sleeper = [&clock](double seconds, RcloneKit::CancelToken token) {
        return clock.sleepFor(RcloneKit::seconds(seconds), token);
    };
    return LogSending::start(RcloneKit::Journal::writer(), std::move(start));
}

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
    const QString told = dir.filePath(u"told"_s);
    for (const QString& folder : {empty, small, troubled, told})
        QDir().mkpath(folder);
    // A message the user was shown: its words, not the journal's name for the event.
    write(told + u"/ferrow.log"_s,
          line("INFO ", "app.start") + line("WARN ", "ui.message text=\"The folder could not be read.\""));
    const std::optional<JournalSummary::Problem> shown = JournalSummary::read(told).lastProblem;
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->what, u"ui.message"_s);
    EXPECT_TRUE(LogRows::words(shown).endsWith(u"  The folder could not be read."_s))
        << LogRows::words(shown).toStdString();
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
          Row{troubled, RcloneKit::Format::bytes(expected.bytes), LogRows::words(expected.lastProblem)},
          Row{told, RcloneKit::Format::bytes(JournalSummary::read(told).bytes), LogRows::words(shown)}}) {
        RecordingHost host;
        SettingsWindow window(w.env, host, logIn(row.folder));
        LogRows& rows = rowsOf(window);
        QTRY_VERIFY(rows.loaded());
        EXPECT_EQ(rows.sizeRow()->look().value, row.size) << row.folder.toStdString();
        EXPECT_EQ(rows.problemRow()->look().value, row.problem) << row.folder.toStdString();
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

// No sender, or one without an uploader (a build without a cloud project): whatever the stored choice,
// the switch shows off and cannot be flipped, Send now is off limits, each says why, and the facts say
// that sending is not available rather than "Never" or "Not yet".
TEST(LogRows, WithoutASenderNothingLooksAsIfItCouldSend)
{
    QTemporaryDir dir;
    SettingsEnv w;
    FerrowTest::JournalCapture journal;
    RcloneKit::ManualClock clock;
    const std::unique_ptr<LogSending> unsendable = sendingOver(nullptr, clock);
    ASSERT_NE(unsendable, nullptr);
    ASSERT_EQ(unsendable->uploader(), nullptr);
    const QString why = u"Log sending is not available in this build."_s;
    for (LogSending* log : {static_cast<LogSending*>(nullptr), unsendable.get()}) {
        for (const bool sendLog : {true, false}) {
            const std::string row =
                (log ? "sender without uploader, sendLog " : "no sender, sendLog ") + std::to_string(sendLog);
            RecordingHost host({{u"sendLog"_s, sendLog ? 1 : 0}});
            host.log = log;
            SettingsWindow::Options options = logIn(dir.path());
            options.screenArea = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
            SettingsWindow window(w.env, host, options);
            window.show();
            LogRows& rows = rowsOf(window);
            QTRY_VERIFY(rows.loaded());
            EXPECT_FALSE(rows.canSend()) << row;
            BrandToggle& send = *rows.sendToggle();
            EXPECT_FALSE(send.value()) << row << ": shown off";
            EXPECT_FALSE(send.isOn()) << row;
            send.click();
            EXPECT_EQ(host.settings().sendLog(), sendLog)
                << row << ": a click on the dimmed switch changes nothing";
            ASSERT_TRUE(send.tip()) << row;
            EXPECT_EQ(send.tip()->text, why) << row;
            EXPECT_TRUE(rows.showButton()->isOn()) << row;
            EXPECT_TRUE(rows.reportButton()->isOn()) << row;
            EXPECT_FALSE(rows.sendButton()->isOn()) << row;
            ASSERT_TRUE(rows.sendButton()->tip()) << row;
            EXPECT_EQ(rows.sendButton()->tip()->text, why) << row;
            rows.sendButton()->click();
            EXPECT_FALSE(rows.sending()) << row;
            EXPECT_EQ(rows.sentRow()->look().value, u"Not available in this build"_s) << row;
            EXPECT_FALSE(rows.idRow()->isVisibleTo(&rows)) << row << ": a log never sent has no ID";

            // Detail can be switched: the writer reads it from the setting.
            rows.detailedToggle()->click();
            EXPECT_FALSE(host.settings().detailedLog()) << row;
            host.settings().setDetailedLog(true);
            EXPECT_TRUE(rows.detailedToggle()->value()) << row;
            host.settings().setSendLog(true);
            EXPECT_FALSE(send.value()) << row << ": a stored choice changes nothing";

            if (log && sendLog) {
                const Picture drawn = picture(window, u"log-not-in-this-build-1280x800"_s);
                EXPECT_EQ(windowFaults(drawn, window), QStringList());
            }
        }
    }
}

// With a sender the switch is the setting's, which the sender follows (off erases what was sent), and
// Send now waits for the sender, then shows its words; the rows shown anew show the time of that send.
TEST(LogRows, WithASenderTheSwitchIsLiveAndSendNowShowsWhatTheSenderSaid)
{
    QTemporaryDir dir;
    SettingsEnv w;
    FerrowTest::JournalCapture journal;
    RcloneKit::ManualClock clock;
    auto sink = std::make_shared<HeldSink>();
    const std::unique_ptr<LogSending> sending = sendingOver(sink, clock);
    ASSERT_NE(sending->uploader(), nullptr);
    RcloneKit::Journal::info(RcloneKit::JournalArea::app, u"launch"_s);
    journal.all();

    RecordingHost host;
    host.log = sending.get();
    sending->follow(host.settings());
    {
        SettingsWindow window(w.env, host, logIn(dir.path()));
        window.show();
        LogRows& rows = rowsOf(window);
        QTRY_VERIFY(rows.loaded());
        EXPECT_TRUE(rows.canSend());
        BrandToggle& send = *rows.sendToggle();
        EXPECT_TRUE(send.isOn());
        EXPECT_TRUE(send.value());
        EXPECT_EQ(send.tip()->text,
                  u"Halvane reads the log when a task starts or ends, or when something goes "
                  u"wrong. It names no remote, file or person. Off removes what was sent."_s);
        EXPECT_EQ(rows.sentRow()->look().value, u"Never"_s);
        EXPECT_EQ(rows.idRow()->look().value, u"c0ffee42"_s) << "the identifier is the sender's";

        QSignalSpy facts(&rows, &LogRows::factsChanged);
        rows.sendButton()->click();
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return sink->puts > 0; }));
        EXPECT_TRUE(rows.sending());
        EXPECT_FALSE(rows.sendButton()->isOn()) << "one send at a time from here";
        rows.sendButton()->click();
        EXPECT_EQ(sink->puts, 1);
        FerrowTest::picture(window, u"log-rows-sending"_s);
        sink->gate.set();
        // The gate may resume the send at once, before any wait could begin.
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return !rows.sending(); }));
        EXPECT_EQ(facts.size(), 1);
        EXPECT_FALSE(rows.sending());
        EXPECT_TRUE(rows.sendButton()->isOn());
        EXPECT_EQ(rows.sentRow()->look().value, u"Sent"_s);
        ASSERT_TRUE(sending->uploader()->lastSentAt().has_value());
    }
    {
        SettingsWindow window(w.env, host, logIn(dir.path()));
        window.show();
        LogRows& rows = rowsOf(window);
        QTRY_VERIFY(rows.loaded());
        EXPECT_EQ(rows.sentRow()->look().value, LogRows::sentWords(sending->uploader()->lastSentAt()));
        FerrowTest::picture(window, u"log-rows-sent"_s);

        // Off: stored, followed by the sender, which removes what it sent; Send now goes off with it.
        rows.sendToggle()->click();
        EXPECT_FALSE(host.settings().sendLog());
        EXPECT_FALSE(rows.sendToggle()->value());
        EXPECT_FALSE(sending->uploader()->isEnabled());
        ASSERT_TRUE(FerrowTest::spinUntil([&] { return sink->deletes > 0; }));
        EXPECT_FALSE(rows.sendButton()->isOn());
        rows.sendToggle()->click();
        EXPECT_TRUE(host.settings().sendLog());
        EXPECT_TRUE(sending->uploader()->isEnabled());
        EXPECT_TRUE(rows.sendButton()->isOn());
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
