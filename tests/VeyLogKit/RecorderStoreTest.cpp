#include "VeyLogKit/Recorder.h"

#include "VeyLogKit/JSONWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace VeyLogKit;

namespace {

constexpr std::int64_t kNow = 1'734'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// Where chunk files are made: on the recording thread (a roll that found no spare) or elsewhere.
struct Maker {
    std::atomic<int> onRecordingThread{0};
    std::atomic<int> elsewhere{0};
    std::thread::id recording = std::this_thread::get_id();
    // When set, a file made elsewhere waits for this before it is made.
    std::shared_future<void> gate;
    std::promise<void> entered;
    bool signalled = false;
};

class RecorderStoreTest : public ::testing::Test {
protected:
    std::string store() const { return QFile::encodeName(m_dir.path()).toStdString() + "/store"; }
    std::string pathOf(const std::string& name) const { return store() + '/' + name; }

    RecorderConfig config(Maker* maker = nullptr)
    {
        RecorderConfig c;
        c.app = "ferrow";
        c.directory = store();
        c.now = [this] { return m_now; };
        c.sessionClock = [this] { return m_elapsed; };
        if (maker)
            c.makeChunk = [maker](const std::string& path, const Chunk::Start& start) {
                if (std::this_thread::get_id() == maker->recording) {
                    ++maker->onRecordingThread;
                } else {
                    ++maker->elsewhere;
                    if (maker->gate.valid()) {
                        if (!maker->signalled) {
                            maker->signalled = true;
                            maker->entered.set_value();
                        }
                        maker->gate.wait();
                    }
                }
                return Chunk::create(path, start);
            };
        return c;
    }

    static void steps(Recorder& recorder, int count)
    {
        for (int i = 0; i < count; ++i)
            recorder.step("app.sync.done");
    }

    // A chunk of an ended session: `records` lines of `lineBytes` each, the first `errors` of them
    // errors, and how much of it was sent.
    void earlier(std::int64_t t0, const std::string& sid, std::int64_t index, int records,
                 std::int64_t lastTime, std::int64_t sentLines, int errors = 0, std::int64_t urgentLines = 0,
                 std::size_t lineBytes = 60)
    {
        auto chunk = Chunk::create(pathOf(Chunk::fileName(t0, sid, index)), {"{}", 0, lastTime});
        ASSERT_TRUE(chunk);
        std::int64_t sentAt = 0;
        std::int64_t urgentAt = 0;
        for (int i = 0; i < records; ++i) {
            std::string line = R"({"q":)" + std::to_string(i) + R"(,"t":0,"k":")" +
                               (i < errors ? "error" : "step") + R"(","n":")";
            line.append(lineBytes > line.size() + 2 ? lineBytes - line.size() - 2 : 1, 'a');
            line += R"("})";
            ASSERT_TRUE(chunk->append(line));
            if (i < sentLines)
                sentAt = chunk->used();
            if (i < urgentLines)
                urgentAt = chunk->used();
        }
        chunk->setSent(sentAt);
        chunk->setUrgentSent(urgentAt);
    }

    QTemporaryDir m_dir;
    std::int64_t m_now = kNow;
    std::int64_t m_elapsed = 0;
};

} // namespace

TEST_F(RecorderStoreTest, FullChunksRollToSparesPreparedOffTheRecordingThread)
{
    Maker maker;
    const auto recorder = Recorder::start(config(&maker));
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    EXPECT_EQ(maker.onRecordingThread, 1) << "the first chunk is made at the start";
    // Two spares are asked for at the 400th record of a chunk; they are ready well before the 500th.
    for (int record = 1; record < 1200; ++record) {
        m_elapsed = record;
        recorder->step("app.sync.done");
        if (record % 500 == 400)
            recorder->waitForQueue();
    }
    EXPECT_EQ(maker.onRecordingThread, 1) << "no file was made on the recording thread";
    EXPECT_EQ(maker.elsewhere, 3) << "chunks 1 and 2 at the first 400th record, then chunk 3";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(
        pathOf(Chunk::fileName(recorder->envelope().t0, recorder->envelope().sid, 3)))))
        << "the spare two ahead of the current chunk";
    const std::string sid = recorder->envelope().sid;
    const std::int64_t t0 = recorder->envelope().t0;
    EXPECT_EQ(recorder->currentName(), Chunk::fileName(t0, sid, 2));
    const auto second = Chunk::open(pathOf(Chunk::fileName(t0, sid, 1)));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->records(), 500);
    EXPECT_EQ(second->lines(0).front().text, R"({"q":500,"t":500,"k":"step","n":"app.sync.done"})")
        << "the 501st record takes the spare with the next sequence number";
}

