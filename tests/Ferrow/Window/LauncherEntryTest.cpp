/*
 * Drives a DockTile through a few states and checks both outlets of each change: the Update signal
 * on a private D-Bus and the icon of the window it was given. The listener subscribes before the
 * first update and collects messages as the event loop delivers them, so the checks wait for a
 * count before reading one. A second test gives the tile no bus and expects the icon to change all
 * the same.
 */
#include "Ferrow/Window/DockTile.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// Hears the launcher entry's signals as a dock would.
class Listener final : public QObject {
    Q_OBJECT

public:
    QList<QDBusMessage> heard;

public slots:
    void take(const QDBusMessage& message) { heard.append(message); }
};

// The map is the signal's second argument and arrives still marshalled, so it needs qdbus_cast; a
// message without it gives an empty map.
QVariantMap properties(const QDBusMessage& message)
{
    return qdbus_cast<QVariantMap>(message.arguments().value(1));
}

} // namespace

TEST(LauncherEntry, SendsOnlyChangesWithTheCountAndTheBar)
{
    FerrowTest::WindowEnv w;
    FerrowTest::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection dock = bus.connect();
    Listener listener;
    // Empty service and path match every sender and object, so the path is checked on the message
    // itself.
    ASSERT_TRUE(dock.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s,
                             &listener, SLOT(take(QDBusMessage))));
    QWidget window;
    DockTile tile(bus.connect(), &window);

    EXPECT_FALSE(tile.update(DockState{})) << "the first state is the one shown already";
    const DockState busy{1234, u"1,234"_s, 0.25};
    EXPECT_TRUE(tile.update(busy));
    EXPECT_FALSE(tile.update(busy));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.heard.size() == 1; }, 5000));
    const QDBusMessage first = listener.heard.front();
    EXPECT_EQ(first.path(), u"/com/canonical/unity/launcherentry/ferrow"_s);
    EXPECT_EQ(first.arguments().value(0).toString(), u"application://org.ferrow.Ferrow.desktop"_s);
    const QVariantMap shown = properties(first);
    EXPECT_EQ(shown.value(u"count"_s).toLongLong(), 1234);
    // toLongLong would convert a narrower integer too; this pins the type sent to 64 bits.
    EXPECT_EQ(shown.value(u"count"_s).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(shown.value(u"count-visible"_s).toBool(), true);
    EXPECT_DOUBLE_EQ(shown.value(u"progress"_s).toDouble(), 0.25);
    EXPECT_EQ(shown.value(u"progress-visible"_s).toBool(), true);
    EXPECT_FALSE(window.windowIcon().isNull()) << "the window icon carries badge and bar";

    // The same default state returned false at the start; it counts as a change now because the
    // busy state came between.
    EXPECT_TRUE(tile.update(DockState{}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.heard.size() == 2; }, 5000));
    const QVariantMap cleared = properties(listener.heard.back());
    EXPECT_EQ(cleared.value(u"count-visible"_s).toBool(), false);
    EXPECT_EQ(cleared.value(u"progress-visible"_s).toBool(), false);
    EXPECT_TRUE(window.windowIcon().isNull()) << "the plain icon is back";
    // The wait above ends as soon as two signals are in; this pause lets a surplus one, say from
    // the repeated busy state, arrive and fail the count.
    QTest::qWait(50);
    EXPECT_EQ(listener.heard.size(), 2);
}

TEST(LauncherEntry, WithoutABusOnlyTheIconFollows)
{
    FerrowTest::WindowEnv w;
    QWidget window;
    DockTile tile(std::nullopt, &window);
    // True reports a changed state even though no signal can go out.
    EXPECT_TRUE(tile.update(DockState{0, std::nullopt, 0.5}));
    EXPECT_FALSE(window.windowIcon().isNull());
}

#include "LauncherEntryTest.moc"
