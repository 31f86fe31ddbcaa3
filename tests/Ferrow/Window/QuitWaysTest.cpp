// The quit road in the window, with a real download running: however the quit is asked for (the
// window closed, File ▸ Quit, Ctrl+Q, a logout's Quit event, a close again while the quit is under
// way), once it is approved the event loop ends, the job is stopped and no rclone is left.
// tests/Ferrow/Launch/SessionEndTest.cpp ends the real program by its signals. The question itself
// follows the download when it ends beneath it.

#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RoomyDisk.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/Spin.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// Holds a real download open by stopping the process of its SFTP server, then asks for the quit
// and checks the event loop, the model and the list of processes. Each way to quit is a row of
// kWays, run with both rclone programs. QuitWays sets up the environment and paths, and
// QuitQuestion reuses them to let a download finish while the question is open. The order matters:
// the server is stopped before the download is queued, and the quit is asked only once an rclone
// run has been seen.
enum class Way { windowClosed, fileQuit, ctrlQ, logout, closedAgainWhileStopping };

struct WayRow {
    Way way;
    const char* name;
    // The question comes, and is answered Quit.
    bool asks;
};

// Logout is the one row that expects no question. The first row also fills the parameter of
// QuitQuestion, whose test never reads it.
const WayRow kWays[] = {
    {Way::windowClosed, "WindowClosed", true},
    {Way::fileQuit, "FileQuit", true},
    {Way::ctrlQ, "CtrlQ", true},
    {Way::logout, "Logout", false},
    {Way::closedAgainWhileStopping, "ClosedAgainWhileStopping", true},
};

// gtest finds this through the namespace of WayRow and prints the row's name in messages;
// otherwise it would dump the bytes of the struct.
void PrintTo(const WayRow& row, std::ostream* out)
{
    *out << row.name;
}

using Param = std::tuple<FerrowTest::RealRclone, WayRow>;

// The rclone runs whose command line names `folder`.
QList<qint64> rclonesNaming(const QString& folder)
{
    // Command lines are bytes, so the path is encoded as a file name before comparing. The line
    // must also contain "copy", so another process that merely names the folder is not counted.
    const QByteArray wanted = QFile::encodeName(folder);
    return FerrowTest::processesWhere(
        [&](const QByteArray& line) { return line.contains(wanted) && line.contains("copy"); });
}

// Compares the exact texts, including the mnemonic's & in the menu title, and returns null if
// either is not found. Callers check for that before triggering.
QAction* fileMenuQuit(QMainWindow& window)
{
    for (QAction* top : window.menuBar()->actions())
        if (top->menu() && top->text() == u"&File"_s)
            for (QAction* item : top->menu()->actions())
                if (item->text() == u"Quit"_s)
                    return item;
    return nullptr;
}

class QuitWays : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(std::get<0>(GetParam()));
        program = FerrowTest::rcloneProgram(std::get<0>(GetParam()));
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        // Both variables are set before a test starts its server and model, because a child
        // process takes its environment when it starts. They keep the test apart from the user's
        // own session and cache. The runtime folder has mode 0700, as XDG requires.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
    }
    void TearDown() override
    {
        // gtest also runs this after a SetUp that failed or skipped; unsetting a variable that was
        // never set does no harm. The test's own model and window are already destroyed by now.
        qunsetenv("RCLONE_CACHE_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
    }

    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir m_runtime;
    QString program;
};

} // namespace

TEST_P(QuitWays, AnApprovedQuitEndsTheApplicationWhileADownloadRuns)
{
    const WayRow& row = std::get<1>(GetParam());
    QDir().mkpath(data(u"served"_s));
    QDir().mkpath(data(u"down"_s));
    {
        // The block closes the file, so all 4 MiB are written before the server offers them.
        QFile big(data(u"served/big.bin"_s));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(4 << 20, 'x'));
    }
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    // The paused server holds the download mid-way for as long as the test needs.
    const pid_t server = static_cast<pid_t>(sftp.pid());
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // Wakes the server on every way out, including a failed ASSERT. Being declared after sftp it
    // runs before sftp is destroyed, which matters because a stopped process does not act on a
    // polite SIGTERM until it is continued.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};

    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{program};
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()},
                                                                  {u"lastRemote"_s, u"local"_s},
                                                                  {u"lastPath"_s, data(u"down"_s)},
                                                                  {u"lastMacPath"_s, data(u"down"_s)}})),
                   std::nullopt, options);
    model.queue().readDisk = &FerrowTest::roomyDisk;
    FerrowTest::runTask(model.start(), 60s);
    ASSERT_EQ(model.phase(), AppModel::Phase::ready);

    QStringList asked;
    // Stands in for the user: it notes the title of each question and answers Quit. The list is
    // declared first, as the callback keeps a reference to it.
    AppDelegate delegate([&](const QuitPrompt::Words& words) {
        asked.append(words.title);
        return true;
    });
    // The logout row sends its Quit event to this same application object.
    delegate.followSession(*QCoreApplication::instance());
    FerrowTest::WindowEnv w(false);
    RootWindow window(model, delegate, w.env, FerrowTest::quietParts());
    window.resize(1280, 800);
    window.show();

    model.queue().add(JobPlanner::downloads({RemoteItem{RemoteLocation(sftp.remote(), u"big.bin"_s), false}},
                                            data(u"down"_s)));
    // Adding only queues the job. Without this wait the quit could come before any rclone runs,
    // and the test would prove nothing about stopping one.
    ASSERT_TRUE(spinUntil([&] { return !rclonesNaming(data(u"down"_s)).isEmpty(); }, 30s));
    ASSERT_EQ(model.activeTransfers(), 1);

    // Fires only once execFor runs the event loop, so the quit is asked from inside the loop it
    // has to end.
    QTimer::singleShot(0, &window, [&] {
        switch (row.way) {
        case Way::windowClosed:
            window.close();
            break;
        case Way::fileQuit:
            // ASSERT returns from this lambda only, not from the test: with no Quit item the loop
            // runs on to its time limit, and the check of execFor reports it.
            ASSERT_TRUE(fileMenuQuit(window));
            fileMenuQuit(window)->trigger();
            break;
        case Way::ctrlQ:
            // Qt delivers a shortcut only in the active window.
            window.activateWindow();
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
            break;
        case Way::logout: {
            // What Qt's session manager does when the session tells Ferrow to die.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            break;
        }
        case Way::closedAgainWhileStopping:
            // The second close follows at once, while the first one's quit is still stopping the
            // download. The single title expected in `asked` shows that it brings no second
            // question.
            window.close();
            window.close();
            break;
        }
    });
    // Exit code 0 means that the loop ended by itself; the 20 s are a margin on top of the
    // delegate's own bound.
    EXPECT_EQ(FerrowTest::execFor(AppDelegate::quitBound + 20s), std::optional<int>(0))
        << "the quit was approved, and the application never ended";
    EXPECT_TRUE(delegate.quitApproved());
    EXPECT_FALSE(window.isVisible()) << "the window closed with the quit";
    EXPECT_EQ(asked, row.asks ? QStringList{u"A transfer is still running."_s} : QStringList());
    EXPECT_EQ(model.activeTransfers(), 0);
    // The server is still stopped here, so the rclone cannot have gone by finishing its download.
    // The wait allows for the moment a process takes to disappear.
    EXPECT_TRUE(spinUntil([&] { return rclonesNaming(data(u"down"_s)).isEmpty(); }, 10s))
        << "the download's rclone outlived the quit";
}

