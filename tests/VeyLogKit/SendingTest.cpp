#include "VeyLogKit/NetworkTransport.h"
#include "VeyLogKit/Recorder.h"

#include "support/FakeIntake.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VeyLogKit;
using namespace Qt::StringLiterals;
using FerrowTest::FakeIntake;

namespace {

constexpr std::int64_t kNow = 1'734'000'000'000 + 12 * 3'600'000; // noon UTC

class SendingTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    void start()
    {
        m_recorder.reset();
        RecorderConfig config;
        config.app = "ferrow";
        config.directory = QFile::encodeName(m_dir.path()).toStdString() + "/store";
        config.now = [this] { return m_now; };
        config.sessionClock = [] { return std::int64_t{10}; };
        config.transport = std::make_shared<NetworkTransport>(m_intake.endpoint());
        m_recorder = Recorder::start(config);
        ASSERT_TRUE(m_recorder);
        m_recorder->waitForQueue();
    }

    // Sends as the given reason and waits until the intake has seen `requests` requests in all and no
    // request is in flight.
    void send(const std::string& why, qsizetype requests, std::optional<EarlyTry> early = std::nullopt)
    {
        m_recorder->onQueue([this, why, early] { m_recorder->sendNow(why, early); });
        settle(requests);
    }

    void settle(qsizetype requests)
    {
        ASSERT_TRUE(FerrowTest::spinUntil(
            [&] { return m_intake.count() >= requests && !m_recorder->sendingState().inFlight; }));
        m_recorder->waitForQueue();
        EXPECT_EQ(m_intake.count(), requests);
    }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            m_recorder->step("app.sync.done");
    }

    std::unique_ptr<Chunk> current() const
    {
        return Chunk::open(m_recorder->config().directory + '/' + m_recorder->currentName());
    }

    // Losses of one reason: still counted, or already written as a drop record.
    std::int64_t dropped(DropWhy why) const
    {
        const auto drops = m_recorder->drops();
        std::int64_t count = drops.contains(why) ? drops.at(why) : 0;
        const std::string mark = R"(,"dr":")" + std::string(word(why)) + R"("})";
        for (const auto& line : current()->lines(0))
            if (line.text.ends_with(mark)) {
                const auto at = line.text.find(R"("nd":)") + 5;
                count += std::stoll(line.text.substr(at));
            }
        return count;
    }

    QTemporaryDir m_dir;
    FakeIntake m_intake;
    std::int64_t m_now = kNow;
    std::unique_ptr<Recorder> m_recorder;
};

} // namespace

// The user's word against sending holds every road out, an explicit send included; the records wait
// in the store and go with the first send after it is given again.
TEST_F(SendingTest, NothingIsPostedWhileSendingIsRefused)
{
    m_recorder->allowSending(false);
    steps(2);
    for (const char* why : {"send", "tick", "retry"})
        m_recorder->onQueue([this, why] { m_recorder->sendNow(why); });
    m_recorder->sendSoon();
    m_recorder->waitForQueue();
    EXPECT_EQ(m_intake.count(), 0);
    EXPECT_TRUE(m_recorder->isDirty());
    m_recorder->allowSending(true);
    send("send", 1);
    EXPECT_EQ(m_intake.lines(0), 3) << "the launch record and the two steps";
}

TEST_F(SendingTest, TheRequestCarriesTheEnvelopeTheReasonAndTheRecords)
{
    steps(3);
    send("send", 1);
    const FerrowTest::HttpRequest& request = m_intake.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), "/v1/in");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_FALSE(request.headers.contains("cookie"));
    const QJsonObject body = m_intake.body(0);
    EXPECT_EQ(body.value(u"sid"_s).toString().toStdString(), m_recorder->envelope().sid);
    EXPECT_EQ(body.value(u"why"_s).toString(), u"send"_s);
    EXPECT_EQ(m_intake.lines(0), 4) << "the launch record and three steps";
    const auto chunk = current();
    EXPECT_EQ(chunk->sent(), chunk->used());
    EXPECT_EQ(chunk->urgentSent(), chunk->used());
    EXPECT_EQ(Recorder::body(R"({"sv":1})", "tick", {}), R"({"sv":1,"why":"tick","r":[]})");
}

