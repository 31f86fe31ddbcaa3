/*
 * Plans and runs the speed test, one pass after another, and turns what each pass leaves into
 * stored records, failure sentences and the texts the views show. start() fixes the list of passes
 * and hands run() to the host's task owner; run() awaits the runner for each pass and gives its
 * outcome to finish() or its error to stop(). Progress may come from another thread and is posted
 * to the main one, where take() applies it. Records live in the host's settings as JSON and are
 * read afresh for each use, while failures live only in this object. Both are looked up by speed
 * key, which several remotes may share.
 */
#include "Ferrow/Tuning/TuneModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QDir>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

// Shared by one pass's progress callback, which may run on any thread, and the test task: the bytes a
// failed pass moved are known even when its last posted update has not been applied yet.
struct TuneModel::Reported {
    // Held only while the outcome is copied in or out, never across a co_await.
    std::mutex lock;
    // Empty until the runner reports for the first time.
    std::optional<TuneOutcome> outcome;
};

namespace {

QString service(TuneBackend backend, const QString& remoteName)
{
    switch (backend) {
    case TuneBackend::drive:
        return u"Google Drive"_s;
    case TuneBackend::dropbox:
        return u"Dropbox"_s;
    default:
        return remoteName;
    }
}

// Gives a copy of the first remote with that name, so the result does not depend on the host's
// list staying as it is.
std::optional<Remote> listed(const TuneHost& host, const QString& name)
{
    for (const Remote& remote : host.remotes())
        if (remote.name == name)
            return remote;
    return std::nullopt;
}

// An exception_ptr can only be examined by throwing it again, so this and the two helpers below
// rethrow and catch. The pointer must not be null, which std::rethrow_exception does not allow;
// run() keeps to that because a pass without an outcome has always stored its exception.
std::optional<RcloneError> rcloneOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TuneError& e) {
        if (e.kind() == TuneError::Case::rcloneFailed)
            return e.rclone();
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<TuneError> tuneErrorOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TuneError& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Looks only at the type of the exception. A cancelled test may also surface as another error,
// which is why stop() takes the token's state as well.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

// The number follows the default locale: 1200 reads "1,200 Mbps" in US English.
QString TuneModel::Row::speedWords() const
{
    if (!mbps)
        return u"Not tested"_s;
    return QLocale().toString(*mbps) + u" Mbps"_s;
}

// The host is kept by reference and must outlive the model. The production runner is in place from
// the start, until setRunner() replaces it.
TuneModel::TuneModel(TuneHost& host, QObject* parent) : QObject(parent), m_host(host), m_runner(realRunner())
{}

// The task of a running test belongs to the host and can outlast this object, so it is told to
// stop here; run() notices through its QPointer that the model is gone.
TuneModel::~TuneModel()
{
    if (m_token)
        m_token->cancel();
}

TuneModel::Runner TuneModel::realRunner(TuneSizes sizes, int topStep)
{
    // The captures live in the closure that m_runner holds, not in the coroutine's frame. They are
    // read before the first co_await, since the model and its runner may be gone by the time the
    // coroutine resumes.
    return [sizes, topStep](PassJob job, Progress progress, CancelToken token) -> QCoro::Task<TuneOutcome> {
        const Tuner tuner(job.service, job.location, job.backend, QDir::tempPath(), topStep, job.limit,
                          TuneRules::memoryBudget(TuneRules::physicalMemory()), sizes);
        // The sweep takes no token, so a cancel that arrives during it is checked for right after,
        // before the pass sends anything.
        co_await tuner.sweepLeftovers();
        token.check();
        co_return co_await tuner.run(std::move(progress), token);
    };
}

// Puts the open folder first and then adds stored places whose key is not planned yet. With a
// Drive folder open, a stored record under the same key adds no second pass, and the open folder
// is the one tested.
QList<TuneModel::Pass> TuneModel::passes(const TuneHost& host)
{
    const AppSettings& settings = host.settings();
    QList<Pass> result;
    // A last remote that is no longer listed gives no pass. One without a last path is planned
    // with an empty path.
    if (const std::optional<QString> last = settings.lastRemote())
        if (const std::optional<Remote> remote = listed(host, *last))
            result.append({SpeedBook::key(remote->name, remote->type),
                           {remote->name, settings.lastPath().value_or(QString())},
                           tuneBackend(remote->type)});
    // QMap keeps its keys in ascending order.
    const SpeedRecords records = speedRecords(settings.speedRecords());
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        // A record loses its place when the folder refused the test, see stop(); its numbers stay
        // but there is nowhere to run.
        if (!it->place)
            continue;
        if (std::any_of(result.cbegin(), result.cend(), [&](const Pass& p) { return p.key == it.key(); }))
            continue;
        const std::optional<Remote> remote = listed(host, it->place->remote);
        // The name may now belong to a remote of another type. Its key then differs from the
        // record's, and a test there would measure something else than the record describes.
        if (!remote || SpeedBook::key(remote->name, remote->type) != it.key())
            continue;
        result.append({it.key(), *it->place, tuneBackend(remote->type)});
    }
    return result;
}

