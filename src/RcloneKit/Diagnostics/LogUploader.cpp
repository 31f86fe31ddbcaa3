/*
 * Reasons reported from outside fold into one pending word, and a single worker coroutine turns
 * that word into attempts once its waits allow. An attempt compares each journal file's signature
 * with the one remembered in m_state, then puts or deletes only the slots that differ. The button
 * and the refresh after a feedback call attempt() directly, so m_sending turns away whichever
 * comes second. While sending is off, a separate loop deletes copies still owed to
 * m_state.unerased. All of this interleaves at each co_await, so state read before a wait may have
 * changed after it, and a flag or token that guards a coroutine must be set before that coroutine
 * starts.
 */
#include "RcloneKit/Diagnostics/LogUploader.h"

#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/CornerSession.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <array>

namespace RcloneKit {

using namespace Qt::StringLiterals;

namespace {

constexpr double kDay = 86'400;
// An identity that changes under every pass would otherwise keep one attempt sending for ever.
constexpr int kMostPasses = 3;

// The position is the rank: "error" at 3 displaces "task_end" at 1, never the reverse. Moving a
// word changes which reason is reported for a send.
constexpr std::array<const char16_t*, 7> kReasons{u"task_start", u"task_end", u"warning", u"error",
                                                  u"unclean",    u"feedback", u"button"};

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    // Signed: negative when `to` lies before `from`. Milliseconds survive as a fraction, so 1500
    // ms gives 1.5.
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

QDateTime plusSeconds(const QDateTime& when, double seconds)
{
    // Negative seconds step back, which is how the callers find the start of the last day. Parts
    // of a millisecond are dropped.
    return when.addMSecs(static_cast<qint64>(seconds * 1000.0));
}

std::optional<QString> stronger(const std::optional<QString>& waiting, const QString& reason)
{
    // A tie goes to the newer word. With "error" (3) waiting, "warning" (2) changes nothing, while
    // "feedback" (5) takes its place.
    if (!waiting || LogUploader::rank(reason) >= LogUploader::rank(*waiting))
        return reason;
    // A waiting word that is none of the seven gives way to anything.
    const bool known = std::any_of(kReasons.begin(), kReasons.end(),
                                   [&](const char16_t* word) { return *waiting == QStringView(word); });
    return known ? waiting : std::optional<QString>(reason);
}

QCoro::Task<bool> bootSleep(double seconds, CancelToken token)
{
    static BootClock clock;
    // The parameter hides the function of the same name, hence the qualified call.
    co_return co_await clock.sleepFor(RcloneKit::seconds(seconds), std::move(token));
}

JournalFields withProblem(JournalFields fields, const std::optional<LogSinkProblem>& problem)
{
    if (problem) {
        fields.append({u"stage"_s, JournalValue::word(problem->stage)});
        fields.append({u"status"_s, JournalValue::integer(problem->status)});
        fields.append({u"code"_s, JournalValue::word(problem->code)});
    }
    return fields;
}

} // namespace

// The slot count is held to 1 through kSlots, so 0 becomes 1 and 9 becomes 6. m_state is loaded
// through m_folder, which works because m_folder is declared, and so initialised, before it.
LogUploader::LogUploader(QString folder, int files, std::shared_ptr<LogSink> sink, LogFacts facts,
                         Options options, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)), m_slotCount(std::clamp(files, 1, kSlots)),
      m_sink(std::move(sink)), m_facts(std::move(facts)), m_timing(std::move(options.timing)),
      m_clock(std::move(options.clock)), m_sleeper(std::move(options.sleeper)),
      m_flush(std::move(options.flush)), m_random(std::move(options.random)), m_enabled(options.enabled),
      m_state(LogUploadState::load(m_folder))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_sleeper)
        m_sleeper = bootSleep;
    if (!m_flush)
        m_flush = [] { Journal::flush(); };
    if (!m_random)
        m_random = [] { return QRandomGenerator::system()->generate64(); };
    // Takes up deletions a previous launch left undone. With sending on, the attempts deal with
    // those slots instead.
    if (!m_enabled)
        startEraseRetries();
}

LogUploader::~LogUploader()
{
    // The running coroutines use this object's members, so they have to end before any member
    // goes.
    m_tasks.drain();
}

