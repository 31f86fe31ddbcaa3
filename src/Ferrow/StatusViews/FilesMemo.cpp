#include "Ferrow/StatusViews/FilesMemo.h"

#include "RcloneKit/Transfer/TransferJob.h"

namespace Ferrow {

FilesMemo::Print FilesMemo::printOf(const RcloneKit::TransferJob& job)
{
    Print print;
    if (job.planned())
        print.planned = job.planned()->size();
    print.copied = job.copiedFiles().size();
    if (!job.copiedFiles().isEmpty())
        print.lastCopied = job.copiedFiles().constLast();
    for (const RcloneKit::CurrentTransfer& transfer : job.stats().transferring)
        print.moving.append({transfer.name, transfer.size});
    print.ended = job.state().isFinished();
    print.ledgerFiles = job.ledger().files().size();
    print.landedBytes = job.ledger().landedBytes();
    print.resends = job.ledger().resends();
    return print;
}

bool FilesMemo::sameCourse(const Print& a, const Print& b)
{
    return a.planned == b.planned && a.ended == b.ended && a.resends == b.resends && b.copied >= a.copied;
}

const RcloneKit::TransferFiles& FilesMemo::of(const RcloneKit::TransferJob& job,
                                              std::optional<RcloneKit::ContinuousClock::Instant> now)
{
    Print print = printOf(job);
    const bool soon = now && m_madeAt && *now >= *m_madeAt && *now - *m_madeAt < remakeEvery;
    if (m_print != print && !(soon && sameCourse(*m_print, print))) {
        m_files.update(job.planned(), job.plannedIndex(), job.copiedFiles(), job.stats().transferring,
                       job.state().isFinished(), job.ledger());
        m_print = std::move(print);
        m_madeAt = now;
        ++m_made;
        return m_files.files();
    }
    // The same files on the move: their lines take the new progress.
    m_files.follow(job.stats().transferring);
    return m_files.files();
}

} // namespace Ferrow
