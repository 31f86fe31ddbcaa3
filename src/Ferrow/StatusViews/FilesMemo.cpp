#include "Ferrow/StatusViews/FilesMemo.h"

#include "Ferrow/StatusViews/DetailFigures.h"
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

RcloneKit::TransferFiles TaskFilesMemo::of(const QList<const RcloneKit::TransferJob*>& jobs,
                                           std::optional<RcloneKit::ContinuousClock::Instant> now)
{
    QList<std::pair<QString, RcloneKit::TransferFiles>> all;
    QList<Made> print;
    for (const RcloneKit::TransferJob* job : jobs) {
        FilesMemo& memo = m_memos[job];
        all.append({job->plan().title, memo.of(*job, now)});
        print.append({job, job->plan().title, memo.made()});
    }
    // A job no longer among the task's lets its lines go: a pass of 100,000 files keeps as many.
    if (m_memos.size() > jobs.size())
        m_memos.removeIf([&jobs](const auto& kept) { return !jobs.contains(kept.key()); });
    if (all.size() == 1)
        return all.first().second;
    if (print != m_print) {
        m_merged = mergedFiles(all);
        m_print = std::move(print);
        return m_merged;
    }
    QList<std::pair<QString, RcloneKit::TransferFiles>> moving;
    for (const auto& [title, files] : all) {
        RcloneKit::TransferFiles sending;
        sending.sending = files.sending;
        moving.append({title, sending});
    }
    m_merged.sending = mergedFiles(moving).sending;
    return m_merged;
}

} // namespace Ferrow
