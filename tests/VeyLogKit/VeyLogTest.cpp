#include "VeyLogKit/VeyLog.h"

#include "VeyLogKit/CrashCapture.h"
#include "VeyLogKit/Frames.h"
#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace VeyLogKit;
using namespace Qt::StringLiterals;

namespace {

enum class Step { started };

constexpr RawValue<Step> kSteps[] = {{Step::started, "app.test.started"}};
std::span<const RawValue<Step>> logNames(Step)
{
    return kSteps;
}

} // namespace

// The facade keeps one recorder for the whole process, so its whole life is one test.
TEST(VeyLogTest, TheKitStartsOnceAndThenRecordsEverythingAutomatically)
{
    QTemporaryDir dir;
    const std::string store = QFile::encodeName(dir.path()).toStdString() + "/VeyLog/ferrow";
    const VeyLog::Options options{store, true};

    VeyLog::step("app.test.early");
    EXPECT_FALSE(VeyLog::logID());
    VeyLog::start("x", std::nullopt, {}, options);
    VeyLog::start("Ferrow", std::nullopt, {}, options);
    EXPECT_FALSE(VeyLog::recorder()) << "a slug that fails its grammar starts nothing";

    // The user's word on sending may come before the start; the recorder starts with it.
    VeyLog::setSending(false);
    std::thread other([&] { VeyLog::start("ferrow", std::nullopt, {}, options); });
    VeyLog::start("ferrow", std::nullopt, {}, options);
    other.join();
    Recorder* recorder = VeyLog::recorder();
    ASSERT_TRUE(recorder);
    VeyLog::start("ferrow", std::nullopt, {}, options);
    EXPECT_EQ(VeyLog::recorder(), recorder);
    EXPECT_FALSE(recorder->sendingAllowed());
    VeyLog::setSending(true);
    EXPECT_TRUE(recorder->sendingAllowed());
    EXPECT_EQ(QDir(dir.path() + u"/VeyLog/ferrow"_s).entryList({u"*.veylog"_s}, QDir::Files).size(), 1)
        << "one session";
    EXPECT_EQ(VeyLog::logID(), recorder->envelope().iid.substr(0, 8));
    // Started with nothing to send to: no connection, and nothing kept waiting for a send.
    EXPECT_FALSE(recorder->config().transport);
    EXPECT_FALSE(recorder->config().backlog);
    EXPECT_EQ(recorder->envelope().chan, Channel::release);

    // The automatic start: in front, the crash handler's report file open, earlier crashes read.
    EXPECT_EQ(recorder->phase(), Phase::front);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers the crash handler keeps out of their way: there is no report file.
    EXPECT_TRUE(CrashCapture::reportPath().empty());
#else
    EXPECT_FALSE(CrashCapture::reportPath().empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(CrashCapture::reportPath())));
#endif

    VeyLog::step(Step::started, {LogField::integer("count", 3)});
    VeyLog::error("QNetworkReply", 5, "the message", "app.test.failed", false);
    VeyLog::exit();
    VeyLog::exit();
    recorder->waitForQueue();
    std::vector<std::string> lines;
    if (const auto chunk = Chunk::open(store + '/' + recorder->currentName()))
        for (const auto& line : chunk->lines(0))
            lines.push_back(line.text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find(R"("k":"step","n":"app.test.started","f":{"count":3})"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(R"("k":"error","n":"app.test.failed","en":"QNetworkReply","ec":5,"un":false)"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find(R"("k":"exit","ph":"front")"), std::string::npos) << lines[3];
    EXPECT_EQ(recorder->phase(), Phase::exiting);

    // This build names no intake: the kit says so and nothing is sent.
    if (VeyLog::defaultEndpoint().isEmpty()) {
        EXPECT_EQ(VeyLog::availability(), "not available in this build");
        EXPECT_FALSE(recorder->config().transport);
    }
    CrashCapture::uninstall();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store + "/crash-reports")) &&
                 !QDir(QString::fromStdString(store + "/crash-reports")).entryList(QDir::Files).isEmpty());
}

// Before the kit starts, a launch asks whether a crash report waits in the store: only a report of
// this program with something in it tells of a crash; the empty one each session opens does not.
TEST(VeyLogTest, ACrashReportWaitingIsOneOfThisProgramWithSomethingInIt)
{
    QTemporaryDir dir;
    VeyLog::Options options;
    options.directory = QFile::encodeName(dir.path()).toStdString();
    EXPECT_FALSE(VeyLog::crashWaiting("app-test", options)) << "no crash folder";
    const QString folder = dir.filePath(u"crash-reports"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program =
        QString::fromStdString(Grammar::moduleName(Frames::ownExecutable())) + u"-1700000000000-"_s;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(program + u"abcd.ips"_s, {});
    write(u"other-1700000000000-abcd.ips"_s, "{\"bug_type\":\"309\"}\n{}");
    write(program + u"abcd.txt"_s, "not a report");
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), folder + u'/' + program + u"efgh.ips"_s));
    write(u"../elsewhere"_s, "{}");
    EXPECT_FALSE(VeyLog::crashWaiting("app-test", options));
    write(program + u"ijkl.ips"_s, "{\"bug_type\":\"309\"}\n{}");
    EXPECT_TRUE(VeyLog::crashWaiting("app-test", options));
}
