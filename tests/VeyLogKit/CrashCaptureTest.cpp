/*
 * Runs a separate session program that crashes or hangs on request, then starts a Recorder in the
 * test process on the same store directory and searches its log lines for what was recorded. Crash
 * reports pass from .ips files in the store's crash-reports folder into the recorder's current
 * chunk, while hangs show up in the .veylog chunks and the marker file. The child must have ended
 * before that recorder starts, because the recorder reads what the child left behind. The parser
 * test at the end needs no process and feeds handwritten reports straight to IPSReport.
 */
#include "VeyLogKit/IPSReport.h"
#include "VeyLogKit/Marker.h"
#include "VeyLogKit/Recorder.h"

#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VeyLogKit;
using namespace Qt::StringLiterals;

namespace {

// Fixed base time: the session program receives it as its second argument, and next() reports it
// plus 60'000, so the later start never seems to precede the session it follows.
constexpr std::int64_t kT0 = 1'734'000'000'000;

class CrashCaptureTest : public ::testing::Test {
protected:
    // A subdirectory of the temporary directory, so a test can delete the whole store between
    // rounds while m_dir itself stays.
    std::string store() const { return QFile::encodeName(m_dir.path()).toStdString() + "/store"; }

    // A session of the kit's session program doing `actions`; answers how it ended.
    QProcess::ExitStatus run(const QStringList& actions, std::int64_t elapsed = 100)
    {
        QProcess child;
        child.start(
            QStringLiteral(FERROW_KIT_SESSION),
            QStringList{QString::fromStdString(store()), QString::number(kT0), QString::number(elapsed)} +
                actions);
        // A child still running after 30 seconds fails the test here, and the QProcess destructor
        // then kills it. A child ended by a signal answers CrashExit.
        EXPECT_TRUE(child.waitForFinished(30'000));
        return child.exitStatus();
    }

    // Starts a recorder over whatever store the last child left and has it take up the crash
    // reports. The failed expectation does not stop the test, so the pointer can come back null
    // and callers assert on it first.
    std::unique_ptr<Recorder> next()
    {
        RecorderConfig config;
        config.app = "ferrow";
        config.directory = store();
        config.now = [] { return kT0 + 60'000; };
        config.sessionClock = [] { return std::int64_t{50}; };
        config.processName = "kit-session";
        config.bundleID = "ferrow";
        config.ownImages = {"kit-session"};
        auto recorder = Recorder::start(config);
        EXPECT_TRUE(recorder);
        if (recorder) {
            // The first wait lets the work queued by the start finish, the second makes sure the
            // reports are recorded before a caller reads the chunk. The raw pointer in the task
            // stays valid because the recorder is still held here during that second wait.
            recorder->waitForQueue();
            recorder->onQueue([r = recorder.get()] { r->recordCrashReports(); });
            recorder->waitForQueue();
        }
        return recorder;
    }

    // Searches only the recorder's current chunk, by text and not by parsing. A chunk that cannot
    // be opened gives the same empty list as one with no matching line.
    static std::vector<std::string> linesOf(const Recorder& recorder, std::string_view kind)
    {
        std::vector<std::string> found;
        // The closing quote belongs to the mark: "crash" looks for "k":"crash" and so cannot match
        // a longer word that begins the same way.
        const std::string mark = R"("k":")" + std::string(kind) + '"';
        if (const auto chunk = Chunk::open(recorder.config().directory + '/' + recorder.currentName()))
            for (const auto& line : chunk->lines(0))
                if (line.text.find(mark) != std::string::npos)
                    found.push_back(line.text);
        return found;
    }

    // GoogleTest builds a new fixture for each test, so no test sees the store of another.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CrashCaptureTest, EachCrashOfAChildIsRecordedOnceAtTheNextStart)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reports crashes itself, so the kit installs no handler";
#endif
    // The action is handed to the session program, and the word is the signal name its record must
    // carry. A stack overflow is expected as sigsegv, like a plain bad access.
    struct Row {
        const char* action;
        const char* word;
    };
    // The overflows of threads the program starts are caught like the main thread's.
    const Row rows[] = {
        {"segv", "sigsegv"},         {"overflow", "sigsegv"},        {"abort", "sigabrt"},
        {"kit-overflow", "sigsegv"}, {"thread-overflow", "sigsegv"}, {"qt-overflow", "sigsegv"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        // Without this the reports and chunks of the row before would still be there, and the
        // count of one crash below would no longer speak for this row alone.
        QDir(QString::fromStdString(store())).removeRecursively();
        // The process must still die from the signal: capturing a crash may not turn it into a
        // normal exit.
        EXPECT_EQ(run({u"capture"_s, QString::fromLatin1(row.action)}), QProcess::CrashExit);
        const auto recorder = next();
        ASSERT_TRUE(recorder);
        const auto crashes = linesOf(*recorder, "crash");
        ASSERT_EQ(crashes.size(), 1u);
        const std::string& crash = crashes[0];
        EXPECT_NE(crash.find(R"("src":"ips")"), std::string::npos) << crash;
        EXPECT_NE(crash.find(std::string(R"("sgn":")") + row.word + '"'), std::string::npos) << crash;
        EXPECT_NE(crash.find(R"("tc":"signal")"), std::string::npos) << crash;
        EXPECT_NE(crash.find(R"("fatal":true)"), std::string::npos) << crash;
        EXPECT_NE(crash.find(R"({"m":"kit-session","o":)"), std::string::npos) << "own frames: " << crash;
        // The program's version and build, and its image by its build id.
        EXPECT_NE(crash.find(R"("cv":"1.0","cb":"1")"), std::string::npos) << crash;
        // Only the presence of the id is checked, since its value changes with the build of the
        // session program.
        EXPECT_NE(crash.find(R"({"i":"kit-session","u":")"), std::string::npos) << crash;
        // The store lies in the system's temporary directory, usually /tmp, so a path copied into
        // the record would show here.
        EXPECT_EQ(crash.find("/tmp"), std::string::npos) << "no path reaches the record";
        EXPECT_TRUE(QDir(QString::fromStdString(recorder->crashFolder())).entryList(QDir::Files).isEmpty())
            << "the recorded report is deleted";
        // The previous session also ended uncleanly, which its own file records.
        EXPECT_NE(linesOf(*recorder, "launch").front().find(R"("prev":"unclean")"), std::string::npos);
    }
}

// Two threads that crash at the same moment: the first writes the whole report while the second waits
// for the end it brings, so every such crash is recorded, again and again.
TEST_F(CrashCaptureTest, TwoThreadsCrashingAtOnceLeaveOneWholeReport)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reports crashes itself, so the kit installs no handler";
#endif
    // Which thread comes first, and by how much, differs from run to run, so one round could miss
    // a bad interleaving.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        QDir(QString::fromStdString(store())).removeRecursively();
        EXPECT_EQ(run({u"capture"_s, u"two-segv"_s}), QProcess::CrashExit);
        // The folder is listed before next(), because the recorder deletes a report once it has
        // recorded it.
        const QStringList reports =
            QDir(QString::fromStdString(store() + "/crash-reports")).entryList({u"*.ips"_s}, QDir::Files);
        ASSERT_EQ(reports.size(), 1);
        QFile report(QString::fromStdString(store() + "/crash-reports/") + reports.front());
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QByteArray written = report.readAll();
        // A whole report closes its nested lists and objects and ends the line; one cut off by the
        // process dying too early would lack this tail.
        EXPECT_TRUE(written.endsWith("]}]}\n")) << written.toStdString();
        const auto recorder = next();
        ASSERT_TRUE(recorder);
        ASSERT_EQ(linesOf(*recorder, "crash").size(), 1u);
    }
}

// A report that cannot be read (not a report at all, or far larger than any the handler writes) is set
// aside after the one read that failed, rather than read again at every start.
TEST_F(CrashCaptureTest, AnUnreadableReportIsSetAsideAfterOneRead)
{
    const QString folder = QString::fromStdString(store() + "/crash-reports");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The names stand in sorted order, so the listing by name further down can be compared with
    // this list directly.
    const QStringList names{u"kit-session-1-aaaaaaaaaaaaaaaa.ips"_s, u"kit-session-2-bbbbbbbbbbbbbbbb.ips"_s};
    QFile garbage(folder + u'/' + names[0]);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // Two lines, as in a real report, but the first is no JSON and the second breaks off after its
    // opening brace.
    garbage.write("no report\n{");
    garbage.close();
    QFile huge(folder + u'/' + names[1]);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(64 * 1024 * 1024));
    huge.close();

    ASSERT_TRUE(next());
    EXPECT_TRUE(QDir(folder).entryList({u"*.ips"_s}, QDir::Files).isEmpty());
    EXPECT_EQ(QDir(folder + u"/aside"_s).entryList(QDir::Files, QDir::Name), names);
    // The large report keeps its name but not its size: of 64 MiB at most 4 MiB may remain in the
    // aside folder.
    EXPECT_LE(QFileInfo(folder + u"/aside/"_s + names[1]).size(), 4 * 1024 * 1024);
}

TEST_F(CrashCaptureTest, AHangOfTheMainThreadIsRecordedAndAKillInsideOneIsAFatalHang)
{
    // Started directly and not through run(), which would wait for the child to end; here the test
    // has to watch it while it lives.
    QProcess child;
    child.start(QStringLiteral(FERROW_KIT_SESSION),
                QStringList{QString::fromStdString(store()), QString::number(kT0), u"-1"_s, u"front"_s,
                            u"watch"_s, u"block:5000"_s});
    ASSERT_TRUE(child.waitForStarted());
    // The watchdog sees the block as a hang and records it once the main thread answers again.
    const auto recorded = [&] {
        // Looks through every chunk of the store, unlike linesOf, because the first hang is
        // written by the child and no recorder exists here yet. Answers the first hang line, or an
        // empty string while there is none.
        QDir folder(QString::fromStdString(store()));
        for (const QString& name : folder.entryList({u"*.veylog"_s}, QDir::Files))
            if (const auto chunk = Chunk::open(QFile::encodeName(folder.filePath(name)).toStdString()))
                for (const auto& line : chunk->lines(0))
                    if (line.text.find(R"("k":"hang")") != std::string::npos)
                        return line.text;
        return std::string();
    };
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !recorded().empty(); }, std::chrono::seconds(30)));
    EXPECT_NE(recorded().find(R"("src":"watchdog")"), std::string::npos) << recorded();
    EXPECT_NE(recorded().find(R"("fatal":false)"), std::string::npos) << recorded();
    // The first session must be gone before its store is removed and before the same QProcess can
    // be started again.
    child.kill();
    child.waitForFinished();

