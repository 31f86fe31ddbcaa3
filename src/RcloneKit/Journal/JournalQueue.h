#pragma once

// The journal's one writer thread. Callers on any thread only hand events over; the thread keeps
// them in hand-over order, drops what a chatty event says past its burst limit (and later says how
// much it dropped), holds debug events in a ring until a problem calls for them, and hands the
// rendered lines to the files.

#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/JournalForwarded.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTypes.h"

#include <QHash>
#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace RcloneKit {

class JournalQueue final {
public:
    using ForwardHook = std::function<void(const JournalForwarded&)>;

    // An event to write, with what was in force when it was recorded.
    struct Record {
        JournalEvent event;
        JournalRedactor redactor;
        bool detailed = false;
        std::shared_ptr<const ForwardHook> forward;
    };
    // An event that only reaches the forward hook.
    struct SendOnly {
        JournalEvent event;
        JournalRedactor redactor;
        std::shared_ptr<const ForwardHook> forward;
    };

    struct Options {
        int ring = 300;       // debug events held
        int burst = 60;       // events of one name written per window
        double window = 10.0; // seconds
        qint64 pid = 0;
        // Renders the dropped-event summaries, which name nothing of the user's.
        JournalRedactor summaryRedactor;
        // The forward hook of the moment, for the summaries the thread makes itself.
        std::function<std::shared_ptr<const ForwardHook>()> forward;
    };

    // Only the queue's thread writes through `files` until the queue is gone.
    JournalQueue(JournalFiles& files, Options options);
    // Writes what is still queued, then stops the thread.
    ~JournalQueue();
    JournalQueue(const JournalQueue&) = delete;
    JournalQueue& operator=(const JournalQueue&) = delete;

    // From any thread; never touches the disk. An urgent record (a problem) also ends the thread's
    // nap; others wait for it to end.
    void push(Record record, bool urgent);
    void push(SendOnly item);

    // Returns when everything pushed before is written, pending burst summaries included, and the
    // file is synchronised to disk. Safe to call from the forward hook (it then runs inline).
    void flush();
    // The same, waiting at most `bound`: true when everything was written within it.
    bool flush(std::chrono::milliseconds bound);
    // Writes what is pending, then deletes every file and forgets held events and burst counts.
    void clear();
    qint64 writeFailures();

private:
    using Task = std::function<void()>;
    using Item = std::variant<Record, SendOnly, Task>;

    struct Window {
        qint64 start = 0;
        int count = 0;
        int dropped = 0;
    };
    struct Render {
        JournalEvent event;
        JournalRedactor redactor;
        bool context = false;
    };

    void enqueue(Item item, bool urgent);
    void runSync(const Task& task);
    void run();
    void process(Item& item);
    void processRecord(Record& record);
    bool over(const QString& key, qint64 at);
    void summarize(const QString& key, qint64 at);
    void renderOut();
    void flushNow();
    void clearNow();

    JournalFiles& m_files;
    const Options m_options;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Item> m_items;
    bool m_waiting = false;
    bool m_napping = false;
    bool m_stopping = false;

    // Owned by the thread below.
    std::deque<std::pair<JournalEvent, JournalRedactor>> m_ring;
    std::vector<Render> m_renders;
    QThreadPool m_helpers;
    QHash<QString, Window> m_counts;

    std::thread m_thread;
};

} // namespace RcloneKit
