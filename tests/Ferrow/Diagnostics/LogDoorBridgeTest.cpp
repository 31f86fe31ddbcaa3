/*
 * Feeds made-up journal events to the bridge and checks what comes out on two sides: the ordered
 * outputs at a sink and the day's counters kept in a store. A rig joins a recording sink, a
 * counting store and the bridge, so a test presets the day, sends events with explicit times, then
 * reads outputs and counters. Events are charged to a rest, debug or file pot, and the presets sit
 * just below a limit so that one or two events cross it. Tests that look at one phase at a time
 * empty the sink between phases, because outputs pile up until taken.
 */
#include "Ferrow/Diagnostics/LogDoorBridge.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// 2023-11-14 09:00 UTC, inside day 19675.
constexpr std::int64_t kDay = 19675;
// 19675 * 86,400,000 + 32,400,000 = 1,699,952,400,000 ms. Nine hours into the day leaves room for
// the minute tests to add several minutes without crossing into day 19676, which would reset the
// counters.
constexpr std::int64_t kT0 = kDay * kDayMs + 9 * 3'600'000;

// Keeps records and send requests in one list, in order of arrival, so a test can check that a
// request came after the records and not merely that it came.
class RecordingSink final : public LogDoorSink {
public:
    void record(const DoorRecord& record) override { outputs.emplace_back(record); }
    void soon() override { outputs.emplace_back(LogDoorBridge::Soon{}); }

    // Skips send requests, so an equal step list alone does not prove that nothing else was put
    // out; tests that need silence look at outputs itself.
    std::vector<FerrowStep> steps() const
    {
        std::vector<FerrowStep> out;
        for (const auto& o : outputs)
            if (const auto* r = std::get_if<DoorRecord>(&o))
                out.push_back(r->step);
        return out;
    }
    std::vector<DoorRecord> records() const
    {
        std::vector<DoorRecord> out;
        for (const auto& o : outputs)
            if (const auto* r = std::get_if<DoorRecord>(&o))
                out.push_back(*r);
        return out;
    }
    // False on an empty list; that test must come first because back() on an empty vector is
    // undefined.
    bool endsWithSoon() const
    {
        return !outputs.empty() && std::holds_alternative<LogDoorBridge::Soon>(outputs.back());
    }
    // Hands over the outputs and leaves the list empty, so the next check sees only what later
    // events cause.
    std::vector<LogDoorBridge::Output> take() { return std::exchange(outputs, {}); }

    std::vector<LogDoorBridge::Output> outputs;
};

// Holds the day in memory and counts the writes, which lets a test tell an unchanged day from one
// saved again with the same values.
class CountingStore final : public DoorDayStore {
public:
    explicit CountingStore(std::optional<DoorDay> day) : kept(std::move(day)) {}
    std::optional<DoorDay> load() override { return kept; }
    void save(const DoorDay& day) override
    {
        kept = day;
        ++saves;
    }
    std::optional<DoorDay> kept;
    int saves = 0;
};

const QUuid kJob = QUuid::fromString(u"{11111111-2222-4333-8444-555555555555}"_s);
// The same id as kJob but without braces, the form in which records carry a job reference.
const std::string kJobRef = "11111111-2222-4333-8444-555555555555";

JournalField field(const char16_t* key, JournalValue value)
{
    return {QString::fromUtf16(key), std::move(value)};
}

// With no day given, the store loads nothing and the counters start at zero. The sink and store
// stay reachable here after the bridge has been given them, so tests can inspect both.
struct Rig {
    explicit Rig(std::optional<DoorDay> day = std::nullopt, LogDoorBridge::Limits limits = {})
        : sink(std::make_shared<RecordingSink>()), store(std::make_shared<CountingStore>(std::move(day))),
          bridge(sink, store, limits)
    {}

    // The event time is a parameter because the bridge takes its day and its minutes from the
    // event, not from the clock; this keeps the tests repeatable.
    void take(std::int64_t at, JournalLevel level, JournalArea area, const QString& name,
              JournalFields fields = {}, JournalRedactor redactor = {})
    {
        JournalEvent event{QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc()), level, area, name,
                           std::move(fields)};
        bridge.take(JournalForwarded{std::move(event), std::move(redactor), false});
    }
    void info(const QString& name, JournalArea area = JournalArea::ui, JournalFields fields = {})
    {
        take(kT0, JournalLevel::info, area, name, std::move(fields));
    }
    DoorDay day() { return bridge.state().day; }

    // Members are built in the order they are declared, so sink and store must stay above bridge,
    // whose constructor uses both.
    std::shared_ptr<RecordingSink> sink;
    std::shared_ptr<CountingStore> store;
    LogDoorBridge bridge;
};

