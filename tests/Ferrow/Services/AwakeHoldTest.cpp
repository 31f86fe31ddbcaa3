#include "Ferrow/Services/AwakeHold.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace Ferrow;
using FerrowTest::FakeService;
using FerrowTest::PrivateBus;

namespace {

const QString kHandle = QStringLiteral("/org/freedesktop/portal/desktop/request/1_1/ferrow1");

std::unique_ptr<FakeService> portal(PrivateBus& bus, bool refuses = false)
{
    auto fake = std::make_unique<FakeService>(bus.connect(), QStringLiteral("org.freedesktop.portal.Desktop"),
                                              QStringLiteral("/org/freedesktop/portal/desktop"));
    fake->answer = [refuses](const FakeService::Call& call) {
        FakeService::Answer answer;
        if (call.member == QStringLiteral("Inhibit")) {
            if (refuses)
                answer.error = QStringLiteral("org.freedesktop.portal.Error.NotAllowed");
            else
                answer.arguments = {QVariant::fromValue(QDBusObjectPath(kHandle))};
        }
        return answer;
    };
    return fake;
}

// logind's stand-in hands out the write end of a pipe; the hold has ended when the read end sees the
// end of the stream, that is, when no copy of the write end is left open.
struct FakeLogind {
    std::unique_ptr<FakeService> service;
    int readEnd = -1;

    explicit FakeLogind(PrivateBus& bus)
        : service(std::make_unique<FakeService>(bus.connect(), QStringLiteral("org.freedesktop.login1"),
                                                QStringLiteral("/org/freedesktop/login1")))
    {
        service->answer = [this](const FakeService::Call&) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0)
                return FakeService::Answer{{}, QStringLiteral("org.freedesktop.DBus.Error.Failed")};
            readEnd = ends[0];
            const QDBusUnixFileDescriptor handed(ends[1]);
            ::close(ends[1]);
            return FakeService::Answer{{QVariant::fromValue(handed)}, QString()};
        };
    }
    ~FakeLogind()
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }
    bool released() const
    {
        pollfd one{readEnd, POLLIN, 0};
        return readEnd >= 0 && ::poll(&one, 1, 0) == 1 && (one.revents & (POLLHUP | POLLIN));
    }
};

} // namespace

TEST(SystemAwakeHold, AsksThePortalForAnIdleHoldAndClosesItWhenLetGo)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    auto fake = portal(bus);
    SystemAwakeHold hold(bus.connect(), QDBusConnection(QStringLiteral("no system bus")));
    auto token = hold.begin(QStringLiteral("Ferrow is waiting to upload, or is uploading"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->calls().size() == 1; }, 5000));
    const FakeService::Call asked = fake->calls().constFirst();
    EXPECT_EQ(asked.interface, QStringLiteral("org.freedesktop.portal.Inhibit"));
    EXPECT_EQ(asked.member, QStringLiteral("Inhibit"));
    ASSERT_EQ(asked.arguments.size(), 3);
    EXPECT_EQ(asked.arguments[0].toString(), QString()) << "no window";
    EXPECT_EQ(asked.arguments[1].toUInt(), 8u) << "idle only: the user's own suspend still works";
    const QVariantMap options = qdbus_cast<QVariantMap>(asked.arguments[2]);
    EXPECT_EQ(options.value(QStringLiteral("reason")).toString(),
              QStringLiteral("Ferrow is waiting to upload, or is uploading"));
    token.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake->calls().size() == 2; }, 5000));
    const FakeService::Call closed = fake->calls().constLast();
    EXPECT_EQ(closed.path, kHandle);
    EXPECT_EQ(closed.interface, QStringLiteral("org.freedesktop.portal.Request"));
    EXPECT_EQ(closed.member, QStringLiteral("Close"));
}

TEST(SystemAwakeHold, WithoutThePortalLogindHoldsTheDescriptor)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const struct {
        const char* name;
        bool portalRefuses;
        bool portalThere;
        bool sessionBus;
    } rows[] = {
        {"no portal on the bus", false, false, true},
        {"the portal refuses", true, true, true},
        {"no session bus", false, false, false},
    };
    for (const auto& row : rows) {
        std::unique_ptr<FakeService> fakePortal = row.portalThere ? portal(bus, row.portalRefuses) : nullptr;
        FakeLogind logind(bus);
        SystemAwakeHold hold(row.sessionBus ? bus.connect() : QDBusConnection(QStringLiteral("none")),
                             bus.connect());
        auto token = hold.begin(QStringLiteral("why"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return logind.readEnd >= 0; }, 5000)) << row.name;
        const FakeService::Call asked = logind.service->calls().constFirst();
        EXPECT_EQ(asked.interface, QStringLiteral("org.freedesktop.login1.Manager")) << row.name;
        EXPECT_EQ(asked.member, QStringLiteral("Inhibit")) << row.name;
        EXPECT_EQ(asked.arguments, (QList<QVariant>{QStringLiteral("idle"), QStringLiteral("Ferrow"),
                                                    QStringLiteral("why"), QStringLiteral("block")}))
            << row.name;
        // The hold lasts while the token does, well after the answer came.
        QTest::qWait(50);
        EXPECT_FALSE(logind.released()) << row.name;
        token.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return logind.released(); }, 5000)) << row.name;
    }
}

TEST(SystemAwakeHold, AHoldLetGoBeforeTheAnswerIsLetGoWhenItComes)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    {
        auto fake = portal(bus);
        SystemAwakeHold hold(bus.connect(), QDBusConnection(QStringLiteral("none")));
        hold.begin(QStringLiteral("why")).reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return fake->calls().size() == 2; }, 5000));
        EXPECT_EQ(fake->calls().constLast().member, QStringLiteral("Close"));
        EXPECT_EQ(fake->calls().constLast().path, kHandle);
    }
    FakeLogind logind(bus);
    SystemAwakeHold hold(QDBusConnection(QStringLiteral("none")), bus.connect());
    hold.begin(QStringLiteral("why")).reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.readEnd >= 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logind.released(); }, 5000));
}

TEST(SystemAwakeHold, NoBusHoldsNothingAndDoesNotFail)
{
    SystemAwakeHold hold(QDBusConnection(QStringLiteral("none")),
                         QDBusConnection(QStringLiteral("none either")));
    auto token = hold.begin(QStringLiteral("why"));
    EXPECT_TRUE(token);
    token.reset();
    PrivateBus bus;
    SystemAwakeHold nobody(bus.connect(), bus.connect());
    token = nobody.begin(QStringLiteral("why"));
    QTest::qWait(50);
    token.reset();
    EXPECT_TRUE(NoAwakeHold().begin(QStringLiteral("why")));
}
