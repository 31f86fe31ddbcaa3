// The Help menu's diagnostics over a real journal in a temporary folder: a report is written from
// what the journal holds, the five newest are kept and the new one is shown; a folder that cannot
// take it gives "ui.report_failed" and shows nothing; the log is shown, or its folder made and opened.

#include "Ferrow/Services/DiagnosticsActions.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class RecordingDesktop final : public Desktop {
public:
    void open(const QString& path) override { opened.append(path); }
    void reveal(const QString& path) override { revealed.append(path); }
    QStringList opened;
    QStringList revealed;
};

QStringList reports(const QString& folder)
{
    return QDir(folder).entryList({u"report-*.txt"_s}, QDir::Files, QDir::Name);
}

DiagnosticsActions::Options ticking(QDateTime& now)
{
    DiagnosticsActions::Options options;
    options.appVersion = u"9.8.7"_s;
    options.now = [&now] {
        now = now.addSecs(1);
        return now;
    };
    return options;
}

} // namespace

TEST(DiagnosticsActions, AReportIsWrittenFromTheJournalShownAndOnlyTheFiveNewestKept)
{
    FerrowTest::JournalCapture journal;
    const QString folder = Journal::writer()->folder();
    Journal::warning(JournalArea::transfer, u"stalled"_s, {{u"secs"_s, JournalValue::integer(600)}});
    QDateTime now(QDate(2026, 12, 19), QTime(11, 0), Qt::LocalTime);
    RecordingDesktop desktop;
    DiagnosticsActions actions(desktop, ticking(now));
    EXPECT_EQ(actions.folder(), folder);

    QStringList made;
    for (int i = 0; i < 6; ++i) {
        const std::optional<QString> report = FerrowTest::runTask(actions.makeReport(), 20s);
        ASSERT_TRUE(report.has_value());
        made.append(*report);
    }
    EXPECT_EQ(desktop.revealed, made);
    EXPECT_TRUE(desktop.opened.isEmpty());
    const QStringList kept = reports(folder);
    ASSERT_EQ(kept.size(), 5);
    EXPECT_FALSE(kept.contains(QFileInfo(made.first()).fileName()));
    EXPECT_EQ(kept.last(), QFileInfo(made.last()).fileName());
    QFile last(made.last());
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    const QByteArray text = last.readAll();
    EXPECT_TRUE(text.contains("9.8.7"));
    // The line the action wrote first is in the files the report was made from.
    EXPECT_TRUE(text.contains("make_report"));
    EXPECT_EQ(journal.named(u"ui.make_report"_s).size(), 6);
    EXPECT_TRUE(journal.named(u"ui.report_failed"_s).isEmpty());

    const JournalSummary summary = FerrowTest::runTask(actions.summary(), 20s);
    EXPECT_GE(summary.files, 1);
    EXPECT_GT(summary.bytes, 0);
    ASSERT_TRUE(summary.lastProblem.has_value());
}

TEST(DiagnosticsActions, AFolderThatCannotTakeTheReportSaysSoAndShowsNothing)
{
    // A plain file where the folder should be: not even root can make a folder there.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto writer = std::make_shared<JournalWriter>(dir.filePath(u"blocker/logs"_s));
    QList<JournalEvent> seen;
    std::mutex mutex;
    writer->setForward([&](const JournalForwarded& f) {
        std::lock_guard lock(mutex);
        seen.append(f.event);
    });
    Journal::install(writer);
    QDateTime now(QDate(2026, 12, 19), QTime(11, 0), Qt::LocalTime);
    RecordingDesktop desktop;
    DiagnosticsActions actions(desktop, ticking(now));

    EXPECT_EQ(FerrowTest::runTask(actions.makeReport(), 20s), std::nullopt);
    writer->flush();
    Journal::uninstall();
    writer.reset();
    QStringList names;
    for (const JournalEvent& event : seen)
        names.append(event.full());
    EXPECT_EQ(names, (QStringList{u"ui.make_report"_s, u"ui.report_failed"_s}));
    EXPECT_TRUE(desktop.revealed.isEmpty());
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST(DiagnosticsActions, ShowingTheLogMakesAMissingFolderPrivateAndOpensIt)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"state/Ferrow/logs"_s);
    RecordingDesktop desktop;
    DiagnosticsActions::Options options;
    options.logFolder = folder;
    DiagnosticsActions actions(desktop, options);
    ASSERT_EQ(actions.folder(), folder);

    actions.showLog();
    EXPECT_EQ(desktop.opened, QStringList{folder});
    EXPECT_TRUE(desktop.revealed.isEmpty());
    const QFileInfo made(folder);
    ASSERT_TRUE(made.isDir());
    struct stat mode {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &mode), 0);
    EXPECT_EQ(mode.st_mode & 0777, 0700u);

    // Once the journal has a file, that file is shown selected.
    QFile log(folder + u"/ferrow.log"_s);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    actions.showLog();
    EXPECT_EQ(desktop.revealed, QStringList{folder + u"/ferrow.log"_s});
    EXPECT_EQ(desktop.opened.size(), 1);
}
