#pragma once

// Turns journal events into lines of rotating files in the log folder. Callers on any thread only
// hand an event over; one thread owned by the writer does all file work in hand-over order. The
// writer holds what is in force (remote and server tables, the detailed switch, the hooks); its
// queue, line format and files do the work.

#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/JournalForwarded.h"
#include "RcloneKit/Journal/JournalQueue.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Journal/TaskMark.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace RcloneKit {

// What the writer keeps: file size and count, held debug events, and the burst limit per event name.
struct JournalWriterLimits {
    qint64 fileBytes = 2'000'000;
    int files = 6;
    int ring = 300;
    int burst = 60;
    double window = 10.0;
    bool operator==(const JournalWriterLimits&) const = default;
};

class JournalWriter final {
public:
    using Limits = JournalWriterLimits;

    using ProblemHook = std::function<void(JournalLevel, JournalArea)>;
    using TaskHook = std::function<void(TaskMark)>;
    using ForwardHook = JournalQueue::ForwardHook;

    // `home` and `runtimeDir` default to this user's; tests pass their own. Tags are keyed with
    // `tagKey` (the install's, JournalTagKey); without one the writer keys them with a fresh key of
    // its own, so they hold only while it lives.
    explicit JournalWriter(QString folder, Limits limits = Limits(), bool detailed = false,
                           std::optional<QString> home = std::nullopt,
                           std::optional<QString> runtimeDir = std::nullopt,
                           QByteArray tagKey = QByteArray());
    // Writes what is still queued, then stops the writer's thread.
    ~JournalWriter();
    Q_DISABLE_COPY_MOVE(JournalWriter)

    // From any thread; never touches the disk.
    void record(JournalEvent event);
    // Reaches only the forward hook; never written, counted or held.
    void sendOnly(JournalEvent event);

    // Each call makes a redactor of its own, unless nothing changed; its patterns are built when
    // the first event that needs them is written, on the writer's thread.
    void setRemotes(QHash<QString, QString> remotes);
    void setServers(QHash<QString, QString> servers);
    // Both tables of one refresh of the remotes, at once.
    void setTables(QHash<QString, QString> remotes, QHash<QString, QString> servers);
    QHash<QString, QString> remotes() const;
    // The redactor events recorded now are rendered with.
    JournalRedactor redactor() const;

    bool detailed() const;
    void setDetailed(bool on);

    void setOnProblem(ProblemHook hook);
    void setOnTask(TaskHook hook);
    void setForward(ForwardHook hook);
    bool hasForward() const;

    // Returns when everything recorded before is written, pending burst summaries included, and
    // the file is synchronised to disk. Safe to call from the forward hook (it then runs inline).
    void flush();
    // The same, waiting at most `bound`: true when everything was written within it.
    bool flush(std::chrono::milliseconds bound);
    // The journal files that exist, current one first.
    QStringList files() const;
    // Deletes every journal file; the next line starts a new one.
    void clear();
    // Lines lost to a missing folder, a full disk or a failed open.
    qint64 writeFailures();

    const QString& folder() const { return m_files.folder(); }
    // Creates the folder and any missing parent with mode 0700; an existing folder stays as it is.
    // False when there is no folder there afterwards.
    bool makeFolder() const;
    const Limits& limits() const { return m_limits; }
    qint64 pid() const { return m_pid; }
    QString slotPath(int slot) const;

    // The run flag of the facade: a run ends once.
    void beginRunFlag();
    // Sets the flag; true when it was not set before.
    bool endRunFlag();

    // One journal line of this process without its line feed.
    QString line(const JournalEvent& event, const JournalRedactor& redactor, bool context) const;

private:
    struct Hooks {
        std::shared_ptr<const ProblemHook> onProblem;
        std::shared_ptr<const TaskHook> onTask;
        std::shared_ptr<const ForwardHook> forward;
    };

    void rebuildRedactor(QHash<QString, QString> remotes, QHash<QString, QString> servers);

    const Limits m_limits;
    const qint64 m_pid;
    const QString m_home;
    const QString m_runtimeDir;
    const QByteArray m_tagKey;

    mutable std::mutex m_sharedMutex;
    JournalRedactor m_redactor;
    bool m_detailed = false;
    bool m_runEnded = false;
    Hooks m_hooks;
    std::mutex m_tablesMutex; // keeps two table changes from undoing each other

    // Declared in this order so that the queue's thread is gone before the files close.
    JournalFiles m_files;
    std::unique_ptr<JournalQueue> m_queue;
};

} // namespace RcloneKit