    QDir(QString::fromStdString(store())).removeRecursively();
    // The block of 60'000 outlasts the 30 seconds the test waits, so the main thread does not
    // answer again before the kill.
    child.start(QStringLiteral(FERROW_KIT_SESSION),
                QStringList{QString::fromStdString(store()), QString::number(kT0), u"-1"_s, u"front"_s,
                            u"watch"_s, u"block:60000"_s});
    ASSERT_TRUE(child.waitForStarted());
    // A marker that does not exist yet or does not parse counts as not hanging, so the polling
    // simply tries again.
    const auto hanging = [&] {
        QFile file(QString::fromStdString(store() + "/marker"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.read(72);
        const auto session = Marker::parse(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return session && session->hangSince.has_value();
    };
    // The kill waits until the marker holds the hang, since the marker is what tells the next
    // start that the session died inside one.
    ASSERT_TRUE(FerrowTest::spinUntil(hanging, std::chrono::seconds(30)));
    child.kill();
    child.waitForFinished();
    const auto recorder = next();
    ASSERT_TRUE(recorder);
    EXPECT_NE(linesOf(*recorder, "launch").front().find(R"("prev":"hang")"), std::string::npos);
    // The killed child can write nothing more, so this line comes from the new recorder, which
    // made it from the marker; hence the different source and the fatal flag.
    const std::string late = recorded();
    EXPECT_NE(late.find(R"("src":"marker")"), std::string::npos) << late;
    EXPECT_NE(late.find(R"("fatal":true)"), std::string::npos) << late;
}

TEST(IPSReportTest, ReportsAreReadByTheirOwnMembersOnly)
{
    const std::string header = R"({"bug_type":"309","bundleID":"ferrow","incident_id":"abc"})";
    // Only the first image has a UUID. The second lies under a home directory, and its frame is
    // expected below with its offset but without a name.
    const std::string images =
        R"("usedImages":[{"path":"/opt/ferrow/bin/ferrow","name":"ferrow","uuid":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"},)"
        R"({"path":"/home/ann/lib/libtheme.so","name":"libtheme.so"},{"path":"/usr/lib/libc.so.6","name":"libc.so.6"}])";
    // Five entries give three frames: index 3 is past the three images and -1 is before them, so
    // both are dropped, while the others keep their order 2, 1, 0.
    const std::string frames =
        R"("frames":[{"imageIndex":2,"imageOffset":10},{"imageIndex":1,"imageOffset":20},{"imageIndex":3,"imageOffset":1},)"
        R"({"imageIndex":-1,"imageOffset":1},{"imageIndex":0,"imageOffset":30}])";
    // The frames sit in the second thread, the one marked as triggered.
    const std::string body =
        R"({"exception":{"signal":"SIGSEGV","rawCodes":[10]},"termination":{"namespace":"SIGNAL"},)" +
        images + R"(,"threads":[{"triggered":false},{"triggered":true,)" + frames + "}]}";
    const auto facts = IPSReport::parse(header + "\n" + body, std::string("ferrow"), {"ferrow"});
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->dedupeKey, "ips:abc");
    EXPECT_EQ(facts->signal, "sigsegv");
    EXPECT_EQ(facts->category, "signal");
    EXPECT_EQ(facts->code, ErrorCode{std::int64_t{10}});
    EXPECT_EQ(facts->frames, (std::vector<Frame>{
                                 {"libc.so.6", 10, false}, {std::nullopt, 20, false}, {"ferrow", 30, true}}));
    // Images without a UUID are left out, and the remaining UUID is stored in lower case without
    // dashes.
    EXPECT_EQ(facts->images,
              (std::vector<CrashFacts::Image>{{"ferrow", "aaaaaaaabbbbccccddddeeeeeeeeeeee"}}));

