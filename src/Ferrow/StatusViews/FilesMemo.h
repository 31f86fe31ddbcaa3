#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace RcloneKit {
class TransferJob;
}

namespace Ferrow {

class LinesOffMain;

// Frees lines on a worker thread: a list of 100,000 lines takes tens of milliseconds to take apart.
void letGoOffMain(RcloneKit::TransferFiles files);

// A job's file lines, made again only when what they are made of moved: the planned list, the files
// that landed, which files are on the move, the end, and the ledger's tallies. A statistics tick that
// moves only the bytes, speeds and times of the same files in flight updates those lines in place, so
// it costs a comparison, not a sort of every line of a 48,000-file job. Given the time, a job of the
// same plan whose files land and start (an upload of many small files changes them at every refresh)
// has its lines made again at most every `remakeEvery`; a change of the plan, a file sent again or the
// end makes them at once. Made again, the lines grow by the files that landed since (`KeptFiles`)
// rather than being sorted anew.
//
// The lines of a job of `madeOffMainFrom` files or more are made on a worker thread: even grown, they are
// a list as long as the job's, and a list of 100,000 lines made, copied and freed twice a second holds
// the window. A look then gives the lines last made (none before the first are), hands the worker what
// moved since, in as many steps as names that landed, and `whenMade` is called on this thread once the
// newer lines are there to be looked at again.
class FilesMemo {
public:
    static constexpr std::chrono::milliseconds remakeEvery{500};
    static constexpr qsizetype madeOffMainFrom = 1000;

    // A still picture is drawn once: its lines are made on the spot, whatever the job's size.
    explicit FilesMemo(bool offMain = true);
    ~FilesMemo();
    FilesMemo(const FilesMemo&) = delete;
    FilesMemo& operator=(const FilesMemo&) = delete;

    const RcloneKit::TransferFiles& of(const RcloneKit::TransferJob& job,
                                       std::optional<RcloneKit::ContinuousClock::Instant> now = std::nullopt);
    void whenMade(std::function<void()> made);
    // Times the lines were made (for tests).
    int made() const;
    // Lines are being made on a worker and are not given yet.
    bool making() const;

private:
    struct Step;
    struct Builder;
    // What was handed to the worker last.
    struct Sent {
        bool planned = false;
        const void* plan = nullptr;
        qsizetype planSize = 0;
        qsizetype landed = 0;
        QString lastLanded;
        qsizetype changed = 0;
    };
    Step stepOf(const RcloneKit::TransferJob& job);

    struct Print {
        std::optional<qsizetype> planned;
        qsizetype copied = 0;
        QString lastCopied;
        // Each file on the move by name and size; its progress is patched in place.
        QList<std::pair<QString, qint64>> moving;
        bool ended = false;
        qsizetype ledgerFiles = 0;
        qint64 landedBytes = 0;
        qint64 resends = 0;
        bool operator==(const Print&) const = default;
    };
    static Print printOf(const RcloneKit::TransferJob& job);
    // Only files landing and starting tell the two apart.
    static bool sameCourse(const Print& a, const Print& b);

    std::optional<Print> m_print;
    std::optional<RcloneKit::ContinuousClock::Instant> m_madeAt;
    RcloneKit::KeptFiles m_files;
    int m_made = 0;
    std::shared_ptr<LinesOffMain> m_off;
    std::shared_ptr<Builder> m_builder;
    std::optional<Sent> m_sent;
    std::function<void()> m_whenMade;
    bool m_offMain = true;
};

// The file lines of an upload task's jobs as one list (`mergedFiles`), each job's through its own
// memo. They are merged again only when a job's lines were made again; between, only the few files on
// the move are, as they take their progress, so a refresh copies no line of a job that did not change.
// Jobs of `FilesMemo::madeOffMainFrom` lines or more between them are merged on a worker thread, as a
// large job's lines are made.
class TaskFilesMemo {
public:
    explicit TaskFilesMemo(bool offMain = true);
    ~TaskFilesMemo();
    TaskFilesMemo(const TaskFilesMemo&) = delete;
    TaskFilesMemo& operator=(const TaskFilesMemo&) = delete;

    RcloneKit::TransferFiles of(const QList<const RcloneKit::TransferJob*>& jobs,
                                std::optional<RcloneKit::ContinuousClock::Instant> now = std::nullopt);
    void whenMade(std::function<void()> made);

private:
    struct Made {
        const RcloneKit::TransferJob* job = nullptr;
        QString title;
        int made = 0;
        bool operator==(const Made&) const = default;
    };
    std::unordered_map<const RcloneKit::TransferJob*, std::unique_ptr<FilesMemo>> m_memos;
    QList<Made> m_print;
    RcloneKit::TransferFiles m_merged;
    std::function<void()> m_whenMade;
    std::shared_ptr<LinesOffMain> m_off;
    bool m_offMain = true;
};

} // namespace Ferrow
