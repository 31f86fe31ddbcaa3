#include "RcloneKit/Journal/JournalWriter.h"
#include "RcloneKit/Journal/Journal.h"
#include "support/FifoRescue.h"
#include "support/OddFiles.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

const QString kHome = u"/home/jane"_s;

class JournalWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + u"/logs/Ferrow"_s;
    }

    std::unique_ptr<JournalWriter> make(JournalWriter::Limits limits = {}, bool detailed = false)
    {
        return std::make_unique<JournalWriter>(m_folder, limits, detailed, kHome, u"/run/user/1000"_s);
    }

    QStringList lines(int slot = 0) const
    {
        const QString name = slot == 0 ? u"ferrow.log"_s : u"ferrow."_s + QString::number(slot) + u".log"_s;
        QFile file(m_folder + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    static JournalEvent event(JournalLevel level, JournalArea area, const QString& name,
                              JournalFields fields = {}, qint64 atMs = 1'797'637'240'123)
    {
        return JournalEvent{QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC), level, area, name,
                            std::move(fields)};
    }

    // The part of a line after the time and process id.
    static QString body(const QString& line)
    {
        const qsizetype at = line.indexOf(u"] "_s);
        return at < 0 ? line : line.mid(at + 2);
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(JournalWriterTest, WritesTheLineGrammar)
{
    auto writer = make();
    writer->record(event(JournalLevel::info, JournalArea::app, u"quit"_s,
                         {{u"reason"_s, JournalValue::word(u"quit"_s)}}));
    writer->flush();
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first(), u"2026-12-18T23:40:40.123+00:00 ["_s + QString::number(::getpid()) +
                                   u"] INFO  app.quit reason=quit"_s);
}

TEST_F(JournalWriterTest, LinesNeverHoldNamesSecretsAddressesOrTheHomeFolder)
{
    auto writer = make();
    writer->setRemotes({{u"Jane Work Drive"_s, u"drive"_s}, {u"nas"_s, u"sftp"_s}});
    writer->setServers({{u"nas"_s, u"files.jane-home.net:2222"_s}});
    writer->record(event(
        JournalLevel::error, JournalArea::rclone, u"cmd"_s,
        {{u"remote"_s, JournalValue::remote(u"Jane Work Drive"_s)},
         {u"src"_s, JournalValue::location(u"/home/jane/Movies/Jane's Trip/clip.mov"_s)},
         {u"dst"_s, JournalValue::location(u"nas:/backup/jane"_s)},
         {u"cmd"_s, JournalValue::command({u"copy"_s, u"/home/jane/a"_s, u"Jane Work Drive:x"_s,
                                           u"--sftp-pass"_s, u"hunter2"_s})},
         {u"err"_s, JournalValue::message(u"Failed to copy: couldn't connect to files.jane-home.net:2222 as "
                                          u"jane@files.jane-home.net: Jane Work Drive: token=ya29.A0secret "
                                          u"open /home/jane/Movies/x.mov"_s)}}));
    writer->flush();
    const QString text = lines().join(u'\n');
    for (const QString& secret : {u"Jane Work Drive"_s, u"/home/jane"_s, u"jane"_s, u"hunter2"_s, u"ya29"_s,
                                  u"files.jane-home.net"_s, u"2222"_s, u"nas:"_s})
        EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive))
            << secret.toStdString() << " in " << text.toStdString();
    EXPECT_TRUE(text.contains(u" server=host~"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"src=home:/d3/*.mov"_s)) << text.toStdString();
}

TEST_F(JournalWriterTest, AFieldKeyedServerSuppressesTheServerList)
{
    auto writer = make();
    writer->setServers({{u"nas"_s, u"192.0.2.7:22"_s}});
    writer->record(
        event(JournalLevel::info, JournalArea::remote, u"a"_s, {{u"r"_s, JournalValue::remote(u"nas"_s)}}));
    writer->record(
        event(JournalLevel::info, JournalArea::remote, u"b"_s,
              {{u"r"_s, JournalValue::remote(u"nas"_s)}, {u"server"_s, JournalValue::word(u"x"_s)}}));
    writer->flush();
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0].count(u"server="_s), 1);
    EXPECT_TRUE(written[1].endsWith(u" server=x"_s));
}

