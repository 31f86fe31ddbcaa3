/*
 * Moves journal events from calling threads to files through one writer thread. push and the
 * blocking calls put items into m_items under m_mutex; run takes the whole list at once and
 * process handles the items in order. A record passes the burst count and goes to the ring or to
 * m_renders, while a task first has the waiting lines written out. renderOut turns m_renders into
 * lines for m_files. The ring, the counts and the files are used without a lock on the writer
 * thread, so callers that need them send a task through runSync.
 */
#include "RcloneKit/Journal/JournalQueue.h"

#include "RcloneKit/Journal/JournalLine.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <latch>

using namespace Qt::StringLiterals;

namespace RcloneKit {

JournalQueue::JournalQueue(JournalFiles& files, Options options)
    : m_files(files), m_options(std::move(options)), m_thread([this] { run(); })
{
    m_helpers.setMaxThreadCount(3);
    m_helpers.setExpiryTimeout(5000);
}

JournalQueue::~JournalQueue()
{
    {
        // Set under the mutex so that the writer cannot miss it between testing m_stopping and
        // going to sleep. run still works off the queued items before it leaves.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void JournalQueue::push(Record record, bool urgent)
{
    enqueue(std::move(record), urgent);
}

void JournalQueue::push(SendOnly item)
{
    enqueue(std::move(item), false);
}

void JournalQueue::flush()
{
    runSync([this] { flushNow(); });
}

bool JournalQueue::flush(std::chrono::milliseconds bound)
{
    // On the writer itself, as when a forward hook calls this, waiting would block the only thread
    // that can finish the step. bound has no effect here.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        flushNow();
        return true;
    }
    // The step owns its promise, so a caller that stops waiting leaves nothing dangling behind.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    enqueue(Task([this, done] {
                flushNow();
                done->set_value();
            }),
            true);
    return finished.wait_for(bound) == std::future_status::ready;
}

void JournalQueue::clear()
{
    runSync([this] { clearNow(); });
}

qint64 JournalQueue::writeFailures()
{
    qint64 failures = 0;
    runSync([&] { failures = m_files.failures(); });
    return failures;
}

// Urgent items (problems, flushes) also end the writer's nap; others wait for it to end.
void JournalQueue::enqueue(Item item, bool urgent)
{
    bool notify = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        // Only the first push after the writer goes idle pays for a notify, since the flags are
        // cleared right here under the lock.
        notify = m_waiting || (urgent && m_napping);
        m_waiting = false;
        m_napping = false;
    }
    if (notify)
        m_wake.notify_one();
}