int LogUploader::rank(const QString& reason)
{
    for (std::size_t i = 0; i < kReasons.size(); ++i)
        if (reason == QStringView(kReasons[i]))
            return static_cast<int>(i);
    // The same value as "task_start", so a result of 0 does not prove that the word is known.
    return 0;
}

void LogUploader::problem(JournalLevel level, JournalArea area)
{
    // The uploader's own complaints would otherwise wake it again and again.
    if (area == JournalArea::sendlog)
        return;
    // Every level but error counts as a warning; the caller decides which levels are worth
    // reporting here.
    note(level == JournalLevel::error ? u"error"_s : u"warning"_s);
}

void LogUploader::task(TaskMark mark)
{
    note(mark == TaskMark::started ? u"task_start"_s : u"task_end"_s);
}

void LogUploader::previousRunDidNotEnd()
{
    note(u"unclean"_s);
}

void LogUploader::note(const QString& reason)
{
    if (!m_enabled)
        return;
    m_pending = stronger(m_pending, reason);
    // A running worker reads m_pending afresh on each round, so a new reason only updates the
    // word. The settle time therefore runs from the first reason of a burst and is not restarted
    // by later ones.
    if (m_worker)
        return;
    // Matches both task words: with the default timing a task mark settles for 5 seconds, any
    // other reason for 30.
    const double settle = reason.startsWith(u"task") ? m_timing.taskSettle : m_timing.settle;
    // A token of its own lets setEnabled(false) stop this loop without touching the other tasks.
    // It is stored before work() is called, because a QCoro task starts running at the call and
    // may reset m_worker itself.
    const CancelToken token = m_tasks.token().child();
    m_worker = token;
    m_tasks.start(work(settle, token));
}

QCoro::Task<void> LogUploader::work(double settle, CancelToken token)
{
    // The sleeper's result is not needed: the loop condition looks at the token right after.
    co_await m_sleeper(settle, token);
    // Counts over the whole life of this worker. With the default ladder an unreachable server
    // gets the first attempt and five more, after 60, 120, 300, 900 and 1800 seconds, and then the
    // reason is dropped.
    std::size_t retries = 0;
    while (m_enabled && !token.isCancelled() && m_pending) {
        const QDateTime now = m_clock();
        // A clock set back must not stretch the block or the gap past their own lengths: a time
        // stamped in the future counts from now.
        if (m_blockedUntil && secondsBetween(now, *m_blockedUntil) > m_timing.refusedWait)
            m_blockedUntil = plusSeconds(now, m_timing.refusedWait);
        if (m_state.lastSent && *m_state.lastSent > now)
            m_state.lastSent = now;
        // After each wait the round starts over instead of going on to send, because during the
        // sleep sending may have been switched off, the clock set or a button send made.
        if (m_blockedUntil && now < *m_blockedUntil) {
            co_await m_sleeper(secondsBetween(now, *m_blockedUntil), token);
            continue;
        }
        if (m_state.lastSent) {
            const double passed = secondsBetween(*m_state.lastSent, now);
            // A send 20 seconds ago with a gap of 60 leaves 40 seconds to wait.
            if (passed < m_timing.minGap) {
                co_await m_sleeper(m_timing.minGap - passed, token);
                continue;
            }
        }
        // Over the limit the reason is dropped, not kept for the next day. The loop then ends, and
        // a later reason starts a new worker that counts again.
        if (sentInTheLastDay() >= m_timing.perDay) {
            const QString why = *m_pending;
            m_pending.reset();
            Journal::info(
                JournalArea::sendlog, u"skipped"_s,
                {{u"why"_s, JournalValue::word(why)}, {u"reason"_s, JournalValue::word(u"daily_limit"_s)}});
            continue;
        }
        // The word is passed by value, since note() may replace m_pending while the attempt waits.
        const LogSendOutcome outcome = co_await attempt(*m_pending, token);
        if (outcome.kind == LogSendOutcome::Kind::unreachable) {
            if (retries < m_timing.retry.size()) {
                QCoro::Task<bool> sleeping = m_sleeper(m_timing.retry[retries], token);
                co_await std::move(sleeping);
                ++retries;
                continue;
            }
        } else if (outcome.kind == LogSendOutcome::Kind::refused) {
            // The block counts from the end of the attempt, not from the `now` read at the top of
            // the round.
            m_blockedUntil = plusSeconds(m_clock(), m_timing.refusedWait);
        }
        m_pending.reset();
    }
    // A cancelled worker leaves m_worker alone: setEnabled() has already cleared it, and by now it
    // may hold the token of a newer worker.
    if (!token.isCancelled())
        m_worker.reset();
}