// The first reason that applies wins, so the order matters: with no remotes the plan is empty too,
// and the advice to add a remote has to come before the advice to open a folder.
std::optional<QString> TuneModel::whyNot() const
{
    if (m_host.clientSwitchRunning() || !m_host.switching().isEmpty())
        return u"Wait until the client ID switch ends."_s;
    if (!m_host.service())
        return u"rclone was not found, so there is nothing to test with."_s;
    if (m_host.remotes().isEmpty())
        return u"Add a remote first, then open a folder on it. The test runs there."_s;
    if (passes(m_host).isEmpty())
        return u"Open a folder on a remote first. The test runs there."_s;
    if (m_host.activeTransfers() > 0 || m_host.pendingUploads() > 0)
        return u"Wait for the transfers to finish. The test needs the whole line."_s;
    return std::nullopt;
}

void TuneModel::start()
{
    // A running state blocks a second start, so there is one token and one task at a time.
    // whyNot() also guarantees that the plan below has a first pass.
    if (m_state.isRunning() || whyNot() || !m_host.service())
        return;
    const QList<Pass> planned = passes(m_host);
    const int limitGB = std::clamp(m_host.settings().tuneLimitGB(), 2, 100);
    // Widened before the multiplication: even the smallest limit, 2 GB, is 2147483648 bytes, one
    // more than a 32-bit int holds.
    const qint64 limit = qint64(limitGB) * (qint64(1) << 30);
    Journal::info(
        JournalArea::transfer, u"tune_start"_s,
        {{u"passes"_s, JournalValue::integer(planned.size())},
         {u"backend"_s, JournalValue::word(planned.isEmpty() ? u"none"_s : word(planned.first().backend))},
         {u"limit_gb"_s, JournalValue::integer(m_host.settings().tuneLimitGB())}});
    update(m_passCount, int(planned.size()));
    // Shows the first pass as running at once, before the task is started. run() begins the same
    // pass again, but update() drops equal values, so views get no second signal for it.
    begin(planned.first(), 1);
    // Called after the state has changed, here and at the end of run(), so a host that asks for
    // the state sees the new one.
    m_host.refreshPower();
    // A child of the root model's work: the test ends with the model, and a cancel reaches the runner.
    m_token = m_host.tasks().token().child();
    m_host.tasks().start(run(planned, limit, *m_token));
}

// Only asks for the end. The state stays running until the runner has returned or thrown and run()
// has finished its own work; without a test this does nothing.
void TuneModel::cancel()
{
    if (m_token)
        m_token->cancel();
}

