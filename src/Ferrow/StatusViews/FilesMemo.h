#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/TransferFiles.h"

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
// it costs a comparison, not a sort of every line of a 48,000-file job.
class FilesMemo {
public:
    const RcloneKit::TransferFiles& of(const RcloneKit::TransferJob& job);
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

    std::optional<Print> m_print;
    RcloneKit::TransferFiles m_files;
    int m_made = 0;
};

} // namespace Ferrow
