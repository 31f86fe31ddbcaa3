#include "Ferrow/Settings/SettingsSaver.h"

#include "Ferrow/Settings/QSettingsStore.h"

#include <QEvent>
#include <QHash>
#include <QSet>
#include <utility>

namespace Ferrow {

namespace {

// QSettings saves on its own at the next turn of its thread's event loop, where neither a failure nor
// a wait on another writer's lock can be seen; every save goes through the saver instead.
class OwnSavesOnly final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest; }
};

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

QSet<QString>& failingFiles()
{
    static QSet<QString> files;
    return files;
}

// A folder that stays full fails every save for as long as it does: what is carried to the next one
// is the last change of each key, in the order those were made, however many saves failed.
void keepLastOfEachKey(QList<SettingsSaver::Change>& changes)
{
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < changes.size(); ++i)
        last.insert(changes.at(i).key, i);
    if (last.size() == changes.size())
        return;
    QList<SettingsSaver::Change> kept;
    kept.reserve(last.size());
    for (qsizetype i = 0; i < changes.size(); ++i)
        if (last.value(changes.at(i).key) == i)
            kept.append(std::move(changes[i]));
    changes = std::move(kept);
}

} // namespace

SettingsSaver::Mailbox::Mailbox(QObject* inbox, std::function<void()> hear)
    : m_inbox(inbox), m_hear(std::move(hear))
{}

void SettingsSaver::Mailbox::post(Heard heard)
{
    const std::lock_guard guard(m_lock);
    m_heard.append(heard);
    // One delivery for everything posted before it runs; the inbox is only ever deleted once closed,
    // under this lock, so it is alive while the delivery is posted.
    if (m_inbox && m_heard.size() == 1)
        QMetaObject::invokeMethod(m_inbox, m_hear, Qt::QueuedConnection);
}

QList<SettingsSaver::Heard> SettingsSaver::Mailbox::take()
{
    const std::lock_guard guard(m_lock);
    return std::exchange(m_heard, {});
}

void SettingsSaver::Mailbox::close()
{
    const std::lock_guard guard(m_lock);
    m_inbox = nullptr;
}

std::shared_ptr<SettingsSaver> SettingsSaver::of(const QString& filePath)
{
    static QHash<QString, std::weak_ptr<SettingsSaver>> savers;
    const std::lock_guard guard(registryLock());
    std::weak_ptr<SettingsSaver>& slot = savers[filePath];
    std::shared_ptr<SettingsSaver> saver = slot.lock();
    if (!saver) {
        saver = std::make_shared<SettingsSaver>(filePath);
        slot = saver;
    }
    return saver;
}

bool SettingsSaver::failing(const QString& filePath)
{
    const std::lock_guard guard(registryLock());
    return failingFiles().contains(filePath);
}

SettingsSaver::SettingsSaver(QString filePath) : m_filePath(std::move(filePath)), m_thread([this] { run(); })
{}

SettingsSaver::~SettingsSaver()
{
    {
        const std::lock_guard guard(m_lock);
        m_ending = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SettingsSaver::take(QSettings::SettingsMap read)
{
    const std::lock_guard guard(m_lock);
    for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it) {
        if (it.value())
            read.insert(it.key(), *it.value());
        else
            read.remove(it.key());
    }
    m_values = std::move(read);
}

QVariant SettingsSaver::value(const QString& key) const
{
    const std::lock_guard guard(m_lock);
    return m_values.value(key);
}

QVariant SettingsSaver::exchange(Change change)
{
    const std::lock_guard guard(m_lock);
    m_changed.insert(change.key, change.value);
    const QVariant old =
        change.value ? std::exchange(m_values[change.key], *change.value) : m_values.take(change.key);
    m_unhanded.append(std::move(change));
    return old;
}

quint64 SettingsSaver::hand(std::shared_ptr<Mailbox> mailbox, SettingsLock::Waits waits)
{
    quint64 serial = 0;
    {
        const std::lock_guard guard(m_lock);
        serial = ++m_handed;
        m_waiting.append({serial, std::exchange(m_unhanded, {}), std::move(mailbox), std::move(waits)});
    }
    m_wake.notify_one();
    return serial;
}

void SettingsSaver::settle(quint64 serial)
{
    std::unique_lock guard(m_lock);
    m_settled.wait(guard, [&] { return m_written >= serial; });
}

void SettingsSaver::run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [&] { return !m_waiting.isEmpty() || m_ending; });
        if (m_waiting.isEmpty())
            break;
        // What was handed over while the last save ran goes out as one save.
        const QList<Handover> round = std::exchange(m_waiting, {});
        guard.unlock();
        write(round);
        guard.lock();
        m_written = round.last().serial;
        m_settled.notify_all();
    }
    guard.unlock();
    // Made on this thread, and dropped on it.
    m_settings.reset();
    m_ownSaves.reset();
}

void SettingsSaver::write(const QList<Handover>& round)
{
    const Handover& first = round.first();
    const std::chrono::milliseconds waited = SettingsLock::waitForWriter(m_filePath, first.waits, [&] {
        first.mailbox->post({Heard::Kind::lockHeld, 0, QSettings::NoError, {}});
    });
    if (waited.count() > 0)
        first.mailbox->post({Heard::Kind::lockWaited, 0, QSettings::NoError, waited});
    SettingsLock::clearLeftLock(m_filePath, first.waits);
    if (!m_ownSaves)
        m_ownSaves = std::make_unique<OwnSavesOnly>();
    if (!m_settings) {
        m_settings = std::make_unique<QSettings>(m_filePath, QSettingsStore::jsonFormat());
        m_settings->installEventFilter(m_ownSaves.get());
    }
    const auto apply = [this](const QList<Change>& changes) {
        for (const Change& change : changes) {
            if (change.value)
                m_settings->setValue(change.key, *change.value);
            else
                m_settings->remove(change.key);
        }
    };
    apply(m_unwritten);
    for (const Handover& handover : round)
        apply(handover.changes);
    m_settings->sync();
    const QSettings::Status status = m_settings->status();
    {
        const std::lock_guard guard(registryLock());
        if (status == QSettings::AccessError)
            failingFiles().insert(m_filePath);
        else
            failingFiles().remove(m_filePath);
    }
    // A failure stays with a QSettings for good: the next save starts afresh, and tries again what
    // this one could not write first.
    if (status == QSettings::AccessError) {
        for (const Handover& handover : round)
            m_unwritten.append(handover.changes);
        keepLastOfEachKey(m_unwritten);
    } else {
        m_unwritten.clear();
    }
    if (status != QSettings::NoError)
        m_settings.reset();
    for (const Handover& handover : round)
        handover.mailbox->post({Heard::Kind::written, handover.serial, status, {}});
}

} // namespace Ferrow