INSTANTIATE_TEST_SUITE_P(
    Real, QuitWays,
    ::testing::Combine(::testing::Values(FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest),
                       ::testing::ValuesIn(kWays)),
    [](const ::testing::TestParamInfo<Param>& named) {
        // Gives names such as Newest_CtrlQ; gtest requires them to be unique and made of letters,
        // digits and underscores.
        return std::string(std::get<0>(named.param) == FerrowTest::RealRclone::debian ? "Debian" : "Newest") +
               "_" + std::get<1>(named.param).name;
    });

namespace {

// A suite of its own, so that it can have its own parameters: under QuitWays its test would run
// once for each of the five ways.
class QuitQuestion : public QuitWays {};

} // namespace

// The question asked while a real download runs follows it: when the download ends beneath the open
// question, the question says that nothing runs any more.
TEST_P(QuitQuestion, FollowsADownloadThatEndsBeneathIt)
{
    QDir().mkpath(data(u"served"_s));
    QDir().mkpath(data(u"down"_s));
    FerrowTest::write(data(u"served/small.bin"_s), QByteArray(1 << 20, 'y'));
    FerrowTest::ServedSftp sftp(config, data(u"served"_s), program);
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    const pid_t server = static_cast<pid_t>(sftp.pid());
    // Without the stop, a download of 1 MiB could be over before the question is asked.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server};

    AppModel::Options options;
    options.home = config.folder();
    options.candidates = QStringList{program};
    AppModel model(std::make_unique<AppSettings>(
                       std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}})),
                   std::nullopt, options);
    model.queue().readDisk = &FerrowTest::roomyDisk;
    FerrowTest::runTask(model.start(), 60s);
    ASSERT_EQ(model.phase(), AppModel::Phase::ready);
    model.queue().add(JobPlanner::downloads(
        {RemoteItem{RemoteLocation(sftp.remote(), u"small.bin"_s), false}}, data(u"down"_s)));
    ASSERT_TRUE(spinUntil([&] { return !rclonesNaming(data(u"down"_s)).isEmpty(); }, 30s));

    // The callback reads the delegate's open question, so the optional is declared first and
    // filled with a delegate whose callback refers back to it.
    std::optional<AppDelegate> delegate;
    QStringList asked;
    delegate.emplace([&](const QuitPrompt::Words& words) {
        asked.append(words.title);
        ::kill(server, SIGCONT);
        // The server has just been continued, and the download ends while this callback has not
        // yet returned, so the question is still open.
        EXPECT_TRUE(spinUntil([&] { return model.activeTransfers() == 0; }, 60s));
        // If no question is open, nothing is added, and the comparison with two titles below fails
        // instead of a null being read.
        if (delegate->question())
            asked.append(delegate->question()->title);
        // Answers that the user does not quit, which shouldTerminate must return as cancel.
        return false;
    });
    FerrowTest::WindowEnv w(false);
    RootWindow window(model, *delegate, w.env, FerrowTest::quietParts());
    EXPECT_EQ(delegate->shouldTerminate(), AppDelegate::Reply::cancel);
    EXPECT_EQ(asked, (QStringList{u"A transfer is still running."_s, u"Nothing is running any more."_s}));
    // The full 1,048,576 bytes show that the transfer count fell to 0 because the download
    // finished, not because it was dropped.
    EXPECT_EQ(FerrowTest::read(data(u"down/small.bin"_s)).size(), 1 << 20);
}

// One row is enough, since the way of quitting plays no part here: two tests, named after the
// rclone alone.
INSTANTIATE_TEST_SUITE_P(
    Real, QuitQuestion,
    ::testing::Combine(::testing::Values(FerrowTest::RealRclone::debian, FerrowTest::RealRclone::newest),
                       ::testing::Values(kWays[0])),
    [](const ::testing::TestParamInfo<Param>& named) {
        return std::string(std::get<0>(named.param) == FerrowTest::RealRclone::debian ? "Debian" : "Newest");
    });
