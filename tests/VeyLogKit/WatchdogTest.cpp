#include "VeyLogKit/Watchdog.h"

#include "VeyLogKit/MainWork.h"
#include "VeyLogKit/Marker.h"
#include "VeyLogKit/Recorder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace VeyLogKit;

namespace {

// The watched thread is a list of answers the test runs when it lets the main thread answer.
class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecorderConfig config;
        config.app = "ferrow";
        config.directory = QFile::encodeName(m_dir.path()).toStdString() + "/store";
        config.sessionClock = [this] { return m_now; };
        m_recorder = Recorder::start(config);
        ASSERT_TRUE(m_recorder);
        m_recorder->waitForQueue();
        m_recorder->setPhase(Phase::front);
        m_work.watch();
        m_watchdog = std::make_unique<Watchdog>(
            *m_recorder, [this](std::function<void()> answer) { m_answers.push_back(std::move(answer)); },
            Watchdog::Settings{}, [this] { return m_now; }, &m_work);
    }

    // Checks once a second from the current time up to `until`; the main thread answers at each check
    // unless it is blocked then.
    void run(std::int64_t until, bool blocked = false)
    {
        for (; m_now <= until; m_now += 1000) {
            if (!blocked)
                answer();
            m_watchdog->check();
        }
    }

    void answer()
    {
        for (auto& pending : m_answers)
            pending();
        m_answers.clear();
    }

    std::vector<std::string> lines(std::string_view kind) const
    {
        std::vector<std::string> found;
        const std::string mark = R"("k":")" + std::string(kind) + '"';
        if (const auto chunk = Chunk::open(m_recorder->config().directory + '/' + m_recorder->currentName()))
            for (const auto& line : chunk->lines(0))
                if (line.text.find(mark) != std::string::npos)
                    found.push_back(line.text);
        return found;
    }

    std::optional<PreviousSession> marker() const
    {
        QFile file(QString::fromStdString(m_recorder->config().directory + "/marker"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.read(72);
        return Marker::parse(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

    QTemporaryDir m_dir;
    MainWork m_work;
    std::int64_t m_now = 1000;
    std::vector<std::function<void()>> m_answers;
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<Watchdog> m_watchdog;
};

} // namespace

TEST_F(WatchdogTest, AMainThreadBlockedInFrontIsAHangKeptInTheMarkerUntilItAnswers)
{
    run(20'000);
    // The ping sent at 20 s finds no answer until 25 s.
    run(24'000, true);
    auto held = marker();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->hangSince, 20'000) << "stored as its start plus one";
    EXPECT_EQ(held->hangT, 24'000);
    EXPECT_GE(held->lastT, 20'000) << "the sign of life before the hang";
    EXPECT_TRUE(lines("hang").empty());
    run(25'000);
    ASSERT_EQ(lines("hang").size(), 1u);
    EXPECT_NE(lines("hang")[0].find(R"("src":"watchdog","ms":5000,"fatal":false)"), std::string::npos)
        << lines("hang")[0];
    held = marker();
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->hangSince);
    EXPECT_EQ(held->hangT, 0);
    EXPECT_TRUE(lines("step").empty());
}

TEST_F(WatchdogTest, ALateAnswerInsideTheLaunchGraceIsASlowStart)
{
    run(2000);
    run(7000, true);
    run(9000);
    EXPECT_TRUE(lines("hang").empty());
    ASSERT_EQ(lines("step").size(), 1u);
    EXPECT_NE(lines("step")[0].find(R"("n":"veylog.slow_start","f":{"ms":6000})"), std::string::npos)
        << lines("step")[0];
}

TEST_F(WatchdogTest, APingStillOutAtGraceEndPlusTheThresholdBecomesAHang)
{
    run(9000);
    run(13'000, true);
    ASSERT_TRUE(marker());
    EXPECT_FALSE(marker()->hangSince) << "still a slow start";
    run(14'000, true);
    EXPECT_EQ(marker()->hangSince, 9000);
    run(16'000);
    EXPECT_EQ(lines("hang").size(), 1u);
    EXPECT_TRUE(lines("step").empty()) << "no slow-start step follows a hang";
}

TEST_F(WatchdogTest, ASleepOrAnUnwatchedPhaseEndsTheHangAtItsLastSighting)
{
    run(20'000);
    run(24'000, true);
    // The computer sleeps an hour: the hang ends at the check before the gap; the stale ping is dropped.
    m_now += 3'600'000;
    m_watchdog->check();
    ASSERT_EQ(lines("hang").size(), 1u);
    EXPECT_NE(lines("hang")[0].find(R"("ms":4000)"), std::string::npos) << lines("hang")[0];

    run(m_now + 5000);
    run(m_now + 4000, true);
    m_recorder->markExit();
    const std::size_t pings = m_answers.size();
    m_watchdog->check();
    ASSERT_EQ(lines("hang").size(), 2u);
    m_now += 1000;
    m_watchdog->check();
    EXPECT_EQ(m_answers.size(), pings) << "no ping is sent while the phase is not watched";
}

TEST_F(WatchdogTest, TheThreadChecksOnItsOwnAndStopsWithTheObject)
{
    // A real clock and a main thread that answers at once: the thread runs checks without a hang.
    Watchdog real(
        *m_recorder, [](std::function<void()> answer) { answer(); }, Watchdog::Settings{3, 0.05, {}, 10});
    real.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!marker() || marker()->lastT == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    EXPECT_TRUE(lines("hang").empty());
}

TEST(MainWork, EventsOfTheMainThreadAreWorkButTheWatchdogsOwnAnswersAreNot)
{
    MainWork work;
    EXPECT_TRUE(work.waitForWork(0, std::chrono::steady_clock::now() + std::chrono::hours(1), [] {
        return false;
    })) << "a count that is not kept never lets a watchdog rest";
    work.watch();
    ASSERT_TRUE(work.watching());
    QCoreApplication::processEvents();
    const std::uint64_t before = work.begun();

    int answered = 0;
    work.post([&answered] { ++answered; });
    work.post([&answered] { ++answered; });
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(work.begun(), before) << "two watchdogs' answers wake neither";

    QObject other;
    QCoreApplication::postEvent(&other, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    EXPECT_EQ(work.begun(), before + 1);
    EXPECT_TRUE(work.waitForWork(before, std::chrono::steady_clock::now() + std::chrono::hours(1), [] {
        return false;
    })) << "work begun before the wait ends it at once";
}

TEST_F(WatchdogTest, AMainThreadAtRestIsNotAskedUntilWorkBeginsAndAHangAfterAnHourOfRestIsCaught)
{
    run(20'000);
    EXPECT_FALSE(m_watchdog->resting()) << "the ping sent at 20 s is out";
    answer();
    ASSERT_TRUE(m_watchdog->resting());

    // An hour of rest on the watchdog's thread, ended by work on the main thread.
    std::thread mainThread([this] {
        while (m_work.waiting() == 0)
            std::this_thread::yield();
        m_work.begin();
    });
    m_now += 3'600'000;
    m_watchdog->waitOutRest();
    mainThread.join();
    EXPECT_FALSE(m_watchdog->resting());
    EXPECT_TRUE(m_answers.empty()) << "no ping while it rested";

    // The work blocks the main thread: the rest was no sleep of the computer, so it is a hang.
    const std::int64_t began = m_now;
    m_watchdog->check();
    ASSERT_EQ(m_answers.size(), 1u);
    run(began + 4000, true);
    ASSERT_TRUE(marker());
    EXPECT_EQ(marker()->hangSince, began);
    run(began + 6000);
    ASSERT_EQ(lines("hang").size(), 1u);
    EXPECT_NE(lines("hang")[0].find(R"("ms":5000)"), std::string::npos) << lines("hang")[0];
}

TEST_F(WatchdogTest, TheThreadRestsWithTheMainThreadWakesWithItsWorkAndStopsWhileResting)
{
    // Answers run at once on the watchdog's thread, so nothing ever reaches the main thread but the
    // test's own work.
    std::atomic<int> pings{0};
    auto real = std::make_unique<Watchdog>(
        *m_recorder,
        [&pings](std::function<void()> answer) {
            ++pings;
            answer();
        },
        Watchdog::Settings{3, 0.05, {}, 10, 3600}, nullptr, &m_work);
    real->start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_work.waiting() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    const int rested = pings.load();
    EXPECT_EQ(rested, 1) << "one answered ping, then rest";
    m_work.begin();
    while (pings.load() == rested) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    while (m_work.waiting() == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    // Ends now, not at the end of its hour of rest.
    real.reset();
    EXPECT_LT(std::chrono::steady_clock::now(), until);
    EXPECT_TRUE(lines("hang").empty());
}
