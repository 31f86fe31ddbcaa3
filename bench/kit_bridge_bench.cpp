// Every journal event that passes the writer's burst limit is decided by the kit bridge on the
// journal's own thread, before it is written, so its cost is paid per event: 200,000 take() calls over
// the events of a busy session (a transfer's start with its paths, remote and 12-word command line, its
// per-file lines and progress, a warning with a message, and a 30-field event that is cut into parts).
// The first run's sink turns each record into the kit's fields, as the real one does, but hands them to
// no kit; the others hand them to the real kit (its store in a temporary folder, nothing sent), as a
// launch does, once with the 30-field event as an error (one event in 16, far more than a session
// has: the kit walks the stack for each) and once as a warning. The pots are opened wide so that every event
// goes the whole way. Target: at most 10 us per event.

#include "Ferrow/Diagnostics/LogDoorBridge.h"
#include "Ferrow/Diagnostics/LogDoorKit.h"
#include "Ferrow/Diagnostics/LogShare.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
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

std::vector<JournalEvent> session(JournalLevel thirtyLevel)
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
    add(thirtyLevel, JournalArea::app, u"launch", thirty);
    add(JournalLevel::info, JournalArea::transfer, u"end", {id, field(u"ok", JournalValue::boolean(true))});
    return events;
}

std::vector<JournalForwarded> forwardedSession(JournalLevel thirtyLevel = JournalLevel::error)
{
    const JournalRedactor redactor({{u"gdrive"_s, u"drive"_s}, {u"nas"_s, u"sftp"_s}},
                                   {{u"nas"_s, u"nas.local:22"_s}}, u"/home/ana"_s, u"/run/user/1000"_s,
                                   "bench-key");
    const std::vector<JournalEvent> events = session(thirtyLevel);
    std::vector<JournalForwarded> forwarded;
    std::int64_t at = 1'734'000'000'000;
    for (int i = 0; i < 200'000; ++i) {
        JournalEvent event = events[static_cast<std::size_t>(i) % events.size()];
        event.time = QDateTime::fromMSecsSinceEpoch(at += 50, QTimeZone::utc());
        forwarded.push_back({std::move(event), redactor, false});
    }
    return forwarded;
}

LogDoorBridge::Limits wide()
{
    LogDoorBridge::Limits limits;
    limits.filePot = limits.debugPot = limits.restPot = limits.restEdge = 1'000'000'000'000;
    return limits;
}

void report(benchmark::State& state, std::size_t events, long long records)
{
    const double taken = static_cast<double>(state.iterations()) * static_cast<double>(events);
    // Seconds per event ("5u" is 5 us).
    state.counters["per_event"] =
        benchmark::Counter(taken, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (records >= 0)
        state.counters["records_per_event"] = static_cast<double>(records) / taken;
}

void BM_TakeEvents(benchmark::State& state)
{
    auto sink = std::make_shared<ConvertingSink>();
    LogDoorBridge bridge(sink, std::make_shared<MemoryDayStore>(), wide());
    const std::vector<JournalForwarded> forwarded = forwardedSession();
    for (auto _ : state) {
        for (const JournalForwarded& one : forwarded)
            bridge.take(one);
    }
    report(state, forwarded.size(), sink->records);
}

void BM_TakeEventsIntoTheKit(benchmark::State& state)
{
    QTemporaryDir dir;
    VeyLogKit::VeyLog::Options kit{QFile::encodeName(dir.path()).toStdString(), false};
    auto sink = std::make_shared<VeyLogSink>(LogShare::door(std::nullopt, {}), kit);
    LogDoorBridge bridge(sink, std::make_shared<MemoryDayStore>(), wide());
    const std::vector<JournalForwarded> forwarded =
        forwardedSession(state.range(0) ? JournalLevel::error : JournalLevel::warning);
    for (auto _ : state) {
        for (const JournalForwarded& one : forwarded)
            bridge.take(one);
    }
    report(state, forwarded.size(), -1);
}
BENCHMARK(BM_TakeEvents)->Unit(benchmark::kMillisecond)->Iterations(3);
// Arg 1: the 30-field event is an error, for which the kit walks the stack; 0: a warning.
BENCHMARK(BM_TakeEventsIntoTheKit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The kit's recorder thread runs an event loop, which wants an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
