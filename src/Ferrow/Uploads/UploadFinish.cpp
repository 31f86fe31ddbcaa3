#include "Ferrow/Uploads/UploadFinish.h"

#include "Ferrow/Uploads/UploadPass.h"
#include "Ferrow/Uploads/UploadRestore.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Compare/CheckCommand.h"
#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Compare/UploadReport.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "RcloneKit/Transfer/TransferCommand.h"
#include "RcloneKit/Util/Format.h"
#include "RcloneKit/Util/MemoryReturn.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

using State = UploadTask::State;
using Case = UploadTask::State::Case;

QString describe(const std::exception& error)
{
    if (const auto* rclone = dynamic_cast<const RcloneError*>(&error))
        return rclone->errorDescription();
    if (const auto* list = dynamic_cast<const FilesFromList::WriteError*>(&error))
        return list->sentence();
    return QString::fromUtf8(error.what());
}

QString prefixed(const JobPlan& plan, const QString& name)
{
    return plan.reportPrefix ? *plan.reportPrefix + u'/' + name : name;
}

void reportEvent(JournalLevel level, const UploadTask& task, const QString& step, std::optional<int> round,
                 std::optional<QString> error)
{
    JournalFields fields{{u"id"_s, JournalValue::id(task.id())}, {u"step"_s, JournalValue::word(step)}};
    if (round)
        fields.append({u"try"_s, JournalValue::integer(*round)});
    fields.append({u"ok"_s, JournalValue::boolean(!error)});
    if (error)
        fields.append({u"err"_s, JournalValue::message(*error)});
    Journal::log(level, JournalArea::upload, u"report"_s, std::move(fields));
}

// Resumes once the job has ended or the token is cancelled.
QCoro::Task<void> ended(std::shared_ptr<TransferJob> job, CancelToken token)
{
    if (!job || job->state().isFinished() || token.isCancelled())
        co_return;
    AsyncEvent over;
    QObject::connect(job.get(), &TransferJob::changed, &over, [&over, raw = job.get()] {
        if (raw->state().isFinished())
            over.setSoon();
    });
    CancelRegistration cancelled(token, &over, [&over] { over.setSoon(); });
    co_await over.wait();
}

} // namespace

UploadFinish::UploadFinish(UploadTaskCenter& center, UploadEndHost& host, ContinuousClock& clock,
                           const WallClock& wall, QString reportsFolder, QObject* parent)
    : QObject(parent), m_center(center), m_host(host), m_clock(clock), m_wall(wall),
      m_reportsFolder(std::move(reportsFolder))
{
    putReport = [](RcloneService service, QString local, RemoteLocation target) -> QCoro::Task<void> {
        co_await RemoteCommands::copyFile(std::move(service), std::move(local), std::move(target));
    };
    deleteReport = [](RcloneService service, RemoteLocation target) -> QCoro::Task<void> {
        co_await RemoteCommands::deleteFile(std::move(service), std::move(target));
    };
    readReport = [](RcloneService service, RemoteLocation target, qint64 most) -> QCoro::Task<QByteArray> {
        co_return co_await RemoteCommands::readFile(std::move(service), std::move(target), most);
    };
    giveNamesBack = [](UploadTask&) -> QCoro::Task<void> { co_return; };
    clearNotes = [](UploadTask&) -> QCoro::Task<void> { co_return; };
    settleNotesAfterFailure = [](UploadTask&) -> QCoro::Task<void> { co_return; };
}

UploadFinish::~UploadFinish()
{
    drain();
}

void UploadFinish::drain()
{
    m_owner.drain();
}

// --- kept files ---