bool LogUploader::mayRenew() const
{
    // Without an earlier renewal the sink may renew; after one, a full day has to pass.
    return !m_state.renewedAt || secondsBetween(*m_state.renewedAt, m_clock()) >= kDay;
}

// Brings the server in line with the folder, one slot after another, and asks for the log id after
// each pass. If the id changed, the signatures are forgotten and another pass sends every file
// again, up to kMostPasses. Progress is kept slot by slot, so a failed attempt is continued by the
// next one rather than repeated.
QCoro::Task<LogSendOutcome> LogUploader::attempt(QString why, CancelToken token)
{
    using Kind = LogSendOutcome::Kind;
    if (!m_enabled)
        co_return LogSendOutcome::of(Kind::off);
    if (m_sending)
        co_return LogSendOutcome::of(Kind::busy);
    // Nothing waits between the test and this line, so two attempts cannot both get past it. It
    // stays set through the last wait below.
    m_sending = true;
    // Before any signature is taken, so that lines still buffered by the journal are in the files
    // that get compared and sent.
    m_flush();
    QElapsedTimer stopwatch;
    stopwatch.start();
    m_sink->setMayRenew(mayRenew());
    // The result can be ignored: a changed id has emptied the signatures, and that alone makes the
    // first pass send everything.
    co_await adoptLogID();

    int sent = 0;
    qint64 bytes = 0;
    std::optional<LogSinkFailure::Kind> failure;
    bool cancelled = false;
    for (int pass = 0; pass < kMostPasses; ++pass) {
        // The first failure ends the pass. If slots 0 and 1 went out and 2 failed, the next
        // attempt starts its work at 2, provided the files of 0 and 1 have not changed.
        for (int slot = 0; slot < m_slotCount && !failure && !cancelled; ++slot) {
            const QString key = QString::number(slot);
            const QString path = QDir(m_folder).filePath(JournalFiles::slotName(slot));
            // Taken before the file is read. If the journal grows in between, the older signature
            // is stored, the next attempt sees a difference and sends again; the other way round
            // the new lines would be taken as sent.
            const std::optional<QString> now = signature(path);
            const auto stored = m_state.signatures.find(key);
            const bool hasStored = stored != m_state.signatures.end();
            try {
                if (now && (!hasStored || stored->second != *now)) {
                    std::optional<LogSlotRecord> made = record(slot, path, m_facts, why);
                    // An unreadable file leaves no signature behind, so the next attempt tries it
                    // again.
                    if (!made)
                        continue;
                    // Read now, because the record is moved into the sink on the next line.
                    const qint64 size = made->text.size();
                    co_await m_sink->put(std::move(*made), token);
                    // Only once put() has returned: a throw skips this and the slot still counts
                    // as changed. The key is looked up anew because m_state may have been replaced
                    // during the wait.
                    m_state.signatures[key] = *now;
                    m_state.unerased.erase(slot);
                    ++sent;
                    bytes += size;
                } else if (!now && (hasStored || m_state.unerased.contains(slot))) {
                    // The file is gone, but the server has a copy of it or a deletion is still
                    // owed.
                    co_await m_sink->deleteSlot(slot, token);
                    m_state.signatures.erase(key);
                    m_state.unerased.erase(slot);
                }
            } catch (const CancellationError&) {
                cancelled = true;
            } catch (const LogSinkFailure& thrown) {
                failure = thrown.kind;
            } catch (...) {
                failure = LogSinkFailure::Kind::unreachable;
            }
        }
        if (cancelled) {
            // Slots that got through before the cancellation keep their signatures and are not
            // sent again.
            save();
            m_sending = false;
            co_return LogSendOutcome::of(Kind::unreachable);
        }
        // Asked again after the pass, since the sink may have replaced its identity while sending.
        const std::optional<QString> id = co_await m_sink->identifier();
        if (!id)
            break;
        // The first id ever seen is simply adopted: there is no older identity whose files would
        // have to be sent again.
        if (!m_state.logID) {
            m_state.logID = id;
            save();
            break;
        }
        if (*id == *m_state.logID)
            break;
        // The files went out under an identity the server no longer knows them by: all again.
        m_state.logID = id;
        // With no signatures left, the next pass treats every existing file as changed. Its puts
        // add to the same totals, so six files sent twice are reported as 12 slots.
        m_state.signatures.clear();
        m_state.renewedAt = m_clock();
        save();
        // The cleared signatures are saved by now, so the resending falls to the next attempt.
        if (failure)
            break;
    }

    // An attempt adds one time however many slots it sent, also when a later slot failed. Times
    // older than a day go, then the oldest beyond the daily limit: with a limit of 100, a 101st
    // entry pushes out the first.
    if (sent > 0) {
        const QDateTime now = m_clock();
        const QDateTime dayAgo = plusSeconds(now, -kDay);
        std::vector<QDateTime> recent;
        for (const QDateTime& when : m_state.recent)
            if (when > dayAgo)
                recent.push_back(when);
        recent.push_back(now);
        const std::size_t keep = static_cast<std::size_t>(std::max(1, m_timing.perDay));
        if (recent.size() > keep)
            recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(keep));
        m_state.recent = std::move(recent);
        m_state.lastSent = now;
    }
    save();
    // Has to come before the announcement below, because a renewal clears m_announcedID and so
    // lets the new id be written.
    noteRenewal();
    if (sent > 0 && !m_announcedID) {
        if (const std::optional<QString> id = co_await m_sink->identifier()) {
            m_announcedID = true;
            Journal::info(JournalArea::sendlog, u"id"_s, {{u"log"_s, JournalValue::word(*id)}});
        }
    }
    m_sending = false;
    if (!failure) {
        // Finding nothing new also clears the last problem.
        m_problem.reset();
        if (sent == 0)
            co_return LogSendOutcome::of(Kind::nothingNew);
        Journal::info(JournalArea::sendlog, u"sent"_s,
                      {{u"why"_s, JournalValue::word(why)},
                       {u"slots"_s, JournalValue::integer(sent)},
                       {u"bytes"_s, JournalValue::bytes(bytes)},
                       {u"ms"_s, JournalValue::integer(stopwatch.elapsed())}});
        co_return LogSendOutcome::sent(sent, bytes);
    }
    m_problem = m_sink->lastProblem();
    const bool unreachable = *failure == LogSinkFailure::Kind::unreachable;
    Journal::info(
        JournalArea::sendlog, unreachable ? u"unreachable"_s : u"refused"_s,
        withProblem({{u"why"_s, JournalValue::word(why)}, {u"slots"_s, JournalValue::integer(sent)}},
                    m_problem));
    // A failure of kind `other` is reported as refused too, and so leads to the same block.
    co_return LogSendOutcome::of(unreachable ? Kind::unreachable : Kind::refused);
}

