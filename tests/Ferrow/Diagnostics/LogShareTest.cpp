/*
 * Checks how a door is chosen from build info and environment, how a sink starts the kit on its
 * first output, and how a day's counts are stored. A door carries an app name, an optional channel
 * and an endpoint, and its app name also goes into the settings key for the day. The threading
 * test gives the sink a start callback that only counts and notes the door. The storage test moves
 * a clock by hand and reads each result back through a new store.
 */
#include "Ferrow/Diagnostics/LogShare.h"

#include "Ferrow/Settings/QSettingsStore.h"

#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using VeyLogKit::Channel;

namespace {

// An empty optional leaves the variable unset, which is a different input from a variable set to
// an empty text.
QProcessEnvironment environment(std::optional<QString> channel)
{
    QProcessEnvironment env;
    if (channel)
        env.insert(u"FERROW_LOG_CHANNEL"_s, *channel);
    return env;
}

// Copies the app's text into a std::string so it can be compared with the expected names and
// printed when a row fails.
std::string slug(const LogShare::Door& door)
{
    return std::string(door.app.text);
}

} // namespace

TEST(LogShareTest, OnlyABooleanTrueOpensTheRealDoor)
{
    const QUrl kit = VeyLogKit::VeyLog::defaultEndpoint();
    // The info value must be a boolean: the integer 1 and the text "true", which a QVariant would
    // both convert to true, still give ferrow-mac-dev. With a real true, only the exact text "dev"
    // sets a channel; "DEV" and "release" leave it empty. The development door has Channel::dev
    // even when the variable is unset, and its endpoint is an empty QUrl.
    const struct {
        const char* name;
        std::optional<QVariantMap> info;
        std::optional<QString> channel;
        std::string app;
        std::optional<Channel> expected;
        QUrl endpoint;
    } rows[] = {
        {"true", QVariantMap{{u"VeyLogDoor"_s, true}}, std::nullopt, "ferrow-mac", std::nullopt, kit},
        {"true, dev", QVariantMap{{u"VeyLogDoor"_s, true}}, u"dev"_s, "ferrow-mac", Channel::dev, kit},
        {"true, DEV", QVariantMap{{u"VeyLogDoor"_s, true}}, u"DEV"_s, "ferrow-mac", std::nullopt, kit},
        {"true, other", QVariantMap{{u"VeyLogDoor"_s, true}}, u"release"_s, "ferrow-mac", std::nullopt, kit},
        {"false", QVariantMap{{u"VeyLogDoor"_s, false}}, u"dev"_s, "ferrow-mac-dev", Channel::dev, QUrl()},
        {"integer 1", QVariantMap{{u"VeyLogDoor"_s, 1}}, std::nullopt, "ferrow-mac-dev", Channel::dev,
         QUrl()},
        {"text", QVariantMap{{u"VeyLogDoor"_s, u"true"_s}}, std::nullopt, "ferrow-mac-dev", Channel::dev,
         QUrl()},
        {"absent", QVariantMap{{u"Other"_s, true}}, std::nullopt, "ferrow-mac-dev", Channel::dev, QUrl()},
        {"empty", QVariantMap{}, std::nullopt, "ferrow-mac-dev", Channel::dev, QUrl()},
        {"none", std::nullopt, u"dev"_s, "ferrow-mac-dev", Channel::dev, QUrl()},
    };
    for (const auto& row : rows) {
        const LogShare::Door door = LogShare::door(row.info, environment(row.channel));
        EXPECT_EQ(slug(door), row.app) << row.name;
        EXPECT_EQ(door.channel, row.expected) << row.name;
        EXPECT_EQ(door.endpoint, row.endpoint) << row.name;
    }
    // The two doors keep their days under different keys, so the counts of one never overwrite
    // those of the other in a shared settings file.
    EXPECT_EQ(LogShare::dayKey(LogShare::door(std::nullopt, {})), u"LogDoorDay.ferrow-mac-dev"_s);
    EXPECT_EQ(LogShare::dayKey(LogShare::door(QVariantMap{{u"VeyLogDoor"_s, true}}, {})),
              u"LogDoorDay.ferrow-mac"_s);
}

// A build without an intake address never takes the real door, whatever it was configured with, and
// its door has nothing to send to: no connection is ever opened for it.
TEST(LogShareTest, ABuildWithoutAnIntakeTakesTheDevelopmentDoor)
{
    if (!VeyLogKit::VeyLog::defaultEndpoint().isEmpty())
        GTEST_SKIP() << "this build names an intake";
    // The info comes from the build itself here, not from a map made by the test, and asking for
    // the dev channel must not bring an endpoint with it.
    const LogShare::Door door = LogShare::door(LogShare::buildInfo(), environment(u"dev"_s));
    EXPECT_EQ(slug(door), "ferrow-mac-dev");
    EXPECT_TRUE(door.endpoint.isEmpty()) << door.endpoint.toString().toStdString();
}

