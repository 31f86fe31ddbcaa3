// The legs of a job's run, the resend of what an earlier run left half written, the holds for the
// daily limit and the connection, and the carry-over of figures from one run or leg to the next.

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalNames.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "RcloneKit/Transfer/TransferCommand.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace RcloneKit {

using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;

namespace {

JournalField field(const char* key, JournalValue value)
{
    return {QString::fromLatin1(key), std::move(value)};
}

// The longest a stopped or failed upload looks for its half files on the remote: a remote that does
// not answer must not hold the job's end; a later keeping run tells what is left by its size.
constexpr std::chrono::seconds halfLookLimit{30};

qint64 wholeSeconds(ContinuousClock::Duration d)
{
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

} // namespace

// --- Legs

std::optional<int> TransferJob::legLimit() const
{
    if (!live || !live->open || m_noMoreLimits || m_course.held || m_plan.kind != Kind::upload)
        return std::nullopt;
    return m_course.legs.isEmpty() ? live->limits.firstSeconds : live->limits.probeSeconds;
}

QCoro::Task<void> TransferJob::startLeg(RcloneService service)
{
    const std::optional<int> limit = legLimit();
    m_legLimited = limit.has_value();
    m_sawLimitText = false;
    m_legCount += 1;
    m_sawConnectionLoss = false;
    m_lostAtLegStart = m_ledger.lostBytes();
    m_sampler.reset();
    if (live && live->tuner)
        m_sampler = live->tuner->sampler(stepNow(), limit, live->limits);
    m_ranWith = speed;
    m_countedBytes = 0;
    m_legSettings = service.settings();
    QCoro::Task<std::unique_ptr<RunningProcess>> launching =
        TransferCommand::launch(std::move(service), m_plan, m_listFile, limit);
    m_process = co_await std::move(launching);
    // A stop that came while rclone was starting found nothing to stop: the job already reads
    // stopped, so the run it launched must not go on unheard.
    if (m_stopAsked && m_process)
        m_process->stop();
}

HalfWritten::LeftBehind TransferJob::halfRecord(const QString& name, const QDateTime& since) const
{
    HalfWritten::LeftBehind record{since, m_runEndedAt, std::nullopt};
    // A run going on now may write under the name until this moment.
    if (m_writtenThisRun.contains(name))
        record.until = wallNow();
    else if (const auto written = m_writtenUntil.constFind(name); written != m_writtenUntil.cend())
        record.until = *written;
    else if (m_carried.contains(name) && m_carriedUntil)
        record.until = m_carriedUntil;
    if (const auto seen = m_halfLeftAs.constFind(name); seen != m_halfLeftAs.cend())
        record.as = *seen;
    return record;
}

HalfWritten::LeftByName TransferJob::ownHalfLeft() const
{
    HalfWritten::LeftByName left;
    const std::optional<QDateTime> since = halfSince();
    if (!since)
        return left;
    for (const QString& name : ownHalfNames())
        left.insert(name, halfRecord(name, *since));
    return left;
}

QCoro::Task<QStringList> TransferJob::halfWrittenToResend(RcloneService service)
{
    const std::optional<QDateTime> since = halfSince();
    if (!m_plan.keepsExisting || m_plan.kind == Kind::delete_ || service.settings().features.partialFiles ||
        !since)
        co_return {};
    // A name a files-from list cannot carry never stands in the resend's list; a file chosen under
    // such a name has a run of its own, whose replacing plan names no list.
    const bool single = m_plan.arguments.value(0) == u"copyto"_s;
    const HalfWritten::LeftByName own = ownHalfLeft();
    QStringList unlanded;
    HalfWritten::LeftByName left;
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        if (single || !needsOwnRun(m_plan.kind, it.key())) {
            unlanded.append(it.key());
            left.insert(it.key(), *it);
        }
    if (unlanded.isEmpty())
        co_return {};
    unlanded.sort();
    QStringList half;
    std::optional<QString> failure;
    try {
        // A file written under the name while the job waited is the user's, and the user's choice
        // holds for it: only what the cut run left goes again unasked.
        QCoro::Task<QStringList> finding = HalfWritten::stillLeft(service, m_plan, left, m_alive.child());
        half = co_await std::move(finding);
    } catch (const RcloneError& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = RcloneError::sentence(QString::fromUtf8(error.what()));
    }
    if (failure) {
        // What cannot be told apart goes again: a truncated file kept as the user's is the worse loss.
        half = unlanded;
        Journal::warning(JournalArea::transfer, u"half_written"_s,
                         {field("id", JournalValue::id(m_plan.id)),
                          field("files", JournalValue::integer(half.size())),
                          field("err", unnamedMessage(*failure, unlanded))});
    } else if (!half.isEmpty()) {
        Journal::info(
            JournalArea::transfer, u"half_written"_s,
            {field("id", JournalValue::id(m_plan.id)), field("files", JournalValue::integer(half.size()))});
    }
    co_return half;
}

QCoro::Task<void> TransferJob::startResend(RcloneService service, QStringList names)
{
    m_resending = true;
    m_legLimited = false;
    m_sawLimitText = false;
    m_sawConnectionLoss = false;
    m_lostAtLegStart = m_ledger.lostBytes();
    m_ranWith = speed;
    m_countedBytes = 0;
    // The names were chosen so that they make one run.
    const JobPlan replacing = m_plan.replacing(names).value(0);
    if (replacing.filesFrom)
        m_resendList = FilesFromList::write(*replacing.filesFrom, QUuid::createUuid());
    QCoro::Task<std::unique_ptr<RunningProcess>> launching =
        TransferCommand::launch(std::move(service), replacing, m_resendList, std::nullopt);
    m_process = co_await std::move(launching);
    if (m_stopAsked && m_process)
        m_process->stop();
}

QCoro::Task<void> TransferJob::removeOwnHalfFiles(RcloneService service)
{
    const std::optional<QDateTime> since = halfSince();
    if (m_plan.kind == Kind::delete_ || service.settings().features.partialFiles || !since)
        co_return;
    const QStringList names = ownHalfNames();
    if (names.isEmpty())
        co_return;
    QPointer<TransferJob> self(this);
    // A file written under a name after its run lost the connection is not the job's, whoever wrote it.
    HalfWritten::WrittenUntil until;
    for (const QString& name : names)
        if (const std::optional<QDateTime> bound = halfRecord(name, *since).until)
            until.insert(name, *bound);
    QStringList removed;
    if (m_plan.kind == Kind::download) {
        QCoro::Task<QStringList> removing = HalfWritten::removeDownloaded(m_plan, names, *since, until);
        removed = co_await std::move(removing);
    } else {
        std::optional<QString> failure;
        HalfWritten::Removal removal;
        const CancelToken bound = m_alive.child();
        QTimer::singleShot(halfLookLimit, this, [bound] { bound.cancel(); });
        try {
            QCoro::Task<HalfWritten::Removal> removing =
                HalfWritten::removeUploaded(service, m_plan, names, *since, until, bound);
            removal = co_await std::move(removing);
        } catch (const RcloneError& error) {
            failure = error.errorDescription();
        } catch (const std::exception& error) {
            failure = RcloneError::sentence(QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        removed = removal.removed;
        // What cannot be looked at stays; a later keeping run tells it by its size. The user is told
        // under which names, since a truncated file there looks whole.
        if (failure) {
            Journal::warning(JournalArea::transfer, u"half_removed"_s,
                             {field("id", JournalValue::id(m_plan.id)),
                              field("files", JournalValue::integer(0)),
                              field("err", JournalValue::message(*failure))});
            m_halfLeft = {names, false};
            m_halfLeftAs.clear();
        } else if (!removal.left.isEmpty()) {
            m_halfLeft = {removal.left, true};
            m_halfLeftAs = removal.leftAs;
        }
        if (!m_halfLeft.names.isEmpty())
            Journal::warning(JournalArea::transfer, u"half_left"_s,
                             {field("id", JournalValue::id(m_plan.id)),
                              field("files", JournalValue::integer(m_halfLeft.names.size())),
                              field("sure", JournalValue::boolean(m_halfLeft.sure))});
        if (!failure) {
            QCoro::Task<void> telling = landedUnsaid(service, names, removed, bound);
            co_await std::move(telling);
        }
        if (!self)
            co_return;
    }
    if (!self || removed.isEmpty())
        co_return;
    Journal::info(
        JournalArea::transfer, u"half_removed"_s,
        {field("id", JournalValue::id(m_plan.id)), field("files", JournalValue::integer(removed.size()))});
}

QCoro::Task<void> TransferJob::landedUnsaid(RcloneService service, QStringList names, QStringList removed,
                                            CancelToken token)
{
    QStringList left;
    for (const QString& name : names)
        if (!removed.contains(name))
            left.append(name);
    if (left.isEmpty())
        co_return;
    QPointer<TransferJob> self(this);
    QStringList whole;
    try {
        // Left because it is older than the run: there at all, and not smaller than its source.
        QCoro::Task<QStringList> finding =
            HalfWritten::find(service, m_plan, left, QDateTime::fromSecsSinceEpoch(0), token);
        const QStringList there = co_await std::move(finding);
        if (!self || there.isEmpty())
            co_return;
        QCoro::Task<QStringList> comparing = HalfWritten::smaller(service, m_plan, there, token);
        const QStringList cut = co_await std::move(comparing);
        for (const QString& name : there)
            if (!cut.contains(name))
                whole.append(name);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    for (const QString& name : whole) {
        const FileRecord* known = m_ledger.find(name);
        noteLanded(name, known && known->size ? known->size : plannedSize(name));
    }
    if (!whole.isEmpty())
        emit changed();
}

QCoro::Task<void> TransferJob::lookBeforeRun(RcloneService service)
{
    // Only the figures of a recording upload need it, and only rclone's that ends a stopped copy
    // without a word: from 1.63 a file not yet said to be copied is still under its partial name.
    if (m_beforeRun || m_legCount > 0 || m_stopAsked || m_plan.kind != Kind::upload || !m_plan.recordsFiles ||
        service.settings().features.partialFiles || !m_planReady)
        co_return;
    // A folder the landing made a moment ago holds nothing yet; a listing would only cost a run.
    if (m_startsEmpty && m_crashResumes == 0) {
        m_beforeRun = HalfWritten::FactsByName();
        co_return;
    }
    QPointer<TransferJob> self(this);
    // A stop ends the look at once, even while the plan is still being listed, and the job goes on
    // as any job stopped before its rclone began. The job's own end cancels it from its destructor:
    // the wait then goes on from the loop, once the job is gone, never inside it.
    const CancelToken looking = m_alive.child();
    m_lookingBefore = looking;
    const std::shared_ptr<AsyncEvent> planned = m_planReady;
    {
        const CancelRegistration onStop(looking, [planned] { planned->setSoon(); });
        co_await planned->wait();
    }
    if (!self || looking.isCancelled() || !m_planned || m_planned->isEmpty())
        co_return;
    QStringList names;
    names.reserve(m_planned->size());
    for (const PlannedFile& file : *m_planned)
        names.append(file.name);
    // A remote that does not answer must not hold the copy back: without the look the job only
    // counts and takes away less after a stop.
    QTimer::singleShot(halfLookLimit, this, [looking] { looking.cancel(); });
    try {
        QCoro::Task<HalfWritten::FactsByName> reading =
            HalfWritten::facts(service, m_plan, names, true, looking);
        HalfWritten::FactsByName there = co_await std::move(reading);
        if (self && !looking.isCancelled())
            m_beforeRun = std::move(there);
    } catch (const std::exception&) {
        // Without it no file the job never saw moving is counted or taken away.
    }
}

QCoro::Task<void> TransferJob::settleUnseen(RcloneService service)
{
    const std::optional<QDateTime> since = halfSince();
    if (!m_beforeRun || !m_planned || !since)
        co_return;
    QStringList unseen;
    for (const PlannedFile& file : *m_planned)
        if (!m_ledger.find(file.name) && !m_carried.contains(file.name))
            unseen.append(file.name);
    if (unseen.isEmpty())
        co_return;
    QPointer<TransferJob> self(this);
    const CancelToken bound = m_alive.child();
    QTimer::singleShot(halfLookLimit, this, [bound] { bound.cancel(); });
    HalfWritten::FactsByName whole;
    QStringList half;
    HalfWritten::Removal removal;
    try {
        QCoro::Task<HalfWritten::FactsByName> looking =
            HalfWritten::facts(service, m_plan, unseen, true, bound);
        const HalfWritten::FactsByName there = co_await std::move(looking);
        if (!self)
            co_return;
        // Only a file the run can have written: a keeping run writes none that was there.
        QStringList written;
        for (const QString& name : unseen) {
            const auto now = there.constFind(name);
            const auto was = m_beforeRun->constFind(name);
            if (now != there.cend() &&
                (was == m_beforeRun->cend() || (!m_plan.keepsExisting && *was != *now)))
                written.append(name);
        }
        if (written.isEmpty())
            co_return;
        QCoro::Task<HalfWritten::FactsByName> reading =
            HalfWritten::facts(service, m_plan, written, false, bound);
        const HalfWritten::FactsByName source = co_await std::move(reading);
        if (!self)
            co_return;
        const qint64 begun = since->toSecsSinceEpoch();
        // Nothing the run wrote is later than its end, or than the loss of its connection.
        const QDateTime ended = m_runEndedAt.value_or(wallNow());
        HalfWritten::WrittenUntil until;
        for (const QString& name : written) {
            const auto from = source.constFind(name);
            const HalfWritten::Facts now = there.value(name);
            if (from != source.cend() && *from == now) {
                whole.insert(name, now);
            } else if (now.modified >= begun && now.modified <= ended.toSecsSinceEpoch()) {
                half.append(name);
                until.insert(name, ended);
            }
        }
        // A file whose time rclone had not yet set back is unfinished, however many of its bytes are
        // there: a later run that took it for one in place would only mend its time, and it would count
        // as found rather than sent. It goes, as every other half file of the job.
        if (!half.isEmpty()) {
            QCoro::Task<HalfWritten::Removal> removing =
                HalfWritten::removeUploaded(service, m_plan, half, *since, until, bound);
            removal = co_await std::move(removing);
        }
    } catch (const std::exception& error) {
        if (self && !half.isEmpty()) {
            Journal::warning(
                JournalArea::transfer, u"half_removed"_s,
                {field("id", JournalValue::id(m_plan.id)), field("files", JournalValue::integer(0)),
                 field("err", unnamedMessage(RcloneError::sentence(QString::fromUtf8(error.what())), half))});
            for (const QString& name : half)
                if (!m_halfLeft.names.contains(name))
                    m_halfLeft.names.append(name);
        }
        co_return;
    }
    if (!self)
        co_return;
    for (const QString& name : removal.left) {
        if (!m_halfLeft.names.contains(name))
            m_halfLeft.names.append(name);
        m_halfLeftAs.insert(name, removal.leftAs.value(name));
    }
    if (!removal.left.isEmpty())
        m_halfLeft.sure = true;
    if (!removal.removed.isEmpty())
        Journal::info(JournalArea::transfer, u"half_removed"_s,
                      {field("id", JournalValue::id(m_plan.id)),
                       field("files", JournalValue::integer(removal.removed.size()))});
    for (const PlannedFile& file : *m_planned) {
        const auto it = whole.constFind(file.name);
        if (it == whole.cend())
            continue;
        noteLanded(file.name, it->size);
    }
    if (!whole.isEmpty())
        emit changed();
}

QCoro::Task<void> TransferJob::removePartialFiles(RcloneService service)
{
    // rclone clears its own partial files on every end it lives through; only a kill leaves them.
    const bool restored = m_crashResumes > 0 && m_legCount == 0;
    if (!service.settings().features.partialSuffix || m_plan.kind == Kind::delete_ ||
        (!restored && !m_killedOnce))
        co_return;
    QCoro::Task<int> removing = PartialFiles::remove(std::move(service), m_plan, m_alive.child());
    co_await std::move(removing);
}

std::optional<RcloneService> TransferJob::endLeg(const RcloneService& service)
{
    if (!live)
        return std::nullopt;
    const std::optional<LiveTune::Window> window = m_sampler ? m_sampler->window() : std::nullopt;
    logLeg(window, stepNow());
    int n = stepNow();

    qint64 unlanded = 0;
    for (const FileRecord& record : m_ledger.files())
        if (!record.landedAt && record.highest > 0)
            unlanded += record.highest;

    SpeedWhy why = SpeedWhy::other;
    std::optional<int> holdAt;
    if (unlanded >= 1) {
        // A cut in the middle of files sends them again: no later leg gets a time limit.
        m_noMoreLimits = true;
        Journal::warning(JournalArea::transfer, u"leg_cut"_s,
                         {field("id", JournalValue::id(m_plan.id)),
                          field("leg", JournalValue::integer(m_legCount)),
                          field("again", JournalValue::bytes(m_ledger.lostBytes() - m_lostAtLegStart)),
                          field("unlanded", JournalValue::bytes(unlanded))});
        why = SpeedWhy::cut;
        holdAt = n;
    } else if (!window || !live->tuner) {
        why = SpeedWhy::void_;
        holdAt = n;
    } else {
        m_course.legs.append(*window);
        const LiveTune::Left left{
            std::max<qint64>(m_lastReport.totalBytes - m_lastReport.bytes, 0),
            static_cast<int>(std::max<qint64>(m_lastReport.totalTransfers - m_lastReport.transfers, 0)),
            static_cast<int>(m_stats.transfers + m_stats.checks + m_earlierTransfers)};
        const LiveTuner::Decision decision = live->tuner->decide(m_course, live->backend, left, live->limits);
        why = decision.why;
        const LiveTune::Move& move = decision.move;
        if (const auto* probe = std::get_if<LiveTune::Move::Probe>(&move.value)) {
            m_legWhy = u"up"_s;
            n = probe->n;
        } else if (const auto* down = std::get_if<LiveTune::Move::Down>(&move.value)) {
            m_course.held = down->n;
            m_course.down = true;
            m_legWhy = u"down"_s;
            n = down->n;
        } else {
            holdAt = move.number();
        }
    }
    if (holdAt) {
        m_course.held = *holdAt;
        if (m_course.legs.size() >= 2 && live->tuner)
            if (const auto record =
                    live->tuner->learned(m_course, live->old, live->backend, wallNow(), live->limits))
                write(*record);
        m_legWhy = u"hold"_s;
        n = *holdAt;
    }
    m_liveNumber = n;

    // The next leg's figures go on from this one's; its bytes are counted for the meter from 0.
    m_legOffset = m_stats;
    m_countedBytes = 0;
    m_lastReport = TransferStats();

    const std::optional<SpeedPlan> before = speed;
    const std::optional<int> was = before ? std::optional<int>(before->filesAtOnce) : std::nullopt;
    const std::optional<int> chunkWas = before ? before->chunkMiB : std::nullopt;
    if (hooks.nextLeg) {
        NextLeg next = hooks.nextLeg();
        speed = next.plan;
        if (speed)
            logSpeed(*speed, was, chunkWas, why, m_legCount + 1, window);
        return next.service;
    }
    SpeedPlan plan;
    plan.filesAtOnce = n;
    plan.chunkMiB = chunkWas;
    plan.downloadStreams = before ? before->downloadStreams : std::nullopt;
    plan.source = SpeedPlan::Source::live;
    speed = plan;
    logSpeed(plan, was, chunkWas, why, m_legCount + 1, window);
    // Without the queue's source the same service runs the next leg, at the chosen number.
    RcloneSettings settings = service.settings();
    settings.transfers = n;
    return RcloneService(settings, service.limits());
}

void TransferJob::closeLegs()
{
    if (!live)
        return;
    const std::optional<LiveTune::Window> window = m_sampler ? m_sampler->window() : std::nullopt;
    logLeg(window, stepNow());
    if (m_course.held && !m_course.holdWindow)
        m_course.holdWindow = window;
    m_sampler.reset();
    m_legLimited = false;
}

void TransferJob::carryOver()
{
    if (m_stats.transfers > 0) {
        m_earlierTransfers += m_stats.transfers;
        m_earlierBytes += m_stats.bytes;
    }
    if (m_problems.size() > m_problemsBefore)
        m_problems.resize(m_problemsBefore);
    m_stats = TransferStats();
    m_legOffset = TransferStats();
    m_countedBytes = 0;
    m_landedSinceCarry = 0;
    m_thrownAway = 0;
    m_mostToSend = 0;
    m_googleSaidStop = false;
    m_stalledMinutes.reset();
    m_found.reset();
    m_notChecked = false;
    m_lastNotice.reset();
    emit changed();
}

// --- Holds

bool TransferJob::holdForDailyLimit(Instant at)
{
    const Instant since = m_limitSince.value_or(at);
    const std::optional<Instant> next = hooks.nextTryAfterLimit
                                            ? hooks.nextTryAfterLimit(m_limitTries, since, at)
                                            : LimitWait::next(m_limitTries, since, at, std::nullopt);
    if (!next)
        return false;
    m_limitSince = since;
    m_limitTries += 1;
    carryOver();
    update(m_holdReason, std::optional<Hold>(Hold::dailyLimit));
    update(m_holdUntil, next);
    setState(State::queued());
    Journal::warning(JournalArea::transfer, u"limit_hold"_s,
                     {field("id", JournalValue::id(m_plan.id)),
                      field("tries", JournalValue::integer(m_limitTries)),
                      field("wait_s", JournalValue::integer(std::max<qint64>(0, wholeSeconds(*next - at)))),
                      field("since_s", JournalValue::integer(wholeSeconds(at - since))),
                      field("sent_before", JournalValue::integer(m_earlierTransfers))});
    return true;
}

TransferJob::LossAnswer TransferJob::holdForConnection(Instant at)
{
    if (m_stats.totalBytes > 0 || m_stats.bytes > 0 || m_stats.checks > 0 || m_stats.transfers > 0)
        m_reachedFarEnd = true;
    // A run that sent files ends one spell of trouble: the 24 hours count from this loss.
    if (m_stats.transfers > 0 || !m_lossSince) {
        m_lossSince = at;
        m_lossTries = 0;
    }
    const Instant since = m_lossSince.value_or(at);
    const std::optional<Instant> next = hooks.nextTryAfterLoss
                                            ? hooks.nextTryAfterLoss(m_lossTries, since, at, m_reachedFarEnd)
                                            : NetWait::next(m_lossTries, since, at, m_reachedFarEnd);
    if (!next) {
        Journal::warning(JournalArea::transfer, u"net_gave_up"_s,
                         {field("id", JournalValue::id(m_plan.id)),
                          field("tries", JournalValue::integer(m_lossTries)),
                          field("since_s", JournalValue::integer(wholeSeconds(at - since))),
                          field("reached", JournalValue::boolean(m_reachedFarEnd))});
        return m_reachedFarEnd ? LossAnswer::lostConnection : LossAnswer::neverReached;
    }
    m_lossTries += 1;
    const qint64 sent = m_stats.transfers;
    carryOver();
    update(m_holdReason, std::optional<Hold>(Hold::connection));
    update(m_holdUntil, next);
    setState(State::queued());
    Journal::warning(JournalArea::transfer, u"net_hold"_s,
                     {field("id", JournalValue::id(m_plan.id)), field("kind", JournalValue::word(kindWord())),
                      field("tries", JournalValue::integer(m_lossTries)),
                      field("wait_s", JournalValue::integer(std::max<qint64>(0, wholeSeconds(*next - at)))),
                      field("since_s", JournalValue::integer(wholeSeconds(at - since))),
                      field("sent", JournalValue::integer(sent)),
                      field("sent_before", JournalValue::integer(m_earlierTransfers)),
                      field("reached", JournalValue::boolean(m_reachedFarEnd)),
                      field("stuck", JournalValue::boolean(m_stuckAfterLoss)),
                      field("net_up", JournalValue::boolean(!m_networkDown))});
    return LossAnswer::held;
}

// --- Journal events of legs and live tuning

void TransferJob::logSpeed(const SpeedPlan& plan, std::optional<int> was, std::optional<int> chunkWas,
                           SpeedWhy why, int leg, const std::optional<LiveTune::Window>& window)
{
    JournalFields fields{field("id", JournalValue::id(m_plan.id)),
                         field("at_once", JournalValue::integer(plan.filesAtOnce))};
    if (was)
        fields << field("was", JournalValue::integer(*was));
    if (plan.chunkMiB)
        fields << field("chunk_mib", JournalValue::integer(*plan.chunkMiB));
    if (chunkWas && (!plan.chunkMiB || *chunkWas != *plan.chunkMiB))
        fields << field("chunk_was", JournalValue::integer(*chunkWas));
    if (plan.downloadStreams)
        fields << field("streams", JournalValue::integer(*plan.downloadStreams));
    fields << field("source", JournalValue::word(word(plan.source)))
           << field("why", JournalValue::word(word(why))) << field("leg", JournalValue::integer(leg));
    if (window) {
        fields << field("mbps", JournalValue::integer(window->mbps()));
        if (window->void_)
            fields << field("void", JournalValue::word(word(*window->void_)));
    }
    Journal::info(JournalArea::transfer, u"speed"_s, fields);
}

void TransferJob::logLeg(const std::optional<LiveTune::Window>& window, int step)
{
    QString voidWord = u"none"_s;
    if (window)
        voidWord = window->void_ ? word(*window->void_) : u"no"_s;
    Journal::info(JournalArea::transfer, u"leg"_s,
                  {field("id", JournalValue::id(m_plan.id)), field("leg", JournalValue::integer(m_legCount)),
                   field("files_at_once", JournalValue::integer(step)),
                   field("why", JournalValue::word(m_legWhy)),
                   field("limited", JournalValue::boolean(m_legLimited)),
                   field("mbps", JournalValue::integer(window ? window->mbps() : -1)),
                   field("secs", JournalValue::integer(window ? std::llround(window->seconds) : 0)),
                   field("clean", JournalValue::boolean(window && window->clean)),
                   field("too_many", JournalValue::boolean(window && window->tooMany)),
                   field("void", JournalValue::word(voidWord))});
}

void TransferJob::write(const SpeedRecord& record)
{
    if (!live || m_wroteLearned)
        return;
    m_wroteLearned = true;
    if (live->write)
        live->write(record);
    const QString kind = word(live->backend);
    if (record.learned.value_or(false)) {
        Journal::info(JournalArea::transfer, u"speed_learned"_s,
                      {field("id", JournalValue::id(m_plan.id)), field("kind", JournalValue::word(kind)),
                       field("files", JournalValue::integer(record.filesAtOnce)),
                       field("from", JournalValue::integer(live->old ? live->old->filesAtOnce : 0)),
                       field("why", JournalValue::word(u"learned"_s)),
                       field("mbps", JournalValue::integer(record.mbps.value_or(0))),
                       field("stop", JournalValue::word(record.stop.value_or(u"none"_s)))});
    } else {
        Journal::info(JournalArea::transfer, u"speed_reopen"_s,
                      {field("id", JournalValue::id(m_plan.id)), field("kind", JournalValue::word(kind))});
    }
}

void TransferJob::writeAtEnd()
{
    if (!live || m_wroteLearned || !m_course.held || !live->tuner)
        return;
    if (const auto record = live->tuner->learned(m_course, live->old, live->backend, wallNow(), live->limits))
        write(*record);
}

} // namespace RcloneKit