TEST_F(RecorderStoreTest, WithoutASpareTheRollMakesTheNextFileOnTheSpot)
{
    Maker maker;
    std::promise<void> open;
    maker.gate = open.get_future().share();
    const auto recorder = Recorder::start(config(&maker));
    ASSERT_TRUE(recorder);
    steps(*recorder, 399);
    // The spare for index 1 is being made (and held there) when chunk 0 fills.
    maker.entered.get_future().wait();
    steps(*recorder, 150);
    EXPECT_EQ(maker.onRecordingThread, 2);
    const std::string sid = recorder->envelope().sid;
    const std::int64_t t0 = recorder->envelope().t0;
    EXPECT_EQ(recorder->currentName(), Chunk::fileName(t0, sid, 2)) << "the two never share a name";
    open.set_value();
    recorder->waitForQueue();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pathOf(Chunk::fileName(t0, sid, 1)))))
        << "the spare the store moved past is deleted";
    EXPECT_EQ(recorder->olderNames(), std::vector<std::string>{Chunk::fileName(t0, sid, 0)});
    const auto current = Chunk::open(pathOf(recorder->currentName()));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->lines(0).front().text.substr(0, 9), R"({"q":500,)");
}

// Four threads record at once through four rolls, each made on the spot on a recording thread while
// the queue is held making the first spare: every record lands whole, once, in sequence across the
// files and in its own thread's order. Once the queue is free it makes the spares for the chunks after
// the current one, so the next roll takes one instead of making its file on the spot as well.
TEST_F(RecorderStoreTest, RecordsOfSeveralThreadsAcrossRollsMadeOnTheSpotAllLandInOrder)
{
    std::atomic<std::thread::id> queue;
    std::atomic<int> onRecordingThreads{0};
    std::promise<void> open;
    const std::shared_future<void> gate = open.get_future().share();
    bool opened = false;
    const auto openGate = [&] {
        if (!std::exchange(opened, true))
            open.set_value();
    };
    // A failed check must not leave the queue held, or the recorder could never stop.
    const std::unique_ptr<void, std::function<void(void*)>> release(&opened, [&](void*) { openGate(); });
    RecorderConfig c = config();
    c.makeChunk = [&](const std::string& path, const Chunk::Start& start) {
        if (std::this_thread::get_id() == queue.load())
            gate.wait();
        else
            ++onRecordingThreads;
        return Chunk::create(path, start);
    };
    const auto recorder = Recorder::start(c);
    ASSERT_TRUE(recorder);
    recorder->onQueue([&] { queue = std::this_thread::get_id(); });
    recorder->waitForQueue();
    onRecordingThreads = 0;

    constexpr int kThreads = 4;
    constexpr int kSteps = 600;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kSteps; ++i) {
                const LogField fields[] = {LogField::integer("count", i), LogField::integer("ms", t)};
                recorder->step("app.sync.done", fields);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(onRecordingThreads, 4) << "every roll was made on the spot";
    EXPECT_TRUE(recorder->drops().empty());

    const std::string sid = recorder->envelope().sid;
    const std::int64_t t0 = recorder->envelope().t0;
    // A file made on the spot passes over the index of the spare being made (whichever roll first
    // finds the queue making it).
    std::vector<std::int64_t> indexes;
    for (const QString& name : QDir(QString::fromStdString(store())).entryList({"*.veylog"}, QDir::Files))
        if (const auto parts = Chunk::parseName(name.toStdString()); parts && parts->sid == sid)
            indexes.push_back(parts->index);
    std::sort(indexes.begin(), indexes.end());
    ASSERT_EQ(indexes.size(), 5u);
    EXPECT_EQ(indexes.front(), 0);
    EXPECT_EQ(indexes.back(), 5);
    std::int64_t expectedSequence = 0;
    std::vector<int> next(kThreads, 0);
    for (const std::int64_t index : indexes) {
        SCOPED_TRACE(index);
        const auto chunk = Chunk::open(pathOf(Chunk::fileName(t0, sid, index)));
        ASSERT_TRUE(chunk);
        for (const Chunk::Line& line : chunk->lines(0)) {
            ASSERT_TRUE(line.text.starts_with(R"({"q":)" + std::to_string(expectedSequence) + ','))
                << line.text;
            ++expectedSequence;
            if (line.text.find(R"("k":"launch")") != std::string::npos)
                continue;
            const auto count = line.text.find(R"("count":)");
            const auto ms = line.text.find(R"(,"ms":)");
            ASSERT_NE(count, std::string::npos) << line.text;
            ASSERT_NE(ms, std::string::npos) << line.text;
            ASSERT_TRUE(line.text.ends_with("}}")) << line.text;
            const int i = std::stoi(line.text.substr(count + 8));
            const int t = std::stoi(line.text.substr(ms + 6));
            ASSERT_TRUE(t >= 0 && t < kThreads) << line.text;
            EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << line.text;
            next[static_cast<std::size_t>(t)] = i + 1;
        }
    }
    EXPECT_EQ(expectedSequence, 1 + kThreads * kSteps);
    EXPECT_EQ(next, std::vector<int>(kThreads, kSteps));
    EXPECT_EQ(recorder->currentName(), Chunk::fileName(t0, sid, 5));

    openGate();
    recorder->waitForQueue();
    for (std::int64_t index = 1; index < 5; ++index) {
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(pathOf(Chunk::fileName(t0, sid, index)))))
                << "the spare the store moved past is deleted";
        }
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(pathOf(Chunk::fileName(t0, sid, 6)))))
        << "the spare for the chunk after the current one";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(pathOf(Chunk::fileName(t0, sid, 7)))));
    steps(*recorder, 100);
    EXPECT_EQ(recorder->currentName(), Chunk::fileName(t0, sid, 6));
    EXPECT_EQ(onRecordingThreads, 4) << "the roll took the spare";
    // The spare was the file made for an index the store had moved past, renamed: it goes on from the
    // last record of the chunk before it.
    const auto spare = Chunk::open(pathOf(Chunk::fileName(t0, sid, 6)));
    ASSERT_TRUE(spare);
    EXPECT_EQ(spare->lines(0).front().text.substr(0, 10), R"({"q":2500,)");
}