// Runs the passes strictly in turn. A failed pass does not end the test: the loop goes on with the
// next one, and only a cancel, a missing rclone service or the loss of the model stops it early.
QCoro::Task<void> TuneModel::run(QList<Pass> planned, qint64 limit, CancelToken token)
{
    QPointer<TuneModel> self(this);
    // Counts passes that returned an outcome, even when finish() found it too poor for a record.
    int finished = 0;
    for (int i = 0; i < planned.size(); ++i) {
        if (!self || token.isCancelled())
            break;
        const Pass pass = planned.at(i);
        begin(pass, i + 1);
        // Asked for again before each pass, as the service may have gone since start().
        const std::optional<RcloneService> service = m_host.service();
        if (!service)
            break;
        PassJob job{*service, RemoteLocation(pass.place.remote, pass.place.path), pass.backend, limit};
        auto reported = std::make_shared<Reported>();
        // Captures no bare `this`: the callback may run on another thread or after the model is
        // gone. The outcome is stored at once under the lock, while the model itself is touched
        // only in the queued call, on the main thread.
        Progress progress = [reported, self](const TuneProgress& p) {
            {
                const std::lock_guard guard(reported->lock);
                reported->outcome = p.outcome;
            }
            QMetaObject::invokeMethod(
                qApp,
                [self, p] {
                    if (self)
                        self->take(p);
                },
                Qt::QueuedConnection);
        };
        // After the try block exactly one of these two is set, as co_await is not allowed inside a
        // catch handler and the error must be kept for later.
        std::exception_ptr error;
        std::optional<TuneOutcome> outcome;
        try {
            outcome = co_await m_runner(std::move(job), std::move(progress), token);
        } catch (...) {
            error = std::current_exception();
        }
        // The model may have been destroyed during the await. No member, m_host included, may be
        // used before this check.
        if (!self)
            co_return;
        if (outcome) {
            finish(pass, *outcome);
            ++finished;
            continue;
        }
        std::optional<TuneOutcome> moved;
        {
            const std::lock_guard guard(reported->lock);
            moved = reported->outcome;
        }
        // The traffic comes from the last report if there was one. Otherwise it comes from
        // m_latest, which begin() emptied for this pass, so a pass that never reported counts as
        // zero bytes.
        if (stop(pass, error, moved.value_or(m_latest.value_or(TuneOutcome(pass.backend))),
                 token.isCancelled()))
            break;
    }
    if (!self)
        co_return;
    const bool cancelled = token.isCancelled();
    Journal::info(JournalArea::transfer, u"tune_end"_s,
                  {{u"state"_s, JournalValue::word(cancelled ? u"cancelled"_s : u"done"_s)},
                   {u"passes"_s, JournalValue::integer(planned.size())},
                   {u"finished"_s, JournalValue::integer(finished)}});
    // Dropped before the state changes: a listener that starts a new test on that signal sets a
    // new token, which a later reset would wipe out.
    m_token.reset();
    // A test whose passes all failed still ends as done, and its failures show in the rows. Only a
    // cancel returns to idle.
    update(m_state, cancelled ? State::idle() : State::done());
    m_host.refreshPower();
}

void TuneModel::begin(const Pass& pass, int number)
{
    const TuneOutcome empty(pass.backend);
    // Clears the numbers of the pass before, so that neither the views nor the fallback in run()
    // take them for this one.
    update(m_latest, std::optional<TuneOutcome>(empty));
    update(m_remoteName, m_host.label(pass.place.remote));
    update(m_backend, pass.backend);
    update(m_passNumber, number);
    TuneProgress preparing;
    preparing.phase = TunePhase::preparing();
    preparing.outcome = empty;
    // The state goes last, so a view that switches to running already finds the name, kind and
    // pass number in place.
    update(m_state, State::running(preparing));
}

void TuneModel::take(const TuneProgress& progress)
{
    // A queued update can arrive after the test has ended. Applied then, it would turn the
    // finished state back into running.
    if (!m_state.isRunning())
        return;
    update(m_latest, std::optional<TuneOutcome>(progress.outcome));
    update(m_state, State::running(progress));
}

void TuneModel::storeRecords(const SpeedRecords& records)
{
    m_host.settings().setSpeedRecords(toJson(records));
}

