/*
 * Runs the rclone updater on behalf of the application and keeps its latest state and record for
 * the views. The first constructor wires the updater up with callbacks that ask the host for
 * programs, idleness and the automatic setting, and that bring each new state back to setState.
 * The updater saves its record into an in-memory store, which posts the settings write to the
 * event loop, and setState reads the record back from there. When no updater was made, the calls
 * that start work do nothing.
 */
#include "Ferrow/Updates/UpdateModel.h"

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Journal/Journal.h"

#include <QPointer>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

// Flattens the fields to "key=value,key=value" so that setState can compare two sets as text. The
// journal itself is given the fields, not this string.
QString rendered(const JournalFields& fields)
{
    QStringList pairs;
    for (const JournalField& field : fields)
        pairs << field.key + u'=' + field.value.text();
    return pairs.join(u',');
}

} // namespace

UpdateRecordStore::UpdateRecordStore(UpdateRecord start, Persist persist)
    : m_current(std::move(start)), m_persist(std::move(persist))
{}

UpdateRecord UpdateRecordStore::load() const
{
    std::lock_guard lock(m_lock);
    return m_current;
}

void UpdateRecordStore::save(const UpdateRecord& record)
{
    {
        // The lock covers the copy alone and is released before m_persist runs, so a callback that
        // loads the record again cannot deadlock.
        std::lock_guard lock(m_lock);
        m_current = record;
    }
    if (m_persist)
        m_persist(record);
}

UpdateModel::UpdateModel(UpdateHost& host, Parts parts, QObject* parent)
    : QObject(parent), m_host(host),
      m_record(UpdateRecord::fromJson(host.settings().updateRecord()).value_or(UpdateRecord{})),
      m_network(std::move(parts.network))
{
    // The callbacks below can run after an event loop turn or a suspension, so they hold a guarded
    // pointer that turns null once the model is destroyed, and test it first.
    QPointer<UpdateModel> self(this);
    m_memory = std::make_unique<UpdateRecordStore>(m_record, [self](const UpdateRecord& record) {
        // Written from the event loop, as the settings are the main thread's.
        QMetaObject::invokeMethod(
            self.data(),
            [self, record] {
                if (self)
                    self->m_host.settings().setUpdateRecord(record.toJson());
            },
            Qt::QueuedConnection);
    });
    // A source given in the parts wins over the build's own. Leaving early keeps m_updater null
    // but m_memory made, so setState still works.
    const std::optional<ReleaseSource> source = parts.source ? parts.source : ReleaseSource::official();
    if (!source || !m_network)
        return;
    UpdaterHost updaterHost{
        .installs = [self]() -> QCoro::Task<QList<RcloneInstall>> {
            if (!self)
                co_return {};
            // Everything is copied out of the model before the co_await, as the search must not
            // read from it after a suspension.
            const QStringList extra = self->m_host.extraProgramPaths();
            const QStringList candidates = self->m_host.rcloneCandidates();
            const RcloneLocator::ProbeTimings timings = self->m_host.probeTimings();
            const QString own = self->m_updater->store().live();
            co_return co_await RcloneLocator::discover(extra, own, candidates, timings);
        },
        .isIdle = [self]() -> QCoro::Task<bool> { co_return self && self->m_host.isIdleForUpdates(); },
        .isEnabled = [self]() -> QCoro::Task<bool> { co_return self && self->isAutomatic(); },
        .didInstall = [self](const RcloneInstall&) -> QCoro::Task<void> {
            if (self)
                co_await self->m_host.rcloneInstalled();
        },
    };
    // The pass gets a bare pointer to the network and the updater a reference to the record store.
    // Both members are declared before m_updater, so they are destroyed after it.
    UpdatePass::Parts pass{.network = m_network.get(),
                           .signing = parts.signing ? parts.signing : DirectFetcher::buildSigning(),
                           .makeFetcher = std::move(parts.makeFetcher),
                           .programClock = std::move(parts.programClock)};
    m_updater = std::make_unique<RcloneUpdater>(
        std::move(parts.store), parts.clock.value_or(UpdateClock::system()), *m_memory,
        std::move(updaterHost), RcloneArchs::current(), source, parts.schedule,
        UpdatePass::steps(std::move(pass)), [self](UpdateState state) -> QCoro::Task<void> {
            if (self)
                self->setState(std::move(state));
            co_return;
        });
}

UpdateModel::UpdateModel(UpdateHost& host, UpdateState state, UpdateRecord record, QObject* parent)
    : QObject(parent), m_host(host), m_state(std::move(state)), m_record(std::move(record))
{}

UpdateModel::~UpdateModel()
{
    // Stop the schedule first, then end the checks held in m_tasks, since those run on the updater
    // and it must still exist.
    if (m_updater)
        m_updater->stop();
    m_tasks.drain();
}

bool UpdateModel::isAutomatic() const
{
    return m_host.settings().keepRcloneUpdated();
}

void UpdateModel::begin(bool immediately)
{
    if (m_updater)
        m_updater->start(immediately);
}

void UpdateModel::checkNow()
{
    if (m_updater)
        m_tasks.start(m_updater->checkNow());
}

void UpdateModel::checkIfEnabled()
{
    // The setting is read at the time of the call. checkNow skips this test, as the user asked for
    // that check.
    if (m_updater && isAutomatic())
        m_tasks.start(m_updater->checkIfEnabled());
}

QString UpdateModel::line(const QDateTime& now) const
{
    return UpdateText::line(m_state, isAutomatic(), now, m_host.updateHold());
}

void UpdateModel::setState(UpdateState state)
{
    // Both comparisons need the old state, so they come before the move. States can differ while
    // their fields read the same; the views are then told but nothing is journaled.
    const bool journalChanged = rendered(state.journalFields()) != rendered(m_state.journalFields());
    const bool stateChanged = !(state == m_state);
    if (journalChanged)
        Journal::info(JournalArea::update, u"rclone"_s, state.journalFields());
    m_state = std::move(state);
    // Without a store the record is compared with itself, so the state alone decides whether
    // changed() is emitted.
    UpdateRecord record = m_memory ? m_memory->load() : m_record;
    const bool recordChanged = !(record == m_record);
    m_record = std::move(record);
    if (stateChanged || recordChanged)
        emit changed();
}

} // namespace Ferrow