// The day number matches kT0. With another number the first event would start a fresh day and wipe
// the preset counters.
DoorDay dayWith(std::int64_t rest, std::int64_t debug = 0, std::int64_t file = 0)
{
    DoorDay d;
    d.day = kDay;
    d.rest = rest;
    d.debug = debug;
    d.file = file;
    return d;
}

// Enough fields for two parts of one event.
JournalFields manyFields()
{
    // Thirteen fields are more than one record takes, so a single event with them costs two units
    // of its pot.
    JournalFields fields;
    for (const char16_t* key :
         {u"count", u"b", u"c", u"d", u"n", u"p", u"u", u"tb", u"tf", u"sp", u"nf", u"ok", u"on"})
        fields.append(field(key, JournalValue::integer(1)));
    return fields;
}

// Returns the first field with the key, and nullopt when it is absent, so comparing with an
// expected value also fails on a missing field.
std::optional<DoorField::Value> valueOf(const DoorRecord& record, std::string_view key)
{
    for (const DoorField& f : record.fields)
        if (f.key == key)
            return f.value;
    return std::nullopt;
}

// The record put out once a day when a pot is full; n is the count at which the pot stopped, such
// as 9000 for rest.
DoorRecord cappedRecord(std::string_view pot, std::int64_t n)
{
    return {
        FerrowStep::journalCapped, {{"pot", DoorField::Word{pot}}, {"n", DoorField::Int{n}}}, std::nullopt};
}

} // namespace

// The rest pot: room up to the edge, then only the steps that matter most at level info, every
// warning and error up to the pot, then one "capped" record for the day.
TEST(LogDoorBridgeTest, TheRestPotNarrowsPastItsEdgeAndIsReportedFullOnce)
{
    // The edge is 8000 and still inside the room: 7999 + 1 = 8000 passes, while the next sheet
    // would make 8001 and is dropped.
    Rig rig(dayWith(7999));
    rig.info(u"sheet"_s);
    EXPECT_EQ(rig.sink->steps(), std::vector<FerrowStep>{FerrowStep::uiSheet});
    EXPECT_EQ(rig.day().rest, 8000);
    rig.sink->take();
    rig.info(u"sheet"_s);
    EXPECT_TRUE(rig.sink->outputs.empty());
    EXPECT_EQ(rig.day().dropped, 1);
    // The five kept steps still pass at info.
    for (const char16_t* name : {u"start", u"end", u"leg", u"speed"})
        rig.info(QString::fromUtf16(name), JournalArea::transfer);
    rig.info(u"server"_s, JournalArea::remote);
    EXPECT_EQ(rig.sink->steps(), (std::vector<FerrowStep>{FerrowStep::transferStart, FerrowStep::transferEnd,
                                                          FerrowStep::transferLeg, FerrowStep::transferSpeed,
                                                          FerrowStep::remoteServer}));
    EXPECT_EQ(rig.day().rest, 8005);

    // An event is admitted or refused whole. 7999 + 2 = 8001 passes the edge, so the one unit
    // still free is not used for the first part.
    Rig parts(dayWith(7999));
    parts.info(u"sheet"_s, JournalArea::ui, manyFields());
    EXPECT_TRUE(parts.sink->outputs.empty()) << "two parts at 7999 pass the edge, so both are refused";
    EXPECT_EQ(parts.day().dropped, 2);
    EXPECT_EQ(parts.day().rest, 7999);

    // Warnings ignore the edge at 8000 but not the pot's end: 8999 + 1 = 9000 is the last one
    // taken.
    Rig full(dayWith(8999));
    full.take(kT0, JournalLevel::warning, JournalArea::ui, u"sheet"_s);
    EXPECT_EQ(full.day().rest, 9000);
    full.sink->take();
    // The refused error itself counts as dropped, and the capped record takes its place in the
    // output.
    full.take(kT0, JournalLevel::error, JournalArea::ui, u"sheet"_s);
    EXPECT_EQ(full.sink->records(), std::vector<DoorRecord>{cappedRecord("rest", 9000)});
    EXPECT_EQ(full.day().capped, QStringList{u"rest"_s});
    full.sink->take();
    // The pot is already named in capped, so these two refusals are silent and only raise dropped
    // from 1 to 3.
    full.take(kT0, JournalLevel::warning, JournalArea::ui, u"sheet"_s);
    full.info(u"start"_s, JournalArea::transfer);
    EXPECT_TRUE(full.sink->outputs.empty());
    EXPECT_EQ(full.day().dropped, 3);
}

