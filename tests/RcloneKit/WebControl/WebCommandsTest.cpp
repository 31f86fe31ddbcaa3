#include "RcloneKit/Cloud/LiveTree.h"
#include "support/SecretsOutOfJournal.h"
#include "support/WebEngineStand.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <numeric>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Route = FakeCloud::Route;

namespace {

const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

const QString kTask = u"0B8E0D52-7C4A-4F2B-9E61-3D0A5C2F1B77"_s;

QJsonObject startNow(const QString& task = kTask)
{
    return {{u"type"_s, u"startNow"_s}, {u"taskId"_s, task}};
}

QJsonObject scheduleUpload(const QString& from, const QString& to, qint64 delay = 0)
{
    return {{u"type"_s, u"scheduleUpload"_s},
            {u"fromId"_s, from},
            {u"toId"_s, to},
            {u"toPath"_s, u"renders//week 3/./final"_s},
            {u"delaySec"_s, delay}};
}

// Online, paired with "owner-1", with one remote and one allowed folder published.
struct CommandStand : WebEngineStand {
    CommandStand()
    {
        // Minutes pass without a word on the streams here; the idle rule is the streams' own test.
        timing.streamIdle = seconds(3600);
        // The stand-in's clock stands still, so each heartbeat would move the learnt offset by the
        // time that passed; the offset is the heartbeat's test.
        timing.heartbeat = seconds(3600);
        host.current.remotes = {WebRemoteInfo(u"work"_s, u"Google Drive"_s, std::nullopt, std::nullopt)};
        host.current.folders = {WebFolderInfo{u"Renders"_s, u"/srv/renders"_s}};
    }
    QString remoteID() const { return WebIDs{salt()}.remote(u"work"_s); }
    QString folderID() const { return WebIDs{salt()}.folder(u"Renders"_s); }
    QString salt() const { return store->current()->salt; }
    QString id(int n) const { return u"-Cmd%1"_s.arg(n, 4, 10, QChar(u'0')); }
};

} // namespace

