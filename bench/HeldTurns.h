// The main thread's turns over a limit and, when asked, where it was while it held the window: a
// watcher thread that, while the main thread has not come round to its next turn for a while, stops
// it with a signal every few milliseconds and keeps its stack. A turn over the limit is then printed
// with the functions its samples were in, the most often seen first, so a benchmark that misses its
// hold target tells which work held it. Each sample walks the stack by the unwind tables of every
// library on it, and the pages of those tables it reads stay in the process's resident memory: more
// of them the more long turns a loaded machine makes. A benchmark that reads the resident memory
// samples only when asked. Linux only (a signal to one thread, the C library's backtrace, addr2line
// for the program's own functions).
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <vector>

namespace AppBench {

class HeldTurns {
public:
    // Turns longer than `limitMs` are kept; when `sampled`, the main thread is sampled every
    // `everyMs` once a turn has run `afterMs`.
    explicit HeldTurns(double limitMs, bool sampled = true, int afterMs = 10, int everyMs = 3)
        : m_limitMs(limitMs), m_after(afterMs), m_every(everyMs)
    {
        if (!sampled)
            return;
        m_slots.resize(kSlots);
        self() = this;
        m_main = pthread_self();
        // The first call loads the unwinder, which a signal handler must not do.
        void* warm[4];
        backtrace(warm, 4);
        struct sigaction action = {};
        action.sa_handler = &HeldTurns::sample;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, nullptr);
        m_stamp = now();
        m_watcher = std::thread([this] { watch(); });
    }
    ~HeldTurns()
    {
        if (!m_watcher.joinable())
            return;
        m_stop = true;
        m_watcher.join();
        signal(signalNumber(), SIG_DFL);
        self() = nullptr;
    }
    HeldTurns(const HeldTurns&) = delete;
    HeldTurns& operator=(const HeldTurns&) = delete;

    // Samples only while on; a start counts from now, so what the main thread did while it was not
    // watched (the benchmark's own work between tasks) is in no turn.
    void watching(bool on)
    {
        m_stamp = now();
        m_turn = m_turn.load() + 1;
        m_on = on;
    }

    // Called by the main thread on each of its turns, with the gap since the one before; `what`
    // names what the program was doing then.
    void turned(double gapMs, const QString& what)
    {
        const int turn = m_turn.load();
        if (gapMs > m_limitMs) {
            Held held{gapMs, what, {}};
            for (size_t i = 0; i < m_slots.size(); ++i)
                if (m_slots[i].turn == turn && m_slots[i].depth > 0)
                    held.samples.append(
                        QList<void*>(m_slots[i].frames, m_slots[i].frames + m_slots[i].depth));
            m_held.append(held);
        }
        m_stamp = now();
        m_turn = turn + 1;
    }

    // Every kept turn, the longest first, each with the functions its samples were in.
    void print(FILE* out, int most = 8) const
    {
        QList<Held> held = m_held;
        std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.ms > b.ms; });
        std::fprintf(out, "turns of the main thread over %.0f ms: %lld\n", m_limitMs,
                     static_cast<long long>(held.size()));
        QList<void*> addresses;
        for (qsizetype t = 0; t < held.size() && t < most; ++t)
            for (const QList<void*>& frames : held.at(t).samples)
                addresses.append(frames.mid(2));
        const QHash<void*, QString> named = names(addresses);
        for (qsizetype t = 0; t < held.size() && t < most; ++t) {
            const Held& one = held.at(t);
            if (m_slots.empty()) {
                std::fprintf(out, "  %.1f ms while %s\n", one.ms, qPrintable(one.what));
                continue;
            }
            std::fprintf(out, "  %.1f ms while %s, %lld samples\n", one.ms, qPrintable(one.what),
                         static_cast<long long>(one.samples.size()));
            // How many samples each function was on the stack of, counted once per sample.
            QHash<QString, int> seen;
            QHash<QString, int> depth;
            for (const QList<void*>& frames : one.samples) {
                QStringList names;
                for (qsizetype f = 2; f < frames.size(); ++f)
                    names.append(named.value(frames.at(f)));
                names.removeDuplicates();
                for (qsizetype f = 0; f < names.size(); ++f) {
                    ++seen[names.at(f)];
                    depth[names.at(f)] = std::max(depth.value(names.at(f)), int(names.size() - f));
                }
            }
            // What every sample shares is the event loop down to the turn's own work: only the
            // nearest of those frames to the work is told.
            QStringList order;
            QString shared;
            for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
                if (*it < one.samples.size())
                    order.append(it.key());
                else if (shared.isEmpty() || depth.value(it.key()) > depth.value(shared))
                    shared = it.key();
            }
            if (!shared.isEmpty())
                order.append(shared);
            // The most often seen first; among equals the one nearest the leaf, where the time went.
            std::sort(order.begin(), order.end(), [&](const QString& a, const QString& b) {
                return seen.value(a) != seen.value(b) ? seen.value(a) > seen.value(b)
                                                      : depth.value(a) > depth.value(b);
            });
            for (qsizetype i = 0; i < order.size() && i < 24; ++i)
                std::fprintf(out, "    %3d  %s\n", seen.value(order.at(i)),
                             qPrintable(order.at(i).left(170)));
        }
        std::fflush(out);
    }

