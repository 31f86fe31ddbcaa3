// The event-stream parser against the least any reader of the same bytes must do: a memchr scan for
// line feeds over the same chunks. Two streams a watched database node sends: one put of a large
// subtree (a 1 MB data line, arriving in 1,000 chunks) and a run of 10,000 small patches, fed byte by
// byte (the worst chunking a network can give). A parser that scans its pending buffer again at each
// chunk turns the first into quadratic work.
#include "RcloneKit/Cloud/LiveTree.h"
#include "RcloneKit/Cloud/ServerEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct Stream {
    QByteArray bytes;
    std::vector<QByteArray> chunks;
};

Stream bigPut()
{
    Stream s;
    QByteArray data = "{\"path\":\"/\",\"data\":{";
    for (int i = 0; data.size() < 1'000'000; ++i)
        data += "\"entry" + QByteArray::number(i) + "\":{\"name\":\"Photos/2024/IMG_" +
                QByteArray::number(i) + ".HEIC\",\"size\":123456},";
    data.chop(1);
    data += "}}";
    s.bytes = "event: put\ndata: " + data + "\n\n";
    const qsizetype chunk = (s.bytes.size() + 999) / 1000;
    for (qsizetype at = 0; at < s.bytes.size(); at += chunk)
        s.chunks.push_back(s.bytes.sliced(at, std::min(chunk, s.bytes.size() - at)));
    return s;
}

Stream smallPatches()
{
    Stream s;
    for (int i = 0; i < 10'000; ++i)
        s.bytes += "event: patch\ndata: {\"path\":\"/devices/d" + QByteArray::number(i % 50) +
                   "\",\"data\":{\"seen\":" + QByteArray::number(1734600000 + i) + "}}\n\n";
    for (qsizetype at = 0; at < s.bytes.size(); ++at)
        s.chunks.push_back(s.bytes.sliced(at, 1));
    return s;
}

const Stream& big()
{
    static const Stream s = bigPut();
    return s;
}

const Stream& small()
{
    static const Stream s = smallPatches();
    return s;
}

qsizetype parse(const Stream& s)
{
    ServerEventParser parser;
    qsizetype events = 0;
    for (const QByteArray& chunk : s.chunks)
        events += parser.feed(chunk).size();
    return events;
}

qsizetype scan(const Stream& s)
{
    qsizetype lineFeeds = 0;
    for (const QByteArray& chunk : s.chunks) {
        const char* at = chunk.data();
        const char* const end = at + chunk.size();
        while (const void* found = std::memchr(at, '\n', size_t(end - at))) {
            ++lineFeeds;
            at = static_cast<const char*>(found) + 1;
        }
        benchmark::DoNotOptimize(at);
    }
    return lineFeeds;
}

void parseBigPut(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(big()));
    state.SetBytesProcessed(state.iterations() * big().bytes.size());
}
BENCHMARK(parseBigPut)->Unit(benchmark::kMicrosecond);

void scanBigPut(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scan(big()));
    state.SetBytesProcessed(state.iterations() * big().bytes.size());
}
BENCHMARK(scanBigPut)->Unit(benchmark::kMicrosecond);

void parseSmallPatchesByteByByte(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(small()));
    state.SetBytesProcessed(state.iterations() * small().bytes.size());
}
BENCHMARK(parseSmallPatchesByteByByte)->Unit(benchmark::kMillisecond);

void scanSmallPatchesByteByByte(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scan(small()));
    state.SetBytesProcessed(state.iterations() * small().bytes.size());
}
BENCHMARK(scanSmallPatchesByteByByte)->Unit(benchmark::kMillisecond);

// A watched command queue as web control keeps it: 1,000 patch events, each to one command, applied to
// a queue of 250 commands (about 100 KB) and to one of 10. An event edits the path it names and shares
// the rest, so the large queue may cost at most twice the small one per event; a copy or a walk of the
// whole tree per event makes it 25 times.
JSONValue commandQueue(int commands)
{
    QByteArray text = R"({"owner":"owner-uid-0123456789","name":"Kitchen computer","commands":{)";
    for (int i = 0; i < commands; ++i) {
        if (i > 0)
            text += ',';
        const QByteArray n = QByteArray::number(i).rightJustified(3, '0');
        text +=
            "\"c" + n + R"(":{"kind":"list","remote":"drive-main","path":"Photos/2024/Holiday/IMG_)" + n +
            R"(.HEIC","state":"new","progress":0,"at":1734600000000,"by":"owner-uid-0123456789",)"
            R"("options":{"depth":1,"filter":"*.jpg","sort":"name","hidden":false,"limit":500},)"
            R"("note":"Asked from the web page on the phone, please list the holiday photos again",)"
            R"("reply":{"rows":0,"error":"","words":"Waiting for this computer to pick the command up"}})";
    }
    text += "}}";
    return *JSONValue::parse(text);
}