TEST(WebCommands, EachCommandGetsTheAnswerItsChecksGive)
{
    struct Case {
        const char* name;
        std::function<void(CommandStand&)> setUp;
        std::function<QJsonValue(CommandStand&)> request;
        QString state;
        QString message;
        std::optional<WebAction> performed;
    };
    const QString now = u"now"_s;
    const std::vector<Case> cases{
        {"carried out",
         {},
         [](CommandStand&) { return startNow(); },
         u"done"_s,
         {},
         WebAction::StartNow{kTask}},
        {"not done by the host", [](CommandStand& s) { s.host.performs = false; },
         [](CommandStand&) { return startNow(); }, u"failed"_s, u"The computer could not do that"_s,
         WebAction::StartNow{kTask}},
        {"refused by the host",
         [](CommandStand& s) { s.host.refuse = [](const WebAction&) { return QString(250, u'r'); }; },
         [](CommandStand&) { return startNow(); }, u"rejected"_s, QString(200, u'r'), std::nullopt},
        {"no command at all: the time is judged first",
         {},
         [](CommandStand&) { return QJsonValue(u"hi"_s); },
         u"expired"_s,
         u"The time on this command is wrong"_s,
         std::nullopt},
        {"issued six minutes ago",
         {},
         [](CommandStand& s) {
             QJsonObject r = startNow();
             r[u"issuedAt"_s] = s.serverNow() - 360000;
             return r;
         },
         u"expired"_s,
         u"Too old: the computer was not listening when it was sent"_s,
         std::nullopt},
        {"a malformed task id",
         {},
         [](CommandStand&) { return startNow(u"short"_s); },
         u"rejected"_s,
         u"Bad task id"_s,
         std::nullopt},
        {"an allowed folder to a known remote",
         {},
         [](CommandStand& s) { return scheduleUpload(s.folderID(), s.remoteID(), 90); },
         u"done"_s,
         {},
         WebAction::ScheduleUpload{u"/srv/renders"_s, u"work"_s, u"renders/week 3/final"_s, 90}},
        {"an allowed folder to an unknown remote",
         {},
         [](CommandStand& s) { return scheduleUpload(s.folderID(), u"r-0000000000"_s); },
         u"rejected"_s,
         u"That destination is not set up on this computer"_s,
         std::nullopt},
        {"a folder neither allowed nor listed",
         {},
         [](CommandStand& s) { return scheduleUpload(u"f-0000000000"_s, s.remoteID()); },
         u"rejected"_s,
         u"That folder is not on the allowed list"_s,
         std::nullopt},
        {"the owner node names another owner",
         [](CommandStand& s) {
             s.cloud.answerNext(Route::database, {200, R"({"uid":"owner-2"})"});
         },
         [](CommandStand&) { return startNow(); }, u"rejected"_s,
         u"The owner is not the one this computer was paired with"_s, std::nullopt},
        {"the owner node cannot be read",
         [](CommandStand& s) {
             s.cloud.answerNext(Route::database, {503, "{}"});
         },
         [](CommandStand&) { return startNow(); }, u"rejected"_s,
         u"The owner is not the one this computer was paired with"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandStand stand;
        ASSERT_TRUE(stand.online());
        if (c.setUp)
            c.setUp(stand);
        const int snapshots = stand.host.snapshots;
        const QJsonValue request = c.request(stand);
        if (request.isObject() && !request.toObject().contains(u"issuedAt"_s))
            stand.send(u"-Cmd1"_s, request.toObject());
        else
            stand.sendRaw(u"-Cmd1"_s, request);
        const QJsonObject result = stand.answered(u"-Cmd1"_s);
        EXPECT_EQ(result[u"state"_s].toString(), c.state);
        EXPECT_EQ(result[u"msg"_s].toString(), c.message);
        EXPECT_EQ(result.contains(u"msg"_s), !c.message.isEmpty());
        EXPECT_TRUE(result[u"at"_s].isDouble());
        // A command carried out is answered "running" first, a refused one only once.
        EXPECT_EQ(stand.answers(u"-Cmd1"_s), c.performed ? 2 : 1);
        if (c.performed) {
            ASSERT_EQ(stand.host.performed.size(), 1u);
            EXPECT_EQ(stand.host.performed.front(), *c.performed);
        } else {
            EXPECT_TRUE(stand.host.performed.empty());
        }
        // Only a done command is published at once.
        EXPECT_EQ(stand.host.snapshots, snapshots + (c.state == u"done"_s ? 1 : 0));
        // The observer hears the last answer only.
        ASSERT_EQ(stand.events.size(), 1u);
        const auto* told = std::get_if<WebControlEvent::Command>(&stand.events.front().kind);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->state, c.state);
        EXPECT_EQ(told->type,
                  request.isObject() ? std::optional(request[u"type"_s].toString()) : std::nullopt);
    }
}

