// The real program as a person's launch, in a throw-away home, made to crash by a preloaded stand-in
// for its event loop: a stack overflow of the main thread or of a thread with a small stack, a crash
// after the event loop ended while the program quits, and one in an exit handler registered before
// the kit started, are each written whole by the kit's crash handler, and the next launch records
// them as crashes in the program's own code, with the program's version, after an unclean end.

#include "VeyLogKit/Chunk.h"
#include "support/HomeEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class RealCrash : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizer reports crashes itself, so the kit installs no handler";
#endif
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"config/Ferrow", "data/Ferrow", "state/Ferrow/logs", "cache", "runtime"}) {
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
            ::chmod(QFile::encodeName(home.filePath(QString::fromLatin1(folder))).constData(), 0700);
        }
    }

    QString store() const
    {
        return home.filePath(u"data/VeyLog/ferrow-mac-dev"_s);
    }
    QStringList reports() const
    {
        return QDir(store() + u"/crash-reports"_s).entryList({u"ferrow-*.ips"_s}, QDir::Files);
    }
    // The kit's record lines of every chunk file in the store that mention `text`.
    QStringList recorded(const QString& text) const
    {
        QStringList found;
        const QDir folder(store());
        for (const QString& name : folder.entryList({u"*.veylog"_s}, QDir::Files, QDir::Name))
            if (const auto chunk =
                    VeyLogKit::Chunk::open(QFile::encodeName(folder.filePath(name)).toStdString()))
                for (const auto& line : chunk->lines(0))
                    if (const QString record = QString::fromStdString(line.text); record.contains(text))
                        found.append(record);
        return found;
    }
    // Whether the launch's journal has come as far as the system monitor, which starts after the
    // session's end signals are heard.
    QString journal() const
    {
        QFile log(home.filePath(u"state/Ferrow/logs/ferrow.log"_s));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    bool monitorStarted() const
    {
        return journal().contains(u" system.network "_s);
    }

    QProcessEnvironment environment(const char* cue) const
    {
        QProcessEnvironment env = FerrowTest::homeEnvironment(QDir(home.path()));
        if (cue) {
            env.insert(u"LD_PRELOAD"_s, QStringLiteral(FERROW_CRASH_ON_CUE));
            env.insert(u"FERROW_TEST_CRASH"_s, QString::fromLatin1(cue));
        }
        return env;
    }

    // Whether a live process holds the lock on the first marker slot.
    bool markerHeld() const
    {
        const int fd = ::open(QFile::encodeName(store() + u"/marker"_s).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(fd);
        return held;
    }

    QTemporaryDir home;
};

} // namespace

TEST_P(RealCrash, IsWrittenWholeAndRecordedAtTheNextLaunch)
{
    const QByteArray cue = GetParam();
    QProcess crashing;
    crashing.setProcessEnvironment(environment(GetParam()));
    crashing.start(QStringLiteral(FERROW_EXECUTABLE), {});
    const FerrowTest::KillAtEnd killCrashing{crashing};
    ASSERT_TRUE(crashing.waitForStarted());
    if (cue == "quit" || cue == "exit") {
        // The handler is in place once its report file is open; then the session's end quits it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports().isEmpty() && monitorStarted(); }, 30'000))
            << crashing.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(crashing.processId()), SIGTERM), 0);
    }
    ASSERT_TRUE(crashing.waitForFinished(60'000));
    EXPECT_EQ(crashing.exitStatus(), QProcess::CrashExit) << crashing.readAllStandardError().toStdString();
    ASSERT_EQ(reports().size(), 1);
    QFile report(store() + u"/crash-reports/"_s + reports().constFirst());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray written = report.readAll();
    EXPECT_TRUE(written.endsWith("]}]}\n")) << "a whole report: " << written.toStdString();

    // The system lets go of the crashed run's lock on its marker a moment after the run is reaped; a
    // person's next launch comes later than that, and one started at once would find the run alive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !markerHeld(); }, 10'000));
    QProcess next;
    next.setProcessEnvironment(environment(nullptr));
    next.start(QStringLiteral(FERROW_EXECUTABLE), {});
    const FerrowTest::KillAtEnd killNext{next};
    ASSERT_TRUE(next.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded(u"\"k\":\"crash\""_s).isEmpty(); }, 30'000))
        << next.readAllStandardError().toStdString();
    const QString crash = recorded(u"\"k\":\"crash\""_s).constFirst();
    EXPECT_TRUE(crash.contains(u"\"src\":\"ips\""_s)) << crash.toStdString();
    EXPECT_TRUE(crash.contains(u"\"sgn\":\"sigsegv\""_s)) << crash.toStdString();
    EXPECT_TRUE(crash.contains(u"\"cv\":\"" FERROW_VERSION "\""_s)) << crash.toStdString();
    EXPECT_TRUE(crash.contains(u"\"fr\":[{\"m\":"_s)) << crash.toStdString();
    if (cue == "quit") {
        // Below the stand-in lies the program's own library, which the record names and identifies.
        EXPECT_TRUE(crash.contains(u"{\"m\":\"libFerrowApp.so\",\"o\":"_s)) << crash.toStdString();
        EXPECT_TRUE(crash.contains(u"{\"i\":\"libFerrowApp.so\",\"u\":\""_s)) << crash.toStdString();
    }
    // The crashed run's own chunk, with its own launch, may still stand before the next launch has
    // taken it in; chunks are named by their start, so the next launch's record comes last.
    const QStringList launches = recorded(u"\"k\":\"launch\""_s);
    ASSERT_FALSE(launches.isEmpty());
    EXPECT_TRUE(launches.constLast().contains(u"\"prev\":\"unclean\""_s))
        << launches.join(u'\n').toStdString();
    // The journal tells the same, even of a crash after the run wrote its quit, and so does its report.
    const QStringList journalLaunches = journal().split(u'\n').filter(u" app.launch "_s);
    ASSERT_EQ(journalLaunches.size(), 2) << journal().toStdString();
    EXPECT_TRUE(journalLaunches.last().contains(u" previous=unclean"_s))
        << journalLaunches.last().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(next.processId()), SIGTERM), 0);
    ASSERT_TRUE(next.waitForFinished(30'000));
    QProcess diagnosis;
    diagnosis.setProcessEnvironment(environment(nullptr));
    diagnosis.start(QStringLiteral(FERROW_EXECUTABLE),
                    {u"--diag-report"_s, u"--folder"_s, home.filePath(u"state/Ferrow/logs"_s)});
    ASSERT_TRUE(diagnosis.waitForFinished(30'000));
    const QString printed = QString::fromUtf8(diagnosis.readAllStandardOutput());
    EXPECT_FALSE(printed.contains(u"WHAT WENT WRONG (0 "_s)) << printed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cue, RealCrash, ::testing::Values("overflow", "worker", "quit", "exit"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                             const std::string cue = row.param;
                             return cue == "overflow" ? std::string("MainThreadOverflow")
                                    : cue == "worker" ? std::string("SmallThreadOverflow")
                                    : cue == "quit"   ? std::string("WhileQuitting")
                                                      : std::string("InAnEarlierExitHandler");
                         });