TEST_F(SendingTest, EveryAnswerIsReadAsAcceptedRefusedOrFailed)
{
    struct Row {
        const char* what;
        FakeIntake::Answer answer;
        bool acknowledged;
        int failures;
        std::int64_t refused;
        SendMode mode;
    };
    const Row rows[] = {
        {"accepted", {200, R"({"ok":true,"mode":"all","kept":11})"}, true, 0, 0, SendMode::all},
        {"ok as a number", {200, R"({"ok":1,"mode":"all"})"}, false, 1, 0, SendMode::all},
        {"no mode", {200, R"({"ok":true})"}, false, 1, 0, SendMode::all},
        {"an unknown mode", {200, R"({"ok":true,"mode":"some"})"}, false, 1, 0, SendMode::all},
        {"garbage", {200, "<html>busy</html>"}, false, 1, 0, SendMode::all},
        {"a JSON array", {200, "[true]"}, false, 1, 0, SendMode::all},
        {"a server error", {503, R"({"ok":false,"err":"down"})"}, false, 1, 0, SendMode::all},
        {"bad records", {400, R"({"ok":false,"err":"records"})"}, true, 0, 11, SendMode::all},
        {"another refusal", {400, R"({"ok":false,"err":"later"})"}, false, 0, 0, SendMode::all},
        {"mode off", {200, R"({"ok":true,"mode":"off"})"}, false, 0, 0, SendMode::off},
        {"mode errors", {200, R"({"ok":true,"mode":"errors"})"}, false, 0, 0, SendMode::errors},
    };
    qsizetype requests = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QDir(m_dir.path()).removeRecursively();
        start();
        steps(10);
        m_intake.answer(row.answer);
        send("send", ++requests);
        const auto chunk = current();
        EXPECT_EQ(chunk->sent() > 0, row.acknowledged);
        EXPECT_EQ(m_recorder->sendingState().failures, row.failures);
        EXPECT_EQ(m_recorder->sendingState().nextAttemptAt, row.failures ? kNow + 60'000 : 0);
        EXPECT_EQ(m_recorder->mode(), row.mode);
        // Refused records are counted and written as one drop record before the next request.
        EXPECT_EQ(dropped(DropWhy::refused), row.refused);
    }
}

TEST_F(SendingTest, RecordsTheIntakeCouldNotAccountForCountAsRefused)
{
    steps(99);
    QJsonArray bad;
    for (int i = 0; i < 25; ++i)
        bad.append(i);
    m_intake.answer(
        {200,
         QJsonDocument(QJsonObject{{u"ok"_s, true}, {u"mode"_s, u"all"_s}, {u"kept"_s, 70}, {u"bad"_s, bad}})
             .toJson(QJsonDocument::Compact)});
    send("send", 1);
    EXPECT_EQ(m_intake.lines(0), 100);
    EXPECT_EQ(dropped(DropWhy::refused), 30);
}

