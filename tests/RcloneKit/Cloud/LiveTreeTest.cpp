#include "RcloneKit/Cloud/LiveTree.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using Outcome = LiveTree::Outcome;

namespace {

JSONValue json(const QByteArray& text)
{
    const auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text.toStdString();
    return value.value_or(JSONValue());
}

ServerEvent event(const char* name, const QByteArray& data)
{
    return ServerEvent{QString::fromLatin1(name), data};
}

} // namespace

TEST(LiveTree, StartsNull)
{
    EXPECT_EQ(LiveTree().tree, JSONValue());
}

TEST(LiveTree, EventsChangeTheCopyAsTheDatabaseDoes)
{
    struct Case {
        const char* name;
        QByteArray before;
        ServerEvent event;
        Outcome outcome;
        QByteArray after;
    };
    const QByteArray node =
        R"({"owner":"o1","queue":{"c1":{"kind":"list","state":"new"},"c2":{"kind":"get"}}})";
    const std::vector<Case> cases{
        {"a put at the root replaces the whole node", node,
         event("put", R"({"path":"/","data":{"owner":"o2"}})"), Outcome::changed, R"({"owner":"o2"})"},
        {"a put of null at the root empties it", node, event("put", R"({"path":"/","data":null})"),
         Outcome::changed, "null"},
        {"a put below builds the objects on its way", "null", event("put", R"({"path":"/a/b","data":5})"),
         Outcome::changed, R"({"a":{"b":5}})"},
        {"doubled and trailing slashes add nothing", "null", event("put", R"({"path":"//a//b/","data":5})"),
         Outcome::changed, R"({"a":{"b":5}})"},
        {"a put of null removes the child and every object left empty", node,
         event("put", R"({"path":"/queue/c2/kind","data":null})"), Outcome::changed,
         R"({"owner":"o1","queue":{"c1":{"kind":"list","state":"new"}}})"},
        {"nothing left of the node is null", R"({"a":{"b":1}})",
         event("put", R"({"path":"/a/b","data":null})"), Outcome::changed, "null"},
        {"a put without data is a put of null", node, event("put", R"({"path":"/owner"})"), Outcome::changed,
         R"({"queue":{"c1":{"kind":"list","state":"new"},"c2":{"kind":"get"}}})"},
        {"a patch merges members and keeps the rest", node,
         event("patch", R"({"path":"/queue/c1","data":{"state":"done","rows":3}})"), Outcome::changed,
         R"({"owner":"o1","queue":{"c1":{"kind":"list","rows":3,"state":"done"},"c2":{"kind":"get"}}})"},
        {"a patch of a null member removes it", node, event("patch", R"({"path":"/","data":{"owner":null}})"),
         Outcome::changed, R"({"queue":{"c1":{"kind":"list","state":"new"},"c2":{"kind":"get"}}})"},
        {"a patch of a string changes nothing but still counts", node,
         event("patch", R"({"path":"/queue","data":"text"})"), Outcome::changed, node},
        {"a put of an object with empty members stores it pruned", "null",
         event("put", R"({"path":"/","data":{"a":{},"b":{"c":null},"d":1}})"), Outcome::changed,
         R"({"d":1})"},
        {"data that is not JSON", node, event("put", "{not json"), Outcome::nothing, node},
        {"no path", node, event("put", R"({"data":1})"), Outcome::nothing, node},
        {"a path that is no text", node, event("put", R"({"path":3,"data":1})"), Outcome::nothing, node},
        {"a payload that is no object", node, event("patch", "[1]"), Outcome::nothing, node},
        {"the database stops the stream", node, event("cancel", "null"), Outcome::cancelled, node},
        {"the token was revoked", node, event("auth_revoked", "null"), Outcome::tokenRevoked, node},
        {"a keep-alive", node, event("keep-alive", "null"), Outcome::nothing, node},
        {"names are exact", node, event("PUT", R"({"path":"/","data":1})"), Outcome::nothing, node},
    };
    for (const Case& c : cases) {
        LiveTree live{json(c.before)};
        EXPECT_EQ(live.apply(c.event), c.outcome) << c.name;
        EXPECT_EQ(live.tree, json(c.after)) << c.name << ": " << live.tree.text().toStdString();
    }
}

TEST(LiveTree, AnEventLeavesTheUntouchedPartsShared)
{
    LiveTree live{json(R"({"queue":{"c1":{"kind":"list"},"c2":{"kind":"get"}},"owner":"o1"})")};
    const JSONValue before = live.tree;
    ASSERT_EQ(live.apply(event("patch", R"({"path":"/queue/c1","data":{"state":"done"}})")),
              Outcome::changed);
    const JSONValue::Object* was = before.valueAt({"queue"})->object();
    const JSONValue::Object* now = live.tree.valueAt({"queue"})->object();
    ASSERT_TRUE(was && now);
    // The sibling command is the very same node, not a copy of it.
    EXPECT_EQ(was->at(1).second.object(), now->at(1).second.object());
}

// The tree is edited where nothing else holds it; a value anyone took from it before an event keeps
// the value it had.
TEST(LiveTree, ValuesTakenBeforeAnEventKeepTheirOldValue)
{
    LiveTree live{json(R"({"queue":{"c1":{"kind":"list"},"c2":{"kind":"get"}},"owner":"o1"})")};
    ASSERT_EQ(live.apply(event("patch", R"({"path":"/queue/c1","data":{"state":"new"}})")), Outcome::changed);
    const JSONValue whole = live.tree;
    const JSONValue queue = *live.tree.valueAt({"queue"});
    const JSONValue c1 = *live.tree.valueAt({"queue", "c1"});
    const QByteArray wholeText = whole.encoded();
    const QByteArray queueText = queue.encoded();
    const QByteArray c1Text = c1.encoded();
    const std::vector<ServerEvent> events{
        event("patch", R"({"path":"/queue/c1","data":{"state":"done"}})"),
        event("put", R"({"path":"/queue/c1/kind","data":null})"),
        event("patch", R"({"path":"/queue","data":{"c3":{"kind":"put"}}})"),
    };
    for (const ServerEvent& e : events)
        ASSERT_EQ(live.apply(e), Outcome::changed) << e.data.toStdString();
    EXPECT_EQ(whole.encoded(), wholeText);
    EXPECT_EQ(queue.encoded(), queueText);
    EXPECT_EQ(c1.encoded(), c1Text);
    EXPECT_EQ(
        live.tree,
        json(R"({"queue":{"c1":{"state":"done"},"c2":{"kind":"get"},"c3":{"kind":"put"}},"owner":"o1"})"));
}

// An event path of 100,000 keys (a hostile or broken stream) is refused with the tree left as it was,
// where following it would overflow the stack; a path as deep as a tree may be is still applied.
TEST(LiveTree, AnEventPathDeeperThanATreeMayBeIsRefused)
{
    const auto pathOf = [](qsizetype keys) {
        QByteArray path;
        for (qsizetype i = 0; i < keys; ++i)
            path += "/k";
        return path;
    };
    for (const char* kind : {"put", "patch"}) {
        SCOPED_TRACE(kind);
        LiveTree live;
        live.tree = json(R"({"owner":"o1"})");
        const QByteArray data = std::string_view(kind) == "put" ? "1" : R"({"a":1})";
        EXPECT_EQ(live.apply(event(kind, R"({"path":")" + pathOf(100'000) + R"(","data":)" + data + "}")),
                  Outcome::nothing);
        EXPECT_EQ(live.tree, json(R"({"owner":"o1"})"));
        const qsizetype deepest =
            std::string_view(kind) == "put" ? JSONValue::maxDepth : JSONValue::maxDepth - 1;
        EXPECT_EQ(live.apply(event(kind, R"({"path":")" + pathOf(deepest) + R"(","data":)" + data + "}")),
                  Outcome::changed);
        EXPECT_TRUE(live.tree[u"k"].has_value());
        EXPECT_EQ(live.apply(event(kind, R"({"path":")" + pathOf(deepest + 1) + R"(","data":)" + data + "}")),
                  Outcome::nothing);
    }
    const JSONValue tree = json(R"({"a":1})");
    EXPECT_FALSE(tree.applyingPut(json("1"), QStringList(100'000, QStringLiteral("k"))));
    EXPECT_FALSE(
        tree.applyingPatch(json(R"({"b":1})"), QStringList(JSONValue::maxDepth, QStringLiteral("k"))));
    EXPECT_EQ(tree, json(R"({"a":1})"));
}

// Long events go to a worker; the stream's order and what a reader sees must not change for it. Every
// event is followed as the reader does and checked against the same event applied on the spot: the
// tree a reader sees while one is under way is the whole tree before it, and after it the whole tree
// after it. Each long event is followed by a short one that overrides part of it, which only comes
// out right when the short one waits for the long one.
TEST(LiveTree, LongEventsKeepTheirOrderAndTakeTheirPlaceWhole)
{
    const auto members = [](const char* prefix, int count, const QByteArray& value) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? "," : "") + ('"' + QByteArray(prefix) + QByteArray::number(i) + R"(":)") + value;
        return text;
    };
    const QByteArray note = R"({"note":"listed again from the web page on the phone","seen":1})";
    const std::vector<ServerEvent> events{
        // The stream's first put of the whole node.
        event("put", R"({"path":"/","data":{)" + members("k", 2000, note) + "}}"),
        event("patch", R"({"path":"/","data":{"k7":{"seen":2},"k8":null}})"),
        // Keys before and after those held, one held key changed and one removed.
        event("patch", R"({"path":"/","data":{)" + members("a", 2000, note) + R"(,"k9":5,"k10":null,)" +
                           members("z", 2000, note) + "}}"),
        event("put", R"({"path":"/k9","data":6})"),
        // A long put below the root, then one that replaces what it put.
        event("put", R"({"path":"/deep/er","data":{)" + members("d", 2000, note) + "}}"),
        event("put", R"({"path":"/deep/er/d5","data":7})"),
        event("patch", R"({"path":"/deep","data":{"er":null}})"),
        // Long and broken: nothing changes.
        event("put", R"({"path":"/","data":{)" + members("x", 2000, note) + "]}"),
        event("put", "{\"path\":\"/k1\",\"data\":" + QByteArray(LiveTree::workerBytes, ' ') + "8}"),
    };
    qsizetype longOnes = 0;
    LiveTree expected;
    LiveTree live;
    for (const ServerEvent& e : events) {
        const bool isLong = e.data.size() >= LiveTree::workerBytes;
        longOnes += isLong;
        SCOPED_TRACE(e.data.left(60).toStdString());
        const Outcome outcome = expected.apply(e);
        const JSONValue before = live.tree;
        const QByteArray beforeText = before.encoded();
        QCoro::Task<Outcome> following = live.follow(e);
        // Under way or done, never in between.
        if (live.tree.object() != before.object() || live.tree.kind() != before.kind()) {
            EXPECT_EQ(live.tree, expected.tree);
        }
        EXPECT_EQ(runTask(std::move(following)), outcome);
        EXPECT_EQ(live.tree, expected.tree) << live.tree.text().left(200).toStdString();
        // The worker wrote nothing into the tree the reader held.
        EXPECT_EQ(before.encoded(), beforeText);
    }
    EXPECT_EQ(longOnes, 5);
    EXPECT_EQ(live.tree.object()->size(), 2000u + 2000u + 2000u - 2u);
    EXPECT_EQ(live.tree[u"k9"], JSONValue::fromNumber(6));
    EXPECT_EQ(live.tree[u"k1"], JSONValue::fromNumber(8));
}