// True only when a known id was replaced by another. The signatures describe what the old identity
// stored, so they go with it; a missing id or the very first one leaves them alone.
QCoro::Task<bool> LogUploader::adoptLogID()
{
    const std::optional<QString> id = co_await m_sink->identifier();
    if (!id)
        co_return false;
    if (!m_state.logID) {
        m_state.logID = id;
        save();
        co_return false;
    }
    if (*m_state.logID == *id)
        co_return false;
    m_state.logID = id;
    m_state.signatures.clear();
    m_state.renewedAt = m_clock();
    save();
    co_return true;
}

void LogUploader::noteRenewal()
{
    // The sink hands out the replaced id only once, so whoever takes it must also record the
    // renewal. The time stamped below is what mayRenew() measures from.
    const std::optional<QString> was = m_sink->takeRenewal();
    if (!was)
        return;
    m_state.renewedAt = m_clock();
    save();
    m_announcedID = false;
    JournalFields fields{{u"was"_s, JournalValue::word(*was)}};
    if (m_state.logID)
        fields.append({u"log"_s, JournalValue::word(*m_state.logID)});
    Journal::info(JournalArea::sendlog, u"renewed"_s, fields);
}

int LogUploader::sentInTheLastDay() const
{
    const QDateTime dayAgo = plusSeconds(m_clock(), -kDay);
    // The same strict comparison as in attempt(): a send exactly one day old no longer counts.
    return static_cast<int>(std::count_if(m_state.recent.begin(), m_state.recent.end(),
                                          [&](const QDateTime& when) { return when > dayAgo; }));
}

