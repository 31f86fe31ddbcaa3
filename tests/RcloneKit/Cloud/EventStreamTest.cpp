#include "RcloneKit/Cloud/LiveTree.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"
#include "support/Spin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using Route = FakeCloud::Route;
using Outcome = LiveTree::Outcome;

namespace {

// The name is local to this file, so it can repeat the one in another test file. The work is done
// by the initialiser, which registers the environment.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// The parse result is used unchecked, so pass only text that is valid JSON.
JSONValue json(const QByteArray& text)
{
    return *JSONValue::parse(text);
}

// QJsonDocument holds an object or an array at its top, so the text is wrapped in brackets and the
// first element taken. That lets a plain value such as 7 through as well.
QJsonValue qjson(const QByteArray& text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// The stand-in's tree read back as the client's JSON, to compare a live copy with.
JSONValue stored(const FakeCloud& cloud, const QString& path)
{
    // The same wrapping the other way: a stored 7 prints as [7], and cutting the first and last of
    // its three characters leaves 7.
    const QByteArray wrapped = QJsonDocument(QJsonArray{cloud.value(path)}).toJson(QJsonDocument::Compact);
    return json(wrapped.mid(1, wrapped.size() - 2));
}

struct StreamStand : CloudStand {
    RealtimeDatabase database() const
    {
        // A new database is built from config() at each call, so a test can set overrides on the
        // stand before it asks for one.
        return RealtimeDatabase(config(), session, wire, [] { return QDateTime::currentDateTimeUtc(); });
    }
    // The temporary database lives until runTask returns, so the stream handed back is used after
    // its database is gone.
    std::unique_ptr<EventStream> open(const QString& path) { return runTask(database().events(path)); }
};

// Reads events until the stream ends, counting them.
QCoro::Task<bool> readAll(EventStream& stream, CancelToken cancel, int& count)
{
    for (;;) {
        auto reading = stream.next(cancel);
        const auto event = co_await std::move(reading);
        // An orderly end gives true. A cancellation or a wire error leaves as an exception
        // instead, which the caller finds in the task's error.
        if (!event)
            co_return true;
        ++count;
    }
}

// If the stream has ended, this records a failure and returns an empty event, so the test goes on
// to its other checks without reading an empty optional.
ServerEvent nextOf(EventStream& stream)
{
    const auto event = runTask(stream.next());
    EXPECT_TRUE(event) << "the stream ended";
    return event.value_or(ServerEvent{});
}

} // namespace

TEST(EventStream, ALiveTreeFollowsTheNodeThroughEveryWrite)
{
    StreamStand stand;
    stand.cloud.setValue("devices/d1", qjson(R"({"owner":"o1","queue":{"c1":{"kind":"list"}}})"));
    stand.cloud.setValue("devices/d2", qjson(R"({"owner":"o2"})"));
    const auto stream = stand.open("devices/d1");
    ASSERT_EQ(stand.cloud.count(Route::stream), 1);
    EXPECT_EQ(stand.cloud.requests(Route::stream).front().headers.value("accept"), "text/event-stream");
    EXPECT_EQ(stand.cloud.requests(Route::stream).front().path(), "/devices/d1.json");

    LiveTree live;
    // The first event brings the node's whole current value, so the copy is complete before any
    // write is made.
    EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::changed);
    EXPECT_EQ(live.tree, stored(stand.cloud, "devices/d1"));