const std::vector<ServerEvent>& patchEvents()
{
    static const std::vector<ServerEvent> events = [] {
        std::vector<ServerEvent> out;
        for (int i = 0; i < 1000; ++i)
            out.push_back(ServerEvent{u"patch"_s, R"({"path":"/commands/c00)" + QByteArray::number(i % 10) +
                                                      R"(","data":{"state":"running","progress":)" +
                                                      QByteArray::number(i) + "}}"});
        return out;
    }();
    return events;
}

const JSONValue& queueOf(int commands)
{
    static const JSONValue small = commandQueue(10);
    static const JSONValue large = commandQueue(250);
    return commands == 10 ? small : large;
}

// Applies every event to a live copy of the queue; gives the last command's progress, so nothing is
// left unread.
double applyAll(int commands)
{
    LiveTree live{queueOf(commands)};
    for (const ServerEvent& event : patchEvents())
        live.apply(event);
    return live.tree.valueAt({u"commands"_s, u"c009"_s, u"progress"_s})->number().value_or(-1);
}

void patchLargeQueue(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(applyAll(250));
    state.SetItemsProcessed(state.iterations() * qsizetype(patchEvents().size()));
}
BENCHMARK(patchLargeQueue)->Unit(benchmark::kMicrosecond);

void patchSmallQueue(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(applyAll(10));
    state.SetItemsProcessed(state.iterations() * qsizetype(patchEvents().size()));
}
BENCHMARK(patchSmallQueue)->Unit(benchmark::kMicrosecond);