void LogUploader::save() const
{
    m_state.save(m_folder);
}

QCoro::Task<LogSendOutcome> LogUploader::sendNow()
{
    if (!m_enabled)
        co_return LogSendOutcome::of(LogSendOutcome::Kind::off);
    const LogSendOutcome outcome = co_await attempt(u"button"_s, m_tasks.token());
    // The button goes past a standing block, but a refusal it meets holds back the worker as well.
    if (outcome.kind == LogSendOutcome::Kind::refused)
        m_blockedUntil = plusSeconds(m_clock(), m_timing.refusedWait);
    co_return outcome;
}

void LogUploader::setEnabled(bool on)
{
    // Switching off does not touch the server's copies; eraseServerCopy() is the call that deletes
    // them.
    m_enabled = on;
    if (on) {
        // From now on the attempts delete or overwrite what is left.
        if (m_eraser)
            m_eraser->cancel();
        m_eraser.reset();
        return;
    }
    if (m_worker)
        m_worker->cancel();
    // Cleared at once, without waiting for the cancelled loop to end, so that a reason after
    // switching on again starts a new worker.
    m_worker.reset();
    m_pending.reset();
}

QCoro::Task<void> LogUploader::eraseServerCopy()
{
    // The retry loop is stopped first, so that two loops don't work through the same slots.
    if (m_eraser)
        m_eraser->cancel();
    m_eraser.reset();
    // Every slot is marked, with or without a signature, since the server may hold a copy this
    // state knows nothing of. The earlier set is kept in case the run is cancelled.
    const std::set<int> before = m_state.unerased;
    for (int slot = 0; slot < m_slotCount; ++slot)
        m_state.unerased.insert(slot);
    bool cancelled = false;
    const int erased = co_await deleteUnerased(m_tasks.token(), cancelled);
    if (cancelled) {
        m_state.unerased = before;
        co_return;
    }
    // Signatures, send times and log id are all forgotten; only the slots still owed a deletion
    // carry over. If slot 4 of six fails, the new state holds just {4} and five are reported as
    // erased.
    LogUploadState empty;
    empty.unerased = std::move(m_state.unerased);
    m_state = std::move(empty);
    save();
    Journal::info(JournalArea::sendlog, u"erased"_s, {{u"slots"_s, JournalValue::integer(erased)}});
    if (!m_enabled)
        startEraseRetries();
}

QCoro::Task<int> LogUploader::deleteUnerased(CancelToken token, bool& cancelled)
{
    int erased = 0;
    // A copy, because the loop erases from the original and other operations may change it during
    // the waits.
    const std::set<int> waiting = m_state.unerased;
    for (const int slot : waiting) {
        try {
            co_await m_sink->deleteSlot(slot, token);
            m_state.unerased.erase(slot);
            ++erased;
        } catch (const CancellationError&) {
            // Tells the caller that the run was stopped, which the count alone cannot show. The
            // flag is only ever set here, so callers start it at false and keep it alive until the
            // task has ended.
            cancelled = true;
            co_return erased;
        } catch (...) {
            // One slot that could not be deleted must not keep the others on the server.
        }
    }
    co_return erased;
}

void LogUploader::startEraseRetries()
{
    // One loop at a time: a running one reads m_state.unerased afresh on every round and picks up
    // slots added meanwhile.
    if (m_state.unerased.empty() || m_eraser)
        return;
    const CancelToken token = m_tasks.token().child();
    m_eraser = token;
    m_tasks.start(eraseRetries(token));
}

