// What keeping the pictures of 100 detected accounts in line costs the main thread when every picture
// is already fresh, as after each newly detected account and each reload of the remotes: the keys
// and marks of 100 addresses, the freshness of each, and the index encoded (its write runs on a
// worker). Target: the main thread's part of one sync within 10 ms.
#include "Ferrow/Accounts/AccountPictureStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr int kAccounts = 100;

// Answers every address with a small PNG at once, so only the first sync downloads anything.
class Pictures final : public AccountPictureFetcher {
public:
    Pictures()
    {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QCoro::Task<std::optional<QByteArray>> fetch(QString, CancelToken) override
    {
        std::optional<QByteArray> out = m_png;
        co_return out;
    }

private:
    QByteArray m_png;
};

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void run(Ferrow::AccountPictureStore& store, const QList<DetectedAccount>& accounts)
{
    bool done = false;
    auto task = [](Ferrow::AccountPictureStore& s, QList<DetectedAccount> list,
                   bool& flag) -> QCoro::Task<void> {
        co_await s.sync(std::move(list));
        flag = true;
    }(store, accounts, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_SyncOf100FreshAccounts(benchmark::State& state)
{
    QTemporaryDir dir;
    Ferrow::AccountPictureStore store(
        {dir.filePath(u"Pictures"_s), std::make_shared<Pictures>(), {}, [](const QString&) { return true; }});
    QList<DetectedAccount> accounts;
    for (int i = 0; i < kAccounts; ++i)
        accounts.append({u"person%1@example.com"_s.arg(i),
                         u"Person %1"_s.arg(i),
                         u"https://lh3.googleusercontent.com/a/picture-%1=s96-c"_s.arg(i),
                         QDateTime::currentDateTimeUtc(),
                         {}});
    run(store, accounts);
    if (store.index().size() != kAccounts)
        state.SkipWithError("the pictures were not stored");
    double longest = 0;
    for (auto _ : state) {
        const double before = threadSeconds();
        run(store, accounts);
        const double spent = threadSeconds() - before;
        longest = std::max(longest, spent);
        state.SetIterationTime(spent);
    }
    state.counters["longest_main_ms"] = longest * 1000;
}
BENCHMARK(BM_SyncOf100FreshAccounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
