#include "Ferrow/Services/SystemNotice.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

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