// A burst of records (40 chunks' worth, on a computer where no send comes) never takes the store past
// its limits on the disk: a rolled file counts at its full length until the trim cuts it, and the
// store takes no new file while it is at its limit (a record lost meanwhile is counted as full).
TEST_F(RecorderStoreTest, TheStoreLimitsHoldAsRecordsComeNotOnlyWhenTheTrimRuns)
{
    const auto recorder = Recorder::start(config());
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    const auto onDisk = [&] {
        std::int64_t bytes = 0;
        for (const QFileInfo& file :
             QDir(QString::fromStdString(store())).entryInfoList({"*.veylog"}, QDir::Files))
            bytes += file.size();
        return bytes;
    };
    std::int64_t most = 0;
    for (int i = 0; i < 40; ++i) {
        steps(*recorder, 500);
        most = std::max(most, onDisk());
    }
    recorder->waitForQueue();
    // The limit, the current chunk and its two spares.
    EXPECT_LE(most, Recorder::totalLimit + 3 * Chunk::fileSize);
    steps(*recorder, 1);
    recorder->waitForQueue();
    const auto current = Chunk::open(pathOf(recorder->currentName()));
    ASSERT_TRUE(current);
    EXPECT_GT(current->records(), 0) << "the store still takes records after the trim made room";
}

// With nothing to send to, the store keeps only the running session, in its one file: earlier
// sessions' files go once their end is read, and no second file is ever made.
TEST_F(RecorderStoreTest, WithoutABacklogOnlyTheRunningSessionIsKeptInOneFile)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    earlier(kNow - kDay, "a000000000000000", 0, 20, 0, 0);
    RecorderConfig c = config();
    c.backlog = false;
    const auto recorder = Recorder::start(c);
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    steps(*recorder, 600);
    recorder->waitForQueue();
    EXPECT_EQ(QDir(QString::fromStdString(store())).entryList({"*.veylog"}, QDir::Files),
              QStringList{QString::fromStdString(recorder->currentName())});
    EXPECT_TRUE(recorder->olderNames().empty());
    const auto current = Chunk::open(pathOf(recorder->currentName()));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->records(), Chunk::maxRecords);
}