// A wide node grown by the stream: 100,000 keys arriving in one patch to a tree that holds 100,000,
// and 100,000 one-key puts to one that holds 1,000, each new key sorting before every key held, so that
// a flat sorted list moves every member held at each key. Each costs O(n log n) or better in its keys.
QByteArray wideKey(int i)
{
    return "a" + QByteArray::number(99'999 - i).rightJustified(6, '0');
}

JSONValue heldKeys(int count)
{
    JSONValue::Members members;
    for (int i = 0; i < count; ++i)
        members.emplace_back(u"z"_s + QString::number(i).rightJustified(6, u'0'), JSONValue::fromNumber(i));
    return JSONValue::fromObject(std::move(members));
}

const ServerEvent& widePatch()
{
    static const ServerEvent event = [] {
        QByteArray data = R"({"path":"/","data":{)";
        for (int i = 0; i < 100'000; ++i) {
            if (i > 0)
                data += ',';
            data += '"' + wideKey(i) + R"(":{"seen":)" + QByteArray::number(i) + '}';
        }
        data += "}}";
        return ServerEvent{u"patch"_s, data};
    }();
    return event;
}

const std::vector<ServerEvent>& widePuts()
{
    static const std::vector<ServerEvent> events = [] {
        std::vector<ServerEvent> out;
        out.reserve(100'000);
        for (int i = 0; i < 100'000; ++i)
            out.push_back(ServerEvent{u"put"_s, R"({"path":"/)" + wideKey(i) + R"(","data":{"seen":)" +
                                                    QByteArray::number(i) + "}}"});
        return out;
    }();
    return events;
}

std::size_t applyWidePatch()
{
    static const JSONValue held = heldKeys(100'000);
    LiveTree live{held};
    live.apply(widePatch());
    return live.tree.object() ? live.tree.object()->size() : 0;
}

// The puts, with the longest any one of them took.
std::size_t applyWidePuts(double* slowest = nullptr)
{
    static const JSONValue held = heldKeys(1000);
    LiveTree live{held};
    for (const ServerEvent& event : widePuts()) {
        const auto start = std::chrono::steady_clock::now();
        live.apply(event);
        if (slowest)
            *slowest = std::max(
                *slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return live.tree.object() ? live.tree.object()->size() : 0;
}

void patchWideNode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(applyWidePatch());
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(patchWideNode)->Unit(benchmark::kMillisecond);

void putIntoWideNode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(applyWidePuts());
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(putIntoWideNode)->Unit(benchmark::kMillisecond);

// The same wide events as the stream's reader follows them on the main thread, with the stream's first
// put of a whole node of 100,000 members and a put of one that replaces it: none may hold the main
// thread for longer than 50 ms, or the window stops answering while it is applied. The trees are made
// for the run, so that the one the put replaces is freed as the reader's would be.
ServerEvent wideObjectPut(const char* prefix)
{
    QByteArray data = R"({"path":"/","data":{)";
    for (int i = 0; i < 100'000; ++i) {
        if (i > 0)
            data += ',';
        data += '"' + QByteArray(prefix) + QByteArray::number(i) + R"(":{"name":"Photos/2024/IMG_)" +
                QByteArray::number(i) + R"(.HEIC","size":123456})";
    }
    data += "}}";
    return ServerEvent{u"put"_s, data};
}

const std::vector<ServerEvent>& followedEvents()
{
    static const std::vector<ServerEvent> events{wideObjectPut("entry"), wideObjectPut("item"), widePatch()};
    return events;
}

QCoro::Task<void> followAll(LiveTree& live, const std::vector<ServerEvent>& events, QEventLoop& loop,
                            bool& done)
{
    for (const ServerEvent& event : events)
        co_await live.follow(event);
    done = true;
    loop.quit();
}

// The longest the main thread went without turning its event loop while the events were followed
// one after another, in seconds; the tree's members in the end.
std::pair<double, std::size_t> longestHold()
{
    const std::vector<ServerEvent>& events = followedEvents();
    LiveTree live;
    QEventLoop loop;
    bool done = false;
    double longest = 0;
    std::chrono::steady_clock::time_point last;
    const auto turn = [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    };
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, turn);
    probe.start(1);
    last = std::chrono::steady_clock::now();
    QCoro::Task<void> following = followAll(live, events, loop, done);
    if (!done)
        loop.exec();
    turn();
    return {longest, live.tree.object() ? live.tree.object()->size() : 0};
}

// Parse over scan, each the fastest of many runs taken in turn, so that a loaded machine disturbs
// both alike and the least disturbed runs are compared.
template <typename Parse, typename Scan> double ratio(Parse parseWork, Scan scanWork)
{
    double parseBest = 1e9;
    double scanBest = 1e9;
    auto seconds = [](auto work) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int run = 0; run < 40; ++run) {
        parseBest = std::min(parseBest, seconds(parseWork));
        scanBest = std::min(scanBest, seconds(scanWork));
    }
    return parseBest / scanBest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (parse(big()) != 1 || parse(small()) != 10'000) {
        std::printf("the parser lost events\n");
        return 1;
    }
    const double bigRatio = ratio([] { return parse(big()); }, [] { return scan(big()); });
    const double smallRatio = ratio([] { return parse(small()); }, [] { return scan(small()); });
    std::printf("1 MB data line in 1,000 chunks: parse/scan %.2f\n", bigRatio);
    std::printf("10,000 small events byte by byte: parse/scan %.2f\n", smallRatio);
    std::printf("parse/scan ratio: %.2f\n", std::max(bigRatio, smallRatio));

    std::printf("queue of 250 commands: %lld bytes\n", static_cast<long long>(queueOf(250).encoded().size()));
    if (applyAll(250) != 999 || applyAll(10) != 999) {
        std::printf("the patches were not applied\n");
        return 1;
    }
    std::printf("patch cost ratio: %.2f\n", ratio([] { return applyAll(250); }, [] { return applyAll(10); }));

    const auto timed = [](auto work) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t size = work();
        return std::pair{size,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    };
    const auto [patched, patchSeconds] = timed([] { return applyWidePatch(); });
    double slowestPut = 0;
    const auto [put, putSeconds] = timed([&] { return applyWidePuts(&slowestPut); });
    if (patched != 200'000 || put != 101'000) {
        std::printf("the wide edits lost keys\n");
        return 1;
    }
    std::printf("patch of 100,000 keys into 100,000: %.3f s\n", patchSeconds);
    std::printf("100,000 one-key puts into 1,000: %.3f s, the slowest %.2f ms\n", putSeconds,
                slowestPut * 1000);
    const auto [hold, followed] = longestHold();
    if (followed != 200'000) {
        std::printf("the followed events lost keys\n");
        return 1;
    }
    std::printf("longest main-thread hold of one wide event: %.1f ms (target <= 50 ms)\n", hold * 1000);
    return 0;
}
