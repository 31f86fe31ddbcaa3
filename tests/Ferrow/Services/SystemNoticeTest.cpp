/*
 * Checks desktop notices from the decision to post one up to the text a notification server
 * receives. The decision is a plain table on isPosted. The posting tests run over a private bus,
 * first with no server and then with a fake one whose capabilities the test swaps for each row.
 * The fake answers on another thread, so that list is shared under a mutex.
 */
#include "Ferrow/Services/SystemNotice.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

using namespace Ferrow;

TEST(SystemNotice, ProblemsAreAlwaysToldAndGoodNewsWhenAskedFor)
{
    using K = SystemNotice::Kind;
    const struct {
        K kind;
        bool notifyWhenFinished;
        bool posted;
    } rows[] = {
        {K::goodNews, false, false},
        {K::goodNews, true, true},
        {K::problem, false, true},
        {K::problem, true, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ((SystemNotice{row.kind, QStringLiteral("t"), QStringLiteral("b")}.isPosted(
                      row.notifyWhenFinished)),
                  row.posted)
            << int(row.kind) << row.notifyWhenFinished;
}

// Without a server, or without a bus, a notice is lost and nothing else happens.
TEST(SystemNotice, NoServerLosesTheNoticeAndNothingElse)
{
    FerrowTest::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    Notifier::post(QStringLiteral("lost"), QStringLiteral("no server"), bus.connect());
    Notifier::post(QStringLiteral("lost"), QStringLiteral("no bus"),
                   QDBusConnection(QStringLiteral("no bus")));
}

// A server that announces body-markup reads the body as markup: names of files and remotes are then
// escaped, so they show as they are; the title is plain text to every server.
TEST(SystemNotice, TheBodyIsEscapedForAServerThatReadsMarkup)
{
    FerrowTest::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FerrowTest::FakeService server(bus.connect(), QStringLiteral("org.freedesktop.Notifications"),
                                   QStringLiteral("/org/freedesktop/Notifications"));
    // The server answers on a thread of its connection.
    std::mutex lock;
    QStringList capabilities;
    // Notifications servers answer GetCapabilities with a list of strings and Notify with an
    // unsigned id. Any call other than GetCapabilities therefore gets 1u.
    server.answer = [&](const FerrowTest::FakeService::Call& call) {
        std::lock_guard guard(lock);
        if (call.member == QStringLiteral("GetCapabilities"))
            return FerrowTest::FakeService::Answer{{capabilities}, QString()};
        return FerrowTest::FakeService::Answer{{1u}, QString()};
    };
    const QString title = QStringLiteral("Upload <finished> & checked");
    const QString body = QStringLiteral("<b>Tom & Jerry</b>: 3 files in \"a<b\"");
    const struct {
        const char* name;
        QStringList capabilities;
        QString shown;
    } rows[] = {
        {"markup",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;: 3 files in &quot;a&lt;b&quot;")},
        {"plain text", {QStringLiteral("body"), QStringLiteral("actions")}, body},
        {"no capabilities", {}, body},
    };
    const QDBusConnection connection = bus.connect();
    // The fake keeps the calls of earlier rows too. Waiting until the Notify count passes this
    // mark makes the last notice belong to the current row.
    qsizetype seen = 0;
    for (const auto& row : rows) {
        {
            // The block releases the lock before post, because the answer above takes the same
            // lock on its own thread.
            std::lock_guard guard(lock);
            capabilities = row.capabilities;
        }
        Notifier::post(title, body, connection);
        QList<FerrowTest::FakeService::Call> notices;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                notices = server.calls();
                // Calls such as GetCapabilities land in the same list and must not count as a
                // notice.
                notices.removeIf([](const auto& call) { return call.member != QStringLiteral("Notify"); });
                return notices.size() > seen;
            },
            5000))
            << row.name;
        seen = notices.size();
        // Notify takes eight arguments in a fixed order, with the title at index 3 and the body at
        // index 4.
        ASSERT_EQ(notices.constLast().arguments.size(), 8) << row.name;
        EXPECT_EQ(notices.constLast().arguments[3].toString(), title) << row.name;
        EXPECT_EQ(notices.constLast().arguments[4].toString(), row.shown) << row.name;
    }
}
