// The web page's picture of a busy computer: a full status of 40 remotes, 20 allowed folders, 30
// upload tasks and 20 daily meters, then 1,000 publishing ticks in which one task moves on. Each tick
// must cost the computer at most 0.5 ms and send exactly one write: the changed task. The database
// answers at once in memory, so the figure is the publisher's own work (records, ids, comparisons).
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/WebControl/SnapshotPublisher.h"
#include "RcloneKit/WebControl/StatusRecords.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Answers the identity and token services with one made-up identity and every database write with
// 204, counting the writes by method.
class MemoryWire final : public WireTransport {
public:
    int puts = 0;
    int patches = 0;
    // Body size of the last PATCH whose path ends in /status.json; main prints it after the first
    // publish. It stays 0 if that PATCH carried no body.
    qsizetype fullBytes = 0;
    QCoro::Task<WireReply> send(WireRequest request, CancelToken) override
    {
        // Any host but the database's gets the identity answer. The body holds each field in both
        // spellings (idToken and id_token, for example), so one reply serves both services.
        if (request.url.host() != u"db.invalid"_s)
            co_return WireReply{200,
                                R"({"idToken":"t","refreshToken":"r","localId":"u1","expiresIn":"3600",)"
                                R"("id_token":"t","refresh_token":"r","user_id":"u1","expires_in":"3600"})"};
        if (request.method == u"PUT"_s)
            ++puts;
        if (request.method == u"PATCH"_s) {
            ++patches;
            if (request.url.path().endsWith(u"/status.json"_s))
                fullBytes = request.body ? request.body->size() : 0;
        }
        // Requests of other methods also get the 204, but are not counted.
        co_return WireReply{204, {}};
    }
    QCoro::Task<WireStream> open(WireRequest, CancelToken) override { co_return WireStream{}; }
};

// Runs a coroutine to its end on the calling thread by turning the event loop, and drops its
// result. It has no time limit: a task that never completes keeps it here for good.
template <typename T> void drive(QCoro::Task<T> task)
{
    bool done = false;
    // The task is moved into the wrapper's own parameter, so it lives as long as the wrapper's
    // frame. The flag is taken by reference, which holds because this function does not return
    // before the flag is set.
    auto run = [](QCoro::Task<T> t, bool& d) -> QCoro::Task<void> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents();
}

WebSnapshot busyComputer()
{
    WebSnapshot s;
    s.rcloneVersion = u"1.68.2"_s;
    for (int i = 0; i < 40; ++i)
        s.remotes.append(WebRemoteInfo(u"remote-%1"_s.arg(i), u"Google Drive"_s,
                                       u"someone.%1@example.com"_s.arg(i), u"Team drive %1"_s.arg(i)));
    for (int i = 0; i < 20; ++i)
        s.folders.append(WebFolderInfo{u"Folder %1"_s.arg(i), u"/home/someone/Work/Folder %1"_s.arg(i)});
    for (int i = 0; i < 30; ++i) {
        WebTaskInfo t;
        // The number is padded to four digits, so the last group has the twelve digits of a UUID:
        // task 7 ends in 00C04FC90007.
        t.id = u"6F9619FF-8B86-D011-B42D-00C04FC9%1"_s.arg(i, 4, 10, QChar(u'0'));
        t.name = u"Nightly copy of the photo library, part %1"_s.arg(i);
        // Tasks 0, 3, 6 and so on are running: 10 of the 30. Task 0, the one each tick changes, is
        // among them.
        t.state = i % 3 ? u"finished"_s : u"running"_s;
        t.from = u"/home/someone/Pictures/Library/Part %1"_s.arg(i);
        t.to = u"remote-%1:Backups/Pictures/Library/Part %1"_s.arg(i % 40);
        t.files = 1200 + i;
        t.bytes = 5'000'000'000LL + i;
        t.startedAt = WebTime(std::chrono::milliseconds(1'734'600'000'000LL + i));
        t.message = u"Waiting for the daily limit of the account to fall"_s;
        s.tasks.append(t);
    }
    for (int i = 0; i < 20; ++i)
        s.meters.append(WebMeterInfo{u"someone.%1@example.com"_s.arg(i), 400'000'000'000LL, 750'000'000'000LL,
                                     WebTime(std::chrono::milliseconds(1'734'500'000'000LL)),
                                     WebTime(std::chrono::milliseconds(1'734'600'000'000LL)), 12345,
                                     std::nullopt});
    return s;
}