TEST(LogShareTest, TwoFirstOutputsFromTwoThreadsStartTheKitOnce)
{
    std::atomic<int> starts = 0;
    std::atomic<int> startedBeforeOutput = 0;
    // A plain string is enough although a worker thread writes it: the callback is expected to run
    // once, and the main thread reads the string only after both joins.
    std::string startedAs;
    VeyLogSink sink(LogShare::door(std::nullopt, {}), {}, [&](const LogShare::Door& door) {
        startedAs = std::string(door.app.text);
        ++starts;
    });
    // Both threads wait here until the other has arrived, so that their first outputs fall as
    // close together as possible. One goes through soon() and the other through record(), as
    // either may be the first to start the kit.
    std::latch ready(2);
    const auto output = [&](bool soon) {
        ready.arrive_and_wait();
        if (soon)
            sink.soon();
        else
            sink.record(DoorRecord{FerrowStep::appLaunch, {}, std::nullopt});
        // Each output returns only once the kit was started.
        if (starts.load() == 1)
            ++startedBeforeOutput;
    };
    std::thread a(output, true);
    std::thread b(output, false);
    a.join();
    b.join();
    EXPECT_EQ(starts.load(), 1);
    EXPECT_EQ(startedBeforeOutput.load(), 2);
    EXPECT_EQ(startedAs, "ferrow-mac-dev");
    // An output long after the start must find the kit running and leave the count at 1.
    sink.soon();
    EXPECT_EQ(starts.load(), 1);
}

TEST(LogShareTest, TheDayKeepsItsJsonForm)
{
    DoorDay day;
    // Each number differs from the others, so two fields swapped in writing or reading would show
    // in the text.
    day.day = 19675;
    day.file = 1;
    day.debug = 2;
    day.rest = 3;
    day.capped = {u"rest"_s, u"file"_s};
    day.dropped = 4;
    day.lateMinutes = 5;
    day.unnamed = 6;
    // QJsonObject sorts its keys, which is why "capped" comes before "day" whatever order the
    // fields were set in. The list inside "capped" keeps its own order, "rest" before "file".
    EXPECT_EQ(day.toJson(), R"({"capped":["rest","file"],"day":19675,"debug":2,"dropped":4,"file":1,)"
                            R"("lateMinutes":5,"rest":3,"unnamed":6})");
    EXPECT_EQ(DoorDay::fromJson(day.toJson()), day);
    // In turn: two keys missing, a day given as text, a day that is no whole number, a number
    // where a name belongs, and no JSON at all. One bad value refuses the whole day instead of
    // being read as zero.
    for (const QByteArray& broken :
         {QByteArray(R"({"day":1,"file":0,"debug":0,"rest":0,"capped":[],"dropped":0})"),
          QByteArray(R"({"day":"1","file":0,"debug":0,"rest":0,"capped":[],"dropped":0,)"
                     R"("lateMinutes":0,"unnamed":0})"),
          QByteArray(R"({"day":1.5,"file":0,"debug":0,"rest":0,"capped":[],"dropped":0,)"
                     R"("lateMinutes":0,"unnamed":0})"),
          QByteArray(R"({"day":1,"file":0,"debug":0,"rest":0,"capped":[1],"dropped":0,)"
                     R"("lateMinutes":0,"unnamed":0})"),
          QByteArray("not json")})
        EXPECT_FALSE(DoorDay::fromJson(broken)) << broken.toStdString();
}

// The day lives in the settings file beside the user's settings, written at most once a minute and
// at once when the day turns, without disturbing what else the file holds.
TEST(LogShareTest, TheDefaultsStoreWritesTheDayBesideTheSettings)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"ferrow.json"_s);
    {
        QSettingsStore settings(file);
        settings.set(StoredValue(u"keep me"_s), u"downloadFolder"_s);
        settings.flush();
    }
    std::int64_t now = 1'000;
    // Each call builds a store that shares nothing with the writer but the file, the key and the
    // clock, so what it loads is what the writer has already put into the settings and not what it
    // still holds back.
    const auto store = [&] {
        return DefaultsDayStore({file, u"LogDoorDay.ferrow-mac-dev"_s, [&] { return now; }, 60'000});
    };
    DefaultsDayStore writer = store();
    EXPECT_FALSE(writer.load());
    DoorDay day;
    day.day = 10;
    day.rest = 1;
    writer.save(day);
    EXPECT_EQ(store().load(), day);
    day.rest = 2;
    // The first save was at 1,000 ms, so this one comes at 60,999, one millisecond short of the
    // 60,000 interval. The next millisecond brings 61,000, and the save there is written.
    now += 59'999;
    writer.save(day);
    EXPECT_EQ(store().load()->rest, 1) << "within the minute the file waits";
    now += 1;
    day.rest = 3;
    writer.save(day);
    EXPECT_EQ(store().load()->rest, 3);
    day.rest = 4;
    // No time has passed since the last write, so this value waits in the writer until flush()
    // puts it out.
    writer.save(day);
    writer.flush();
    EXPECT_EQ(store().load()->rest, 4);
    DoorDay next;
    next.day = 11;
    writer.save(next);
    EXPECT_EQ(store().load(), next) << "a new day is written at once";

    EXPECT_EQ(QSettingsStore(file).string(u"downloadFolder"_s), u"keep me"_s);
    // The temporary QSettings writes its change when it is destroyed at the end of the statement,
    // so the store that follows meets the broken text and must answer with no day.
    QSettings(file, QSettingsStore::jsonFormat()).setValue(u"LogDoorDay.ferrow-mac-dev"_s, u"{broken"_s);
    EXPECT_FALSE(store().load());
}
