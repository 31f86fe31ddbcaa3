#include "Ferrow/StatusViews/FilesMemo.h"

#include "Ferrow/StatusViews/DetailFigures.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Util/MemoryReturn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <utility>

namespace Ferrow {

using RcloneKit::KeptFiles;
using RcloneKit::TransferFiles;

namespace {

bool heldHereOnly(const TransferFiles& files)
{
    const auto alone = [](const QList<TransferFiles::Line>& lines) {
        return lines.isEmpty() || lines.isDetached();
    };
    return alone(files.sending) && alone(files.waiting) && alone(files.done) && alone(files.skipped);
}

} // namespace

// Lines made on a worker thread and given to this one. Lines given out stay held here until nobody on
// this thread holds them any more, and are then freed on a worker: the last holder of a list of
// 100,000 lines would otherwise take them apart wherever it let go.
class LinesOffMain : public std::enable_shared_from_this<LinesOffMain> {
public:
    ~LinesOffMain()
    {
        // The lines go with their row or their job: what they held goes back to the system after.
        m_given.push_back(std::move(m_lines));
        RcloneKit::MemoryReturn::dropOffMain(std::move(m_given));
    }

    TransferFiles& lines() { return m_lines; }
    bool making() const { return m_making; }
    int made() const { return m_made; }
    void whenMade(std::function<void()> made) { m_whenMade = std::move(made); }