// The members are built in the order they are declared, and each uses earlier ones: the session
// needs the config, wire and clock, the database the session, the publisher the database. Keep
// that order when adding to it.
struct Stand {
    ManualClock clock;
    std::shared_ptr<MemoryWire> wire = std::make_shared<MemoryWire>();
    WebControlConfig config{u"key"_s,
                            QUrl(u"http://db.invalid"_s),
                            QUrl(u"http://id.invalid"_s),
                            QUrl(u"http://token.invalid"_s),
                            std::nullopt,
                            QUrl(u"http://page.invalid"_s)};
    std::shared_ptr<FirebaseSession> session =
        std::make_shared<FirebaseSession>(config, wire, std::make_shared<MemoryIdentityStore>(), clock);
    // The time source captures this, so a Stand must stay where it was built: a copy or a move
    // would leave the lambda pointing at the old object.
    RealtimeDatabase db{config, session, wire, [this] { return clock.wall().now(); }};
    SnapshotPublisher publisher{db, WebDeviceInfo{u"desk"_s, u"1.0"_s, u"Debian 12"_s}, clock, clock.wall(),
                                seconds(10)};
    WebSnapshot snapshot = busyComputer();

    Stand()
    {
        // The identity is set before the first publish. That publish happens here, so counters
        // read after construction leave out the writes of the first full status.
        publisher.setIdentity(u"u1"_s, WebIDs{u"0123456789abcdef"_s});
        drive(publisher.publish(snapshot, 0));
    }
    // Changes two figures of task 0 and publishes the whole snapshot again, leaving it to the
    // publisher to find what differs. Both optionals are dereferenced, so busyComputer must have
    // set them.
    void tick(int n)
    {
        *snapshot.tasks[0].files += 1;
        // Since n grows with each tick, bytes rise by 1, then 2, then 3: after three ticks they
        // are 6 above the start, and files 3 above.
        snapshot.tasks[0].bytes = *snapshot.tasks[0].bytes + n;
        drive(publisher.publish(snapshot, 0));
    }
};

// The Stand is built before the timed loop, so the first full publish is not in the figure. The
// tick number runs on across iterations, so no tick repeats an earlier state.
void publishTick(benchmark::State& state)
{
    Stand stand;
    const int putsBefore = stand.wire->puts;
    int ticks = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            stand.tick(++ticks);
    }
    // A rate that is inverted gives seconds per tick: 1,000 ticks in 0.25 s come out as 0.00025 s,
    // which is 250 microseconds.
    state.counters["us_per_tick"] =
        benchmark::Counter(double(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["puts_per_tick"] = double(stand.wire->puts - putsBefore) / ticks;
}
BENCHMARK(publishTick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The application object comes first because drive turns its event loop, in the benchmark as
    // well as in the count below.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The count runs on a fresh Stand for exactly 1,000 ticks, because the benchmark library picks
    // its own number of iterations.
    Stand stand;
    std::printf("full status: %lld bytes of canonical JSON\n", static_cast<long long>(stand.wire->fullBytes));
    const int putsBefore = stand.wire->puts;
    const int patchesBefore = stand.wire->patches;
    for (int i = 1; i <= 1000; ++i)
        stand.tick(i);
    std::printf("1,000 ticks: %d PUTs, %d PATCHes\n", stand.wire->puts - putsBefore,
                stand.wire->patches - patchesBefore);
    // The exit code judges the writes alone, not the time: 1,000 PUTs and no PATCH give 0, while
    // 999 or 1,001 PUTs, or a single PATCH, give 1.
    return stand.wire->puts - putsBefore == 1000 && stand.wire->patches == patchesBefore ? 0 : 1;
}