// Handles a pass that ran through. That does not mean it measured enough: without a record the
// stored numbers stay untouched and the key gets a failure sentence, while a new record clears an
// older failure.
void TuneModel::finish(const Pass& pass, const TuneOutcome& outcome)
{
    // Counted before the outcome is judged, since the bytes were spent either way.
    m_host.countTune(pass.place.remote, outcome.uploaded, outcome.downloaded);
    SpeedRecords records = speedRecords(m_host.settings().speedRecords());
    const std::optional<SpeedRecord> old =
        records.contains(pass.key) ? std::optional<SpeedRecord>(records.value(pass.key)) : std::nullopt;
    // Passes over stored records need a place, so a remote of the `other` kind is handed on
    // without one.
    const std::optional<SpeedPlace> place =
        pass.backend == TuneBackend::other ? std::nullopt : std::optional<SpeedPlace>(pass.place);
    const std::optional<SpeedRecord> made = SpeedBook::record(outcome, place, m_host.now(), old);
    // Edited as a copy and handed to update(), which compares it with the field and signals only a
    // real difference.
    QHash<QString, QString> failures = m_failures;
    if (!made) {
        QString sentence = u"The test stopped before it finished."_s;
        if (outcome.stopReason == StopReason::errors)
            sentence = u"Files failed to land during the test."_s;
        else if (outcome.stopReason == StopReason::rateLimited)
            sentence = u"The service held the test back before a step finished cleanly."_s;
        else if (outcome.stopReason == StopReason::cut)
            sentence = u"A try took far longer than it should have, so the test stopped."_s;
        failures.insert(pass.key, sentence);
    } else {
        records.insert(pass.key, *made);
        storeRecords(records);
        failures.remove(pass.key);
    }
    update(m_failures, failures);
    journalPass(outcome, made, made ? u"done"_s : u"failed"_s, old);
}

// Handles a pass that threw and returns true when the whole test should end, which is only on a
// cancel. The bytes moved are counted in each case, but a cancelled pass leaves failures and
// records as they were.
bool TuneModel::stop(const Pass& pass, const std::exception_ptr& error, const TuneOutcome& moved,
                     bool cancelled)
{
    m_host.countTune(pass.place.remote, moved.uploaded, moved.downloaded);
    // Either sign is enough. Work that was cut off may fail with an ordinary rclone error, and
    // without the flag that would be shown as a failure of the folder.
    if (cancelled || isCancellation(error)) {
        journalPass(moved, std::nullopt, u"cancelled"_s, std::nullopt);
        return true;
    }
    QHash<QString, QString> failures = m_failures;
    failures.insert(pass.key, words(error));
    update(m_failures, failures);
    const bool refused = folderRefused(error);
    if (refused) {
        SpeedRecords records = speedRecords(m_host.settings().speedRecords());
        if (auto found = records.find(pass.key); found != records.end()) {
            // Forgets the place so that later tests do not return to it through the record.
            // Numbers that count are kept; a record that held nothing else of use is removed. The
            // folder is still planned while it is the open one.
            found->place.reset();
            if (!found->counts())
                records.erase(found);
            storeRecords(records);
        }
    }
    Journal::warning(JournalArea::transfer, u"tune_failed"_s,
                     {{u"backend"_s, JournalValue::word(word(pass.backend))},
                      {u"cause"_s, JournalValue::word(cause(error))},
                      {u"err"_s, JournalValue::message(words(error))},
                      {u"forgot"_s, JournalValue::boolean(refused)}});
    journalPass(moved, std::nullopt, u"failed"_s, std::nullopt);
    return false;
}

