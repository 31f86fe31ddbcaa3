// Whether the window waits for the settings file: during a long upload the live tuning writes its
// speed records every couple of seconds, and each write is saved to ferrow.json with its syncs to
// disk. The real store over a file in a temporary folder is given a new record every 20 ms (a hundred
// times the live rate) for 4 s, once with the disk alone and once while another writer takes the
// file's lock for 300 ms at a time. The main thread's longest hold is the
// widest gap between two turns of a 1 ms timer; the longest `set` is timed on its own. At the end the
// file must hold the last record.
#include "AppBenchSupport.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/QSettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSpacingMs = 20;
constexpr int kPhaseMs = 4000;
constexpr int kLockMs = 300;

// A speed record of each of a dozen remotes, as the live tuning keeps them.
QJsonObject records(int round)
{
    QJsonObject all;
    for (int remote = 0; remote < 12; ++remote)
        all.insert(
            u"drive%1:drive"_s.arg(remote),
            QJsonObject{{u"transfers"_s, 4 + (round + remote) % 8},
                        {u"checkers"_s, 8},
                        {u"bytesPerSecond"_s, 1'000'000.0 * (round + remote + 1)},
                        {u"measuredAt"_s, u"2026-12-29T18:%1:00Z"_s.arg(round % 60, 2, 10, QChar(u'0'))}});
    return all;
}

struct Phase {
    double holdMs = 0;
    double longestSetMs = 0;
    int sets = 0;
};

// Another writer of the file, on a thread of its own: it takes the file's lock as every QSettings
// does, holds it for `kLockMs`, lets go and takes it again after a while, until it is stopped.
class LockTaker {
public:
    explicit LockTaker(const QString& settingsPath)
        : m_thread([this, lock = settingsPath + u".lock"_s] {
              QLockFile file(lock);
              std::unique_lock guard(m_mutex);
              while (!m_stop) {
                  if (file.tryLock(0)) {
                      m_changed.wait_for(guard, std::chrono::milliseconds(kLockMs), [&] { return m_stop; });
                      file.unlock();
                      ++m_held;
                  }
                  m_changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return m_stop; });
              }
          })
    {}
    ~LockTaker()
    {
        {
            const std::lock_guard guard(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    int held() const { return m_held; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    int m_held = 0;
    std::thread m_thread;
};

Phase run(Ferrow::AppSettings& settings, int& round)
{
    Phase phase;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        phase.holdMs = std::max(phase.holdMs, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        QElapsedTimer timed;
        timed.start();
        settings.setSpeedRecords(records(++round));
        phase.longestSetMs = std::max(phase.longestSetMs, double(timed.nsecsElapsed()) / 1e6);
        ++phase.sets;
    });
    probe.start(1);
    writer.start(kSpacingMs);
    AppBench::runFor(kPhaseMs);
    writer.stop();
    probe.stop();
    return phase;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Ferrow/ferrow.json"_s);
    std::printf("load before: %s\n", qPrintable(AppBench::load()));
    int round = 0;
    double holdMs = 0;
    {
        auto store = std::make_shared<Ferrow::QSettingsStore>(file);
        Ferrow::AppSettings settings(store);
        settings.setSimultaneousJobs(3);
        store->flush();
        AppBench::runFor(200);

        const Phase alone = run(settings, round);
        std::printf("disk alone: %d sets, longest main-thread hold %.1f ms, longest set %.3f ms\n",
                    alone.sets, alone.holdMs, alone.longestSetMs);
        Phase locked;
        int held = 0;
        {
            const LockTaker taker(file);
            locked = run(settings, round);
            held = taker.held();
        }
        std::printf(
            "beside a writer that took the lock %d times for %d ms: %d sets, longest main-thread hold "
            "%.1f ms, longest set %.3f ms\n",
            held, kLockMs, locked.sets, locked.holdMs, locked.longestSetMs);
        holdMs = std::max(alone.holdMs, locked.holdMs);
    }
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly) ||
        QJsonDocument::fromJson(
            QJsonDocument::fromJson(saved.readAll()).object().value(u"speedRecords"_s).toString().toUtf8())
                .object() != records(round)) {
        std::fputs("the file does not hold the last record: no figure\n", stderr);
        return 1;
    }
    std::printf("load after: %s\n", qPrintable(AppBench::load()));
    std::printf("longest main-thread hold: %.1f ms (target <= 50 ms)\n", holdMs);
    return 0;
}