TEST_F(RecorderStoreTest, TrimRemovesByAgeThenUnsentThenTotalBytes)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    // Eight days old, 10 records unsent, 3 of them errors the urgent lane already delivered: 7 lost.
    earlier(kNow - 8 * kDay, "a000000000000000", 0, 10, 0, 0, 3, 3);
    // Fully sent chunks of three sessions: only the oldest loses its chunk, the two newest are kept.
    earlier(kNow - 3 * kDay, "b000000000000000", 0, 20, 0, 20);
    earlier(kNow - 2 * kDay, "c000000000000000", 0, 20, 0, 20);
    earlier(kNow - 1 * kDay, "d000000000000000", 0, 20, 0, 20);
    // Partly sent and young: kept.
    earlier(kNow - 5 * kDay / 2, "e000000000000000", 0, 20, 0, 5);

    const auto recorder = Recorder::start(config());
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    recorder->onQueue([&] { recorder->trim(); });
    recorder->waitForQueue();
    EXPECT_EQ(recorder->olderNames(),
              (std::vector<std::string>{Chunk::fileName(kNow - 5 * kDay / 2, "e000000000000000", 0),
                                        Chunk::fileName(kNow - 2 * kDay, "c000000000000000", 0),
                                        Chunk::fileName(kNow - 1 * kDay, "d000000000000000", 0)}));
    EXPECT_FALSE(QFile::exists(
        QString::fromStdString(pathOf(Chunk::fileName(kNow - 8 * kDay, "a000000000000000", 0)))));
    EXPECT_FALSE(QFile::exists(
        QString::fromStdString(pathOf(Chunk::fileName(kNow - 3 * kDay, "b000000000000000", 0)))));
    const auto drops = recorder->drops();
    EXPECT_EQ(drops, (std::map<DropWhy, std::int64_t>{{DropWhy::age, 7}}));
}

TEST_F(RecorderStoreTest, TrimKeepsTheUnsentAndTotalBytesWithinTheirLimits)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    // Six chunks of 500 lines of 1,200 bytes unsent (about 3.4 MiB), oldest first.
    for (int i = 0; i < 6; ++i)
        earlier(kNow - kDay + i, "f000000000000000", i, 500, 0, 0, 0, 0, 1200);
    const auto recorder = Recorder::start(config());
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    recorder->onQueue([&] { recorder->trim(); });
    recorder->waitForQueue();
    // 600,500 bytes a chunk: three chunks (1.8 MB) stay under 2 MiB; the three oldest go, as full.
    EXPECT_EQ(recorder->olderNames().size(), 3u);
    EXPECT_EQ(recorder->olderNames().front(), Chunk::fileName(kNow - kDay + 3, "f000000000000000", 3));
    EXPECT_EQ(recorder->drops(), (std::map<DropWhy, std::int64_t>{{DropWhy::full, 1500}}));
}

TEST_F(RecorderStoreTest, TrimDropsFullySentChunksOfProtectedSessionsOverTheTotal)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(store())));
    // Two sessions (both protected), eight fully sent chunks of about 600 kB: 4.8 MB in all.
    for (int i = 0; i < 8; ++i)
        earlier(kNow - kDay + (i < 4 ? 0 : 1), i < 4 ? "g000000000000000" : "h000000000000000", i % 4, 500, 0,
                500, 0, 0, 1200);
    const auto recorder = Recorder::start(config());
    ASSERT_TRUE(recorder);
    recorder->waitForQueue();
    recorder->onQueue([&] { recorder->trim(); });
    recorder->waitForQueue();
    // 4,194,304 bytes hold six chunks of 600,500; the two oldest go, and no loss is counted.
    EXPECT_EQ(recorder->olderNames().size(), 6u);
    EXPECT_EQ(recorder->olderNames().front(), Chunk::fileName(kNow - kDay, "g000000000000000", 2));
    EXPECT_TRUE(recorder->drops().empty());
    // Each kept chunk was compacted to what it holds.
    for (const std::string& name : recorder->olderNames()) {
        const auto chunk = Chunk::open(pathOf(name));
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->size(), Chunk::headerSize + chunk->used());
    }
}

TEST(ChunkUnsentTest, UrgentLinesTheUrgentLaneDeliveredAreNotCounted)
{
    QTemporaryDir dir;
    auto chunk = Chunk::create(QFile::encodeName(dir.path()).toStdString() + '/' +
                                   Chunk::fileName(1, "0123456789abcdef", 0),
                               {"{}", 0, 0});
    ASSERT_TRUE(chunk);
    for (const char* line : {R"({"q":0,"k":"step"})", R"({"q":1,"k":"error"})", R"({"q":2,"k":"crash"})",
                             R"({"q":3,"k":"hang"})", R"({"q":4,"k":"other"})", R"({"q":5})"})
        ASSERT_TRUE(chunk->append(line));
    EXPECT_EQ(chunk->unsentCount(), 6);
    chunk->setUrgentSent(chunk->lines(0)[2].end);
    EXPECT_EQ(chunk->unsentCount(), 4) << "the error and the crash were delivered";
    chunk->setSent(chunk->lines(0)[0].end);
    EXPECT_EQ(chunk->unsentCount(), 3);
}