void TuneModel::journalPass(const TuneOutcome& outcome, const std::optional<SpeedRecord>& wrote,
                            const QString& state, const std::optional<SpeedRecord>& from)
{
    const std::optional<StepResult> single = outcome.bestSingle();
    // A try without a duration has no meaningful rate and is logged as 0.
    const int streamMbps = single && single->seconds > 0 ? TuneRules::mbps(std::max(0.0, single->rate())) : 0;
    int before = 0;
    // The number in use before the pass: the old record's if it counted, else the starting value
    // of the kind. It stays 0 when nothing was written, as there was no change to describe.
    if (wrote)
        before = from && from->counts() ? from->filesAtOnce : rules(outcome.backend).start;
    Journal::info(
        JournalArea::transfer, u"tune_pass_end"_s,
        {{u"state"_s, JournalValue::word(state)},
         {u"backend"_s, JournalValue::word(word(outcome.backend))},
         {u"steps"_s, JournalValue::integer(outcome.steps.size())},
         {u"best"_s, JournalValue::integer(outcome.hasCleanStep() ? TuneRules::best(outcome.steps) : 0)},
         {u"stream_mbps"_s, JournalValue::integer(streamMbps)},
         {u"mbps"_s, JournalValue::integer(TuneRules::mbps(std::max(0.0, outcome.bestRate())))},
         {u"stop"_s, JournalValue::word(outcome.stopReason ? word(*outcome.stopReason) : u"none"_s)},
         {u"from"_s, JournalValue::integer(before)},
         {u"wrote"_s, JournalValue::integer(wrote ? wrote->filesAtOnce : 0)},
         {u"up"_s, JournalValue::bytes(outcome.uploaded)},
         {u"down"_s, JournalValue::bytes(outcome.downloaded)}});
}

// Makes the sentence a row shows. Errors that are not a TuneError get the general one, and
// rclone's own failures are handled after the switch.
QString TuneModel::words(const std::exception_ptr& error)
{
    const std::optional<TuneError> tune = tuneErrorOf(error);
    if (!tune)
        return u"The test stopped before it finished."_s;
    switch (tune->kind()) {
    case TuneError::Case::couldNotStart:
        return u"rclone could not be started."_s;
    case TuneError::Case::noRoom:
        return u"There is not enough free space on this computer for the test."_s;
    case TuneError::Case::couldNotWrite:
        return u"The test could not write to this folder."_s;
    case TuneError::Case::couldNotPrepare:
        return u"The test stopped before it finished."_s;
    case TuneError::Case::rcloneFailed:
        break;
    }
    // Only the rcloneFailed case gets here, and that is the case in which the rclone error is
    // read.
    const RcloneError& rclone = *tune->rclone();
    if (rclone.is<RcloneError::Failed>() || rclone.is<RcloneError::Unreadable>() ||
        rclone.is<RcloneError::ConfigMissing>() || rclone.is<RcloneError::Cancelled>()) {
        QString text = rclone.errorDescription().trimmed();
        // Keeps the row short: a text of 200 characters becomes its first 150 and three dots.
        if (text.size() > 150)
            text = text.left(150) + u"..."_s;
        if (text.isEmpty())
            return u"The test could not send files to this folder."_s;
        return u"The test could not send files here. rclone said: "_s + text;
    }
    const QString own = rclone.errorDescription();
    return own.isEmpty() ? u"The test stopped before it finished."_s : own;
}

QString TuneModel::cause(const std::exception_ptr& error)
{
    const std::optional<TuneError> tune = tuneErrorOf(error);
    return tune ? tune->word() : u"stopped"_s;
}

bool TuneModel::folderRefused(const std::exception_ptr& error)
{
    const std::optional<TuneError> tune = tuneErrorOf(error);
    if (!tune)
        return false;
    if (tune->kind() == TuneError::Case::couldNotWrite)
        return true;
    const std::optional<RcloneError> rclone = rcloneOf(error);
    const RcloneError::Failed* failed = rclone ? rclone->as<RcloneError::Failed>() : nullptr;
    if (!failed)
        return false;
    // Both sides are compared in lower case, so new entries in the list must be written in lower
    // case: "insufficientFilePermissions" from the service matches only that way.
    const QString message = failed->message.toLower();
    static const QStringList refusals{u"permission denied"_s,
                                      u"read-only"_s,
                                      u"read only"_s,
                                      u"access denied"_s,
                                      u"insufficientfilepermissions"_s,
                                      u"insufficient permissions"_s,
                                      u"not writable"_s,
                                      u"cannotaddchild"_s};
    for (const QString& words : refusals)
        if (message.contains(words))
            return true;
    // Drive lists a folder it has just made some time after the make: a "not found" that names the
    // test's own folder says nothing about the place, only one about the folder above it does.
    return message.contains(u"not found"_s) && !message.contains(Tuner::folderPrefix().toLower());
}