TEST(LogDoorBridgeTest, DebugEventsMeetNoEdgeAndStopAtTheirOwnPot)
{
    // A rest count of 8500 is past the rest edge, yet debug events pass: they are charged to debug
    // alone, 2998 + 2 = 3000.
    Rig rig(dayWith(8500, 2998));
    rig.take(kT0, JournalLevel::debug, JournalArea::ui, u"sheet"_s);
    rig.take(kT0, JournalLevel::debug, JournalArea::ui, u"sheet"_s);
    EXPECT_EQ(rig.sink->steps(), (std::vector<FerrowStep>{FerrowStep::uiSheet, FerrowStep::uiSheet}));
    EXPECT_EQ(rig.day().rest, 8500);
    rig.sink->take();
    rig.take(kT0, JournalLevel::debug, JournalArea::ui, u"sheet"_s);
    rig.take(kT0, JournalLevel::debug, JournalArea::ui, u"sheet"_s);
    EXPECT_EQ(rig.sink->records(), std::vector<DoorRecord>{cappedRecord("debug", 3000)});
    EXPECT_EQ(rig.day().capped, QStringList{u"debug"_s});
    EXPECT_EQ(rig.day().dropped, 2);
}

TEST(LogDoorBridgeTest, PastTheEdgeOneMinuteSummaryInFiveIsSent)
{
    // Events come 61 seconds apart, so from the second on each closes a minute: twelve events give
    // eleven summaries. Numbers 1, 6 and 11 are sent and the other eight dropped. The events are
    // debug, but their summaries are charged to rest, hence 8003.
    Rig rig(dayWith(8000));
    std::vector<std::int64_t> passed;
    for (std::int64_t i = 1; i <= 12; ++i) {
        rig.take(kT0 + i * 61'000, JournalLevel::debug, JournalArea::transfer, u"progress"_s,
                 {field(u"id", JournalValue::id(kJob)), field(u"mbps", JournalValue::integer(i))});
        if (!rig.sink->take().empty())
            passed.push_back(rig.day().lateMinutes);
    }
    EXPECT_EQ(passed, (std::vector<std::int64_t>{1, 6, 11}));
    EXPECT_EQ(rig.day().lateMinutes, 11) << "the first progress only opens the job's minute";
    EXPECT_EQ(rig.day().rest, 8003);
    EXPECT_EQ(rig.day().dropped, 8);
}