TEST(WebCommands, AnsweredAndReplayedCommandsAreNotCarriedOutAgain)
{
    CommandStand stand;
    ASSERT_TRUE(stand.online());
    // Answered by an earlier run, and a child that holds no request yet.
    stand.cloud.setValue(
        stand.devicePath(u"commands"_s),
        QJsonObject{{u"-Cmd0001"_s, QJsonObject{{u"request"_s, startNow()},
                                                {u"result"_s, QJsonObject{{u"state"_s, u"done"_s}}}}},
                    {u"-Cmd0002"_s, QJsonObject{{u"note"_s, 1}}}});
    stand.send(u"-Cmd0003"_s, startNow());
    EXPECT_EQ(stand.answered(u"-Cmd0003"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.performed.size(), 1u);
    EXPECT_EQ(stand.answers(u"-Cmd0001"_s), 0);

    // The child without a request was not taken: once it holds one, it is carried out.
    stand.send(u"-Cmd0002"_s, startNow());
    EXPECT_EQ(stand.answered(u"-Cmd0002"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.performed.size(), 2u);

    // The page writes a carried-out command again, without its answer: it is not done twice.
    stand.cloud.setValue(stand.devicePath(u"commands/-Cmd0003"_s), QJsonObject{{u"request"_s, startNow()}});
    stand.send(u"-Cmd0004"_s, startNow());
    EXPECT_EQ(stand.answered(u"-Cmd0004"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.performed.size(), 3u);
    EXPECT_EQ(stand.answers(u"-Cmd0003"_s), 2);

    // An id that would reach another node is never taken up.
    stand.cloud.setValue(stand.devicePath(u"commands"_s) + u"/a.b"_s,
                         QJsonObject{{u"request"_s, startNow()}});
    stand.send(u"-Cmd0005"_s, startNow());
    EXPECT_EQ(stand.answered(u"-Cmd0005"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.performed.size(), 4u);
}

// Hundreds of answered commands make a node long enough to be read on a worker; the command written
// right after it waits its turn (read first, it would be lost under the node's put), and none of the
// answered ones is carried out.
TEST(WebCommands, ALongCommandsNodeIsReadInItsTurn)
{
    CommandStand stand;
    ASSERT_TRUE(stand.online());
    QJsonObject commands;
    const QJsonObject answer{{u"state"_s, u"done"_s}, {u"msg"_s, QString(200, u'x')}};
    for (int i = 1; i <= 400; ++i)
        commands[stand.id(i)] = QJsonObject{{u"request"_s, startNow()}, {u"result"_s, answer}};
    ASSERT_GE(QJsonDocument(commands).toJson(QJsonDocument::Compact).size(), LiveTree::workerBytes);
    stand.cloud.setValue(stand.devicePath(u"commands"_s), commands);
    stand.send(stand.id(401), startNow());
    EXPECT_EQ(stand.answered(stand.id(401))[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.performed.size(), 1u);
    EXPECT_EQ(stand.answers(stand.id(1)), 0);
}

TEST(WebCommands, ALostAnswerIsNeitherRetriedNorHandledAgain)
{
    CommandStand stand;
    ASSERT_TRUE(stand.online());
    // The database refuses this computer's answers to one command.
    const QString lost = u"-Cmd0001"_s;
    stand.cloud.setRule([lost](const QString&, const QStringList& path, bool write) {
        return !(write && path.contains(lost) && path.endsWith(u"result"_s));
    });
    stand.send(lost, startNow());
    ASSERT_TRUE(spinUntil([&] { return stand.answers(lost) == 2; }));
    EXPECT_TRUE(stand.result(lost).isEmpty());
    stand.send(u"-Cmd0002"_s, startNow());
    EXPECT_EQ(stand.answered(u"-Cmd0002"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.answers(lost), 2);
    EXPECT_EQ(stand.host.performed.size(), 2u);
}

TEST(WebCommands, TheTwoHundredAndFirstIdPushesTheFirstOutOfMemory)
{
    CommandStand stand;
    ASSERT_TRUE(stand.online());
    // 201 answered commands come and go, one at a time, as the tidying would have them.
    for (int i = 1; i <= 201; ++i) {
        const QString path = stand.devicePath(u"commands/"_s + stand.id(i));
        stand.cloud.setValue(
            path, QJsonObject{{u"request"_s, startNow()}, {u"result"_s, QJsonObject{{u"state"_s, 1}}}});
        stand.cloud.setValue(path, QJsonValue::Null);
    }
    // The second is still remembered: its return without an answer is not taken up. The engine reads
    // the changes in order, so had it been taken up, that would be seen before the first's answer.
    QJsonObject request = startNow();
    request[u"issuedAt"_s] = stand.serverNow();
    const QString second = stand.devicePath(u"commands/"_s + stand.id(2));
    stand.cloud.setValue(second, QJsonObject{{u"request"_s, request}});
    stand.cloud.setValue(second, QJsonValue::Null);
    // The first was pushed out: it is taken up again.
    stand.send(stand.id(1), startNow());
    EXPECT_EQ(stand.answered(stand.id(1))[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.performed.size(), 1u);
    EXPECT_EQ(stand.answers(stand.id(2)), 0);
}

TEST(WebCommands, TenCommandsAMinuteAreTakenAndTheWindowSlides)
{
    CommandStand stand;
    ASSERT_TRUE(stand.online());
    int n = 0;
    const auto sent = [&](const QJsonObject& request) {
        const QString id = stand.id(++n);
        stand.send(id, request);
        return stand.answered(id);
    };
    // Refused commands take no place in the window.
    stand.host.refuse = [](const WebAction&) { return u"No"_s; };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sent(startNow())[u"state"_s].toString(), u"rejected"_s);
    stand.host.refuse = nullptr;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sent(startNow())[u"state"_s].toString(), u"done"_s);
        // Spread over the minute; the first of the ten stands at the start.
        if (i == 0) {
            stand.clock.advance(30s);
            ASSERT_TRUE(stand.settled());
        }
    }
    const QJsonObject eleventh = sent(startNow());
    EXPECT_EQ(eleventh[u"state"_s].toString(), u"rejected"_s);
    EXPECT_EQ(eleventh[u"msg"_s].toString(), u"Too many commands in one minute"_s);

    stand.clock.advance(29999ms);
    ASSERT_TRUE(stand.settled());
    EXPECT_EQ(sent(startNow())[u"msg"_s].toString(), u"Too many commands in one minute"_s);
    // Sixty seconds after the first was accepted, its place is free, and only its.
    stand.clock.advance(1ms);
    ASSERT_TRUE(stand.settled());
    EXPECT_EQ(sent(startNow())[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(sent(startNow())[u"state"_s].toString(), u"rejected"_s);
    EXPECT_EQ(stand.host.performed.size(), 11u);
}

TEST(WebCommands, FiveWaitingWebUploadsHoldBackNewUploadsOnly)
{
    struct Case {
        qint64 waiting;
        const char* type;
        QString state;
    };
    const std::vector<Case> cases{
        {4, "scheduleUpload", u"done"_s}, {5, "scheduleUpload", u"rejected"_s},
        {5, "runAgain", u"rejected"_s},   {4, "runAgain", u"done"_s},
        {5, "startNow", u"done"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.waiting) + " " + c.type);
        CommandStand stand;
        ASSERT_TRUE(stand.online());
        stand.host.waiting = c.waiting;
        QJsonObject request = startNow();
        if (QLatin1StringView(c.type) == "scheduleUpload"_L1)
            request = scheduleUpload(stand.folderID(), stand.remoteID());
        else if (QLatin1StringView(c.type) == "runAgain"_L1)
            request = {{u"type"_s, u"runAgain"_s}, {u"taskId"_s, kTask}, {u"delaySec"_s, 0}};
        stand.send(u"-Cmd1"_s, request);
        const QJsonObject result = stand.answered(u"-Cmd1"_s);
        EXPECT_EQ(result[u"state"_s].toString(), c.state);
        if (c.state == u"rejected"_s) {
            EXPECT_EQ(result[u"msg"_s].toString(), u"Too many web uploads are waiting"_s);
        }
    }
}

TEST(WebCommands, TidyingDeletesAnswersOlderThanAnHourAndTheOldestAnsweredPastFifty)
{
    struct Case {
        const char* name;
        // Ages in ms of each command's answer at the tidy, oldest id first; none: no answer.
        std::vector<std::optional<qint64>> ages;
        std::vector<int> deleted;
    };
    const auto many = [](int count, std::optional<qint64> age, int unanswered) {
        std::vector<std::optional<qint64>> out(std::size_t(count), age);
        for (int i = 0; i < unanswered; ++i)
            out[std::size_t(i)] = std::nullopt;
        return out;
    };
    std::vector<int> tenOldest(10);
    std::iota(tenOldest.begin(), tenOldest.end(), 1);
    const std::vector<Case> cases{
        {"exactly an hour is kept, a millisecond more is not", {3'600'000, 3'600'001, 5, std::nullopt}, {2}},
        {"sixty answered within the hour", many(60, 1000, 0), tenOldest},
        {"sixty, the ten oldest unanswered", many(60, 1000, 10), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandStand stand;
        ASSERT_TRUE(stand.online());
        // The tidy runs a minute from now.
        const double tidyAt = stand.serverNow() + 60000;
        QJsonObject tree;
        for (std::size_t i = 0; i < c.ages.size(); ++i) {
            QJsonObject child{{u"note"_s, 1}};
            if (c.ages[i])
                child[u"result"_s] =
                    QJsonObject{{u"state"_s, u"done"_s}, {u"at"_s, tidyAt - double(*c.ages[i])}};
            tree.insert(stand.id(int(i) + 1), child);
        }
        stand.cloud.setValue(stand.devicePath(u"commands"_s), tree);
        stand.clock.advance(60s);
        ASSERT_TRUE(spinUntil([&] { return stand.requests("GET", stand.devicePath(u"commands"_s)) == 1; }));
        ASSERT_TRUE(stand.settled());
        std::vector<int> deleted;
        for (std::size_t i = 0; i < c.ages.size(); ++i)
            if (stand.requests("DELETE", stand.devicePath(u"commands/"_s + stand.id(int(i) + 1))) == 1)
                deleted.push_back(int(i) + 1);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(stand.cloud.value(stand.devicePath(u"commands"_s)).toObject().size(),
                  qsizetype(c.ages.size() - c.deleted.size()));
    }
}