// A failure comes before anything the record says, as it is the newest news about the key. After
// that come a tested record, then an untested one.
QString TuneModel::tip(const std::optional<SpeedRecord>& record, const std::optional<QString>& failure)
{
    if (failure) {
        // A failure may come as rclone's own words, without a full stop of their own.
        const QString said = failure->trimmed();
        // Adds a full stop only where one is missing: "Access denied" becomes "Access denied. The
        // numbers from before stay."
        const bool ended = said.endsWith(u'.') || said.endsWith(u'!') || said.endsWith(u'?');
        if (said.isEmpty())
            return u"The numbers from before stay."_s;
        return said + (ended ? QString() : u"."_s) + u" The numbers from before stay."_s;
    }
    const QString openFirst = u"Open a folder on this kind of remote, then run the test."_s;
    if (!record)
        return openFirst;
    if (record->isTested())
        return Tip::speedTested(record->testedAt->toLocalTime().date(), record->streamMbps,
                                record->downloadStreams, record->learned.value_or(false));
    QString text =
        record->place ? u"Not tested yet. The test runs in the folder you opened last on it."_s : openFirst;
    if (record->carried.value_or(false))
        text += u" The number is the Files at once you had before."_s;
    return text;
}

// Gives one row per speed key, in the order of the remotes. When several remotes share a key, the
// first one shown stands for them.
QList<TuneModel::Row> TuneModel::rows() const
{
    const SpeedRecords records = speedRecords(m_host.settings().speedRecords());
    QList<Row> result;
    QSet<QString> shown;
    for (const Remote& remote : m_host.remotes()) {
        const QString key = SpeedBook::key(remote.name, remote.type);
        if (shown.contains(key))
            continue;
        const TuneBackend backend = tuneBackend(remote.type);
        const std::optional<SpeedRecord> record =
            records.contains(key) ? std::optional<SpeedRecord>(records.value(key)) : std::nullopt;
        const std::optional<QString> failure =
            m_failures.contains(key) ? std::optional<QString>(m_failures.value(key)) : std::nullopt;
        // A remote of the `other` kind is listed only once it has a tested record or a failure. It
        // is not marked as shown, though the next remote with its key would be judged by the same
        // record.
        if (backend == TuneBackend::other && !(record && record->isTested()) && !failure)
            continue;
        shown.insert(key);
        const KindRules kind = rules(backend);
        Row row;
        row.id = key;
        row.title = backend == TuneBackend::drive     ? u"Google Drive"_s
                    : backend == TuneBackend::dropbox ? u"Dropbox"_s
                                                      : remote.label();
        // A stored number is held between 1 and the kind's limit, so a record of 12 shows as 8
        // where the most is 8. Without a record that counts, the kind's starting value is shown.
        row.filesAtOnce =
            record && record->counts() ? std::clamp(record->filesAtOnce, 1, kind.most) : kind.start;
        // An untested record leaves the speed empty, which makes speedWords() say "Not tested". A
        // tested one without a total speed falls back to its single-stream speed.
        if (record && record->isTested())
            row.mbps = record->mbps ? record->mbps : record->streamMbps;
        row.failure = failure;
        row.tip = tip(record, failure);
        result.append(row);
    }
    return result;
}

QString TuneModel::runningTitle() const
{
    QString title = u"Testing "_s + service(m_backend, m_remoteName);
    // The count appears only from two passes up, as in "Testing Dropbox, 2 of 3".
    if (m_passCount >= 2)
        title += u", %1 of %2"_s.arg(m_passNumber).arg(m_passCount);
    return title;
}

