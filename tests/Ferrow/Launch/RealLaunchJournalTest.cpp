// The real program as a person starts it, in a throw-away home: the diagnostic switches print and end
// with their statuses before anything of the window exists, and a launch's "app.launch" carries the
// snapshot of the settings, the system monitor writes its first lines and the run ends once.

#include "support/HomeEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test a fresh home and the means to run Ferrow in it and read the journal it leaves.
// The helpers read the files anew at every call, so they can be polled while Ferrow is writing.
class RealLaunchJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"config/Ferrow", "data/Ferrow", "state/Ferrow/logs", "cache", "runtime"}) {
            // The mode is set on the last folder of each path only: "config/Ferrow" becomes 0700,
            // while "config" keeps what mkpath gave it.
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
            ::chmod(QFile::encodeName(home.filePath(QString::fromLatin1(folder))).constData(), 0700);
        }
    }

    // The whole journal so far, or an empty string while the file does not exist, which lets a
    // test poll before Ferrow has created it.
    QString log() const
    {
        QFile file(home.filePath(u"state/Ferrow/logs/ferrow.log"_s));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The journal's lines of one event.
    QStringList lines(const QString& event) const { return log().split(u'\n').filter(u' ' + event + u' '); }

    QProcessEnvironment environment(bool real) const
    {
        // The helper's second argument has the opposite sense of `real`, hence the negation.
        return FerrowTest::homeEnvironment(QDir(home.path()), !real);
    }

    struct Ended {
        // Stays -1 when the run did not end by itself; no exit code on Linux has that value, as
        // they run from 0 to 255.
        int status = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs Ferrow to its end, not as a real launch. After a timeout, a failed start or a crash it
    // returns the untouched defaults, so a caller has to check the status before it reads meaning
    // into empty output.
    Ended runToEnd(const QStringList& arguments) const
    {
        QProcess ferrow;
        ferrow.setProcessEnvironment(environment(false));
        ferrow.start(QStringLiteral(FERROW_EXECUTABLE), arguments);
        Ended ended;
        if (!ferrow.waitForFinished(30'000) || ferrow.exitStatus() != QProcess::NormalExit)
            return ended;
        ended.status = ferrow.exitCode();
        ended.out = ferrow.readAllStandardOutput();
        ended.err = ferrow.readAllStandardError();
        return ended;
    }

    // Belongs to the fixture, so it outlasts the processes that are local to a test body and is
    // deleted after them.
    QTemporaryDir home;
};

} // namespace

TEST_F(RealLaunchJournal, TheDiagnosticSwitchesPrintAndEnd)
{
    // A folder that does not exist is no error: the report is still printed, counts 0 lines and
    // ends with 0.
    const Ended report = runToEnd({u"--diag-report"_s, u"--folder"_s, home.filePath(u"nothing here"_s)});
    EXPECT_EQ(report.status, 0);
    EXPECT_TRUE(report.out.startsWith("Ferrow diagnostic report\n")) << report.out.toStdString();
    EXPECT_TRUE(report.out.contains("from 0 log lines")) << report.out.toStdString();
    EXPECT_EQ(report.err, QByteArray());

    // No rclone anywhere this home can see, and no tag key yet: the answer says so.
    const Ended tags = runToEnd({u"--diag-tags"_s});
    // Status 1 here is an answer and not a breakdown, so the text goes to standard output and
    // standard error stays empty.
    EXPECT_EQ(tags.status, 1);
    EXPECT_FALSE(tags.out.isEmpty());
    EXPECT_EQ(tags.err, QByteArray());
    // SetUp has already made the folders of both files, so their absence is not merely due to a
    // missing folder.
    EXPECT_FALSE(QFile::exists(home.filePath(u"data/Ferrow/journal-tags.key"_s)))
        << "the switch makes no file";
    EXPECT_FALSE(QFile::exists(home.filePath(u"state/Ferrow/logs/ferrow.log"_s))) << "nor a journal";
}

TEST_F(RealLaunchJournal, ALaunchJournalsTheSettingsSnapshotTheSystemAndItsEnd)
{
    FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
    FerrowTest::TempRcloneConfig config;
    QFile settings(home.filePath(u"config/Ferrow/ferrow.json"_s));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The snapshot fields checked below follow from these values: the option text has three words,
    // giving set.options=3, and the chosen config, rclone and download folder each show as 1. The
    // jobs value 3 is passed on as it is.
    settings.write(QJsonDocument(QJsonObject{{u"configPath"_s, config.configPath()},
                                             {u"rclonePath"_s, FerrowTest::realRclone()},
                                             {u"simultaneousJobs"_s, 3},
                                             {u"rcloneOptions"_s, u"--fast-list --bwlimit 1M"_s},
                                             {u"downloadFolder"_s, home.filePath(u"Private Stuff"_s)}})
                       .toJson());
    // The settings must be fully on disk before Ferrow starts and reads them.
    settings.close();

    QProcess ferrow;
    ferrow.setProcessEnvironment(environment(true));
    ferrow.start(QStringLiteral(FERROW_EXECUTABLE), {});
    ASSERT_TRUE(ferrow.waitForStarted());
    // Declared after the process, so it is destroyed first, while the process object still exists,
    // even when an assertion leaves the test early. Its name hides the system call, which is
    // therefore written `::kill` below.
    const FerrowTest::KillAtEnd kill{ferrow};

    ASSERT_TRUE(QTest::qWaitFor([&] { return !lines(u"app.launch"_s).isEmpty(); }, 20'000))
        << ferrow.readAllStandardError().toStdString();
    const QString launch = lines(u"app.launch"_s).constFirst();
    // The leading space ties each match to the start of a field. Entries that end in "=" check
    // only that the field is there, since its value depends on the machine or build; settings
    // absent from the file show their defaults.
    for (const char* field : {" app=",
                              " build=unknown",
                              " installed_in=",
                              " args=none",
                              " arch=",
                              " disk_free=",
                              " set.speed_tested=0",
                              " set.speed_pins=0",
                              " set.jobs=3",
                              " set.notify=1",
                              " set.keep_rclone_updated=1",
                              " set.keep_app_updated=1",
                              " set.detect_accounts=1",
                              " set.web_control=0",
                              " set.detailed_log=1",
                              " set.send_log=1",
                              " set.when_file_exists=ask",
                              " set.config_custom=1",
                              " set.rclone_by_hand=1",
                              " set.options=3",
                              " set.download_options=0",
                              " set.upload_options=0",
                              " set.download_folder=1",
                              " set.upload_folder=0"})
        EXPECT_TRUE(launch.contains(QString::fromLatin1(field)))
            << field << " is not in " << launch.toStdString();
    // The journal may tell that a folder, option or config was set, but not its text: neither the
    // folder's name, nor an option, nor the path may appear.
    for (const QString& text : {u"Private"_s, u"bwlimit"_s, config.configPath()})
        EXPECT_FALSE(launch.contains(text)) << text.toStdString();

    // The system monitor: the network path and the free space, each once at its start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lines(u"system.disk"_s).isEmpty(); }, 20'000))
        << log().toStdString();
    // The disk line was awaited first, so this count also expects the network line to be written
    // by then.
    EXPECT_EQ(lines(u"system.network"_s).size(), 1) << log().toStdString();
    EXPECT_TRUE(lines(u"system.network"_s).value(0).contains(u" status="_s));
    // The watchdog ticks on a thread of its own.
    const auto threads = [&] {
        // Linux lists a process's threads under /proc by id, each with its name in "comm". The
        // kernel keeps at most 15 characters of a name, and "ferrow.watchdog" has exactly 15, so a
        // longer name would appear cut off.
        QStringList names;
        const QString tasks = u"/proc/%1/task"_s.arg(ferrow.processId());
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + task + u"/comm"_s);
            // A thread may end between the listing and this read; it is then left out.
            if (comm.open(QIODevice::ReadOnly))
                names.append(QString::fromUtf8(comm.readAll()).trimmed());
        }
        return names;
    };
    EXPECT_TRUE(threads().contains(u"ferrow.watchdog"_s)) << threads().join(u' ').toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(ferrow.processId()), SIGTERM), 0);
    ASSERT_TRUE(ferrow.waitForFinished(30'000)) << log().toStdString();
    EXPECT_EQ(ferrow.exitCode(), 0);
    const QStringList quits = lines(u"app.quit"_s);
    // Fatal on a mismatch, because the next check reads the first entry.
    ASSERT_EQ(quits.size(), 1) << "the exit adds nothing to a run that quit: " << log().toStdString();
    EXPECT_TRUE(quits[0].contains(u"reason=quit"_s));
    // A marker left behind would make the next launch report the previous run as unclean.
    EXPECT_FALSE(QFile::exists(home.filePath(u"state/Ferrow/logs/running.marker"_s)));
}
