#include "Ferrow/Services/NetworkWatch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// Stands in for the system: the test says what the system would report, and when.
class ScriptedSource final : public NetworkSource {
public:
    explicit ScriptedSource(std::function<void(bool)>* keep, std::vector<bool> atStart = {})
        : m_keep(keep), m_atStart(std::move(atStart))
    {}
    void start(std::function<void(bool)> report) override
    {
        ++starts;
        for (bool up : m_atStart)
            report(up);
        *m_keep = std::move(report);
    }
    int starts = 0;

private:
    std::function<void(bool)>* m_keep;
    std::vector<bool> m_atStart;
};

void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

TEST(NetworkWatch, TellsListenersOfChangesOnlyAndInOrder)
{
    const struct {
        const char* name;
        std::vector<bool> atStart;
        std::vector<bool> later;
        std::vector<bool> heard;
        bool upAtEnd;
    } cases[] = {
        {"online at start", {true}, {}, {}, true},
        {"offline at start", {false}, {}, {false}, false},
        {"down then up", {true}, {false, true}, {false, true}, true},
        {"repeats are dropped", {true}, {false, false, true, true}, {false, true}, true},
        {"no report at all", {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        std::function<void(bool)> report;
        auto source = std::make_unique<ScriptedSource>(&report, c.atStart);
        ScriptedSource* raw = source.get();
        NetworkWatch watch(std::move(source));
        std::vector<bool> first;
        std::vector<bool> second;
        watch.addListener([&](bool up) { first.push_back(up); });
        watch.addListener([&](bool up) {
            EXPECT_EQ(first.size(), second.size() + 1) << "listeners are told in the order added";
            second.push_back(up);
        });
        watch.start();
        watch.start();
        EXPECT_EQ(raw->starts, 1) << c.name;
        EXPECT_TRUE(first.empty()) << c.name << ": a report reaches the watch as an event of its own";
        settle();
        for (bool up : c.later) {
            report(up);
            settle();
        }
        EXPECT_EQ(first, c.heard) << c.name;
        EXPECT_EQ(second, c.heard) << c.name;
        EXPECT_EQ(watch.isUp(), c.upAtEnd) << c.name;
    }
}

TEST(NetworkWatch, AReportAfterTheWatchIsGoneDoesNothing)
{
    std::function<void(bool)> report;
    {
        NetworkWatch watch(std::make_unique<ScriptedSource>(&report));
        watch.start();
        report(false);
    }
    report(true);
    settle();
}

TEST(NetworkWatch, TheSystemBackendLoadsWithoutASystemBus)
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    NetworkWatch watch(std::make_unique<SystemNetworkSource>());
    watch.start();
    settle();
    SUCCEED() << "up: " << watch.isUp();
}
