/*
 * Holds the state of one upload and works out from it what views and the journal need. A change of
 * state goes through setState, which swaps the value, journals a change of case and then signals.
 * The verdicts build on one another: isVerified weighs the checksum tally against the summary's
 * problems, hasProblems asks isVerified, and needsAttention asks hasProblems. None of them is
 * cached, so they follow the fields at once. After the end, letGoOfFiles empties the per-file
 * lists and leaves the figures.
 */
#include "Ferrow/Uploads/UploadTask.h"

#include "Ferrow/Brand/BrandText.h"
#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalNames.h"
#include "RcloneKit/Util/MemoryReturn.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

QString NameKept::words() const
{
    switch (why) {
    case Why::taken:
        return u"Uploaded and checked. Not renamed: a folder named "_s + name + u" is already there."_s;
    case Why::refused:
        return u"Uploaded and checked. This place did not allow the rename; the folder still reads STILL UPLOADING."_s;
    case Why::check:
        return u"Not renamed: the check did not pass; the folder still reads STILL UPLOADING."_s;
    }
    return {};
}

QJsonObject NameKept::toJson() const
{
    return {{u"name"_s, name}, {u"why"_s, word(why)}};
}

// A missing key gives an undefined value, which is no string, so it is refused like one of the
// wrong type. An empty name is accepted.
std::optional<NameKept> NameKept::fromJson(const QJsonObject& object)
{
    const QJsonValue nameValue = object.value(u"name"_s);
    const QJsonValue whyValue = object.value(u"why"_s);
    if (!nameValue.isString() || !whyValue.isString())
        return std::nullopt;
    const std::optional<Why> why = fromWord<Why>(whyValue.toString());
    if (!why)
        return std::nullopt;
    return NameKept{nameValue.toString(), *why};
}

// The base class is built before the member, so the UTF-8 copy for what() is taken while the
// sentence is still whole; only then is it moved into m_sentence.
UploadFailure::UploadFailure(QString sentence)
    : std::runtime_error(sentence.toStdString()), m_sentence(std::move(sentence))
{}

QString UploadTask::State::name() const
{
    return word(is);
}

// Both waiting cases listed here count as running. isEnded is whatever neither waits to start nor
// is listed here, so a case left out of this list would read as ended and could be removed or
// trimmed.
bool UploadTask::State::isRunning() const
{
    switch (is) {
    case Case::waitingConfig:
    case Case::waitingQuiet:
    case Case::uploading:
    case Case::settling:
    case Case::verifying:
        return true;
    default:
        return false;
    }
}

void UploadTask::setReportNote(std::optional<QString> value)
{
    // A note of 600 characters stays as it is; one of 700 keeps its first 599, loses outer blanks
    // and gains the ellipsis. The cut comes before update, which then compares the stored form:
    // setting the same long note twice signals once.
    if (value && value->size() > kMostReportNote)
        *value = value->left(kMostReportNote - 1).trimmed() + QChar(0x2026);
    update(m_reportNote, std::move(value));
}

UploadTask::UploadTask(UploadSpec spec, State state, const WallClock& wall, QUuid id,
                       std::optional<QDateTime> createdAt, QObject* parent)
    : QObject(parent), m_id(id), m_spec(std::move(spec)), m_createdAt(createdAt ? *createdAt : wall.now()),
      m_wall(wall), m_state(std::move(state))
{}

UploadTask::~UploadTask() = default;

UploadTask* UploadTask::sample(UploadSpec spec, const Sample& values, const WallClock& wall, QObject* parent)
{
    auto* task =
        new UploadTask(std::move(spec), values.state, wall, QUuid::createUuid(), std::nullopt, parent);
    // One reading of the clock serves both ends: an ended sample of 90 seconds starts 90 seconds
    // before now and finishes at now, so elapsed gives 90. The fields are written directly, which
    // signals and journals nothing.
    const QDateTime now = wall.now();
    task->m_fireDate = values.fireDate;
    task->m_scheduledFor = values.fireDate;
    task->m_summary = values.summary;
    task->m_nameKept = values.nameKept;
    task->m_againPass = values.againPass;
    task->m_resumedPass = values.resumedPass;
    task->m_checksum = values.checksum;
    task->m_checkProgress = values.checkProgress;
    task->m_reportPath = values.reportPath;
    task->m_jobs = values.jobs;
    // A sample with a fire date has not begun, so it gets no start and elapsed stays empty.
    if (!values.fireDate)
        task->m_startedAt = now.addSecs(-values.seconds);
    if (values.state.isEnded())
        task->m_finishedAt = now;
    return task;
}

void UploadTask::setState(State state)
{
    if (m_state == state)
        return;
    // journalState reads the new state from m_state and gets the old one as its argument, so the
    // swap comes first. Going from uploading pass 1 to pass 2 signals but writes no journal line,
    // as the case is the same.
    const State from = std::exchange(m_state, std::move(state));
    if (from.is != m_state.is)
        journalState(from);
    emit changed();
}