QString TuneModel::runningWords() const
{
    QString which = service(m_backend, m_remoteName);
    // The sentence has named the remote once already, so these kinds get a general word instead of
    // the same name again.
    if (m_backend == TuneBackend::sftp)
        which = u"the server"_s;
    else if (m_backend == TuneBackend::other)
        which = u"this remote"_s;
    return u"Ferrow is sending test files to the folder you opened last on "_s + m_remoteName +
           u" and reading them back, to measure how fast your connection to "_s + which +
           u" really is. Nothing of yours is moved, and the test files are deleted when the test ends."_s;
}

QString TuneModel::words(const TunePhase& phase)
{
    switch (phase.kind) {
    case TunePhase::Kind::files:
        return phase.value == 1 ? u"1 file at a time"_s : u"%1 files at once"_s.arg(phase.value);
    case TunePhase::Kind::single:
        return u"One file of %1 MiB"_s.arg(phase.value);
    case TunePhase::Kind::streams:
        return u"%1 %2"_s.arg(phase.value).arg(phase.value == 1 ? u"stream"_s : u"streams"_s);
    case TunePhase::Kind::preparing:
        return u"Making the test files"_s;
    case TunePhase::Kind::cleaning:
        return u"Deleting the test files"_s;
    }
    return {};
}

// Stages 1 and 2 trade places by kind: where rules() says streamSized, the single files come first
// and the steps of files at once second, otherwise the other way round. Stage 3 is the streams,
// and another number just reads "Done".
TuneModel::StageResult TuneModel::result(int stage, const TuneOutcome& outcome)
{
    const bool singlesFirst = rules(outcome.backend).streamSized;
    const int singleStage = singlesFirst ? 1 : 2;
    const int ladderStage = singlesFirst ? 2 : 1;
    if (stage == singleStage) {
        const std::optional<StepResult> best = outcome.bestSingle();
        // No tries at all means the stage was skipped; tries without a best one mean that none
        // gave a usable result.
        if (!best)
            return {outcome.singles.isEmpty() ? u"Skipped"_s : u"Did not land"_s, std::nullopt};
        return {u"One file alone"_s, best->seconds > 0 ? best->rate() : 0.0};
    }
    if (stage == ladderStage) {
        if (outcome.steps.isEmpty())
            return {outcome.stopReason == StopReason::slow ? u"Skipped, a slow line"_s : u"Skipped"_s,
                    std::nullopt};
        const int best = TuneRules::best(outcome.steps);
        return {best == 1 ? u"1 file at a time"_s : u"%1 files at once"_s.arg(best), outcome.bestRate()};
    }
    if (stage == 3) {
        const std::optional<VariantResult> best = outcome.bestStreams();
        if (!best)
            return {outcome.streams.isEmpty() ? u"Skipped"_s : u"Did not land"_s, std::nullopt};
        return {u"%1 %2"_s.arg(best->value).arg(best->value == 1 ? u"stream"_s : u"streams"_s), best->rate()};
    }
    return {u"Done"_s, std::nullopt};
}

// Runs its body once, guarded by the speedCarried flag. Without an old typed value it only sets
// the flag.
void TuneModel::carryOnce(AppSettings& settings, const QList<Remote>& remotes)
{
    if (settings.speedCarried())
        return;
    const bool typed = settings.hadOldTransfers();
    if (typed) {
        // Leaves the flag unset: records are made from the remotes' types, so with an empty list
        // the carry waits for a later load.
        if (remotes.isEmpty())
            return;
        QMap<QString, QString> types;
        for (const Remote& remote : remotes)
            if (!types.contains(remote.name))
                types.insert(remote.name, remote.type);
        SpeedRecords records = speedRecords(settings.speedRecords());
        const SpeedRecords carried = SpeedBook::carried(settings.transfers(), types);
        for (auto it = carried.cbegin(); it != carried.cend(); ++it)
            if (!records.contains(it.key()))
                records.insert(it.key(), *it);
        settings.setSpeedRecords(toJson(records));
    }
    settings.setSpeedCarried(true);
    Journal::info(JournalArea::setting, u"speed_carried"_s,
                  {{u"files_at_once"_s, JournalValue::integer(typed ? settings.transfers() : 0)},
                   {u"records"_s, JournalValue::integer(speedRecords(settings.speedRecords()).size())}});
}