// A job's progress and files fold into one summary per minute; its start and end close the minute.
TEST(LogDoorBridgeTest, ATransferJobIsSummedUpPerMinute)
{
    Rig rig;
    const auto id = field(u"id", JournalValue::id(kJob));
    rig.take(kT0, JournalLevel::info, JournalArea::transfer, u"start"_s, {id});
    // The bytes value is a running total, so the bridge has to add up differences; of and files
    // give what is left, 10 - 4 = 6.
    const auto progress = [&](std::int64_t at, std::int64_t bytes, std::int64_t mbps) {
        rig.take(at, JournalLevel::debug, JournalArea::transfer, u"progress"_s,
                 {id, field(u"bytes", JournalValue::bytes(bytes)),
                  field(u"mbps", JournalValue::integer(mbps)), field(u"moving", JournalValue::integer(3)),
                  field(u"files_at_once", JournalValue::integer(0)), field(u"of", JournalValue::integer(10)),
                  field(u"files", JournalValue::integer(4))});
    };
    progress(kT0 + 1000, 1000, 10);
    progress(kT0 + 2000, 1500, 21);
    progress(kT0 + 3000, 200, 30); // a new count began: all of it is new
    // Spaces the file events one millisecond apart. The speeds are out of order on purpose, since
    // the median needs them sorted.
    int n = 0;
    for (const double speed : {1.4, 9.6, 3.5, 2.5})
        rig.take(kT0 + 4000 + n++, JournalLevel::info, JournalArea::transfer, u"file"_s,
                 {id, field(u"mbps", JournalValue::number(speed)), field(u"ms", JournalValue::integer(5))});
    rig.take(kT0 + 5000, JournalLevel::info, JournalArea::transfer, u"resend"_s, {id});
    EXPECT_EQ(rig.sink->steps(),
              (std::vector<FerrowStep>{FerrowStep::transferStart, FerrowStep::transferFile,
                                       FerrowStep::transferFile, FerrowStep::transferFile,
                                       FerrowStep::transferFile, FerrowStep::transferResend}));
    rig.sink->take();

    // A minute after the start the next progress closes the period.
    progress(kT0 + 60'000, 500, 0);
    const std::vector<DoorRecord> minute = rig.sink->records();
    ASSERT_EQ(minute.size(), 1u);
    // The closing progress still counts in the minute it closes: mbps is (10 + 21 + 30 + 0) / 4 =
    // 15.25, sent as 15, and its 500 - 200 = 300 bytes are the last term of the sum. Sorted speeds
    // are 1.4, 2.5, 3.5, 9.6; of an even count the upper middle one is the median, so 3.5 is
    // rounded to 4. The files_at_once value of zero leaves no field.
    EXPECT_EQ(minute[0], (DoorRecord{FerrowStep::transferMinute,
                                     {{"id", DoorField::Ref{kJobRef}},
                                      {"mbps", DoorField::Int{15}},
                                      {"moving", DoorField::Int{3}},
                                      {"left", DoorField::Int{6}},
                                      {"landed", DoorField::Int{4}},
                                      {"bytes", DoorField::Int{1000 + 500 + 200 + 300}},
                                      {"f_min", DoorField::Int{1}},
                                      {"f_med", DoorField::Int{4}},
                                      {"f_max", DoorField::Int{10}},
                                      {"again", DoorField::Int{1}},
                                      {"own", DoorField::Int{4}}},
                                     std::nullopt}));
    rig.sink->take();

    // Only "moving" in a period makes no summary; the end closes the job and asks for a send.
    rig.take(kT0 + 130'000, JournalLevel::debug, JournalArea::transfer, u"progress"_s,
             {id, field(u"moving", JournalValue::integer(1))});
    EXPECT_TRUE(rig.sink->outputs.empty());
    rig.take(kT0 + 131'000, JournalLevel::info, JournalArea::transfer, u"end"_s, {id});
    EXPECT_EQ(rig.sink->steps(), std::vector<FerrowStep>{FerrowStep::transferEnd});
    EXPECT_TRUE(rig.sink->endsWithSoon());
    EXPECT_TRUE(rig.bridge.state().jobs.isEmpty());
}

TEST(LogDoorBridgeTest, FileLinesGoToTheFirstFilesRetriedFilesAndSlowFiles)
{
    LogDoorBridge::Limits limits;
    // A small limit, so that the first two files use up the job's free lines and the rows below
    // depend on retries and time alone.
    limits.jobFiles = 2;
    Rig rig(std::nullopt, limits);
    const auto id = field(u"id", JournalValue::id(kJob));
    // Gives the number of outputs one file event caused and empties the sink, so the rows do not
    // add up.
    const auto file = [&](JournalFields extra) {
        JournalFields fields{id};
        fields.append(extra);
        rig.take(kT0, JournalLevel::info, JournalArea::transfer, u"file"_s, fields);
        return rig.sink->take().size();
    };
    EXPECT_EQ(file({field(u"file", JournalValue::location(u"/home/tester/a/b.mov"_s))}), 1u);
    EXPECT_EQ(file({}), 1u);
    // Both sides of each threshold: one try or 59999 ms gives no line, two tries or 60000 ms gives
    // one, and either reason is enough by itself.
    const struct {
        const char* name;
        JournalFields fields;
        std::size_t lines;
    } rows[] = {
        {"one try, 59999 ms",
         {field(u"tries", JournalValue::integer(1)), field(u"ms", JournalValue::integer(59999))},
         0},
        {"no time", {}, 0},
        {"two tries",
         {field(u"tries", JournalValue::integer(2)), field(u"ms", JournalValue::integer(10))},
         1},
        {"60000 ms", {field(u"ms", JournalValue::integer(60000))}, 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(file(row.fields), row.lines) << row.name;
    // Two first files plus two rows with a line; files without a line are not charged to the file
    // pot.
    EXPECT_EQ(rig.day().file, 4);

    // Shows how values are shaped: 12.345 becomes 12.35, a missing tries is sent as 1, and the
    // extension is put in lower case. Depth is counted below the redactor's home folder, so
    // a/b.MOV gives 2.
    Rig shaped;
    shaped.take(kT0, JournalLevel::info, JournalArea::transfer, u"file"_s,
                {id, field(u"file", JournalValue::location(u"/home/tester/a/b.MOV"_s)),
                 field(u"size", JournalValue::bytes(2048)), field(u"ms", JournalValue::integer(7)),
                 field(u"mbps", JournalValue::number(12.345)), field(u"lost", JournalValue::bytes(3))},
                JournalRedactor({}, {}, u"/home/tester"_s));
    EXPECT_EQ(shaped.sink->records(),
              std::vector<DoorRecord>({{FerrowStep::transferFile,
                                        {{"id", DoorField::Ref{kJobRef}},
                                         {"item", DoorField::Ref{"/home/tester/a/b.MOV"}},
                                         {"size", DoorField::Int{2048}},
                                         {"ms", DoorField::Int{7}},
                                         {"mbps", DoorField::Dec{12.35}},
                                         {"tries", DoorField::Int{1}},
                                         {"lost", DoorField::Int{3}},
                                         {"ext", DoorField::Word{"mov"}},
                                         {"depth", DoorField::Int{2}}},
                                        std::nullopt}}));

    // 5999 + 1 = 6000 fills the file pot. The second file is dropped and brings the capped record,
    // the third is dropped silently.
    Rig full(dayWith(0, 0, 5999));
    for (int i = 0; i < 3; ++i)
        full.take(kT0, JournalLevel::info, JournalArea::transfer, u"file"_s, {id});
    EXPECT_EQ(full.sink->steps(),
              (std::vector<FerrowStep>{FerrowStep::transferFile, FerrowStep::journalCapped}));
    EXPECT_EQ(full.sink->records().back(), cappedRecord("file", 6000));
    EXPECT_EQ(full.day().dropped, 2);
}

// An id that is a plain word names no job, so there is nothing to add the bytes or the file to;
// the day stays equal and is not even written to the store.
TEST(LogDoorBridgeTest, ProgressAndFilesWithoutAJobCountNothing)
{
    Rig rig(dayWith(10));
    for (const char16_t* name : {u"progress", u"file"})
        rig.take(kT0, JournalLevel::info, JournalArea::transfer, QString::fromUtf16(name),
                 {field(u"bytes", JournalValue::bytes(5)), field(u"id", JournalValue::word(u"not-an-id"_s))});
    EXPECT_TRUE(rig.sink->outputs.empty());
    EXPECT_EQ(rig.day(), dayWith(10));
    EXPECT_EQ(rig.store->saves, 0);
}

TEST(LogDoorBridgeTest, ARemotesServerIsToldOnceAndAgainAtEachTransferStart)
{
    Rig rig;
    // Three cases in one redactor: a bracketed IPv6 host with a port, a remote with no server at
    // all, and a host without a port.
    const JournalRedactor redactor({{u"box"_s, u"sftp"_s}, {u"gd"_s, u"drive"_s}, {u"nas"_s, u"s3"_s}},
                                   {{u"box"_s, u"[fe80::1]:2222"_s}, {u"nas"_s, u"nas.local"_s}},
                                   u"/home/tester"_s);
    const auto id = field(u"id", JournalValue::id(kJob));
    rig.take(kT0, JournalLevel::info, JournalArea::remote, u"list"_s,
             {field(u"remote", JournalValue::remote(u"box"_s)),
              field(u"to", JournalValue::location(u"box:a/b"_s)),
              field(u"remotes", JournalValue::remotes({u"gd"_s, u"nas"_s}))},
             redactor);
    const std::vector<DoorRecord> first = rig.sink->records();
    // The list record, then one server each for box and nas. Box is named by two fields but told
    // once, and gd has no server to tell. The brackets are stripped from the IPv6 host, and the
    // kind s3 goes out as unlisted.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1], (DoorRecord{FerrowStep::remoteServer,
                                    {{"remote", DoorField::Ref{"box"}},
                                     {"kind", DoorField::Word{"sftp"}},
                                     {"server", DoorField::Server{"fe80::1", 2222}}},
                                    std::nullopt}));
    EXPECT_EQ(valueOf(first[2], "kind"), DoorField::Value(DoorField::Word{"unlisted"}));
    EXPECT_EQ(valueOf(first[2], "server"), DoorField::Value(DoorField::Server{"nas.local", std::nullopt}));
    rig.sink->take();

    rig.take(kT0, JournalLevel::info, JournalArea::remote, u"list"_s,
             {field(u"remote", JournalValue::remote(u"box"_s))}, redactor);
    EXPECT_EQ(rig.sink->steps(), std::vector<FerrowStep>{FerrowStep::remoteList});
    rig.sink->take();
    rig.take(kT0, JournalLevel::info, JournalArea::transfer, u"start"_s,
             {id, field(u"dst", JournalValue::location(u"box:x"_s))}, redactor);
    const std::vector<DoorRecord> start = rig.sink->records();
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(start[1].step, FerrowStep::remoteServer);
    // The repeat at a transfer start leads with the job's id, which ties the server to that
    // transfer.
    EXPECT_EQ(start[1].fields.front(), (DoorField{"id", DoorField::Ref{kJobRef}}));
    // Server records are charged like others: 3 for the first list, 1 for the second, 2 for the
    // start.
    EXPECT_EQ(rig.day().rest, 6);
}

TEST(LogDoorBridgeTest, EventsWithoutAStepLeaveOneMarkerADay)
{
    // Both events lack a step but only the first leaves a marker, with its own area; the second
    // just raises unnamed to 2.
    Rig rig(dayWith(5));
    rig.take(kT0, JournalLevel::error, JournalArea::browse, u"no_such_event"_s);
    rig.take(kT0, JournalLevel::info, JournalArea::ui, u"neither"_s);
    EXPECT_EQ(rig.sink->records(),
              std::vector<DoorRecord>(
                  {{FerrowStep::journalUnlisted, {{"area", DoorField::Word{"browse"}}}, std::nullopt}}));
    EXPECT_EQ(rig.day().unnamed, 2);
    EXPECT_EQ(rig.day().rest, 5) << "no pot is charged";
}

TEST(LogDoorBridgeTest, TheDayFollowsTheEventTimesAndIsSavedWhenItChanges)
{
    DoorDay yesterday = dayWith(9000, 3000, 6000);
    yesterday.capped = {u"rest"_s};
    yesterday.dropped = 40;
    Rig rig(yesterday);
    EXPECT_EQ(rig.day(), yesterday) << "the stored day is taken as it is";
    // The first millisecond of day 19676 already belongs to the new day, so the full pots and the
    // capped list are gone before this warning is charged, and rest becomes 1.
    rig.take((kDay + 1) * kDayMs, JournalLevel::warning, JournalArea::ui, u"sheet"_s);
    DoorDay fresh;
    fresh.day = kDay + 1;
    fresh.rest = 1;
    EXPECT_EQ(rig.day(), fresh);
    EXPECT_EQ(rig.store->kept, fresh);
    // One write for one event: loading the stored day at construction did not save it back.
    EXPECT_EQ(rig.store->saves, 1);
    // An event stamped on the day before turns the counters back too.
    rig.take(kT0, JournalLevel::info, JournalArea::ui, u"sheet"_s);
    EXPECT_EQ(rig.day().day, kDay);
    // The earlier day begins again from zero; its former count of 9000 was replaced in the store
    // and is not recovered.
    EXPECT_EQ(rig.day().rest, 1);
    EXPECT_EQ(rig.store->saves, 2);
}

TEST(LogDoorBridgeTest, ATransferEndAsksForASendEvenWhenItsRecordsAreRefused)
{
    // The rest pot is full and already reported, so the end record is dropped without a capped
    // record. The send request is then the only output, which shows that it does not depend on a
    // record being let through.
    DoorDay full = dayWith(9000);
    full.capped = {u"rest"_s};
    Rig rig(full);
    rig.take(kT0, JournalLevel::info, JournalArea::transfer, u"end"_s,
             {field(u"id", JournalValue::id(kJob))});
    ASSERT_EQ(rig.sink->outputs.size(), 1u);
    EXPECT_TRUE(rig.sink->endsWithSoon());
    EXPECT_EQ(rig.day().dropped, 1);
}