void UploadTask::journalState(const State& from) const
{
    const QDateTime now = m_wall.now();
    JournalFields fields{{u"id"_s, JournalValue::id(m_id)},
                         {u"from"_s, JournalValue::word(from.name())},
                         {u"to"_s, JournalValue::word(m_state.name())}};
    // A refusal names the items it is about; the journal keeps none of them.
    QStringList names{m_spec.name};
    for (const LocalItem& item : m_spec.items)
        names.append(item.path);
    JournalLevel level = JournalLevel::info;
    switch (m_state.is) {
    case State::Case::waitingConfig:
        fields.append({u"reason"_s, unnamedMessage(m_state.text, names)});
        level = JournalLevel::warning;
        break;
    case State::Case::uploading:
        fields.append({u"pass"_s, JournalValue::integer(m_state.pass)});
        break;
    case State::Case::settling:
        fields.append({u"check"_s, JournalValue::integer(m_state.check)});
        // Whole seconds, rounded down: 2,500 ms ahead is written as 2. A settle time already past
        // would give a negative number and is written as 0.
        fields.append(
            {u"wait_s"_s, JournalValue::integer(std::max<qint64>(0, now.msecsTo(m_state.until) / 1000))});
        break;
    case State::Case::failed:
        fields.append({u"reason"_s, unnamedMessage(m_state.text, names)});
        level = JournalLevel::error;
        break;
    case State::Case::overdue:
    case State::Case::interrupted:
        level = JournalLevel::warning;
        break;
    default:
        break;
    }
    // Left out for a task that has not started. It is measured to now even at the end, because the
    // center sets finishedAt after the state.
    if (m_startedAt)
        fields.append({u"running_s"_s, JournalValue::integer(m_startedAt->msecsTo(now) / 1000)});
    Journal::log(level, JournalArea::upload, u"state"_s, std::move(fields));
}

void UploadTask::setJobs(QList<std::shared_ptr<TransferJob>> jobs)
{
    m_jobs = std::move(jobs);
    emit changed();
}

bool UploadTask::letGoOfFiles()
{
    struct Files {
        std::optional<QList<RcloneKit::FileTree::Leaf>> checked;
        std::optional<RcloneKit::FolderSnapshot> delivered;
        QList<QStringList> copied;
    };
    // An exchange and not a move: an optional that was moved from still counts as holding a value.
    // This way the members are truly empty and a second call finds nothing.
    Files files{std::exchange(checkedFiles, std::nullopt), std::exchange(delivered, std::nullopt), {}};
    // Nothing shown changes: no view reads the names, and the store never keeps them.
    for (RcloneKit::PassResult& pass : m_summary.passes)
        if (!pass.copied.isEmpty())
            files.copied.append(std::exchange(pass.copied, {}));
    // Read before files is moved away below. The center calls this for ended tasks on each change,
    // so a repeated call stops here without dropping the layouts again.
    const bool held = files.checked || files.delivered || !files.copied.isEmpty();
    if (held) {
        // The layouts of the figures it showed as it ran were made among these records; the few its
        // ended row needs are made again together.
        BrandText::letGoOfKeptLayouts();
        RcloneKit::MemoryReturn::dropOffMain(std::move(files));
        RcloneKit::MemoryReturn::onceSettled();
    }
    return held;
}

std::optional<qint64> UploadTask::elapsed() const
{
    if (!m_startedAt)
        return std::nullopt;
    // An ended task stands still at finishedAt, a running one follows the clock. Whole seconds:
    // 61,900 ms gives 61.
    const QDateTime end = m_finishedAt ? *m_finishedAt : m_wall.now();
    return m_startedAt->msecsTo(end) / 1000;
}

TransferJob* UploadTask::heldToTryAgain() const
{
    if (m_state.is != State::Case::uploading)
        return nullptr;
    TransferJob* first = nullptr;
    for (const std::shared_ptr<TransferJob>& job : m_jobs) {
        if (!job || !job->waitsToTryAgain())
            continue;
        // The earliest hold wins, and on a tie the job listed first. holdUntil is read without a
        // test, so waitsToTryAgain has to mean that a time is set.
        if (!first || *job->holdUntil() < *first->holdUntil())
            first = job.get();
    }
    return first;
}

// A tally that proves every file outweighs summary problems that are mere notes; any other problem
// denies the verdict. Without a tally the answer is false, even with no problems.
bool UploadTask::isVerified() const
{
    if (!m_checksum || !m_checksum->provesEveryFile())
        return false;
    const QStringList problems = m_summary.problems();
    return problems.isEmpty() || ProvedNotes::onlyNotes(problems, 0);
}

std::optional<QString> UploadTask::verifiedNote() const
{
    if (!isVerified())
        return std::nullopt;
    const QStringList problems = m_summary.problems();
    if (problems.isEmpty())
        return std::nullopt;
    return problems.last();
}

// Problems of the checksum itself count first and nothing excuses them. Those of the summary are
// excused by isVerified: a lone note gives true without a tally, and false with one that proves
// every file.
bool UploadTask::hasProblems() const
{
    if (m_checksum && m_checksum->hasProblems())
        return true;
    if (m_summary.problems().isEmpty())
        return false;
    return !isVerified();
}

bool UploadTask::needsAttention() const
{
    // An overdue task has not ended, so an answer does not silence it.
    if (m_answeredBy && m_state.isEnded())
        return false;
    switch (m_state.is) {
    case State::Case::waitingConfig:
    case State::Case::failed:
    case State::Case::overdue:
    case State::Case::interrupted:
        return true;
    case State::Case::uploading:
        // One stalled job is enough; a null entry is passed over.
        return std::ranges::any_of(
            m_jobs, [](const std::shared_ptr<TransferJob>& job) { return job && job->stalledMinutes(); });
    case State::Case::finished:
        return hasProblems();
    default:
        return false;
    }
}

} // namespace Ferrow