    const RealtimeDatabase db = stand.database();
    // The writes are kept as functions because a QCoro task starts running as soon as it is made,
    // and each must wait for its turn in the loop. They cover a new child, a merge into a child, a
    // merge with a deeper path as key, a removal, and a put on the parent that replaces the node
    // from above. The ".sv" value is filled in by the database, so the copy has to match what was
    // stored, not what was sent.
    const std::vector<std::function<QCoro::Task<DatabaseReply>()>> writes{
        [&] {
            return db.put("devices/d1/queue/c2", json(R"({"kind":"get","at":{".sv":"timestamp"}})"), false);
        },
        [&] { return db.patch("devices/d1/queue/c1", json(R"({"state":"done","rows":3})"), false); },
        [&] { return db.patch("devices/d1", json(R"({"queue/c3":{"kind":"put"},"owner":"o3"})"), false); },
        [&] { return db.remove("devices/d1/queue/c1"); },
        [&] { return db.put("devices", json(R"({"d1":{"owner":"o4"},"d2":{"owner":"o2"}})"), false); },
    };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        runTask(writes[i]());
        // Every write the node saw arrives before a keep-alive sent after it.
        stand.cloud.keepAlive();
        // Reads up to the keep-alive instead of a fixed number of events, so the test does not
        // depend on how many a write gives.
        for (;;) {
            const ServerEvent e = nextOf(*stream);
            if (e.name == u"keep-alive"_s) {
                EXPECT_EQ(live.apply(e), Outcome::nothing);
                break;
            }
            EXPECT_EQ(live.apply(e), Outcome::changed) << i;
        }
        EXPECT_EQ(live.tree, stored(stand.cloud, "devices/d1"))
            << i << ": " << live.tree.text().toStdString();
    }

    // A write elsewhere says nothing to this node.
    runTask(db.put("devices/d2/owner", json("\"o5\""), false));
    stand.cloud.keepAlive();
    // Had the write to d2 reached this stream, its event would come before the keep-alive and this
    // name would differ.
    EXPECT_EQ(nextOf(*stream).name, u"keep-alive"_s);
}