QCoro::Task<void> UploadFinish::askAboutKept(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    const std::optional<RcloneService> rclone = m_host.service();
    if (!given.spec().asksWhenKept || !rclone || !given.spec().followsClashPolicy() || given.replacesAll ||
        m_host.whenFileExists() != ClashPolicy::ask)
        co_return;
    QList<JobPlan> kept;
    for (const JobPlan& plan : JobPlanner::uploads(given.spec().items, given.spec().destination, false,
                                                   given.landings().value_or(QList<Landing>{}), true))
        if (plan.keepsExisting)
            kept.append(plan);
    if (kept.isEmpty())
        co_return;
    // The passes' own counts: where rclone found nothing in place, it kept nothing, and a dry run would
    // find no clash.
    const QList<PassResult>& passes = given.summary().passes;
    if (!passes.isEmpty() &&
        std::ranges::all_of(passes, [](const PassResult& pass) { return pass.alreadyThere == 0; }))
        co_return;

    const QUuid id = given.id();
    const std::optional<QDateTime> started = given.startedAt();
    const auto failed = [id](const QString& why) {
        Journal::warning(JournalArea::upload, u"clash_check_failed"_s,
                         {{u"id"_s, JournalValue::id(id)}, {u"err"_s, JournalValue::message(why)}});
    };
    QStringList names;
    bool smaller = false;
    for (const JobPlan& plan : kept) {
        std::optional<QString> list;
        QStringList found;
        std::optional<QString> failure;
        try {
            if (plan.filesFrom)
                list = FilesFromList::write(*plan.filesFrom, QUuid::createUuid());
            found = co_await TransferCommand::clashes(*rclone, plan, list, token);
            if (!task)
                co_return;
            // Before rclone wrote under temporary names, a pass cut off mid-file (killed, or its line
            // lost) left the truncated file under its real name, and the keeping pass after it kept it
            // as the user's. Only the task's own half files go again unasked, before the check proves
            // them: what its passes left under names they began and never landed, while it is still
            // that file, and after a crash, files changed while the cut-off run ran that are smaller
            // than their source. A file merely dated after the start (a camera's clock ahead, a file
            // saved while a pass waited for the connection) is the user's, and is asked about.
            if (!rclone->settings().features.partialFiles && !found.isEmpty()) {
                HalfWritten::Own own;
                own.begun = task->halfBegun.value(UploadPass::planKey(plan));
                own.uploaded = m_host.takeHalfUploads(plan, found);
                if (started && task->cutOffUntil)
                    own.cutOff = std::pair(*started, *task->cutOffUntil);
                const QStringList half = co_await HalfWritten::ownOf(*rclone, plan, found, own, token);
                if (!half.isEmpty() && !token.isCancelled()) {
                    Journal::info(JournalArea::transfer, u"clash_half_written"_s,
                                  {{u"id"_s, JournalValue::id(plan.id)},
                                   {u"files"_s, JournalValue::integer(half.size())}});
                    const std::shared_ptr<TransferJob> job = m_host.sendAgain(plan, half);
                    co_await ended(job, token);
                    // What went again arrived in this task: the report and the row count it.
                    if (job && task && job->state().isFinished() && !task->summary().passes.isEmpty()) {
                        UploadSummary summary = task->summary();
                        summary.passes.last() =
                            UploadPass::resent(summary.passes.last(), UploadPass::JobFigures::of(*job));
                        task->setSummary(std::move(summary));
                    }
                    for (const QString& name : half)
                        found.removeAll(name);
                }
            }
            if (!found.isEmpty() && !token.isCancelled()) {
                const bool some = co_await HalfWritten::anySmaller(*rclone, plan, found, token);
                smaller = smaller || some;
            }
        } catch (const CancellationError&) {
            failure = u"Cancelled."_s;
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (list)
            QFile::remove(*list);
        if (!task || token.isCancelled())
            co_return;
        if (failure) {
            failed(*failure);
            continue;
        }
        for (const QString& name : found)
            names.append(prefixed(plan, name));
    }
    if (names.isEmpty())
        co_return;
    Journal::info(JournalArea::upload, u"clash_found"_s,
                  {{u"id"_s, JournalValue::id(id)},
                   {u"files"_s, JournalValue::integer(names.size())},
                   {u"policy"_s, JournalValue::word(u"ask"_s)}});
    UploadSpec again = task->spec();
    again.asksWhenKept = false;
    m_host.ask(ClashDesk::Question{QUuid::createUuid(), kept.first(), nullptr, names, again, id, smaller});
}

// --- checksum verification ---

QCoro::Task<void> UploadFinish::verify(UploadTask& given, CancelToken token)
{
    const QPointer<UploadTask> task(&given);
    const std::optional<RcloneService> rclone = m_host.service();
    if (!given.spec().options.report || given.summary().passes.isEmpty() ||
        given.summary().passes.last().failed || !rclone)
        co_return;
    given.skipRequested = false;
    if (given.state().is != Case::verifying)
        given.setState(State::verifying());
    m_center.changed();

    const QList<JobPlan> plans = JobPlanner::uploads(given.spec().items, given.spec().destination, false,
                                                     given.landings().value_or(QList<Landing>{}), false);
    QList<QList<PlannedFile>> planned;
    for (const JobPlan& plan : plans) {
        const auto scan = [plan] { return PlannedFiles::of(plan); };
        const std::optional<QList<PlannedFile>> files = co_await runOffMain(scan);
        planned.append(files.value_or(QList<PlannedFile>{}));
    }
    if (!task)
        throw CancellationError();
    int total = 0;
    for (qsizetype i = 0; i < plans.size(); ++i)
        total += static_cast<int>(std::max(planned.at(i).size(), plans.at(i).lands.size()));
    task->setCheckProgress(CheckProgress{0, total});

    ChecksumTally tally;
    QList<FileTree::Leaf> leaves;
    int done = 0;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const JobPlan& plan = plans.at(i);
        std::optional<UploadCheck> check;
        bool clean = false;
        if (task->skipRequested) {
            tally.skipped = true;
            clean = true;
        } else {
            const CancelToken checking = token.child();
            task->skipWait = [checking] { checking.cancel(); };
            const int before = done;
            const auto progress = [task, before, total](const TransferStats& stats) {
                if (task)
                    task->setCheckProgress(CheckProgress{
                        static_cast<int>(std::min<qint64>(before + stats.checks, total)), total});
            };
            std::optional<QString> failure;
            try {
                check = co_await CheckCommand::check(*rclone, plan, progress, checking);
            } catch (const std::exception& error) {
                failure = describe(error);
            }
            if (task)
                task->skipWait = nullptr;
            if (token.isCancelled() || !task)
                throw CancellationError();
            if (check) {
                // A walk of every file planned: off the main thread, which the check's answers of
                // each file are moved to, so that none is copied or freed here.
                auto count = [counted = std::move(*check), files = planned.at(i), prefix = plan.reportPrefix,
                              settings = rclone->settings()]() mutable {
                    CheckCommand::countKeptBack(counted, files, prefix, settings);
                    return std::move(counted);
                };
                UploadCheck counted = co_await runOffMain(std::move(count));
                check = std::move(counted);
                if (!task)
                    throw CancellationError();
                tally += check->tally;
                clean =
                    check->tally.missing == 0 && check->tally.differ == 0 && check->tally.problems.isEmpty();
            } else if (task->skipRequested) {
                tally.skipped = true;
                clean = true;
            } else {
                tally.problems.append(failure.value_or(QString()));
                clean = tally.skipped;
            }
        }
        if (clean && plan.reportPrefix)
            task->cleanChecks.insert(*plan.reportPrefix);
        auto grow = [files = planned.at(i), prefix = plan.reportPrefix, check = std::move(check)] {
            return FileTree::leaves(files, prefix, check ? &*check : nullptr);
        };
        QList<FileTree::Leaf> grown = co_await runOffMain(std::move(grow));
        leaves.append(std::move(grown));
        if (!task)
            throw CancellationError();
        done += static_cast<int>(std::max(planned.at(i).size(), plan.lands.size()));
        task->setCheckProgress(CheckProgress{std::min(done, total), total});
    }
    // The planned files of a folder of 100,000 would hold the main thread as they are freed.
    RcloneKit::MemoryReturn::dropOffMain(std::move(planned));
    task->skipRequested = false;
    task->setChecksum(tally);
    task->checkedFiles = std::move(leaves);
    task->setCheckProgress(std::nullopt);
    Journal::log(tally.hasProblems() ? JournalLevel::warning : JournalLevel::info, JournalArea::upload,
                 u"checksum"_s,
                 {{u"id"_s, JournalValue::id(task->id())},
                  {u"matched"_s, JournalValue::integer(tally.matched)},
                  {u"differ"_s, JournalValue::integer(tally.differ)},
                  {u"missing"_s, JournalValue::integer(tally.missing)},
                  {u"unreadable"_s, JournalValue::integer(tally.unreadable)},
                  {u"size_only"_s, JournalValue::integer(tally.sizeOnly)},
                  {u"not_checked"_s, JournalValue::integer(tally.notChecked)},
                  {u"skipped"_s, JournalValue::boolean(tally.skipped)},
                  {u"by"_s, JournalValue::word(tally.hash.value_or(u"none"_s))},
                  {u"problems"_s, JournalValue::integer(tally.problems.size())}});
}