QCoro::Task<void> LogUploader::eraseRetries(CancelToken token)
{
    std::size_t step = 0;
    // An empty ladder means no retries at all, and testing for it keeps size() - 1 below from
    // wrapping round. The default waits are 60, 120, 300 and 900 seconds, then 1800 each time.
    while (!m_state.unerased.empty() && !m_timing.retry.empty()) {
        // The ladder's last wait repeats: a copy the user asked to remove is never given up on.
        const double wait = m_timing.retry[std::min(step, m_timing.retry.size() - 1)];
        ++step;
        QCoro::Task<bool> sleeping = m_sleeper(wait, token);
        const bool slept = co_await std::move(sleeping);
        // Returns without resetting m_eraser, which whoever cancelled this loop has already
        // cleared and may have set to a newer token.
        if (!slept || token.isCancelled() || m_enabled)
            co_return;
        bool cancelled = false;
        const int erased = co_await deleteUnerased(token, cancelled);
        if (cancelled || token.isCancelled())
            co_return;
        // Saved after each round, so a relaunch tries only the slots that are still left.
        save();
        if (erased > 0)
            Journal::info(JournalArea::sendlog, u"erased"_s, {{u"slots"_s, JournalValue::integer(erased)}});
    }
    m_eraser.reset();
}

QCoro::Task<std::optional<QString>> LogUploader::identifier()
{
    co_return co_await m_sink->identifier();
}

void LogUploader::feedbackEvent(const QString& state, bool signedRoad, std::optional<int> characters,
                                std::optional<qint64> bytes, const std::optional<LogSinkProblem>& problem)
{
    // The optional parts are left out of the entry rather than written empty; "as" appears only
    // for a feedback signed by the account.
    JournalFields fields{{u"state"_s, JournalValue::word(state)}};
    if (signedRoad)
        fields.append({u"as"_s, JournalValue::word(u"google"_s)});
    if (characters)
        fields.append({u"chars"_s, JournalValue::integer(*characters)});
    if (bytes)
        fields.append({u"bytes"_s, JournalValue::bytes(*bytes)});
    Journal::info(JournalArea::sendlog, u"feedback"_s, withProblem(std::move(fields), problem));
}