TEST_F(SendingTest, ABatchTooLargeIsHalvedUntilItFitsAndOneRecordTooLargeIsGivenUp)
{
    steps(449);
    const FakeIntake::Answer tooLarge{413, R"({"ok":false,"err":"size"})"};
    m_intake.answer(tooLarge);
    m_intake.answer(tooLarge);
    m_intake.answer(tooLarge);
    send("send", 5);
    // 400 refused, 200 refused, 100 refused, 50 taken; then the other 400 (the acceptance restores the
    // limit).
    std::vector<qsizetype> sizes;
    for (qsizetype i = 0; i < m_intake.count(); ++i)
        sizes.push_back(m_intake.lines(i));
    EXPECT_EQ(sizes, (std::vector<qsizetype>{400, 200, 100, 50, 400}));
    EXPECT_EQ(m_intake.why(4), u"send"_s);
    EXPECT_EQ(current()->sent(), current()->used());
    EXPECT_EQ(m_recorder->sendingState().splitLimit, 400);

    // A single record the intake finds too large is given up and its session set aside for an hour.
    QDir(m_dir.path()).removeRecursively();
    start();
    m_intake.answer(tooLarge);
    send("send", 6);
    EXPECT_EQ(m_intake.lines(5), 1);
    EXPECT_EQ(dropped(DropWhy::size), 1);
    EXPECT_TRUE(m_recorder->sendingState().setAside.contains(m_recorder->envelope().sid));
    const auto chunk = current();
    EXPECT_GT(chunk->sent(), 0);
}

TEST_F(SendingTest, TooManyRequestsWaitsForTheLongerOfTheLadderAndRetryAfter)
{
    struct Row {
        QByteArray retryAfter;
        std::int64_t waitMs;
    };
    const Row rows[] = {{"30", 60'000},
                        {"7200", 3'600'000},
                        {"Sat, 19 Dec 2026 20:00:00 GMT", 60'000},
                        {"-5", 60'000},
                        {"soon", 60'000}};
    qsizetype requests = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.retryAfter.constData());
        start();
        steps(2);
        m_intake.answer({429, R"({"ok":false,"err":"busy"})", row.retryAfter});
        send("send", ++requests);
        EXPECT_EQ(m_recorder->sendingState().nextAttemptAt, kNow + row.waitMs);
        // No early try passes during this wait.
        send("send", requests);
        m_recorder->networkChanged(false, false);
        m_recorder->networkChanged(true, false);
        settle(requests);
    }
    EXPECT_EQ(RetryAfter::seconds(std::string_view(" \t120 ")), 120.0);
    EXPECT_FALSE(RetryAfter::seconds(std::string_view("1.5")));
    EXPECT_FALSE(RetryAfter::seconds(std::string_view("99999999999999999999")));
    EXPECT_FALSE(RetryAfter::seconds(std::nullopt));
}

TEST_F(SendingTest, FailuresBackOffByTheLadderWithOneEarlySendAndOneNetworkReturn)
{
    m_intake.otherwise({503, "{}"});
    steps(1);
    qsizetype requests = 0;
    std::vector<std::int64_t> waits;
    for (int i = 0; i < 6; ++i) {
        send("tick", ++requests);
        waits.push_back(m_recorder->sendingState().nextAttemptAt - m_now);
        m_now = m_recorder->sendingState().nextAttemptAt;
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{60'000, 120'000, 240'000, 480'000, 960'000, 3'600'000}));

    // Within the wait after a failure: a tick sends nothing, one explicit send passes, so does one
    // return of the network, and a second send does not.
    send("tick", ++requests);
    const std::int64_t waitEnd = m_recorder->sendingState().nextAttemptAt;
    m_now += 1000;
    send("tick", requests);
    send("send", ++requests);
    EXPECT_EQ(m_recorder->sendingState().nextAttemptAt, waitEnd)
        << "an early failure does not climb the ladder";
    m_recorder->networkChanged(false, false);
    m_recorder->networkChanged(true, false);
    settle(++requests);
    EXPECT_EQ(m_intake.why(requests - 1), u"retry"_s);
    send("send", requests);

    // The clock set back by more than an hour ends the wait at once.
    m_now -= 2 * 3'600'000;
    m_intake.otherwise({});
    send("tick", ++requests);
    EXPECT_EQ(m_recorder->sendingState().failures, 0);
}

TEST_F(SendingTest, AnUnansweredRequestExpiresAsAFailureAndItsLateAnswerIsIgnored)
{
    m_intake.answer({200, R"({"ok":true,"mode":"all"})", {}, true});
    steps(1);
    m_recorder->onQueue([this] { m_recorder->sendNow("send"); });
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return m_intake.count() == 1; }));
    EXPECT_TRUE(m_recorder->sendingState().inFlight);
    // A second ask waits for the flight.
    m_recorder->onQueue([this] { m_recorder->sendNow("tick"); });
    m_recorder->waitForQueue();
    EXPECT_EQ(m_intake.count(), 1);
    m_now += 120'000;
    m_recorder->onQueue([this] { m_recorder->tick(); });
    m_recorder->waitForQueue();
    EXPECT_FALSE(m_recorder->sendingState().inFlight);
    EXPECT_EQ(m_recorder->sendingState().failures, 1);
    // The held answer now comes: nothing changes.
    for (auto* responder : m_intake.http().openResponders())
        responder->reply(200, R"({"ok":true,"mode":"all"})");
    m_recorder->waitForQueue();
    EXPECT_EQ(m_recorder->sendingState().failures, 1);
    EXPECT_EQ(current()->sent(), 0);
}

TEST_F(SendingTest, AModeThatCannotBeStoredHoldsForThisProcessOnly)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_recorder->config().directory + "/mode")));
    m_intake.answer({200, R"({"ok":true,"mode":"errors"})"});
    steps(1);
    send("send", 1);
    EXPECT_EQ(m_recorder->mode(), SendMode::errors);
    start();
    EXPECT_EQ(m_recorder->mode(), SendMode::all);
}