TEST_F(JournalWriterTest, RotatesAtTheGivenSize)
{
    JournalWriter::Limits limits;
    auto probe = make(limits);
    const JournalEvent e = event(JournalLevel::info, JournalArea::app, u"tick"_s);
    const qint64 length = probe->line(e, probe->redactor(), false).toUtf8().size() + 1;
    probe.reset();

    QDir().mkpath(m_folder);
    for (int slot = 1; slot <= 5; ++slot) {
        QFile old(m_folder + u"/ferrow."_s + QString::number(slot) + u".log"_s);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("slot " + QByteArray::number(slot) + "\n");
    }
    {
        // A line that exactly fills the file stays in it.
        QFile current(m_folder + u"/ferrow.log"_s);
        ASSERT_TRUE(current.open(QIODevice::WriteOnly));
        current.write(QByteArray(limits.fileBytes - length, 'x'));
    }
    auto writer = make(limits);
    writer->record(e);
    writer->flush();
    EXPECT_EQ(QFileInfo(m_folder + u"/ferrow.log"_s).size(), limits.fileBytes);
    EXPECT_EQ(lines(1), QStringList{u"slot 1"_s});

    // One byte more rotates: the oldest file goes, every other moves up one slot.
    writer->record(e);
    writer->flush();
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(QFileInfo(m_folder + u"/ferrow.1.log"_s).size(), limits.fileBytes);
    EXPECT_EQ(lines(2), QStringList{u"slot 1"_s});
    EXPECT_EQ(lines(5), QStringList{u"slot 4"_s});
    EXPECT_EQ(writer->files().size(), 6);

    // A line longer than a whole file goes whole into an empty file; the next line rotates.
    JournalWriter::Limits tiny;
    tiny.fileBytes = 40;
    tiny.files = 2;
    writer.reset();
    writer = make(tiny);
    writer->clear();
    writer->record(e);
    writer->record(e);
    writer->flush();
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(lines(1).size(), 1);
    EXPECT_EQ(writer->files().size(), 2);
    EXPECT_EQ(writer->writeFailures(), 0);
}

// The oldest slot goes through the state files' routine like every other file: a FIFO or a folder
// standing there is moved aside, kept as it was, with the journal's line for it, never deleted or
// waited on, and no younger generation is moved over to make room.
TEST_F(JournalWriterTest, WhatStandsInTheOldestSlotIsMovedAsideWithALineAndNoGenerationIsLost)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        for (int slot = 1; slot <= 4; ++slot) {
            QFile old(m_folder + u"/ferrow."_s + QString::number(slot) + u".log"_s);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("slot " + QByteArray::number(slot) + "\n");
        }
        JournalWriter::Limits limits;
        {
            QFile current(m_folder + u"/ferrow.log"_s);
            ASSERT_TRUE(current.open(QIODevice::WriteOnly));
            current.write(QByteArray(limits.fileBytes - 10, 'x') + '\n');
        }
        const QString oldest = m_folder + u"/ferrow.5.log"_s;
        const FerrowTest::FifoRescue rescue(fifo ? QStringList{oldest} : QStringList());
        ASSERT_TRUE(fifo ? rescue.made() : QDir().mkdir(oldest));
        const mode_t type = FerrowTest::typeAt(oldest);
        {
            const std::shared_ptr<JournalWriter> writer = make(limits);
            Journal::install(writer);
            // Its first line, the launch's, passes the current file's size and rotates.
            Journal::beginRun(u"abcd1234"_s);
            writer->flush();
            writer->flush();
            Journal::uninstall();
            EXPECT_EQ(writer->writeFailures(), 0);
        }
        EXPECT_FALSE(rescue.rescued()) << "the rotation waited on the FIFO";
        EXPECT_EQ(lines(5), QStringList{u"slot 4"_s});
        EXPECT_EQ(lines(4), QStringList{u"slot 3"_s});
        EXPECT_EQ(lines(2), QStringList{u"slot 1"_s});
        EXPECT_EQ(lines(1), QStringList{QString(limits.fileBytes - 10, u'x')});
        const QStringList aside = FerrowTest::asideBeside(oldest);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(FerrowTest::typeAt(m_folder + u'/' + aside.first()), type) << "kept as it was";
        const QString told = u"app.state_cleared file=ferrow.5.log kind=%1 done=moved_aside"_s.arg(
            fifo ? u"fifo"_s : u"folder"_s);
        EXPECT_EQ(lines().filter(told).size(), 1) << lines().join(u'\n').toStdString();
    }
}