    // Runs `work` on a worker; its lines take the place of these on this thread. One run at a time.
    void make(std::function<TransferFiles()> work)
    {
        m_making = true;
        QThreadPool::globalInstance()->start([self = weak_from_this(), work = std::move(work)]() mutable {
            TransferFiles made = work();
            // What the work held goes here, not with the lambda wherever it is destroyed.
            work = {};
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, made = std::move(made)]() mutable {
                    if (const std::shared_ptr<LinesOffMain> off = self.lock())
                        off->take(std::move(made));
                    else
                        letGoOffMain(std::move(made));
                },
                Qt::QueuedConnection);
        });
    }

    // Frees the lines given out earlier that nobody here holds any more.
    void sweep()
    {
        for (auto it = m_given.begin(); it != m_given.end();) {
            if (heldHereOnly(*it)) {
                letGoOffMain(std::move(*it));
                it = m_given.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    void take(TransferFiles made)
    {
        m_given.push_back(std::exchange(m_lines, std::move(made)));
        m_making = false;
        ++m_made;
        sweep();
        if (m_whenMade)
            m_whenMade();
    }

    TransferFiles m_lines;
    std::vector<TransferFiles> m_given;
    bool m_making = false;
    int m_made = 0;
    std::function<void()> m_whenMade;
};

void letGoOffMain(TransferFiles files)
{
    // A few lines cost less to free here than to hand over.
    if (files.total() < FilesMemo::madeOffMainFrom)
        return;
    QThreadPool::globalInstance()->start(
        [gone = std::move(files)]() mutable { TransferFiles last = std::move(gone); });
}

// What moved in a job since the lines were last handed over: the names that landed since, the facts
// of the names whose lines need them, the files on the move. Gathered on the job's thread in as many
// steps as names it carries.
struct FilesMemo::Step {
    std::optional<QList<RcloneKit::PlannedFile>> planned;
    std::shared_ptr<const TransferFiles::PlannedIndex> index;
    // The names are all the landed ones, and what was handed over before is forgotten.
    bool afresh = false;
    QStringList landed;
    QList<std::pair<QString, KeptFiles::Facts>> facts;
    QList<RcloneKit::CurrentTransfer> moving;
    bool ended = false;
    qint64 resends = 0;
    qint64 resized = 0;
};

// The worker's side: its own copy of the landed names and of the facts their lines take, from which
// its `KeptFiles` grows the lines as the job's own would.
struct FilesMemo::Builder {
    KeptFiles kept;
    QStringList landed;
    QHash<QString, KeptFiles::Facts> facts;
    std::optional<QList<RcloneKit::PlannedFile>> planned;
    std::shared_ptr<const TransferFiles::PlannedIndex> index;

    TransferFiles made(Step step)
    {
        if (step.afresh) {
            landed = std::move(step.landed);
            facts.clear();
        } else {
            landed.append(step.landed);
        }
        for (auto& [name, known] : step.facts)
            facts.insert(name, known);
        const bool samePlan = planned.has_value() == step.planned.has_value() &&
                              (!planned || (planned->constData() == step.planned->constData() &&
                                            planned->size() == step.planned->size()));
        if (!samePlan || !index || step.index)
            index = step.index ? std::move(step.index)
                               : std::make_shared<const TransferFiles::PlannedIndex>(
                                     TransferFiles::PlannedIndex::of(step.planned));
        planned = std::move(step.planned);
        const KeptFiles::Ledger ledger{[this](const QString& name) { return facts.value(name); },
                                       step.resends, step.resized};
        return kept.update(planned, *index, landed, step.moving, step.ended, ledger);
    }
};

FilesMemo::FilesMemo(bool offMain) : m_offMain(offMain) {}

FilesMemo::~FilesMemo()
{
    // A worker may still be making lines with it; whoever lets go of it last does so off this thread.
    if (m_builder)
        RcloneKit::MemoryReturn::dropOffMain(std::move(m_builder));
}

void FilesMemo::whenMade(std::function<void()> made)
{
    m_whenMade = std::move(made);
    if (m_off)
        m_off->whenMade(m_whenMade);
}

bool FilesMemo::making() const
{
    return m_off && m_off->making();
}

int FilesMemo::made() const
{
    return m_made + (m_off ? m_off->made() : 0);
}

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

const TransferFiles& FilesMemo::of(const RcloneKit::TransferJob& job,
                                   std::optional<RcloneKit::ContinuousClock::Instant> now)
{
    const qsizetype size = (job.planned() ? job.planned()->size() : 0) + job.copiedFiles().size();
    if (m_offMain && !m_off && size >= madeOffMainFrom) {
        m_off = std::make_shared<LinesOffMain>();
        m_off->whenMade(m_whenMade);
        m_builder = std::make_shared<Builder>();
        m_print.reset();
        m_files = {};
    }
    Print print = printOf(job);
    const bool soon = now && m_madeAt && *now >= *m_madeAt && *now - *m_madeAt < remakeEvery;
    const bool remake = m_print != print && !(soon && sameCourse(*m_print, print));
    if (m_off) {
        m_off->sweep();
        if (remake && !m_off->making()) {
            m_off->make([builder = m_builder, step = stepOf(job)]() mutable {
                return builder->made(std::move(step));
            });
            m_print = std::move(print);
            m_madeAt = now;
        }
        TransferFiles& lines = m_off->lines();
        lines.follow(job.stats().transferring);
        return lines;
    }
    if (remake) {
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

FilesMemo::Step FilesMemo::stepOf(const RcloneKit::TransferJob& job)
{
    Step step;
    step.planned = job.planned();
    step.index = job.plannedIndexIfMade();
    const QStringList& copied = job.copiedFiles();
    const RcloneKit::FileLedger& ledger = job.ledger();
    const QList<qsizetype>& changed = ledger.changedAfterReading();
    const bool samePlan = m_sent && m_sent->planned == step.planned.has_value() &&
                          (!step.planned || (m_sent->plan == step.planned->constData() &&
                                             m_sent->planSize == step.planned->size()));
    // What was handed over is built on only while the landed names grew at their end from it.
    step.afresh = !samePlan || copied.size() < m_sent->landed || changed.size() < m_sent->changed ||
                  (m_sent->landed > 0 && copied.at(m_sent->landed - 1) != m_sent->lastLanded);
    step.landed = copied.mid(step.afresh ? 0 : m_sent->landed);

    // A planned name's line takes its size from the plan, so the worker needs the facts only of the
    // names outside it, of files sent more than once, and of the files on the move.
    const TransferFiles::PlannedIndex* index = step.index.get();
    const auto give = [&](const QString& name, bool always) {
        const KeptFiles::Facts facts = KeptFiles::factsOf(ledger, name);
        if (always || facts.tries != 1 || !index || index->at.value(name, 0) == 0)
            step.facts.append({name, facts});
    };
    for (const QString& name : std::as_const(step.landed))
        give(name, false);
    if (!step.afresh)
        for (qsizetype i = m_sent->changed; i < changed.size(); ++i)
            give(ledger.files().at(changed.at(i) - 1).name, true);
    step.moving = job.stats().transferring;
    for (const RcloneKit::CurrentTransfer& transfer : std::as_const(step.moving))
        give(transfer.name, true);
    step.ended = job.state().isFinished();
    step.resends = ledger.resends();
    step.resized = ledger.landedResized();

    m_sent = Sent{step.planned.has_value(),
                  step.planned ? step.planned->constData() : nullptr,
                  step.planned ? step.planned->size() : 0,
                  copied.size(),
                  copied.isEmpty() ? QString() : copied.constLast(),
                  changed.size()};
    return step;
}

TaskFilesMemo::TaskFilesMemo(bool offMain) : m_offMain(offMain) {}

TaskFilesMemo::~TaskFilesMemo()
{
    letGoOffMain(std::move(m_merged));
}

void TaskFilesMemo::whenMade(std::function<void()> made)
{
    m_whenMade = std::move(made);
    for (auto& [job, memo] : m_memos)
        memo->whenMade(m_whenMade);
    if (m_off)
        m_off->whenMade(m_whenMade);
}

TransferFiles TaskFilesMemo::of(const QList<const RcloneKit::TransferJob*>& jobs,
                                std::optional<RcloneKit::ContinuousClock::Instant> now)
{
    QList<std::pair<QString, TransferFiles>> all;
    QList<Made> print;
    qsizetype lines = 0;
    for (const RcloneKit::TransferJob* job : jobs) {
        std::unique_ptr<FilesMemo>& memo = m_memos[job];
        if (!memo) {
            memo = std::make_unique<FilesMemo>(m_offMain);
            memo->whenMade(m_whenMade);
        }
        all.append({job->plan().title, memo->of(*job, now)});
        lines += all.constLast().second.total();
        print.append({job, job->plan().title, memo->made()});
    }
    // A job no longer among the task's lets its lines go: a pass of 100,000 files keeps as many.
    if (m_memos.size() > size_t(jobs.size()))
        std::erase_if(m_memos, [&jobs](const auto& kept) { return !jobs.contains(kept.first); });
    if (all.size() == 1)
        return all.first().second;
    if (m_offMain && !m_off && lines >= FilesMemo::madeOffMainFrom) {
        m_off = std::make_shared<LinesOffMain>();
        m_off->whenMade(m_whenMade);
        letGoOffMain(std::exchange(m_merged, {}));
        m_print.clear();
    }
    if (m_off) {
        // Each title joins each line's name anew: merged here, 100,000 lines hold the window.
        m_off->sweep();
        if (print != m_print && !m_off->making()) {
            m_off->make([all] { return mergedFiles(all); });
            m_print = std::move(print);
        }
    } else if (print != m_print) {
        m_merged = mergedFiles(all);
        m_print = std::move(print);
        return m_merged;
    }
    QList<std::pair<QString, TransferFiles>> moving;
    for (const auto& [title, files] : all) {
        TransferFiles sending;
        sending.sending = files.sending;
        moving.append({title, sending});
    }
    TransferFiles& merged = m_off ? m_off->lines() : m_merged;
    merged.sending = mergedFiles(moving).sending;
    return merged;
}

} // namespace Ferrow