    EXPECT_FALSE(IPSReport::parse(header + "\n" + body, std::string("other"), {"ferrow"}))
        << "another application";
    // Without an expected application the bundle is not compared, so the same text is accepted.
    EXPECT_TRUE(IPSReport::parse(header + "\n" + body, std::nullopt, {"ferrow"}));
    // The type decides here, not the missing bundle: the anonymous report below has no bundle
    // either and is read.
    EXPECT_FALSE(IPSReport::parse(R"({"bug_type":"288"})"
                                  "\n" +
                                      body,
                                  std::nullopt, {}));
    EXPECT_FALSE(IPSReport::parse(header + body, std::nullopt, {})) << "one line";
    // The second line is valid JSON but no object.
    EXPECT_FALSE(IPSReport::parse(header + "\n[]", std::nullopt, {}));
    // Without an incident the key follows the file's bytes, the same at every reading.
    const std::string anonymous = std::string(R"({"bug_type":"309"})") + "\n" + body;
    EXPECT_EQ(IPSReport::parse(anonymous, std::nullopt, {})->dedupeKey,
              IPSReport::parse(anonymous, std::nullopt, {})->dedupeKey);
    // The code is 2^53, one more than the largest accepted, and thread 5 does not exist among
    // three. Each costs only its own fact; the report is still read.
    const std::string big =
        R"({"exception":{"rawCodes":[9007199254740992]},"faultingThread":5,"threads":[{},{},{}]})";
    const auto none = IPSReport::parse(header + "\n" + big, std::nullopt, {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->code);
    EXPECT_TRUE(none->frames.empty());
    // Inside an .app the answer ends at the bundle, otherwise at the executable's directory, both
    // with a trailing slash.
    EXPECT_EQ(IPSReport::appBundleDir("/Applications/Ferrow.app/Contents/MacOS/Ferrow"),
              "/Applications/Ferrow.app/");
    EXPECT_EQ(IPSReport::appBundleDir("/opt/ferrow/bin/ferrow"), "/opt/ferrow/bin/");
}
