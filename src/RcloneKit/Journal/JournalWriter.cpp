/*
 * Accepts events from callers, attaches a snapshot of the redactor, the detailed switch and the
 * forward hook, and pushes them to the queue. Problem and task hooks run on the calling thread
 * once the event is queued. m_sharedMutex guards the state that the setters swap; m_tablesMutex is
 * taken before it and spans a whole read and replacement of the redactor's tables. The remaining
 * methods pass their work on to the queue, the files or the line format.
 */
#include "RcloneKit/Journal/JournalWriter.h"

#include "RcloneKit/Journal/JournalLine.h"
#include "RcloneKit/Journal/JournalTagKey.h"

#include <QDir>
#include <ctime>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

QString defaultRuntimeDir()
{
    // Only an absolute path counts. An unset, empty or relative value gives a null string.
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return dir.startsWith(u'/') ? dir : QString();
}

} // namespace

// Members are initialised in the order of their declaration, and m_redactor reads m_home,
// m_runtimeDir and m_tagKey, so these three have to stay declared ahead of it.
JournalWriter::JournalWriter(QString folder, Limits limits, bool detailed, std::optional<QString> home,
                             std::optional<QString> runtimeDir, QByteArray tagKey)
    : m_limits(limits), m_pid(::getpid()), m_home(home.value_or(QDir::homePath())),
      m_runtimeDir(runtimeDir.value_or(defaultRuntimeDir())),
      m_tagKey(tagKey.isEmpty() ? JournalTagKey::random() : std::move(tagKey)),
      m_redactor({}, {}, m_home, m_runtimeDir, m_tagKey), m_detailed(detailed),
      m_files(std::move(folder), limits.fileBytes, limits.files)
{
    ::tzset();
    JournalQueue::Options options;
    options.ring = m_limits.ring;
    options.burst = m_limits.burst;
    options.window = m_limits.window;
    options.pid = m_pid;
    // This redactor has empty tables, and the table setters below don't replace it.
    options.summaryRedactor = JournalRedactor({}, {}, m_home, m_runtimeDir, m_tagKey);
    // A callback instead of a copy, so the queue sees the hook in force when it asks. It locks
    // m_sharedMutex, which is why no method here calls the queue while holding that mutex.
    options.forward = [this] {
        std::lock_guard lock(m_sharedMutex);
        return m_hooks.forward;
    };
    m_queue = std::make_unique<JournalQueue>(m_files, std::move(options));
}

JournalWriter::~JournalWriter()
{
    // Ends the queue while all other members still exist, since its callback reads m_hooks under
    // m_sharedMutex.
    m_queue.reset();
}

void JournalWriter::record(JournalEvent event)
{
    // The mark, level and area are taken now because the event is moved into the queue item
    // further down, before the hooks need them.
    const std::optional<TaskMark> mark = TaskMarks::of(event.area, event.name, event.fields);
    const bool problem = event.level >= JournalLevel::warning;
    const JournalLevel level = event.level;
    const JournalArea area = event.area;
    JournalQueue::Record item;
    std::shared_ptr<const ProblemHook> onProblem;
    std::shared_ptr<const TaskHook> onTask;
    {
        // One lock for all reads gives the event a consistent state, which later setter calls
        // don't change. The shared pointers keep a hook alive through its call even if it is
        // replaced meanwhile.
        std::lock_guard lock(m_sharedMutex);
        item.redactor = m_redactor;
        item.detailed = m_detailed;
        item.forward = m_hooks.forward;
        if (problem)
            onProblem = m_hooks.onProblem;
        if (mark)
            onTask = m_hooks.onTask;
    }
    item.event = std::move(event);
    m_queue->push(std::move(item), problem);
    // No lock of the writer is held here, so a hook may call back into it. A problem hook that
    // records a warning itself would be called again for that one.
    if (onProblem)
        (*onProblem)(level, area);
    if (onTask)
        (*onTask)(*mark);
}