private:
    static constexpr int kSlots = 4096;
    static constexpr int kFrames = 64;
    struct Slot {
        int turn = -1;
        int depth = 0;
        void* frames[kFrames];
    };
    struct Held {
        double ms;
        QString what;
        QList<QList<void*>> samples;
    };

    static int signalNumber() { return SIGRTMIN + 3; }
    static HeldTurns*& self()
    {
        static HeldTurns* one = nullptr;
        return one;
    }
    static qint64 now()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static void sample(int)
    {
        HeldTurns* me = self();
        if (!me)
            return;
        Slot& slot = me->m_slots[me->m_next % kSlots];
        slot.depth = backtrace(slot.frames, kFrames);
        me->m_sampled = true;
    }

    void watch()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_every));
            const int turn = m_turn.load();
            if (!m_on || now() - m_stamp.load() < m_after * 1000)
                continue;
            const int next = m_next.load() + 1;
            Slot& slot = m_slots[next % kSlots];
            slot.turn = turn;
            slot.depth = 0;
            m_next = next;
            m_sampled = false;
            pthread_kill(m_main, signalNumber());
            for (int spin = 0; spin < 1000 && !m_sampled; ++spin)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    // "function (library)" for each return address; the program's own functions by its debugging
    // information, as its local ones are in no dynamic table, each file asked once for all of them.
    QHash<void*, QString> names(const QList<void*>& addresses) const
    {
        QHash<void*, QString> out;
        QHash<QString, QList<QPair<void*, quintptr>>> asked;
        QList<void*> each = addresses;
        std::sort(each.begin(), each.end());
        each.erase(std::unique(each.begin(), each.end()), each.end());
        for (void* address : each) {
            Dl_info info{};
            if (!dladdr(address, &info) || !info.dli_fname) {
                out.insert(address, QStringLiteral("??"));
                continue;
            }
            const QString file = QString::fromLocal8Bit(info.dli_fname);
            if (file == QCoreApplication::applicationFilePath() || !info.dli_sname) {
                asked[file].append({address, quintptr(address) - quintptr(info.dli_fbase) - 1});
                continue;
            }
            int status = 0;
            char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
            out.insert(address, QString::fromLocal8Bit(status == 0 && plain ? plain : info.dli_sname) +
                                    QStringLiteral(" (") + file.section(u'/', -1) + u')');
            std::free(plain);
        }
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            QStringList arguments{QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), it.key()};
            for (const auto& [address, offset] : *it)
                arguments.append(QStringLiteral("0x") + QString::number(offset, 16));
            QProcess run;
            run.start(QStringLiteral("addr2line"), arguments);
            run.waitForFinished(120'000);
            const QStringList lines = QString::fromLocal8Bit(run.readAllStandardOutput()).split(u'\n');
            for (qsizetype i = 0; i < it->size(); ++i) {
                const QString function = lines.value(2 * i);
                out.insert(it->at(i).first, function.isEmpty() || function == QStringLiteral("??")
                                                ? it.key().section(u'/', -1) + QStringLiteral("+0x") +
                                                      QString::number(it->at(i).second, 16)
                                                : function);
            }
        }
        return out;
    }

    const double m_limitMs;
    const int m_after;
    const int m_every;
    pthread_t m_main;
    std::thread m_watcher;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_on = false;
    std::atomic<bool> m_sampled = false;
    std::atomic<qint64> m_stamp = 0;
    std::atomic<int> m_turn = 0;
    std::atomic<int> m_next = 0;
    std::vector<Slot> m_slots;
    QList<Held> m_held;
};

} // namespace AppBench
