/*
 * Runs RealtimeDatabase against a fake cloud and checks both ends of each exchange: the request
 * the cloud recorded and the reply or failure the caller got. A stand holds the cloud, the session
 * and the clock, and builds the database under test from them. Tests that send requests make their
 * own stand, so tokens, stored values and request counts don't leak from one test into another.
 * Tasks run to their end through runTask, or are started side by side when a request has to be
 * held open midway. The order inside a test matters: rules, server time, held routes and prepared
 * answers are set before the call they are meant to affect.
 */
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"
#include "support/Spin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using Route = FakeCloud::Route;

namespace {

// The variable exists for its initialiser, which registers the environment during static
// initialisation, before the tests are run. GoogleTest takes ownership of the object, so it must
// not be deleted here.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// The text has to be valid JSON: the parse result is dereferenced without a check, so this is for
// literals written in the tests, not for data under test.
JSONValue json(const QByteArray& text)
{
    return *JSONValue::parse(text);
}

QJsonValue qjson(const QByteArray& text)
{
    // The brackets let a bare scalar or null through, since a QJsonDocument holds an array or an
    // object at its top. Text that doesn't parse gives an empty array, and at(0) then returns an
    // undefined value rather than null.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// A database over the stand, its clock reading one second later at every look.
struct DatabaseStand : CloudStand {
    using CloudStand::CloudStand;

    RealtimeDatabase database() const
    {
        // The counter is shared so that copies of the clock function go on counting together
        // instead of each restarting. The first look reads 09:00:01 and the second 09:00:02, which
        // lets a test demand that sentAt is strictly before receivedAt. Each call of database()
        // starts a new count.
        auto tick = std::make_shared<int>(0);
        return RealtimeDatabase(config(), session, wire, [tick] {
            return QDateTime(QDate(2025, 3, 5), QTime(9, 0), QTimeZone::utc()).addSecs(++*tick);
        });
    }
    // The query of the last database request, as its items.
    QList<QPair<QString, QString>> lastQuery() const
    {
        // A database request must already have been made, since back() needs a non-empty list. The
        // token travels in the query, so decoding the items is how tests see which token was used.
        const QByteArray target = cloud.requests(Route::database).back().target;
        return QUrlQuery(QString::fromUtf8(target.mid(target.indexOf('?') + 1)))
            .queryItems(QUrl::FullyDecoded);
    }
    QByteArray lastPath() const { return cloud.requests(Route::database).back().path(); }
};

// Gives the failure's case, or nullopt when the task ran to its end. Only DatabaseFailure is
// caught; another exception, such as the session's WebAuthFailure, goes on to the test and fails
// it there.
std::optional<DatabaseFailure::Case> failureOf(QCoro::Task<DatabaseReply> task)
{
    try {
        runTask(std::move(task));
    } catch (const DatabaseFailure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

} // namespace

TEST(RealtimeDatabase, PathRules)
{
    struct Case {
        QString path;
        // The path expected on the wire, without its query; nullopt means the path must be refused
        // and no database request sent.
        std::optional<QByteArray> sent;
    };
    const std::vector<Case> cases{
        {"devices/uid-1/name_2", "/devices/uid-1/name_2.json"},
        {"a", "/a.json"},
        // A trailing slash is not refused: the address ends in "/" and ".json".
        {"a/", "/a/.json"},
        {"", std::nullopt},
        {"/a", std::nullopt},
        {"a//b", std::nullopt},
        {"a b", std::nullopt},
        {"a.b", std::nullopt},
        {"a?auth=x", std::nullopt},
        {"a%2Fb", std::nullopt},
        {u"café"_s, std::nullopt},
        {"..", std::nullopt},
    };
    // One stand serves all the cases, so the first case signs up and the later ones reuse that
    // identity. This is why the sign-up count stays at 1 throughout the loop, and why database
    // requests are compared with a count taken before each call.
    DatabaseStand stand;
    const RealtimeDatabase db = stand.database();
    for (const Case& c : cases) {
        const qsizetype before = stand.cloud.count(Route::database);
        const auto failure = failureOf(db.get(c.path));
        // The token comes first, so even the first refusal has one behind it.
        EXPECT_EQ(stand.cloud.count(Route::signUp), 1) << c.path.toStdString();
        if (c.sent) {
            EXPECT_FALSE(failure) << c.path.toStdString();
            ASSERT_EQ(stand.cloud.count(Route::database), before + 1) << c.path.toStdString();
            EXPECT_EQ(stand.lastPath(), *c.sent);
        } else {
            EXPECT_EQ(failure, DatabaseFailure::Case::badPath) << c.path.toStdString();
            EXPECT_EQ(stand.cloud.count(Route::database), before) << c.path.toStdString();
        }
    }
}

TEST(RealtimeDatabase, WritesAskForSilenceUnlessTheyWantAnEcho)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<DatabaseReply>(const RealtimeDatabase&)> call;
        QByteArray method;
        // Silent means that print=silent is in the query and the answer is a 204 without a value.
        // The delete case isn't silent, so it gets a 200 whose value is JSON null, which is
        // different from having no value.
        bool silent;
        std::optional<QByteArray> echoed;
    };
    const JSONValue value = json(R"({"name":"Kitchen","seen":12})");
    const std::vector<Case> cases{
        {"get", [](auto& db) { return db.get("devices/d"); }, "GET", false, R"({"name":"Old"})"},
        {"put", [&](auto& db) { return db.put("devices/d", value, false); }, "PUT", true, std::nullopt},
        {"put echoed", [&](auto& db) { return db.put("devices/d", value, true); }, "PUT", false,
         R"({"name":"Kitchen","seen":12})"},
        {"patch", [&](auto& db) { return db.patch("devices/d", value, false); }, "PATCH", true, std::nullopt},
        {"patch echoed", [&](auto& db) { return db.patch("devices/d", value, true); }, "PATCH", false,
         R"({"name":"Kitchen","seen":12})"},
        {"delete", [](auto& db) { return db.remove("devices/d"); }, "DELETE", false, "null"},
        {"send without body", [](auto& db) { return db.send("GET", "devices/d", std::nullopt, false); },
         "GET", true, std::nullopt},
        {"send echoed", [&](auto& db) { return db.send("PUT", "devices/d", value, true); }, "PUT", false,
         R"({"name":"Kitchen","seen":12})"},
    };
    for (const std::optional<QString>& ns : {std::optional<QString>(), std::optional<QString>("fake-ns")}) {
        for (const Case& c : cases) {
            // A new stand for each case puts the node back to its old value, so an echo of
            // "Kitchen" can only come from the write just made.
            DatabaseStand stand(FakeCloud::Options{.databaseNamespace = ns});
            stand.cloud.setValue("devices/d", qjson(R"({"name":"Old"})"));
            const DatabaseReply reply = runTask(c.call(stand.database()));
            const HttpRequest sent = stand.cloud.requests(Route::database).back();
            EXPECT_EQ(sent.method, c.method) << c.name;
            // This layer adds no header of its own.
            EXPECT_FALSE(sent.headers.contains("content-type")) << c.name;
            const QString token = runTask(stand.session->token());
            // The lists are compared whole, so the order counts too: ns first if there is one,
            // then auth, then print. An extra item would also fail the comparison.
            QList<QPair<QString, QString>> query;
            if (ns)
                query.append(QPair<QString, QString>("ns", *ns));
            query.append(QPair<QString, QString>("auth", token));
            if (c.silent)
                query.append(QPair<QString, QString>("print", "silent"));
            EXPECT_EQ(stand.lastQuery(), query) << c.name;
            EXPECT_TRUE(reply.ok()) << c.name;
            EXPECT_EQ(reply.status, c.silent ? 204 : 200) << c.name;
            if (c.echoed)
                EXPECT_EQ(reply.value, json(*c.echoed)) << c.name;
            else
                EXPECT_FALSE(reply.value) << c.name;
            EXPECT_LT(reply.sentAt, reply.receivedAt) << c.name;
        }
    }
}

TEST(RealtimeDatabase, WritesReachTheTree)
{
    DatabaseStand stand;
    const RealtimeDatabase db = stand.database();
    // Set before the put, because the fake cloud replaces {".sv":"timestamp"} with this time when
    // it stores the value. The null member "gone" isn't stored at all.
    stand.cloud.setServerTime(1'700'000'000'123);
    runTask(db.put("devices/d", json(R"({"name":"Kitchen","at":{".sv":"timestamp"},"gone":null})"), false));
    EXPECT_EQ(stand.cloud.value("devices/d"), qjson(R"({"name":"Kitchen","at":1700000000123})"));
    // A patch key may itself be a path: "queue/c1" creates the nested objects queue and c1. The
    // name is replaced, while "at", which the patch doesn't mention, keeps its value.
    runTask(db.patch("devices/d", json(R"({"name":"Hall","queue/c1":{"kind":"list"}})"), false));
    EXPECT_EQ(stand.cloud.value("devices/d"),
              qjson(R"({"name":"Hall","at":1700000000123,"queue":{"c1":{"kind":"list"}}})"));
    runTask(db.remove("devices/d/queue"));
    EXPECT_EQ(stand.cloud.value("devices"), qjson(R"({"d":{"name":"Hall","at":1700000000123}})"));

    // A node that is not there reads as null: a value, not an absent one.
    const DatabaseReply missing = runTask(db.get("nowhere"));
    EXPECT_TRUE(missing.ok());
    EXPECT_EQ(missing.value, JSONValue());
}

// A status alone never raises a failure here. Of the statuses tried, 200 and 204 count as ok and
// 201 doesn't. The value depends on the body, not on the status: a refused request with a JSON
// body still carries it, while an HTML or empty body leaves the value absent.
TEST(RealtimeDatabase, EveryStatusIsAReply)
{
    struct Case {
        const char* name;
        FakeCloud::Answer answer;
        bool ok;
        std::optional<QByteArray> value;
    };
    const std::vector<Case> cases{
        {"created is not what a write answers", {201, R"({"name":"x"})"}, false, R"({"name":"x"})"},
        {"refused token",
         {401, R"({"error":"Unauthorized request."})"},
         false,
         R"({"error":"Unauthorized request."})"},
        {"an HTML page",
         {502, "<html><body>Bad gateway</body></html>", {{"Content-Type", "text/html"}}},
         false,
         std::nullopt},
        {"busy", {429, ""}, false, std::nullopt},
        {"a bare scalar", {200, "\"text\""}, true, "\"text\""},
        {"no content", {204, ""}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        DatabaseStand stand;
        stand.cloud.answerNext(Route::database, c.answer);
        const DatabaseReply reply = runTask(stand.database().get("a"));
        EXPECT_EQ(reply.status, c.answer.status) << c.name;
        EXPECT_EQ(reply.ok(), c.ok) << c.name;
        EXPECT_EQ(reply.value, c.value ? std::optional(json(*c.value)) : std::nullopt) << c.name;
    }
}

TEST(RealtimeDatabase, RefusalsOfTheStandInAreReplies)
{
    DatabaseStand stand;
    // Under this rule an identity may use only the node named by its own uid, so the uid has to be
    // fetched before the paths can be built. The same session then gets 204 for its own node and
    // 403 for another's.
    stand.cloud.setRule(FakeCloud::ownNodesUnder({"devices"}));
    const RealtimeDatabase db = stand.database();
    const QString uid = runTask(stand.session->ensureIdentity()).uid;
    EXPECT_EQ(runTask(db.put("devices/" + uid + "/name", json("\"mine\""), false)).status, 204);
    EXPECT_EQ(runTask(db.put("devices/someone-else/name", json("\"theirs\""), false)).status, 403);
    EXPECT_EQ(runTask(db.get("devices/someone-else")).value, json(R"({"error":"Permission denied"})"));

    // A token the database no longer knows is the caller's to renew: the reply says 401, no more.
    stand.cloud.forgetIdTokens();
    EXPECT_EQ(runTask(db.get("devices/" + uid)).status, 401);
    EXPECT_EQ(stand.cloud.count(Route::token), 0);
    // The renewal is asked for explicitly; the zero count above shows that the 401 didn't start
    // one. The read that follows finds the name written before the tokens were forgotten.
    runTask(stand.session->refresh());
    EXPECT_EQ(runTask(db.get("devices/" + uid)).value, json(R"({"name":"mine"})"));
}

TEST(RealtimeDatabase, ConcurrentRequestsShareOneRenewedToken)
{
    DatabaseStand stand;
    const RealtimeDatabase db = stand.database();
    // Signs up and leaves a token in the session, so that the requests below need a renewal rather
    // than a first sign-up. It is also the one database request counted while the renewal is held.
    runTask(db.put("a", json("1"), false));
    stand.clock.advance(std::chrono::seconds(3000));
    // Holding the token route keeps the renewal open while all three requests are started.
    // Otherwise the first could finish renewing before the others asked, and the test would show
    // nothing about sharing.
    stand.cloud.hold(Route::token);
    Started<DatabaseReply> first(db.get("a"));
    Started<DatabaseReply> second(db.put("b", json("2"), true));
    Started<DatabaseReply> third(db.remove("a"));
    ASSERT_TRUE(spinUntil([&] { return stand.cloud.heldCount(Route::token) == 1; }));
    EXPECT_EQ(stand.cloud.count(Route::database), 1);
    stand.cloud.release(Route::token);
    ASSERT_TRUE(first.finish() && second.finish() && third.finish());
    EXPECT_EQ(stand.cloud.count(Route::token), 1);
    ASSERT_TRUE(first.value && second.value && third.value);
    EXPECT_TRUE(first.value->ok() && second.value->ok() && third.value->ok());
    // Each request carried the one renewed token.
    const auto requests = stand.cloud.requests(Route::database);
    ASSERT_EQ(requests.size(), 4);
    QSet<QString> tokens;
    // Starts at 1 because request 0 is the put from before the clock moved and carries the old
    // token. The three later requests must add just one distinct token to the set.
    for (qsizetype i = 1; i < requests.size(); ++i)
        tokens.insert(
            QUrlQuery(QString::fromUtf8(requests[i].target.mid(requests[i].target.indexOf('?') + 1)))
                .queryItemValue("auth", QUrl::FullyDecoded));
    EXPECT_EQ(tokens.size(), 1);
    EXPECT_EQ(stand.cloud.uidOf(*tokens.begin()), stand.session->current()->uid);
}

TEST(RealtimeDatabase, FailuresBelowHttpCarryTheirCaseOnly)
{
    DatabaseStand stand;
    // Has to be in place before database() is called, since that is where the config is read.
    // Sign-up still reaches the fake cloud; only the database address is dead.
    stand.overrides = [](WebControlConfig& c) { c.databaseURL = deadAddress(); };
    const RealtimeDatabase db = stand.database();
    EXPECT_EQ(failureOf(db.get("a")), DatabaseFailure::Case::unreachable);

    // The session's own failure passes through unchanged, and nothing is sent.
    DatabaseStand refused;
    refused.cloud.answerNext(Route::signUp, {400, R"({"error":{"message":"OPERATION_NOT_ALLOWED"}})"});
    try {
        runTask(refused.database().put("a", JSONValue(), false));
        ADD_FAILURE() << "the put went through";
    } catch (const WebAuthFailure& failure) {
        EXPECT_EQ(failure, WebAuthFailure::notAllowed());
    }
    EXPECT_EQ(refused.cloud.count(Route::database), 0);

    // A cancellation is passed on as one.
    DatabaseStand held;
    held.cloud.hold(Route::database);
    CancelToken cancel;
    Started<DatabaseReply> asking(held.database().get("a", cancel));
    // Waits until the request has arrived at the cloud, so the cancellation hits one that is under
    // way rather than one not yet sent.
    ASSERT_TRUE(spinUntil([&] { return held.cloud.heldCount(Route::database) == 1; }));
    cancel.cancel();
    ASSERT_TRUE(asking.finish());
    EXPECT_THROW(std::rethrow_exception(asking.error), CancellationError);
}

TEST(RealtimeDatabase, FeedbackIsCheckedBeforeAnyTokenAndWrittenInOneUpdate)
{
    const QString id = "-Nabcdefghij_klmn-01";
    ASSERT_EQ(id.size(), 20);
    struct Refused {
        const char* name;
        QString id;
        JSONValue record;
        std::optional<JSONValue> copy;
    };
    const JSONValue record = json(R"({"text":"It works","at":{".sv":"timestamp"}})");
    const std::vector<Refused> refusals{
        {"19 characters", id.left(19), record, std::nullopt},
        {"21 characters", id + "x", record, std::nullopt},
        {"no leading dash", "N" + id.mid(1), record, std::nullopt},
        {"a slash inside", "-Nabcdefghij/klmn-01", record, std::nullopt},
        {"a string record", id, json("\"text\""), std::nullopt},
        {"a null record", id, JSONValue(), std::nullopt},
        {"an array copy", id, record, json("[1,2]")},
    };
    for (const Refused& r : refusals) {
        DatabaseStand stand;
        EXPECT_EQ(failureOf(stand.database().createFeedback(r.id, r.record, r.copy, std::nullopt)),
                  DatabaseFailure::Case::badPath)
            << r.name;
        // Counts requests on all routes, so not even a sign-up may have happened. Ordinary paths
        // differ: there the token is fetched before the path is refused. A malformed id and a
        // record or copy that isn't an object are all reported as badPath.
        EXPECT_EQ(stand.cloud.http().requests().size(), 0) << r.name;
    }

    // With the session's token, record and copy go in one request to the root.
    DatabaseStand stand;
    stand.cloud.setServerTime(5);
    const DatabaseReply both =
        runTask(stand.database().createFeedback(id, record, json(R"({"lines":["a","b"]})"), std::nullopt));
    EXPECT_EQ(both.status, 204);
    EXPECT_FALSE(both.value);
    ASSERT_EQ(stand.cloud.count(Route::database), 1);
    // The root is the only node above both feedback and feedbackLogs, so a single PATCH there can
    // write the two together, as the single request counted above confirms.
    EXPECT_EQ(stand.lastPath(), "/.json");
    EXPECT_EQ(stand.cloud.requests(Route::database).back().method, "PATCH");
    EXPECT_EQ(stand.lastQuery().back(), (QPair<QString, QString>("print", "silent")));
    EXPECT_EQ(stand.cloud.value("feedback/" + id), qjson(R"({"text":"It works","at":5})"));
    EXPECT_EQ(stand.cloud.value("feedbackLogs/" + id), qjson(R"({"lines":["a","b"]})"));

    // With a token of another identity the session is never asked; without a copy only the record.
    DatabaseStand other;
    // A second session on the same cloud, with its own identity store. Its sign-up is the one
    // counted below; the stand's own session must still have no identity after the write.
    FirebaseSession signer(other.config(), other.wire, std::make_shared<MemoryIdentityStore>(), other.clock);
    const QString token = runTask(signer.token());
    const QString second = "-Nabcdefghij_klmn-02";
    runTask(other.database().createFeedback(second, record, std::nullopt, token));
    EXPECT_EQ(other.cloud.count(Route::signUp), 1);
    EXPECT_FALSE(other.session->current());
    // With no namespace configured, auth is the first query item. value(0) gives an empty pair if
    // there are no items, so that case fails the comparison instead of reading past the list.
    EXPECT_EQ(other.lastQuery().value(0).second, token);
    EXPECT_TRUE(other.cloud.value("feedback/" + second).isObject());
    EXPECT_TRUE(other.cloud.value("feedbackLogs").isNull());
}

TEST(RealtimeDatabase, PushIds)
{
    struct Case {
        QString text;
        bool push;
    };
    // An id is 20 characters: a dash, then 19 letters, digits, dashes or underscores. Several
    // refused texts also have 20 characters, so that a single rule is tested at a time: one lacks
    // the leading dash, and others contain a slash, a dot or an accented letter.
    const std::vector<Case> cases{
        {"-Nabcdefghij_klmn-01", true},     {"-" + QString(19, u'Z'), true},
        {"--------------------", true},     {"Nabcdefghij_klmn-01x", false},
        {"-Nabcdefghij/klmn-01", false},    {"-Nabcdefghij.klmn-01", false},
        {"-Nabcdefghij_klmn-012", false},   {"-Nabcdefghij_klmn-0", false},
        {u"-Nabcdefghij_klmn-0é"_s, false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RealtimeDatabase::isPushID(c.text), c.push) << c.text.toStdString();
}
