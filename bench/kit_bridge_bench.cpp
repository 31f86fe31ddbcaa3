// Every journal event that passes the writer's burst limit is decided by the kit bridge on the
// journal's own thread, before it is written, so its cost is paid per event: 200,000 take() calls over
// the events of a busy session (a transfer's start with its paths, remote and 12-word command line, its
// per-file lines and progress, a warning with a message, and a 30-field event that is cut into parts).
// The sink turns each record into the kit's fields, as the real one does, but hands them to no kit.
// The pots are opened wide so that every event goes the whole way. Target: at most 10 us per event.

#include "Ferrow/Diagnostics/LogDoorBridge.h"
#include "Ferrow/Diagnostics/LogDoorKit.h"

#include <QDateTime>
#include <QTimeZone>
#include <benchmark/benchmark.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

class ConvertingSink final : public LogDoorSink {
public:
    void record(const DoorRecord& record) override
    {
        const auto fields = LogDoorKit::fields(record);
        benchmark::DoNotOptimize(fields.data());
        ++records;
    }
    void soon() override { ++soons; }
    long long records = 0;
    long long soons = 0;
};

JournalField field(const char16_t* key, JournalValue value)
{
    return {QString::fromUtf16(key), std::move(value)};
}

std::vector<JournalEvent> session()
{
    const QUuid job = QUuid::createUuid();
    const auto id = field(u"id", JournalValue::id(job));
    const QStringList command{u"copy"_s,
                              u"/home/ana/Projects/Film Cut"_s,
                              u"gdrive:Backups/Film Cut"_s,
                              u"--transfers"_s,
                              u"8"_s,
                              u"--checkers"_s,
                              u"16"_s,
                              u"--drive-chunk-size=64M"_s,
                              u"--bwlimit"_s,
                              u"10M"_s,
                              u"-v"_s,
                              u"--stats=1s"_s};
    std::vector<JournalEvent> events;
    const auto add = [&](JournalLevel level, JournalArea area, const char16_t* name, JournalFields fields) {
        events.push_back({{}, level, area, QString::fromUtf16(name), std::move(fields)});
    };
    add(JournalLevel::info, JournalArea::transfer, u"start",
        {id, field(u"src", JournalValue::location(u"/home/ana/Projects/Film Cut"_s)),
         field(u"dst", JournalValue::location(u"gdrive:Backups/Film Cut"_s)),
         field(u"remote", JournalValue::remote(u"gdrive"_s)), field(u"args", JournalValue::command(command)),
         field(u"kind", JournalValue::word(u"upload"_s)), field(u"files", JournalValue::integer(240)),
         field(u"bytes", JournalValue::bytes(12'000'000'000))});
    for (int i = 0; i < 6; ++i) {
        add(JournalLevel::info, JournalArea::transfer, u"file",
            {id,
             field(u"file", JournalValue::location(u"/home/ana/Projects/Film Cut/take "_s +
                                                   QString::number(i) + u".mov"_s)),
             field(u"size", JournalValue::bytes(800'000'000)), field(u"ms", JournalValue::integer(4200 + i)),
             field(u"mbps", JournalValue::number(182.37)), field(u"tries", JournalValue::integer(1))});
        add(JournalLevel::debug, JournalArea::transfer, u"progress",
            {id, field(u"bytes", JournalValue::bytes(800'000'000LL * (i + 1))),
             field(u"mbps", JournalValue::integer(180)), field(u"moving", JournalValue::integer(4)),
             field(u"files_at_once", JournalValue::integer(4)), field(u"of", JournalValue::integer(240)),
             field(u"files", JournalValue::integer(i + 1))});
    }
    add(JournalLevel::warning, JournalArea::transfer, u"problem",
        {id, field(u"remote", JournalValue::remote(u"nas"_s)),
         field(u"msg", JournalValue::message(
                           u"Failed to copy: couldn't connect to nas.local:22: connection refused"_s)),
         field(u"file", JournalValue::location(u"nas:/volume1/share/raw/clip 0042.braw"_s))});
    JournalFields thirty{id};
    static const char16_t* keys[] = {u"after_s", u"again",  u"ahead",    u"answer", u"attempt", u"b",
                                     u"best",    u"by",     u"bytes",    u"c",      u"chars",   u"checks",
                                     u"code",    u"count",  u"cores",    u"d",      u"done",    u"down",
                                     u"entries", u"errors", u"expected", u"failed", u"found",   u"free",
                                     u"gone",    u"hidden", u"items",    u"kept",   u"landed"};
    for (const char16_t* key : keys)
        thirty.append(field(key, JournalValue::integer(42)));
    add(JournalLevel::error, JournalArea::app, u"launch", thirty);
    add(JournalLevel::info, JournalArea::transfer, u"end", {id, field(u"ok", JournalValue::boolean(true))});
    return events;
}

void BM_TakeEvents(benchmark::State& state)
{
    LogDoorBridge::Limits wide;
    wide.filePot = wide.debugPot = wide.restPot = wide.restEdge = 1'000'000'000'000;
    auto sink = std::make_shared<ConvertingSink>();
    LogDoorBridge bridge(sink, std::make_shared<MemoryDayStore>(), wide);
    const JournalRedactor redactor({{u"gdrive"_s, u"drive"_s}, {u"nas"_s, u"sftp"_s}},
                                   {{u"nas"_s, u"nas.local:22"_s}}, u"/home/ana"_s, u"/run/user/1000"_s,
                                   "bench-key");
    const std::vector<JournalEvent> events = session();
    std::vector<JournalForwarded> forwarded;
    std::int64_t at = 1'734'000'000'000;
    for (int i = 0; i < 200'000; ++i) {
        JournalEvent event = events[static_cast<std::size_t>(i) % events.size()];
        event.time = QDateTime::fromMSecsSinceEpoch(at += 50, QTimeZone::utc());
        forwarded.push_back({std::move(event), redactor, false});
    }
    for (auto _ : state) {
        for (const JournalForwarded& one : forwarded)
            bridge.take(one);
    }
    const double taken = static_cast<double>(state.iterations()) * static_cast<double>(forwarded.size());
    // Seconds per event ("5u" is 5 us).
    state.counters["per_event"] =
        benchmark::Counter(taken, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["records_per_event"] = static_cast<double>(sink->records) / taken;
}
BENCHMARK(BM_TakeEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