TEST_F(SendingTest, AModeChangeToAllIsStoredAndTheBacklogFollowsAtOnce)
{
    m_intake.answer({200, R"({"ok":true,"mode":"errors"})"});
    steps(1);
    send("send", 1);
    QFile mode(QString::fromStdString(m_recorder->config().directory + "/mode"));
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll(), "errors");
    mode.close();
    // In mode errors only urgent records go: none waits, so the first tick asks for the mode.
    m_intake.answer({200, R"({"ok":true,"mode":"all"})"});
    m_recorder->onQueue([this] { m_recorder->tick(); });
    settle(3);
    EXPECT_EQ(m_intake.lines(1), 0) << "a mode ask carries no records";
    EXPECT_EQ(m_intake.lines(2), 2) << "the records kept in mode errors follow";
    ASSERT_TRUE(mode.open(QIODevice::ReadOnly));
    EXPECT_EQ(mode.readAll(), "all");
}

TEST_F(SendingTest, KicksMergeIntoOneUrgentSendAndASendLeadsThem)
{
    RecorderConfig config = m_recorder->config();
    m_recorder.reset();
    config.timers = true;
    config.urgentDelay = 0;
    config.directory += "-timers";
    m_recorder = Recorder::start(config);
    ASSERT_TRUE(m_recorder);
    m_recorder->onQueue([this] {
        m_recorder->kick("error");
        m_recorder->kick("send");
        m_recorder->kick("crash");
    });
    settle(1);
    EXPECT_EQ(m_intake.why(0), u"send"_s);
}

TEST(NetworkTransportTest, OnlyHttpsOrThisComputersLoopbackIsSpokenTo)
{
    EXPECT_TRUE(NetworkTransport::isAllowed(QUrl(u"https://logs.example.net/v1/in"_s)));
    EXPECT_TRUE(NetworkTransport::isAllowed(QUrl(u"http://127.0.0.1:4567/v1/in"_s)));
    EXPECT_TRUE(NetworkTransport::isAllowed(QUrl(u"http://[::1]:4567/v1/in"_s)));
    EXPECT_FALSE(NetworkTransport::isAllowed(QUrl(u"http://logs.example.net/v1/in"_s)));
    EXPECT_FALSE(NetworkTransport::isAllowed(QUrl(u"https://user:secret@logs.example.net/v1/in"_s)));
    EXPECT_FALSE(NetworkTransport::isAllowed(QUrl(u"ftp://logs.example.net/"_s)));
    EXPECT_FALSE(NetworkTransport::isAllowed(QUrl()));
}
