/*
 * Exercises the process-wide journal from installing a writer through beginRun, logging and
 * endRun, and how a start judges the run before it. That judgement rests on running.marker, which
 * beginRun writes and endRun removes: a marker left behind points to a run that was killed or
 * still lives, and its process id, boot id and start time tell which. The tests plant markers,
 * race several endings and kill a real child process, then read ferrow.log and the marker back
 * from disk. The installed writer is shared by all threads, so the fixture uninstalls it after
 * each test.
 */
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalRunMarker.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Ended = Journal::PreviousRun::Ended;

namespace {

// No process has this id: it lies above every pid_max Linux allows.
constexpr qint32 kNoSuchPid = 0x3FFFFFF0;

// Gives each test its own temporary folder and a log folder inside it that does not exist yet.
// Creating it is left to the journal or to writeMarker, so a test can also check that nothing was
// written.
class JournalFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + u"/logs"_s;
    }
    // Runs even after a failed assertion, so the next test does not inherit a writer whose folder
    // is gone.
    void TearDown() override { Journal::uninstall(); }

    // Returns the writer as well, so that a test can compare it with Journal::writer() or look at
    // its tables. It takes m_folder as it is at this moment; a test that wants another folder sets
    // it first.
    std::shared_ptr<JournalWriter> install()
    {
        auto writer =
            std::make_shared<JournalWriter>(m_folder, JournalWriter::Limits(), false, u"/home/me"_s);
        Journal::install(writer);
        return writer;
    }

    // Writes the bytes unchanged, so malformed markers can be planted too. A failed ASSERT_TRUE
    // leaves only this helper, and the calling test goes on.
    void writeMarker(const QByteArray& text)
    {
        QDir().mkpath(m_folder);
        QFile file(m_folder + u"/running.marker"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // A missing marker and an empty one both come back as an empty string.
    QString marker() const
    {
        QFile file(m_folder + u"/running.marker"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Reads what is on disk, so pending lines have to be flushed first. The list is empty when
    // there is no log, and callers that use first() or last() rely on at least one line.
    QStringList lines() const
    {
        QFile file(m_folder + u"/ferrow.log"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

TEST_F(JournalFacadeTest, DoesNothingWithoutAWriter)
{
    // Without a writer the calls must be harmless in whatever order they come, including endRun
    // before beginRun, and must not create the folder.
    EXPECT_FALSE(Journal::isOn());
    Journal::info(JournalArea::app, u"x"_s, {{u"a"_s, JournalValue::integer(1)}});
    Journal::setRemotes({{u"a"_s, u"drive"_s}});
    Journal::flush();
    Journal::endRun(u"quit"_s);
    EXPECT_EQ(Journal::beginRun(u"ab12cd34"_s), Journal::PreviousRun{});
    EXPECT_FALSE(QFileInfo::exists(m_folder));
}

TEST_F(JournalFacadeTest, JudgesHowThePreviousRunEnded)
{
    const QString self = QString::number(::getpid());
    // The parent process serves as a living process that is not this one, with an id, a start time
    // and a boot id that can be put into a marker.
    const QString parent = QString::number(::getppid());
    const QString boot = JournalRunMarker::bootId();
    const QString parentStart = QString::number(JournalRunMarker::startTimeOf(::getppid()).value_or(0));
    // A child that has ended and is not reaped yet, as a killed Ferrow is until its parent waits.
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    // The child leaves through _exit, which skips the exit handlers and the buffered output it
    // inherited from the test program.
    if (zombie == 0)
        ::_exit(0);
    // After fork the child may not have ended yet, so its state is polled until it reads Z, for
    // ten seconds at most.
    const QDeadlineTimer zombieLimit(10'000);
    while (JournalRunMarker::stateOf(zombie) != 'Z' && !zombieLimit.hasExpired())
        std::this_thread::yield();
    ASSERT_EQ(JournalRunMarker::stateOf(zombie), 'Z');
    // Boot id and start time are the real ones, so nothing but the process state can tell this
    // marker from that of a living run.
    const QByteArray zombieMarker =
        "pid=" + QByteArray::number(zombie) + " launch=z boot=" + boot.toUtf8() +
        " pstart=" + QByteArray::number(JournalRunMarker::startTimeOf(zombie).value_or(0));
    // The first two members set up the disk, the next three are what beginRun must report, and the
    // last one is passed to it.
    struct Case {
        QByteArray marker; // empty: no marker
        bool logPresent;
        Ended ended;
        std::optional<qint32> pid;
        std::optional<QString> launch;
        Journal::Others others = Journal::Others::mayRun;
    };
    // Without a marker, an existing log means the last run ended cleanly, and no log means a first
    // run. Bytes that hold no known field count as no marker, while pid=x1 counts as one with an
    // unreadable id and gives unclean. A marker without boot id or start time is judged by its
    // process id alone, so the living parent gives stillRunning. This process's own id gives
    // unclean, as the marker was there before this run began.
    const Case cases[] = {
        {{}, false, Ended::firstRun, {}, {}},
        {{}, true, Ended::clean, {}, {}},
        {"pid=" + QByteArray::number(kNoSuchPid) + " launch=ab12cd34 started=2026-12-16T23:40:40Z", false,
         Ended::unclean, kNoSuchPid, u"ab12cd34"_s},
        {"pid=" + parent.toUtf8() + " launch=ab12cd34 started=2026-12-16T23:40:40Z", false,
         Ended::stillRunning, ::getppid(), u"ab12cd34"_s},
        {"pid=" + parent.toUtf8() + " launch=l boot=" + boot.toUtf8() + " pstart=" + parentStart.toUtf8(),
         false, Ended::stillRunning, ::getppid(), u"l"_s},
        // The same process id after a reboot, or on a process started at another time, is not ours.
        {"pid=" + parent.toUtf8() + " launch=l boot=00000000-0000-0000-0000-000000000000", false,
         Ended::unclean, ::getppid(), u"l"_s},
        {"pid=" + parent.toUtf8() + " launch=l boot=" + boot.toUtf8() + " pstart=1", false, Ended::unclean,
         ::getppid(), u"l"_s},
        {"pid=" + self.toUtf8() + " launch=l", false, Ended::unclean, ::getpid(), u"l"_s},
        // Killed, not yet reaped: its id answers, but it runs no more.
        {zombieMarker, false, Ended::unclean, zombie, u"z"_s},
        // This run holds the one-per-user claim: whatever has the marker's id is no Ferrow.
        {"pid=" + parent.toUtf8() + " launch=l boot=" + boot.toUtf8() + " pstart=" + parentStart.toUtf8(),
         false, Ended::unclean, ::getppid(), u"l"_s, Journal::Others::excluded},
        {"launch=ab12cd34", false, Ended::unclean, {}, u"ab12cd34"_s},
        {"pid=x1", false, Ended::unclean, {}, {}},
        {"\xff\xfe", true, Ended::clean, {}, {}},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty place. A log left by the row before would turn firstRun
        // into clean.
        QDir(m_folder).removeRecursively();
        if (!c.marker.isEmpty())
            writeMarker(c.marker);
        if (c.logPresent) {
            QDir().mkpath(m_folder);
            QFile log(m_folder + u"/ferrow.log"_s);
            // Opening for writing creates the file, and an empty log is enough to count as
            // present.
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        }
        auto writer = install();
        const Journal::PreviousRun previous = Journal::beginRun(u"new12345"_s, {}, c.others);
        // The launch line has to be on disk before lines() reads the file.
        Journal::flush();
        EXPECT_EQ(previous.ended, c.ended) << c.marker.toStdString();
        EXPECT_EQ(previous.pid, c.pid) << c.marker.toStdString();
        EXPECT_EQ(previous.launch, c.launch) << c.marker.toStdString();
        const QString launchLine = lines().last();
        EXPECT_TRUE(launchLine.contains(u" app.launch launch=new12345 previous="_s + word(c.ended)))
            << launchLine.toStdString();
        // Only an unclean end raises the launch line to a warning; the level is padded to five
        // characters, hence the two spaces.
        EXPECT_EQ(launchLine.contains(u"] WARN  app.launch"_s), c.ended == Ended::unclean);
        EXPECT_EQ(launchLine.contains(u"previous_launch="_s), c.launch.has_value());
        // A living run still needs its marker, so it must be unchanged byte for byte. In the other
        // cases this run has put its own id and launch there.
        if (c.ended == Ended::stillRunning)
            EXPECT_EQ(marker(), QString::fromUtf8(c.marker)) << "the living Ferrow keeps its marker";
        else
            EXPECT_TRUE(marker().startsWith(u"pid="_s + self + u" launch=new12345 started="_s))
                << marker().toStdString();
        Journal::uninstall();
    }
    ::waitpid(zombie, nullptr, 0);
}

TEST_F(JournalFacadeTest, EndsARunOnceAndRemovesTheMarker)
{
    install();
    Journal::beginRun(u"aaaa1111"_s, {{u"app"_s, JournalValue::word(u"1.0"_s)}});
    // Four threads end the run at the same time and a fifth call follows with another reason. Only
    // one may write the line, and the reason must be quit because the late call finds the run
    // already ended.
    std::vector<std::thread> enders;
    for (int i = 0; i < 4; ++i)
        enders.emplace_back([] { Journal::endRun(u"quit"_s); });
    for (auto& t : enders)
        t.join();
    Journal::endRun(u"exit"_s);
    EXPECT_TRUE(marker().isEmpty());
    QStringList quits = lines().filter(u"app.quit"_s);
    ASSERT_EQ(quits.size(), 1);
    EXPECT_TRUE(quits.first().endsWith(u"app.quit reason=quit"_s));
    // Neither marker nor log existed, so this was a first run; the extra fields given to beginRun
    // follow after the journal's own.
    EXPECT_TRUE(lines().first().endsWith(u"previous=firstRun app=1.0"_s));

    // A new run arms the end again.
    EXPECT_EQ(Journal::beginRun(u"bbbb2222"_s).ended, Ended::clean);
    Journal::endRun(u"exit"_s);
    EXPECT_EQ(lines().filter(u"app.quit"_s).size(), 2);
}

// A Ferrow that runs beside another one (no guard could be had) neither replaces nor removes the
// marker the other still needs to end cleanly.
TEST_F(JournalFacadeTest, ARunBesideALivingOneLeavesItsMarkerAlone)
{
    // The parent's id makes this marker look like that of a living run.
    const QByteArray other =
        "pid=" + QByteArray::number(::getppid()) + " launch=first111 started=2026-12-16T23:40:40Z";
    writeMarker(other);
    install();
    EXPECT_EQ(Journal::beginRun(u"second22"_s).ended, Ended::stillRunning);
    Journal::endRun(u"quit"_s);
    EXPECT_EQ(marker(), QString::fromUtf8(other));
    // The second run still records its own end in the log, although the marker is not its own to
    // remove.
    EXPECT_EQ(lines().filter(u"app.quit"_s).size(), 1);
}

TEST_F(JournalFacadeTest, TheMarkerAndItsFolderAreForTheUserOnly)
{
    // Several levels are missing here, so the mode is checked on a folder created on the way as
    // well as on the last one.
    m_folder = m_dir.path() + u"/state/logs/Ferrow"_s;
    install();
    Journal::beginRun(u"cccc3333"_s);
    struct stat st {};
    for (const QString& folder : {m_dir.path() + u"/state"_s, m_folder}) {
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    ASSERT_EQ(::stat(QFile::encodeName(m_folder + u"/running.marker"_s).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A marker first written under a temporary name must not leave that file behind; hidden files
    // are included in the search.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).filter(u"tmp"_s), QStringList());
}

TEST_F(JournalFacadeTest, SetsRemotesAndServersAndBindsOverrides)
{
    auto writer = install();
    // The name nas comes twice, and the first type is the one kept: sftp, as checked below.
    Journal::setRemotes({{u"nas"_s, u"sftp"_s}, {u"nas"_s, u"drive"_s}, {u"web"_s, u"webdav"_s}});
    RemoteFacts nas;
    nas.type = u"sftp"_s;
    nas.host = u"me@10.1.2.3"_s;
    RemoteFacts web;
    web.type = u"webdav"_s;
    // A port without a host makes no address, so web is absent from the server table, as is the
    // drive remote, which has neither.
    web.port = u"80"_s;
    RemoteFacts drive;
    drive.type = u"drive"_s;
    RemoteFacts minio;
    minio.type = u"s3"_s;
    // An endpoint that already names its port is taken over as it is.
    minio.endpoint = u"minio.lan:9000"_s;
    Journal::setServers(RemoteFacts::serverAddresses(
        {{u"nas"_s, nas}, {u"web"_s, web}, {u"gd"_s, drive}, {u"vault"_s, minio}}));
    EXPECT_EQ(writer->remotes().value(u"nas"_s), u"sftp");
    EXPECT_EQ(writer->redactor().serverTable(),
              (QHash<QString, QString>{{u"nas"_s, u"10.1.2.3:22"_s}, {u"vault"_s, u"minio.lan:9000"_s}}));

    QTemporaryDir other;
    auto bound = std::make_shared<JournalWriter>(other.path(), JournalWriter::Limits(), false, u"/home/me"_s);
    {
        // The override holds for this thread and this block only. The thread started inside it
        // still logs to the installed writer, which the checks on ui.elsewhere and ui.sample
        // confirm.
        Journal::Override scope(bound);
        EXPECT_EQ(Journal::writer(), bound);
        Journal::info(JournalArea::ui, u"sample"_s);
        std::thread([] { Journal::info(JournalArea::ui, u"elsewhere"_s); }).join();
    }
    EXPECT_EQ(Journal::writer(), writer);
    Journal::info(JournalArea::remote, u"seen"_s, {{u"r"_s, JournalValue::remote(u"nas"_s)}});
    // Journal::flush reaches the installed writer, as the override has ended, so the bound one is
    // flushed on its own.
    bound->flush();
    Journal::flush();
    QFile boundLog(other.path() + u"/ferrow.log"_s);
    ASSERT_TRUE(boundLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(boundLog.readAll().contains("ui.sample"));
    const QString text = lines().join(u'\n');
    EXPECT_TRUE(text.contains(u"ui.elsewhere"_s));
    EXPECT_FALSE(text.contains(u"ui.sample"_s));
    // A field that names a remote with a known address also brings a server tag onto the line,
    // without the test passing one.
    EXPECT_TRUE(
        text.contains(u"remote.seen r="_s + writer->redactor().tagForRemote(u"nas"_s) + u" server=host~"_s));
    EXPECT_FALSE(text.contains(u"10.1.2.3"_s));
}

// Run by the test below in a child process: starts a run and waits to be killed.
TEST(JournalChild, StartsARunAndWaits)
{
    // The parent test sets this variable. In an ordinary run it is absent and the test is skipped,
    // since it would otherwise never return.
    const QString folder = qEnvironmentVariable("FERROW_JOURNAL_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "only runs as the child of KilledRunLeavesAnUncleanEnd";
    Journal::install(folder, false);
    Journal::beginRun(u"child123"_s);
    Journal::flush();
    // Sent only after the run has begun and been flushed, so the parent cannot kill the child
    // before its marker exists. The explicit fflush is needed because stdout is buffered when it
    // goes to a pipe.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    // pause returns after a handled signal, hence the loop. The child never reaches endRun.
    for (;;)
        ::pause();
}

TEST_F(JournalFacadeTest, KilledRunLeavesAnUncleanEndForTheNextStart)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FERROW_JOURNAL_CHILD_FOLDER"_s, m_folder);
    child.setProcessEnvironment(env);
    // Starts this same test program again, limited to the one test that waits.
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=JournalChild.StartsARunAndWaits"_s});
    ASSERT_TRUE(child.waitForStarted(10'000));
    QByteArray out;
    // The test framework prints its own lines first and output may come in pieces, so it is
    // collected until the word appears or ten seconds pass without any.
    while (!out.contains("ready") && child.waitForReadyRead(10'000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.toStdString();
    // Read before the kill, because QProcess forgets the id once the child has finished.
    const qint64 childPid = child.processId();
    ::kill(pid_t(childPid), SIGKILL);
    // Waiting also reaps the child, so by the time of the next start its id no longer belongs to a
    // process that has ended but lingers.
    ASSERT_TRUE(child.waitForFinished(10'000));

    install();
    const Journal::PreviousRun previous = Journal::beginRun(u"next0001"_s);
    EXPECT_EQ(previous.ended, Ended::unclean);
    EXPECT_EQ(previous.pid, qint32(childPid));
    EXPECT_EQ(previous.launch, u"child123"_s);
    Journal::flush();
    // The next start names the killed run's launch, which it can only have from the marker the
    // child left.
    EXPECT_TRUE(lines().last().contains(
        u"WARN  app.launch launch=next0001 previous=unclean previous_launch=child123"_s));
}