TuneModel::PinMenu TuneModel::pinMenu(const AppSettings& settings, const Remote& remote, qint64 memoryBudget)
{
    PinMenu menu;
    menu.automatic = SpeedBook::plan(remote.name, remote.type, speedRecords(settings.speedRecords()), {},
                                     settings.simultaneousJobs(), memoryBudget, std::nullopt)
                         .filesAtOnce;
    menu.choices = rules(tuneBackend(remote.type)).pinChoices();
    const QMap<QString, int> pins = settings.speedPins();
    // Pins are stored by remote name, not by speed key, so two remotes that share a record can
    // still be pinned differently.
    if (const auto pin = pins.constFind(remote.name); pin != pins.cend())
        menu.pinned = *pin;
    return menu;
}

// The samples go through storeRecords() into the host's settings and replace records with the same
// keys. No token is set, so cancel() has no effect on a sample that shows as running.
void TuneModel::showSample(const QString& name)
{
    const QDateTime tested(QDate(2026, 11, 23), QTime(10, 0), Qt::UTC);
    SpeedRecords records = speedRecords(m_host.settings().speedRecords());
    SpeedRecord drive;
    drive.filesAtOnce = 8;
    drive.downloadStreams = 4;
    drive.mbps = 412;
    drive.streamMbps = 180;
    drive.testedAt = tested;
    drive.stop = u"flat"_s;
    records.insert(u"kind:drive"_s, drive);
    SpeedRecord server;
    server.filesAtOnce = 6;
    server.mbps = 940;
    server.streamMbps = 310;
    server.testedAt = tested;
    server.stop = u"topOfLadder"_s;
    records.insert(u"remote:SFTP_RACK"_s, server);
    SpeedRecord untested;
    untested.filesAtOnce = 4;
    untested.place = SpeedPlace{u"SFTP_Studio_Volumes"_s, u"Archive"_s};
    records.insert(u"remote:SFTP_Studio_Volumes"_s, untested);
    storeRecords(records);
    // Starts from an empty hash, so earlier failures disappear. The sentence comes from words(),
    // which keeps the picture in step with what a real failure shows.
    QHash<QString, QString> failures;
    failures.insert(u"remote:SFTP_Studio_Volumes"_s,
                    words(std::make_exception_ptr(TuneError::rcloneFailed(
                        RcloneError::failed(1, u"Failed to copy: permission denied"_s)))));
    update(m_failures, failures);
    update(m_remoteName, m_host.label(u"gdrive"_s));
    update(m_backend, TuneBackend::drive);
    update(m_passNumber, 1);
    update(m_passCount, 3);
    TuneOutcome outcome(TuneBackend::drive);
    StepResult single;
    single.bytes = qint64(256) << 20;
    single.seconds = 11.2;
    outcome.singles.append(single);
    StepResult two{2, qint64(256) << 20, 7.4};
    StepResult four{4, qint64(256) << 20, 5.2};
    outcome.steps = {two, four};
    // Matches the samples above: one single file and two steps of 256 MiB each make 768 MiB.
    outcome.uploaded = qint64(768) << 20;
    TuneProgress progress;
    progress.outcome = outcome;
    if (name == u"running") {
        progress.phase = TunePhase::files(8);
        progress.fraction = 0.42;
        progress.planned = qint64(512) << 20;
    } else if (name == u"running-down") {
        StepResult eight{8, qint64(512) << 20, 6.1};
        progress.outcome.steps.append(eight);
        progress.outcome.stopReason = StopReason::flat;
        progress.phase = TunePhase::streams(4);
        progress.fraction = 0.65;
        progress.planned = qint64(256) << 20;
    } else {
        // Leaves m_latest as it was, since the sample outcome is only published together with a
        // running state.
        update(m_state, State::done());
        return;
    }
    update(m_latest, std::optional<TuneOutcome>(progress.outcome));
    update(m_state, State::running(progress));
}

} // namespace Ferrow