TEST_F(JournalWriterTest, BurstLimitDropsChattyEventsAndSummarisesThem)
{
    auto writer = make();
    const qint64 t0 = 1'797'637'240'000;
    for (int i = 0; i < 100; ++i)
        writer->record(event(JournalLevel::info, JournalArea::transfer, u"progress"_s, {}, t0 + i * 50));
    for (int i = 0; i < 70; ++i)
        writer->record(event(JournalLevel::warning, JournalArea::transfer, u"progress"_s, {}, t0 + i));
    writer->record(event(JournalLevel::info, JournalArea::transfer, u"progress"_s, {}, t0 + 10'000));
    writer->flush();
    QStringList bodies;
    for (const QString& line : lines())
        bodies << body(line);
    ASSERT_EQ(bodies.size(), 60 + 70 + 2);
    EXPECT_EQ(bodies.at(130), u"WARN  journal.dropped entry=transfer.progress count=40 seconds=10");
    EXPECT_TRUE(lines().at(130).startsWith(u"2026-12-18T23:40:50.000"_s));
    EXPECT_EQ(bodies.at(131), u"INFO  transfer.progress");
}

TEST_F(JournalWriterTest, FlushWritesPendingSummariesInNameOrder)
{
    JournalWriter::Limits limits;
    limits.burst = 1;
    auto writer = make(limits);
    for (const char* name : {"zeta", "alpha", "zeta", "alpha", "alpha"})
        writer->record(event(JournalLevel::debug, JournalArea::ui, QString::fromLatin1(name)));
    writer->setDetailed(true);
    writer->flush();
    QStringList summaries;
    for (const QString& line : lines()) {
        if (line.contains(u"journal.dropped"_s))
            summaries << body(line);
    }
    EXPECT_EQ(summaries, (QStringList{u"WARN  journal.dropped entry=ui.alpha count=2 seconds=10"_s,
                                      u"WARN  journal.dropped entry=ui.zeta count=1 seconds=10"_s}));
}

TEST_F(JournalWriterTest, DebugEventsWaitInTheRingUntilAProblem)
{
    JournalWriter::Limits limits;
    auto writer = make(limits);
    for (int i = 0; i < 5; ++i)
        writer->record(
            event(JournalLevel::debug, JournalArea::browse, u"step"_s, {{u"i"_s, JournalValue::integer(i)}}));
    writer->record(event(JournalLevel::info, JournalArea::browse, u"open"_s));
    writer->flush();
    EXPECT_EQ(lines().size(), 1);
    writer->record(event(JournalLevel::warning, JournalArea::browse, u"slow"_s));
    writer->flush();
    QStringList written = lines();
    ASSERT_EQ(written.size(), 7);
    EXPECT_EQ(body(written[1]), u"DEBUG browse.step i=0 ctx=1");
    EXPECT_EQ(body(written[5]), u"DEBUG browse.step i=4 ctx=1");
    EXPECT_EQ(body(written[6]), u"WARN  browse.slow");

    // The ring keeps the newest 300.
    writer->clear();
    for (int i = 0; i < 301; ++i)
        writer->record(event(JournalLevel::debug, JournalArea::web, QString::number(i % 50),
                             {{u"i"_s, JournalValue::integer(i)}}, 1'797'637'240'000 + i * 1000));
    writer->record(event(JournalLevel::error, JournalArea::web, u"fail"_s));
    writer->flush();
    written = lines();
    ASSERT_EQ(written.size(), 301);
    EXPECT_TRUE(written.first().contains(u" i=1 ctx=1"_s));

    // Detailed: written at once, no context mark; what was held before still comes first.
    writer->clear();
    writer->record(event(JournalLevel::debug, JournalArea::web, u"held"_s));
    writer->setDetailed(true);
    writer->record(event(JournalLevel::debug, JournalArea::web, u"now"_s));
    writer->record(event(JournalLevel::warning, JournalArea::web, u"warn"_s));
    writer->flush();
    QStringList bodies;
    for (const QString& line : lines())
        bodies << body(line);
    EXPECT_EQ(bodies, (QStringList{u"DEBUG web.now"_s, u"DEBUG web.held ctx=1"_s, u"WARN  web.warn"_s}));
}

TEST_F(JournalWriterTest, HooksSeeProblemsTasksAndForwardedEvents)
{
    auto writer = make();
    std::vector<std::pair<JournalLevel, JournalArea>> problems;
    std::vector<TaskMark> marks;
    std::vector<JournalForwarded> forwarded;
    writer->setOnProblem([&](JournalLevel l, JournalArea a) { problems.emplace_back(l, a); });
    writer->setOnTask([&](TaskMark m) { marks.push_back(m); });
    writer->sendOnly(event(JournalLevel::info, JournalArea::app, u"lost"_s));
    writer->setForward([&](const JournalForwarded& f) { forwarded.push_back(f); });

    JournalWriter::Limits limits;
    for (int i = 0; i < limits.burst + 1; ++i)
        writer->record(event(JournalLevel::debug, JournalArea::transfer, u"start"_s));
    writer->record(event(JournalLevel::error, JournalArea::upload, u"state"_s,
                         {{u"to"_s, JournalValue::word(u"failed"_s)}}));
    writer->sendOnly(event(JournalLevel::info, JournalArea::app, u"only"_s));
    writer->flush();

    EXPECT_EQ(problems.size(), 1u);
    EXPECT_EQ(marks.size(), size_t(limits.burst + 2));
    EXPECT_EQ(marks.back(), TaskMark::ended);
    // 60 passed, one dropped (neither forwarded nor held), the error, the send-only one, the summary.
    ASSERT_EQ(forwarded.size(), size_t(limits.burst + 3));
    EXPECT_TRUE(forwarded.at(size_t(limits.burst + 1)).sendOnly);
    EXPECT_EQ(forwarded.back().event.full(), u"journal.dropped");
    for (const QString& line : lines()) {
        EXPECT_FALSE(line.contains(u"app.only"_s));
        EXPECT_FALSE(line.contains(u"app.lost"_s));
    }
    EXPECT_EQ(lines().size(), size_t(limits.burst + 2));
}

TEST_F(JournalWriterTest, ManyThreadsLoseNoLineAndNeverInterleaveOne)
{
    auto writer = make();
    JournalWriter::Limits limits;
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                writer->record(
                    event(JournalLevel::warning, JournalArea::transfer, u"t"_s + QString::number(t),
                          {{u"i"_s, JournalValue::integer(i)},
                           {u"why"_s, JournalValue::message(u"quota exceeded for \"x\" at /tmp/a b"_s)}}));
        });
    }
    for (auto& thread : threads)
        thread.join();
    writer->flush();
    const QStringList written = lines();
    ASSERT_EQ(written.size(), kThreads * kEach);
    const QRegularExpression grammar(
        uR"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[\d+\] WARN  transfer\.t(\d) i=(\d+) why="quota exceeded for \\"<q>\\" at <path>"$)"_s);
    std::vector<int> next(kThreads, 0);
    for (const QString& line : written) {
        const QRegularExpressionMatch m = grammar.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
    EXPECT_EQ(writer->writeFailures(), 0);
    (void)limits;
}