// --- finishing ---

std::optional<SystemNotice> UploadFinish::notice(const UploadTask& task)
{
    const QString& name = task.spec().name;
    if (task.state().is == Case::failed)
        return SystemNotice{SystemNotice::Kind::problem, u"Upload failed"_s,
                            name + u": "_s + task.state().text};
    if (task.state().is != Case::finished)
        return std::nullopt;
    const UploadSummary& summary = task.summary();
    const QString body = name + u": "_s + Format::count(summary.transferred(), u"file"_s) + u", "_s +
                         summary.bytesWords() + u" in "_s + Format::hms(task.elapsed().value_or(0));
    if (task.hasProblems())
        return SystemNotice{SystemNotice::Kind::problem, u"Upload finished with problems"_s, body};
    return SystemNotice{SystemNotice::Kind::goodNews, u"Upload finished"_s, body};
}

QCoro::Task<void> UploadFinish::finish(UploadTask& given)
{
    const QPointer<UploadTask> task(&given);
    given.setFinishedAt(m_wall.now());
    const UploadSummary& summary = given.summary();
    State end = State::finished();
    if (summary.failed()) {
        const QStringList problems = summary.problems();
        QString why = problems.isEmpty() ? u"It did not finish."_s : problems.last();
        if (!summary.passes.last().failed)
            why = u"Not every file arrived. "_s + why;
        end = State::failed(why);
    }
    if (end.is == Case::finished) {
        co_await giveNamesBack(given);
        if (task)
            co_await writeReport(*task);
        if (task)
            co_await clearNotes(*task);
    } else {
        co_await writeReport(given);
        if (task)
            co_await settleNotesAfterFailure(*task);
        if (task && task->leftWords)
            end = State::failed(end.text + u' ' + *task->leftWords);
    }
    if (!task)
        co_return;
    task->letGoOfFiles();
    task->setState(end);
    m_center.changed();
    if (end.is == Case::finished)
        co_await replaceEarlierReports(*task);
    if (!task)
        co_return;
    if (const std::optional<SystemNotice> told = notice(*task);
        told && told->isPosted(m_host.notifyWhenFinished()))
        m_host.tell(*told);
}

