#pragma once

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {
class TransferJob;
}

namespace Ferrow {

// A job's file lines, made again only when what they are made of moved: the planned list, the files
// that landed, which files are on the move, the end, and the ledger's tallies. A statistics tick that
// moves only the bytes, speeds and times of the same files in flight updates those lines in place, so
// it costs a comparison, not a sort of every line of a 48,000-file job. Given the time, a job of the
// same plan whose files land and start (an upload of many small files changes them at every refresh)
// has its lines made again at most every `remakeEvery`; a change of the plan, a file sent again or the
// end makes them at once. Made again, the lines grow by the files that landed since (`KeptFiles`)
// rather than being sorted anew.
class FilesMemo {
public:
    static constexpr std::chrono::milliseconds remakeEvery{500};

    const RcloneKit::TransferFiles& of(const RcloneKit::TransferJob& job,
                                       std::optional<RcloneKit::ContinuousClock::Instant> now = std::nullopt);
    // Times the lines were made (for tests).
    int made() const { return m_made; }

private:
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
};

// The file lines of an upload task's jobs as one list (`mergedFiles`), each job's through its own
// memo. They are merged again only when a job's lines were made again; between, only the few files on
// the move are, as they take their progress, so a refresh copies no line of a job that did not change.
class TaskFilesMemo {
public:
    RcloneKit::TransferFiles of(const QList<const RcloneKit::TransferJob*>& jobs,
                                std::optional<RcloneKit::ContinuousClock::Instant> now = std::nullopt);

private:
    struct Made {
        const RcloneKit::TransferJob* job = nullptr;
        QString title;
        int made = 0;
        bool operator==(const Made&) const = default;
    };
    QHash<const RcloneKit::TransferJob*, FilesMemo> m_memos;
    QList<Made> m_print;
    RcloneKit::TransferFiles m_merged;
};

} // namespace Ferrow