void JournalQueue::runSync(const Task& task)
{
    if (std::this_thread::get_id() == m_thread.get_id()) {
        task();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    enqueue(Task([&] {
                task();
                done.set_value();
            }),
            true);
    finished.wait();
}

void JournalQueue::run()
{
    std::vector<Item> batch;
    for (;;) {
        const bool worked = !batch.empty();
        batch.clear();
        {
            std::unique_lock lock(m_mutex);
            // After work, a short nap in which callers need not wake the writer: a steady stream
            // of events then costs them no system call. Only an idle writer sleeps until woken.
            if (worked && m_items.empty() && !m_stopping) {
                m_napping = true;
                m_wake.wait_for(lock, std::chrono::milliseconds(2),
                                [this] { return !m_napping || m_stopping; });
                m_napping = false;
            }
            while (m_items.empty() && !m_stopping) {
                m_waiting = true;
                m_wake.wait(lock);
            }
            if (m_items.empty() && m_stopping)
                break;
            batch.swap(m_items);
        }
        for (Item& item : batch)
            process(item);
        renderOut();
        m_files.writeOut();
    }
    renderOut();
    m_files.writeOut();
}

void JournalQueue::process(Item& item)
{
    if (auto* record = std::get_if<Record>(&item))
        processRecord(*record);
    else if (auto* send = std::get_if<SendOnly>(&item))
        (*send->forward)(JournalForwarded{std::move(send->event), std::move(send->redactor), true});
    else if (auto* task = std::get_if<Task>(&item)) {
        renderOut();
        m_files.writeOut();
        (*task)();
    }
}

void JournalQueue::processRecord(Record& r)
{
    const JournalEvent& e = r.event;
    // Only levels up to info are limited, so a warning or an error is not dropped here. A dropped
    // event reaches neither the file nor the hook.
    if (e.level <= JournalLevel::info && over(e.full(), e.time.toMSecsSinceEpoch()))
        return;
    // The hook gets copies, and it gets them before the moves below empty r.event. It also sees
    // debug events that only go to the ring.
    if (r.forward)
        (*r.forward)(JournalForwarded{e, r.redactor, false});
    if (e.level != JournalLevel::debug || r.detailed) {
        if (e.level >= JournalLevel::warning && !m_ring.empty()) {
            for (auto& [held, redactor] : m_ring)
                m_renders.push_back({std::move(held), std::move(redactor), true});
            m_ring.clear();
        }
        m_renders.push_back({std::move(r.event), std::move(r.redactor), false});
        return;
    }
    m_ring.emplace_back(std::move(r.event), std::move(r.redactor));
    while (m_ring.size() > size_t(std::max(0, m_options.ring)))
        m_ring.pop_front();
}

bool JournalQueue::over(const QString& key, qint64 at)
{
    auto it = m_counts.find(key);
    if (it == m_counts.end())
        it = m_counts.insert(key, Window{at, 0, 0});
    // A window starts with an event, not on a fixed grid. With a burst of 60 the 61st event within
    // 10 seconds is the first to be dropped; the next one at or past the 10 seconds has the number
    // reported and opens a new window with itself as count 1.
    if (double(at - it->start) >= m_options.window * 1000.0) {
        summarize(key, at);
        *it = Window{at, 0, 0};
    }
    ++it->count;
    if (it->count > m_options.burst) {
        ++it->dropped;
        return true;
    }
    return false;
}

void JournalQueue::summarize(const QString& key, qint64 at)
{
    auto it = m_counts.find(key);
    if (it == m_counts.end() || it->dropped < 1)
        return;
    const int dropped = it->dropped;
    // Reset before the hook runs: a hook that calls flush comes back here inline and would
    // otherwise report the same drops again.
    it->dropped = 0;
    // The summary goes straight to m_renders, past processRecord, so it is not burst limited
    // itself and does not release the ring although it is a warning.
    JournalEvent summary{QDateTime::fromMSecsSinceEpoch(at, Qt::UTC),
                         JournalLevel::warning,
                         JournalArea::journal,
                         u"dropped"_s,
                         {{u"entry"_s, JournalValue::word(key)},
                          {u"count"_s, JournalValue::integer(dropped)},
                          {u"seconds"_s, JournalValue::integer(qint64(std::trunc(m_options.window)))}}};
    const JournalRedactor& plain = m_options.summaryRedactor;
    m_renders.push_back({summary, plain, false});
    const std::shared_ptr<const ForwardHook> forward = m_options.forward ? m_options.forward() : nullptr;
    if (forward)
        (*forward)(JournalForwarded{std::move(summary), plain, false});
}

// Rendering and scrubbing is the costly part of a line: a large batch is rendered on helper
// threads, and the lines still go to the file in hand-over order.
void JournalQueue::renderOut()
{
    if (m_renders.empty())
        return;
    const size_t count = m_renders.size();
    std::vector<QByteArray> lines(count);
    auto work = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const Render& r = m_renders[i];
            lines[i] = JournalLine::format(r.event, r.redactor, m_options.pid, r.context).toUtf8();
            lines[i].append('\n');
        }
    };
    // With three helpers the batch is cut in four and the writer takes the first part: 65 renders
    // give a step of 17 and the ranges 0-17, 17-34, 34-51 and 51-65. Each thread writes only its
    // own places in lines, so no lock is needed.
    const size_t parts = count >= 64 ? size_t(m_helpers.maxThreadCount()) + 1 : 1;
    if (parts > 1) {
        const size_t step = (count + parts - 1) / parts;
        std::latch done(std::ptrdiff_t(parts - 1));
        for (size_t k = 1; k < parts; ++k) {
            m_helpers.start([&, k] {
                work(std::min(count, k * step), std::min(count, (k + 1) * step));
                done.count_down();
            });
        }
        work(0, std::min(count, step));
        done.wait();
    } else {
        work(0, count);
    }
    m_renders.clear();
    for (QByteArray& line : lines)
        m_files.append(std::move(line));
}

void JournalQueue::flushNow()
{
    QStringList keys = m_counts.keys();
    std::sort(keys.begin(), keys.end());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString& key : keys)
        summarize(key, now);
    renderOut();
    m_files.sync();
}

void JournalQueue::clearNow()
{
    // Lines still in m_renders must land in the files about to be deleted, not in the new one.
    // They can be there when a hook calls clear inline.
    renderOut();
    m_files.removeAll();
    m_ring.clear();
    m_counts.clear();
}

} // namespace RcloneKit