void JournalWriter::sendOnly(JournalEvent event)
{
    JournalQueue::SendOnly item;
    {
        std::lock_guard lock(m_sharedMutex);
        if (!m_hooks.forward)
            return;
        item.forward = m_hooks.forward;
        item.redactor = m_redactor;
    }
    item.event = std::move(event);
    m_queue->push(std::move(item));
}

void JournalWriter::rebuildRedactor(QHash<QString, QString> remotes, QHash<QString, QString> servers)
{
    // redactor() locks m_sharedMutex itself and std::mutex is not recursive, so this comparison
    // has to come before the lock below.
    if (const JournalRedactor now = redactor(); now.remotes() == remotes && now.serverTable() == servers)
        return;
    // Built outside the lock, so threads that record wait only for the move.
    JournalRedactor fresh(std::move(remotes), std::move(servers), m_home, m_runtimeDir, m_tagKey);
    std::lock_guard lock(m_sharedMutex);
    m_redactor = std::move(fresh);
}

void JournalWriter::setRemotes(QHash<QString, QString> remotes)
{
    std::lock_guard tables(m_tablesMutex);
    // The redactor holds the only copy of the tables, so the one that stays is read back from it.
    // m_tablesMutex has to cover this read as well as the swap.
    rebuildRedactor(std::move(remotes), redactor().serverTable());
}

void JournalWriter::setServers(QHash<QString, QString> servers)
{
    std::lock_guard tables(m_tablesMutex);
    rebuildRedactor(redactor().remotes(), std::move(servers));
}

void JournalWriter::setTables(QHash<QString, QString> remotes, QHash<QString, QString> servers)
{
    std::lock_guard tables(m_tablesMutex);
    rebuildRedactor(std::move(remotes), std::move(servers));
}

QHash<QString, QString> JournalWriter::remotes() const
{
    return redactor().remotes();
}

JournalRedactor JournalWriter::redactor() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_redactor;
}

bool JournalWriter::detailed() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_detailed;
}

void JournalWriter::setDetailed(bool on)
{
    std::lock_guard lock(m_sharedMutex);
    m_detailed = on;
}

void JournalWriter::setOnProblem(ProblemHook hook)
{
    // An empty function is stored as a null pointer, so passing one removes the hook and callers
    // need to test only the pointer.
    auto shared = hook ? std::make_shared<const ProblemHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_sharedMutex);
    m_hooks.onProblem = std::move(shared);
}

void JournalWriter::setOnTask(TaskHook hook)
{
    auto shared = hook ? std::make_shared<const TaskHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_sharedMutex);
    m_hooks.onTask = std::move(shared);
}

void JournalWriter::setForward(ForwardHook hook)
{
    auto shared = hook ? std::make_shared<const ForwardHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_sharedMutex);
    m_hooks.forward = std::move(shared);
}

bool JournalWriter::hasForward() const
{
    std::lock_guard lock(m_sharedMutex);
    return bool(m_hooks.forward);
}

void JournalWriter::flush()
{
    m_queue->flush();
}

bool JournalWriter::flush(std::chrono::milliseconds bound)
{
    return m_queue->flush(bound);
}

QStringList JournalWriter::files() const
{
    return m_files.existing();
}

void JournalWriter::clear()
{
    m_queue->clear();
}

qint64 JournalWriter::writeFailures()
{
    return m_queue->writeFailures();
}

bool JournalWriter::makeFolder() const
{
    return m_files.makeFolder();
}

QString JournalWriter::slotPath(int slot) const
{
    return m_files.slotPath(slot);
}

void JournalWriter::beginRunFlag()
{
    std::lock_guard lock(m_sharedMutex);
    m_runEnded = false;
}

bool JournalWriter::endRunFlag()
{
    std::lock_guard lock(m_sharedMutex);
    // The test and the change share one lock, so of several threads ending the same run exactly
    // one gets true.
    const bool wasEnded = m_runEnded;
    m_runEnded = true;
    return !wasEnded;
}

QString JournalWriter::line(const JournalEvent& event, const JournalRedactor& redactor, bool context) const
{
    return JournalLine::format(event, redactor, m_pid, context);
}

} // namespace RcloneKit