TEST_F(JournalWriterTest, FolderAndFilesAreForTheUserOnly)
{
    auto writer = make();
    writer->record(event(JournalLevel::info, JournalArea::app, u"x"_s));
    writer->clear();
    EXPECT_TRUE(writer->files().isEmpty());
    writer->record(event(JournalLevel::info, JournalArea::app, u"y"_s));
    writer->flush();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(m_folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(m_folder + u"/ferrow.log"_s).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(lines().size(), 1);
}

TEST_F(JournalWriterTest, AFullOrUnusableFolderCountsFailuresAndNeverCrashes)
{
    // A full disk: every write fails. A link to /dev/full in the log's place would be moved aside,
    // so the kernel refuses each write here as a full disk would, by a file size limit of nothing.
    QDir().mkpath(m_folder);
    auto full = make();
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit nothing = before;
    nothing.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &nothing), 0);
    for (int i = 0; i < 3; ++i) {
        full->record(event(JournalLevel::info, JournalArea::app, u"x"_s));
        full->flush();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(full->writeFailures(), 3);

    // A file where the folder should be: nothing can be opened.
    QFile blocker(m_dir.path() + u"/blocked"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JournalWriter blocked(m_dir.path() + u"/blocked/logs"_s, {}, false, kHome);
    blocked.record(event(JournalLevel::info, JournalArea::app, u"x"_s));
    blocked.record(event(JournalLevel::error, JournalArea::app, u"y"_s));
    blocked.flush();
    EXPECT_EQ(blocked.writeFailures(), 2);
}

// The patterns of a few hundred remotes take tens of milliseconds to build: never on the thread
// that hands the tables over, and once for one refresh.
TEST_F(JournalWriterTest, BuildsTheTablesOfARefreshOnceOnItsOwnThread)
{
    auto writer = make();
    QHash<QString, QString> remotes;
    for (int i = 0; i < 200; ++i)
        remotes.insert(u"Project Remote "_s + QString::number(i), u"drive"_s);
    const QHash<QString, QString> servers{{u"Project Remote 7"_s, u"nas.studio.lan:22"_s}};
    writer->setTables(remotes, servers);
    const JournalRedactor handed = writer->redactor();
    EXPECT_FALSE(handed.isBuilt());

    writer->record(event(
        JournalLevel::error, JournalArea::rclone, u"cmd"_s,
        {{u"msg"_s, JournalValue::message(u"Project Remote 7:x: dial tcp nas.studio.lan:22 refused"_s)}}));
    writer->flush();
    EXPECT_TRUE(handed.isBuilt());
    const QString line = lines().value(0);
    EXPECT_TRUE(line.contains(handed.tagForRemote(u"Project Remote 7"_s) + u":x: dial tcp <host> refused"_s))
        << line.toStdString();

    writer->setTables(remotes, servers);
    EXPECT_TRUE(writer->redactor().isBuilt());
    EXPECT_EQ(writer->redactor(), handed);
}
