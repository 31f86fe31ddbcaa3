#include "VeyLogKit/MainWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

namespace VeyLogKit {

namespace {

// Sees every event of the application's thread before its receiver does, and lets it pass.
class Filter final : public QObject {
public:
    explicit Filter(MainWork& work) : m_work(work) {}

    bool eventFilter(QObject* watched, QEvent*) override
    {
        // The answers posted to this object are the watchdogs' own: asking is not work.
        if (watched != this)
            m_work.begin();
        return false;
    }

private:
    MainWork& m_work;
};

} // namespace

MainWork::~MainWork()
{
    delete m_filter.load();
}

MainWork& MainWork::process()
{
    static MainWork* const work = new MainWork;
    return *work;
}

void MainWork::watch()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || m_filter.load() || QThread::currentThread() != application->thread())
        return;
    auto* filter = new Filter(*this);
    application->installEventFilter(filter);
    m_filter.store(filter);
    m_watching.store(true, std::memory_order_release);
}

void MainWork::begin()
{
    m_begun.fetch_add(1);
    // Only a parked watchdog needs the system call; the count alone is a plain atomic add.
    if (m_waiting.load() > 0) {
        std::lock_guard lock(m_lock);
        m_work.notify_all();
    }
}

void MainWork::post(std::function<void()> task)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QObject* filter = m_filter.load();
    QMetaObject::invokeMethod(filter ? filter : static_cast<QObject*>(application), std::move(task),
                              Qt::QueuedConnection);
}

bool MainWork::waitForWork(std::uint64_t seen, std::chrono::steady_clock::time_point until,
                           const std::function<bool()>& stop)
{
    std::unique_lock lock(m_lock);
    const auto began = [&] { return !watching() || m_begun.load() != seen; };
    m_waiting.fetch_add(1);
    m_work.wait_until(lock, until, [&] { return began() || stop(); });
    m_waiting.fetch_sub(1);
    return began();
}

void MainWork::wake()
{
    std::lock_guard lock(m_lock);
    m_work.notify_all();
}

} // namespace VeyLogKit