TEST(EventStream, RefusalsBeforeTheStreamOpens)
{
    StreamStand stand;
    const QString uid = runTask(stand.session->ensureIdentity()).uid;
    // Allows a user only the node under "devices" that bears their own uid, which is why
    // "devices/other" gives 403 and the own node opens.
    stand.cloud.setRule(FakeCloud::ownNodesUnder({"devices"}));
    const RealtimeDatabase db = stand.database();

    // Gives the HTTP status of a refusal, or nullopt if the stream opened. Other exceptions pass
    // through and fail the test.
    auto refusedWith = [&](const QString& path) -> std::optional<int> {
        try {
            runTask(db.events(path));
        } catch (const StreamRefused& refused) {
            return refused.status();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refusedWith("devices/other"), 403);
    stand.cloud.forgetIdTokens();
    EXPECT_EQ(refusedWith("devices/" + uid), 401);
    // Renewing is the caller's decision; the next stream then opens.
    runTask(stand.session->refresh());
    EXPECT_NO_THROW(runTask(db.events("devices/" + uid)));
    stand.cloud.answerNext(Route::stream, {503, "<html>busy</html>", {{"Content-Type", "text/html"}}});
    EXPECT_EQ(refusedWith("devices/" + uid), 503);

    try {
        // The empty part between the slashes makes the path bad. That is told as a
        // DatabaseFailure, unlike a refusal by the server, which carries a status.
        runTask(db.events("devices//x"));
        ADD_FAILURE() << "a bad path opened";
    } catch (const DatabaseFailure& failure) {
        EXPECT_EQ(failure.kind(), DatabaseFailure::Case::badPath);
    }

    StreamStand nowhere;
    nowhere.overrides = [](WebControlConfig& c) { c.databaseURL = deadAddress(); };
    try {
        runTask(nowhere.database().events("a"));
        ADD_FAILURE() << "a stream opened to nowhere";
    } catch (const DatabaseFailure& failure) {
        EXPECT_EQ(failure.kind(), DatabaseFailure::Case::unreachable);
    }
}

TEST(EventStream, EndsAfterTheCompleteBlocks)
{
    struct Case {
        const char* name;
        std::function<void(FakeCloud&)> end;
        bool failed;
    };
    // A clean close in mid-block counts as a normal end of the stream, while a reset is an error.
    // In both cases the unfinished block is dropped.
    const std::vector<Case> cases{
        {"closed in the middle of a block", [](FakeCloud& c) { c.closeStreams(); }, false},
        {"reset in the middle of a block", [](FakeCloud& c) { c.resetStreams(); }, true},
    };
    for (const Case& c : cases) {
        StreamStand stand;
        const auto stream = stand.open("a");
        EXPECT_EQ(nextOf(*stream).name, u"put"_s) << c.name;
        // Sends one whole block, closed by its blank line, and the start of a second. Only the
        // first may come out as an event.
        stand.cloud.sendToStreams(
            "event: patch\ndata: {\"path\":\"/\",\"data\":{\"b\":1}}\n\nevent: put\ndata: {\"pa");
        EXPECT_EQ(nextOf(*stream), (ServerEvent{"patch", R"({"path":"/","data":{"b":1}})"})) << c.name;
        c.end(stand.cloud);
        bool failed = false;
        try {
            EXPECT_FALSE(runTask(stream->next())) << c.name;
        } catch (const WireError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.failed) << c.name;
    }
}

TEST(EventStream, ASilentStreamEndsOnlyWhenItsReaderStops)
{
    StreamStand stand;
    stand.cloud.setStreamsSilent(true);
    // Open although no byte has come.
    const auto stream = stand.open("a");
    CancelToken cancel;
    Started<std::optional<ServerEvent>> reading(stream->next(cancel));
    // Lets waiting events run once, to show that the read stays pending when nothing has arrived.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reading.done);
    EXPECT_EQ(stand.cloud.openStreams(), 1);
    cancel.cancel();
    ASSERT_TRUE(reading.finish());
    EXPECT_THROW(std::rethrow_exception(reading.error), CancellationError);
    // The stand-in sees the connection end without the stream being dropped.
    EXPECT_TRUE(spinUntil([&] { return stand.cloud.endedStreams() == 1; }));
    // The cancellation stays with the stream: this later read throws too, although it is given no
    // token.
    EXPECT_THROW(runTask(stream->next()), CancellationError);
}

TEST(EventStream, AReaderThatStopsClosesTheConnection)
{
    struct Case {
        const char* name;
        bool dropOnly;
    };
    // In the first case the stream object is still alive when the connection must end, so the
    // cancel alone has to close it. In the second, destroying the object has to.
    for (const Case& c : {Case{"a cancelled loop", false}, Case{"a dropped stream", true}}) {
        StreamStand stand;
        auto stream = stand.open("a");
        CancelToken cancel;
        int seen = 0;
        if (c.dropOnly) {
            EXPECT_EQ(nextOf(*stream).name, u"put"_s);
            stream.reset();
        } else {
            Started<bool> reader(readAll(*stream, cancel, seen));
            // The count reaches 1 with the opening put and 2 with the keep-alive, so the reader is
            // known to be inside its loop when it is cancelled.
            ASSERT_TRUE(spinUntil([&] { return seen == 1; }));
            stand.cloud.keepAlive();
            ASSERT_TRUE(spinUntil([&] { return seen == 2; }));
            cancel.cancel();
            ASSERT_TRUE(reader.finish());
            EXPECT_THROW(std::rethrow_exception(reader.error), CancellationError);
        }
        EXPECT_TRUE(spinUntil([&] { return stand.cloud.endedStreams() == 1; })) << c.name;
        EXPECT_EQ(stand.cloud.openStreams(), 0) << c.name;
    }
}

TEST(EventStream, TheDatabaseEndsAStreamWithAnEvent)
{
    StreamStand stand;
    const auto stream = stand.open("a");
    LiveTree live;
    // Nothing is stored at "a", yet the first event still counts as a change: it sets the tree to
    // null.
    EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::changed);
    for (int i = 0; i < 3; ++i)
        stand.cloud.keepAlive();
    // Both endings are sent before anything more is read. The reads below must give the three
    // keep-alives first and then the endings, in the order sent.
    stand.cloud.endStreamsWith("auth_revoked");
    stand.cloud.endStreamsWith("cancel");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::nothing);
    EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::tokenRevoked);
    EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::cancelled);
    // The ending events carry an outcome but must not touch the tree, which is still null.
    EXPECT_EQ(live.tree, JSONValue());
}

// What web control does with a revoked token: the stream says so, the next opening with the same
// token is refused, and one with a renewed token opens.
TEST(EventStream, ARevokedTokenIsRenewedBeforeTheNextStream)
{
    StreamStand stand;
    const auto stream = stand.open("a");
    LiveTree live;
    EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::changed);
    // Revoking reaches the stream that is already open, as the next event shows, and also spoils
    // the session's token for new openings.
    stand.cloud.revokeIdTokens();
    EXPECT_EQ(live.apply(nextOf(*stream)), Outcome::tokenRevoked);
    try {
        runTask(stand.database().events("a"));
        ADD_FAILURE() << "a revoked token opened a stream";
    } catch (const StreamRefused& refused) {
        EXPECT_EQ(refused.status(), 401);
    }
    // The session does not renew by itself after the 401. The caller has to ask for it before
    // opening again.
    runTask(stand.session->refresh());
    const auto renewed = stand.open("a");
    EXPECT_EQ(nextOf(*renewed).name, u"put"_s);
}