QCoro::Task<FeedbackOutcome> LogUploader::sendFeedback(FeedbackDraft draft, CornerSession* corner,
                                                       std::optional<int> tz)
{
    using Kind = FeedbackOutcome::Kind;
    // Tries the account's identity first, when there is one, and the sink's own after any failure
    // but a cancellation. The journal refresh that follows a success is started, not awaited, so
    // the outcome returns without it.
    if (!draft.hasWords())
        co_return FeedbackOutcome::of(Kind::empty);
    // Before the copy is taken, so that it holds the latest lines.
    m_flush();
    // The journal goes along only while the user lets it leave this computer.
    std::optional<QString> copy;
    if (m_enabled)
        copy = FeedbackLogCopy::newest(m_folder, FeedbackLimits::copy);
    // The record and its id are made once, so the signed try and the anonymous one after it carry
    // the same id.
    const QString id = FeedbackRecord::pushID(m_clock(), m_random);
    const FeedbackRecord record(draft, m_facts, tz, std::move(copy), id);
    const int characters = record.characters();
    const qint64 logBytes = record.logBytes();
    const CancelToken token = m_tasks.token();

    std::optional<CornerIdentity> account;
    if (corner) {
        try {
            auto loading = corner->loadIdentity(token);
            account = co_await std::move(loading);
        } catch (...) {
            // A corner store that cannot answer now: the feedback goes anonymously.
        }
    }
    if (account) {
        bool sent = false;
        bool cancelled = false;
        try {
            auto sending = m_sink->sendFeedback(record, *corner, token);
            co_await std::move(sending);
            sent = true;
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        // A cancellation must not lead on to the anonymous road, which would start a second send
        // after the first was called off.
        if (cancelled)
            co_return FeedbackOutcome::of(Kind::unreachable);
        if (sent) {
            feedbackEvent(u"sent"_s, true, characters, logBytes, std::nullopt);
            if (m_enabled)
                startFeedbackRefresh();
            co_return FeedbackOutcome::sent(characters, logBytes);
        }
        feedbackEvent(u"fallback"_s, true, std::nullopt, std::nullopt, m_sink->lastProblem());
    }

    // Set only for the anonymous road, which goes under the sink's own identity.
    m_sink->setMayRenew(mayRenew());
    std::optional<Kind> failure;
    try {
        auto sending = m_sink->sendFeedback(record, token);
        co_await std::move(sending);
    } catch (const LogSinkFailure& thrown) {
        // Everything but unreachable counts as refused here, as in attempt().
        failure = thrown.kind == LogSinkFailure::Kind::unreachable ? Kind::unreachable : Kind::refused;
    } catch (...) {
        // A cancellation and an error of no known kind alike: the service was not reached.
        failure = Kind::unreachable;
    }
    noteRenewal();
    if (!failure) {
        feedbackEvent(u"sent"_s, false, characters, logBytes, std::nullopt);
        if (m_enabled)
            startFeedbackRefresh();
        co_return FeedbackOutcome::sent(characters, logBytes);
    }
    feedbackEvent(*failure == Kind::unreachable ? u"unreachable"_s : u"refused"_s, false, characters,
                  std::nullopt, m_sink->lastProblem());
    co_return FeedbackOutcome::of(*failure);
}

void LogUploader::startFeedbackRefresh()
{
    // Shared, because a caller in feedbackRefreshed() may still wait on this event when a newer
    // feedback replaces the member.
    auto done = std::make_shared<AsyncEvent>();
    m_feedbackRefresh = done;
    m_tasks.start(refreshAfterFeedback(std::move(done)));
}

QCoro::Task<void> LogUploader::refreshAfterFeedback(std::shared_ptr<AsyncEvent> done)
{
    // At once: the server's copy of the journal should show what led up to the feedback.
    auto attempting = attempt(u"feedback"_s, m_tasks.token());
    const LogSendOutcome outcome = co_await std::move(attempting);
    // The running attempt may already be past files that have changed since, so the reason goes to
    // the worker, which sends after its settle time. The event below is set without waiting for
    // that.
    if (outcome.kind == LogSendOutcome::Kind::busy)
        note(u"feedback"_s);
    done->set();
}

QCoro::Task<void> LogUploader::feedbackRefreshed()
{
    // A local copy keeps the event alive through the wait, even if the member is replaced.
    const std::shared_ptr<AsyncEvent> done = m_feedbackRefresh;
    if (done)
        co_await done->wait();
}

std::optional<QString> LogUploader::signature(const QString& path)
{
    const QFileInfo info(path);
    // attempt() takes none as a file that is gone, and deletes the slot if the server is known to
    // have it.
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return QString::number(info.size()) + u'-' + QString::number(modified.toMSecsSinceEpoch());
}

std::optional<LogSlotRecord> LogUploader::record(int slot, const QString& path, const LogFacts& facts,
                                                 const QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Measured once, and the cut and the length check both rest on it. A file of 2,500,000 bytes
    // is read from offset 410,000.
    const qint64 size = file.size();
    // Only the tail that can go is read, so a large file never sits in memory whole.
    if (size > kTextLimit && !file.seek(size - kTextLimit))
        return std::nullopt;
    QByteArray kept = file.read(kTextLimit);
    // A different count means the file changed after it was measured, or that reading failed; no
    // partial record is made.
    if (kept.size() != std::min(size, kTextLimit))
        return std::nullopt;
    if (size > kTextLimit) {
        // The tail usually begins inside a line, so everything through the first line feed goes. A
        // tail without one is kept whole.
        const qsizetype lineFeed = kept.indexOf('\n');
        if (lineFeed >= 0)
            kept.remove(0, lineFeed + 1);
    }
    // Repaired here rather than by the encoder, so that the bytes counted as sent are the bytes sent.
    if (!QByteArrayView(kept).isValidUtf8())
        kept = QString::fromUtf8(kept).toUtf8();
    // Counts line feeds, so "a\nb" gives 1. It has to come before `kept` is moved into the record.
    const int lines = static_cast<int>(kept.count('\n'));
    LogSlotRecord made{slot, std::move(kept), facts.app, facts.os, facts.model, why, lines};
    return made;
}

} // namespace RcloneKit