QCoro::Task<void> UploadFinish::replaceEarlierReports(UploadTask& given)
{
    const QPointer<UploadTask> task(&given);
    const std::optional<RcloneService> rclone = m_host.service();
    if (!rclone || !given.reportPath())
        co_return;
    const QString mine = QFileInfo(*given.reportPath()).fileName();
    struct Earlier {
        RemoteLocation target;
        QByteArray text;
    };
    QList<Earlier> earlierOnes;
    for (UploadTask* earlier : m_center.tasks()) {
        if (!earlier || earlier->state().is != Case::failed || !earlier->reportPath() ||
            !UploadTaskCenter::answers(given, *earlier))
            continue;
        const QString name = QFileInfo(*earlier->reportPath()).fileName();
        // Only a name of our own reports is ever deleted, whatever the stored task says.
        if (name == mine || !name.startsWith(UploadReport::filePrefix()) || !name.endsWith(u".txt"_s))
            continue;
        // What that run wrote is known by its copy here; without one nothing on the remote is known
        // to be its own.
        QFile copy(*earlier->reportPath());
        if (!isOwnReport(*earlier->reportPath(), m_reportsFolder) || !copy.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = copy.readAll();
        // Where that run put it, as its own folders were named, and nowhere else this run went.
        const QList<RemoteLocation> homes = UploadReport::homes(
            earlier->spec(), earlier->summary(), earlier->landings().value_or(QList<Landing>{}));
        for (const RemoteLocation& home : homes)
            earlierOnes.append({home.child(name), text});
    }
    const ReadReport read = readReport;
    const DeleteReport remove = deleteReport;
    QList<RemoteLocation> changed;
    for (const Earlier& earlier : earlierOnes) {
        // One byte more than ours tells a longer file from it without reading it whole.
        std::optional<QByteArray> there;
        try {
            there = co_await read(*rclone, earlier.target, earlier.text.size() + 1);
        } catch (const std::exception&) {
        }
        if (!task)
            co_return;
        if (!there || *there != earlier.text)
            continue;
        std::optional<QString> failure;
        try {
            co_await remove(*rclone, earlier.target);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (!task)
            co_return;
        if (!failure) {
            reportEvent(JournalLevel::info, *task, u"replaced"_s, std::nullopt, std::nullopt);
            if (const std::optional<RemoteLocation> parent = earlier.target.parent())
                changed.append(*parent);
        }
    }
    if (!changed.isEmpty())
        m_host.noteChanged(changed);
}

void UploadFinish::noteUnsent(UploadTask& task, const RemoteLocation& home, const QString& why)
{
    task.setReportNote(QLatin1StringView(UploadRestore::unsentReportStart) + u' ' + home.name() + u": "_s +
                       why);
}

QCoro::Task<void> UploadFinish::writeReport(UploadTask& given)
{
    const QPointer<UploadTask> task(&given);
    if (!given.spec().options.report || !given.startedAt() || !given.finishedAt())
        co_return;
    UploadReport::Facts facts;
    facts.spec = given.spec();
    facts.summary = given.summary();
    facts.scheduledFor = given.scheduledFor();
    facts.started = *given.startedAt();
    facts.finished = *given.finishedAt();
    facts.quiet = given.quiet();
    facts.checksum = given.checksum();
    facts.files = given.checkedFiles;
    if (given.crashResumes() >= 1)
        facts.pickedUp = u"once by itself, after Ferrow closed unexpectedly"_s;
    facts.landings = given.landings().value_or(QList<Landing>{});
    // A line for each file: made off the main thread.
    const auto compose = [facts, zone = zone] { return UploadReport::text(facts, zone).toUtf8(); };
    const QByteArray text = co_await runOffMain(compose);
    if (!task)
        co_return;

    // A finish that a crash cut off named its report already (this task's, or one it took over with
    // the folders): this report takes its place, here and on the remote, rather than standing beside it.
    const std::optional<QString> earlier = given.reportPath();
    const QString name = earlier && isReportPlace(*earlier, m_reportsFolder)
                             ? QFileInfo(*earlier).fileName()
                             : UploadReport::freeName(*given.finishedAt(), m_reportsFolder, zone);
    const QString local = QDir(m_reportsFolder).filePath(name);
    given.setReportPath(local);
    m_center.changed();
    const auto keep = [local, text] { return StateFile::write(local, text); };
    const std::optional<QString> unwritten = co_await runOffMain(keep);
    if (!task)
        co_return;
    if (unwritten) {
        task->setReportPath(std::nullopt);
        task->setReportNote(u"The report could not be written: "_s + *unwritten);
        reportEvent(JournalLevel::warning, *task, u"write"_s, std::nullopt, unwritten);
        co_return;
    }

    const std::optional<RcloneService> rclone = m_host.service();
    if (!rclone)
        co_return;
    const QList<RemoteLocation> homes =
        UploadReport::homes(given.spec(), given.summary(), given.landings().value_or(QList<Landing>{}));
    QList<RemoteLocation> placed;
    QList<RemoteLocation> again;
    for (const RemoteLocation& home : homes) {
        std::optional<QString> failure;
        try {
            co_await putReport(*rclone, local, home.child(name));
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (!task)
            co_return;
        if (!failure) {
            placed.append(home);
            continue;
        }
        noteUnsent(*task, home, *failure);
        reportEvent(JournalLevel::warning, *task, u"upload"_s, std::nullopt, failure);
        if (ProvedNotes::outweighed(*failure))
            again.append(home);
    }
    if (!placed.isEmpty())
        m_host.noteChanged(placed);
    if (!again.isEmpty())
        retryReport(*task, local, again, m_center.reportRetryWaits);
}

// --- report retries ---

void UploadFinish::retryReport(UploadTask& task, QString local, QList<RemoteLocation> homes,
                               QList<std::chrono::seconds> waits)
{
    if (const auto at = m_retries.constFind(task.id()); at != m_retries.constEnd())
        at->cancel();
    const CancelToken token = m_owner.token().child();
    m_retries.insert(task.id(), token);
    m_owner.start(
        retry(QPointer<UploadTask>(&task), std::move(local), std::move(homes), std::move(waits), token));
}

QCoro::Task<void> UploadFinish::retry(QPointer<UploadTask> task, QString local, QList<RemoteLocation> homes,
                                      QList<std::chrono::seconds> waits, CancelToken token)
{
    const QString name = QFileInfo(local).fileName();
    QList<RemoteLocation> pending = std::move(homes);
    bool clean = true;
    for (qsizetype round = 1; round <= waits.size(); ++round) {
        // Named before it is awaited: g++ 12 keeps the token copied for a call awaited in a loop on
        // the stack of the turn that made it.
        QCoro::Task<bool> sleeping = m_clock.sleepFor(waits.at(round - 1), token);
        co_await std::move(sleeping);
        const std::optional<RcloneService> rclone = m_host.service();
        if (token.isCancelled() || !task || !rclone)
            break;
        QList<RemoteLocation> placed;
        QList<RemoteLocation> left;
        for (const RemoteLocation& home : pending) {
            std::optional<QString> failure;
            try {
                co_await putReport(*rclone, local, home.child(name));
            } catch (const std::exception& error) {
                failure = describe(error);
            }
            if (!task)
                break;
            if (!failure) {
                placed.append(home);
                reportEvent(JournalLevel::info, *task, u"retry"_s, static_cast<int>(round), std::nullopt);
                continue;
            }
            noteUnsent(*task, home, *failure);
            reportEvent(JournalLevel::warning, *task, u"retry"_s, static_cast<int>(round), failure);
            if (ProvedNotes::outweighed(*failure))
                left.append(home);
            else
                clean = false;
        }
        if (!task)
            break;
        pending = left;
        if (!placed.isEmpty())
            m_host.noteChanged(placed);
        if (pending.isEmpty()) {
            if (clean && task->reportNote())
                task->setReportNote(std::nullopt);
            m_center.changed();
            break;
        }
        m_center.changed();
    }
}

QCoro::Task<QList<RemoteLocation>> UploadFinish::homesNow(UploadTask& given)
{
    const QPointer<UploadTask> task(&given);
    const UploadSpec spec = given.spec();
    const QList<RemoteLocation> homes = UploadReport::homes(spec, given.summary(), {});
    const bool folders = std::ranges::any_of(spec.items, [](const LocalItem& i) { return i.isDirectory; });
    if (!folders || homes == QList<RemoteLocation>{spec.destination})
        co_return homes;
    const std::optional<RcloneService> rclone = m_host.service();
    if (!rclone)
        co_return QList<RemoteLocation>{};
    QStringList there;
    try {
        const QList<RemoteEntry> listed =
            co_await ListingCommands::list(*rclone, spec.destination, m_owner.token());
        for (const RemoteEntry& entry : listed)
            there.append(entry.name());
    } catch (const std::exception&) {
        co_return QList<RemoteLocation>{};
    }
    if (!task)
        co_return QList<RemoteLocation>{};
    const std::optional<QString> type = m_center.type(spec.destination);
    QList<RemoteLocation> now;
    for (const LocalItem& item : spec.items) {
        if (!item.isDirectory)
            continue;
        std::optional<QString> listed =
            UploadLanding::foundOwn(UploadLanding::temporary(item.name()), there, type);
        if (!listed)
            listed = UploadLanding::foundOwn(item.name(), there, type);
        if (listed)
            now.append(spec.destination.child(*listed));
    }
    co_return now;
}

bool UploadFinish::isReportPlace(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()) ||
        !info.fileName().startsWith(UploadReport::filePrefix() + u' '))
        return false;
    const QString home = QFileInfo(folder).canonicalFilePath();
    return !home.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == home;
}

bool UploadFinish::isOwnReport(const QString& path, const QString& folder)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || !info.fileName().startsWith(UploadReport::filePrefix() + u' '))
        return false;
    const QString canonical = info.canonicalFilePath();
    const QString home = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && !home.isEmpty() && QFileInfo(canonical).absolutePath() == home &&
           QFileInfo(canonical).fileName() == info.fileName();
}

void UploadFinish::retryAtLaunch(const QList<UploadTask*>& owed)
{
    for (UploadTask* task : owed) {
        if (!task->reportPath() || !isOwnReport(*task->reportPath(), m_reportsFolder))
            continue;
        m_owner.start(retryLater(QPointer<UploadTask>(task)));
    }
}

QCoro::Task<void> UploadFinish::retryLater(QPointer<UploadTask> task)
{
    if (!task)
        co_return;
    const QList<RemoteLocation> homes = co_await homesNow(*task);
    if (!task || homes.isEmpty() || m_owner.token().isCancelled())
        co_return;
    retryReport(*task, *task->reportPath(), homes, {m_center.reportRetryWaitAtLaunch});
}

} // namespace Ferrow
