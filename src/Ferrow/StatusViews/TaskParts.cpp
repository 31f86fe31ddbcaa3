/*
 * Turns an upload task into what its row in the status list says and offers: group, icon, words,
 * figures, problem text, buttons, menu and detail numbers. TaskLook::of reads the task and its
 * jobs once into a TaskLook, and nearly everything after it works from that copy, with the present
 * and the time zone handed in where they matter. Small helpers add up or scan the jobs of the
 * look, so the headline, the progress fraction and the detail figures rest on the same sums. The
 * state of the task picks the branch almost everywhere, but attention, a held job or a later
 * answering upload can override it, so the order of the tests matters.
 */
#include "Ferrow/StatusViews/TaskParts.h"

#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Transfer/HoldWords.h"
#include "RcloneKit/Transfer/Landing.h"
#include "RcloneKit/Util/Format.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
namespace Format = RcloneKit::Format;
using RcloneKit::TransferJob;

namespace Ferrow {

using Case = UploadTask::State::Case;

namespace {

// Seconds from `now` to `then`, a started second counting whole, never below 0.
qint64 secondsUntil(const QDateTime& then, const QDateTime& now)
{
    // msecsTo is positive while `then` still lies ahead of `now`.
    const qint64 ms = now.msecsTo(then);
    if (ms <= 0)
        return 0;
    // Rounds up: 1 ms gives 1, 1000 ms gives 1 and 1001 ms gives 2, so a countdown reaches 0 only
    // when the moment has come.
    return (ms + 999) / 1000;
}

// The pointers lead into look.jobs, so they hold only while the look lives and its job list stays
// unchanged.
QList<const JobLook*> runningJobs(const TaskLook& look)
{
    QList<const JobLook*> running;
    for (const JobLook& job : look.jobs)
        if (job.isRunning())
            running.append(&job);
    return running;
}

// rclone lost the connection of a pass job and is trying again.
bool connectionLost(const TaskLook& look)
{
    // One running job without its connection is enough here, while standsStill needs all of them
    // to be stuck.
    return std::ranges::any_of(runningJobs(look), [](const JobLook* job) { return job->connectionLost; });
}

// Nothing of the running pass jobs moves: rclone's speeds only fade.
bool standsStill(const TaskLook& look)
{
    const QList<const JobLook*> running = runningJobs(look);
    // all_of is true for an empty list, so without the first test a task with no running job would
    // count as standing still.
    return !running.isEmpty() && std::ranges::all_of(running, [](const JobLook* job) {
        return job->connectionLost || job->standsStill;
    });
}

// The longest stall among the running jobs, or nothing when none reports one. Stalls of 3 and 7
// minutes give 7.
std::optional<qint64> stallMinutes(const TaskLook& look)
{
    std::optional<qint64> most;
    for (const JobLook* job : runningJobs(look))
        if (job->stalledMinutes && (!most || *job->stalledMinutes > *most))
            most = job->stalledMinutes;
    return most;
}

// Adds ended jobs as well as running ones, so the bytes of earlier passes stay in the count when a
// later pass begins.
qint64 summedBytes(const TaskLook& look)
{
    qint64 sum = 0;
    for (const JobLook& job : look.jobs)
        sum += job.shownBytes();
    return sum;
}

// Must cover the same jobs as summedBytes, because fraction divides one by the other.
qint64 summedTotal(const TaskLook& look)
{
    qint64 sum = 0;
    for (const JobLook& job : look.jobs)
        sum += job.shownTotal();
    return sum;
}

// Names the pass under way. A resumed or repeated pass is recognised before the first-pass test,
// so a pass 1 that was resumed says Resuming rather than Uploading.
QString uploadingWord(const TaskLook& look)
{
    const int n = look.state.pass;
    if (look.resumedPass && *look.resumedPass == n)
        return u"Resuming"_s;
    if (look.againPass && *look.againPass == n)
        return u"Uploading again"_s;
    if (n == 1)
        return u"Uploading"_s;
    // The check number leaves out the first pass and earlier resumed or repeated ones. In pass 4
    // with pass 2 resumed and pass 3 sent again it is 4 - 1 - 1 - 1 = 1. A resumed pass 1 is not
    // taken off here, since the fixed 1 already covers it.
    const int r = look.resumedPass && *look.resumedPass >= 2 && *look.resumedPass < n ? 1 : 0;
    const int a = look.againPass && *look.againPass < n ? 1 : 0;
    return u"Last check "_s + QString::number(n - 1 - r - a);
}

TaskParts::State uploadingParts(const TaskLook& look)
{
    QStringList figures;
    const auto share = TaskParts::fraction(look);
    // fraction caps at 1, so with more bytes than total it would read 100%. The percentage is left
    // out in that case.
    if (share && summedTotal(look) >= summedBytes(look)) {
        if (const auto percent = Whole::rounded(*share * 100))
            figures.append(QString::number(*percent) + u"%"_s);
    }
    // Only running jobs count here, so restarts in passes that have ended drop out of the
    // headline.
    qint64 startedOver = 0;
    for (const JobLook* job : runningJobs(look))
        startedOver += job->startedOver;
    if (startedOver >= 1)
        figures.append(Format::count(startedOver, u"file"_s) + u" started over"_s);
    // A stall outranks a lost connection: once stall minutes exist the usual pass word stays, and
    // problem() tells about the stall.
    if (connectionLost(look) && !stallMinutes(look))
        return {u"Connection lost"_s, figures + QStringList{u"trying again"_s}};
    // No time left is given while nothing moves, because an estimate from fading speeds would mean
    // nothing.
    if (!stallMinutes(look) && !standsStill(look)) {
        QList<RcloneKit::TransferStats> stats;
        for (const JobLook* job : runningJobs(look))
            stats.append(job->stats);
        const auto summed = RcloneKit::TransferFigures::adding(stats);
        if (summed.secondsLeft)
            figures.append(Format::left(*summed.secondsLeft) + u" left"_s);
    }
    return {uploadingWord(look), figures};
}

// Said of a problem a later upload of the same items answered.
QStringList answeredFigures(const TaskLook& look)
{
    return look.answered ? QStringList{u"sent again since"_s} : QStringList();
}

// Problems are tested before the verified flag, so a task with both never reads Verified.
TaskParts::State finishedParts(const TaskLook& look)
{
    const qint64 transferred = look.summary.transferred();
    // Both must be zero. Zero files with some bytes still shows its figures instead of claiming
    // nothing new.
    const bool nothingNew = transferred == 0 && look.summary.bytes() == 0;
    QStringList elapsed;
    if (look.elapsed)
        elapsed.append(Format::hms(*look.elapsed));
    if (look.hasProblems)
        return {u"Done, with problems"_s,
                QStringList{Format::count(transferred, u"file"_s), look.summary.shortBytesWords()} + elapsed +
                    answeredFigures(look)};
    QString word = look.verified ? u"Verified"_s : u"Done"_s;
    QStringList figures;
    if (nothingNew)
        word += u", nothing new"_s;
    else
        figures = {Format::count(transferred, u"file"_s), look.summary.shortBytesWords()};
    return {word, figures + elapsed};
}

} // namespace

// Copies what the row needs at one moment. `wallNow` and `now` are passed on to each job's look,
// so all jobs are seen at the same instant. `label` may be empty.
TaskLook TaskLook::of(const UploadTask& task, const QDateTime& wallNow,
                      RcloneKit::ContinuousClock::Instant now,
                      const std::function<std::optional<QString>(const QString&)>& label)
{
    TaskLook look;
    look.spec = task.spec();
    look.state = task.state();
    look.fireDate = task.fireDate();
    look.scheduledFor = task.scheduledFor();
    const TransferJob* held = task.heldToTryAgain();
    for (const std::shared_ptr<TransferJob>& job : task.jobs()) {
        if (!job)
            continue;
        // The index is taken before the append and counts only jobs that were kept. With a null
        // entry, then A, then a held B, it is 1, the place of B in look.jobs.
        if (job.get() == held)
            look.held = look.jobs.size();
        look.jobs.append(JobLook::of(*job, wallNow, now));
    }
    look.summary = task.summary();
    look.halfLeft = task.halfLeft;
    // The root of a remote is listed by the remote itself, any other place by its own name.
    for (const RcloneKit::RemoteLocation& place : task.notesLeft)
        look.notesLeft.append(place.isRoot() ? place.remote : place.name());
    look.checksum = task.checksum();
    look.checkProgress = task.checkProgress();
    look.againPass = task.againPass();
    look.resumedPass = task.resumedPass();
    look.reportPath = task.reportPath();
    look.reportNote = task.reportNote();
    look.nameKept = task.nameKept();
    look.elapsed = task.elapsed();
    look.verified = task.isVerified();
    look.verifiedNote = task.verifiedNote();
    look.hasProblems = task.hasProblems();
    look.needsAttention = task.needsAttention();
    // An answer counts only once the task has ended; a task still going keeps its own icon and
    // words.
    look.answered = task.answeredBy().has_value() && task.state().isEnded();
    const QString remote = look.spec.destination.remote;
    // No label function and a label function that returns nothing are treated alike: hasApp is
    // false and the bare remote name is shown.
    const auto named = label ? label(remote) : std::nullopt;
    look.hasApp = named.has_value();
    look.remoteLabel = named.value_or(remote);
    return look;
}

// Attention comes first, then a held job. The held test has to precede the switch, since a held
// task can still be in the uploading state and would land among the moving ones.
StatusGroup statusGroup(const TaskLook& look)
{
    if (look.needsAttention)
        return StatusGroup::needsYou;
    if (look.held)
        return StatusGroup::waiting;
    switch (look.state.is) {
    case Case::uploading:
    case Case::settling:
    case Case::verifying:
        return StatusGroup::moving;
    case Case::scheduled:
    case Case::waitingQuiet:
        return StatusGroup::waiting;
    // Failed, interrupted, overdue and waitingConfig fall in here too when the task does not ask
    // for attention.
    default:
        return StatusGroup::finished;
    }
}

// The same choice made straight from the task, without building a look. The two must change
// together, or one task could be put in two different groups.
StatusGroup statusGroup(const UploadTask& task)
{
    if (task.needsAttention())
        return StatusGroup::needsYou;
    if (task.heldToTryAgain())
        return StatusGroup::waiting;
    switch (task.state().is) {
    case Case::uploading:
    case Case::settling:
    case Case::verifying:
        return StatusGroup::moving;
    case Case::scheduled:
    case Case::waitingQuiet:
        return StatusGroup::waiting;
    default:
        return StatusGroup::finished;
    }
}

namespace TaskParts {

Icon statusIcon(const TaskLook& look)
{
    const QString triangle = u"exclamationmark.triangle.fill"_s;
    // Comes before the state, so a failed task that was answered later shows a quiet check mark
    // and no triangle.
    if (look.answered)
        return {u"checkmark.circle"_s, Palette::textSecondary()};
    switch (look.state.is) {
    case Case::scheduled:
        return {u"timer"_s, Palette::waiting()};
    case Case::overdue:
    case Case::waitingConfig:
    case Case::failed:
    case Case::interrupted:
        return {triangle, Palette::flag()};
    case Case::waitingQuiet:
        return {u"hourglass"_s, Palette::waiting()};
    case Case::uploading:
        // Held is tested before stalled: a job waiting for its next try shows the clock even if
        // stall minutes are present.
        if (look.held)
            return {u"clock"_s, Palette::waiting()};
        if (stallMinutes(look))
            return {triangle, Palette::flag()};
        return {u"arrow.up.circle"_s, Palette::motion()};
    case Case::settling:
        return {u"arrow.triangle.2.circlepath"_s, Palette::text()};
    case Case::verifying:
        return {u"checkmark.shield"_s, Palette::text()};
    case Case::finished:
        if (look.hasProblems)
            return {triangle, Palette::flag()};
        return {u"checkmark.circle.fill"_s, Palette::done()};
    case Case::cancelled:
        return {u"stop.circle"_s, Palette::textSecondary()};
    }
    // Not reached by the states listed above. Having no default in the switch lets a compiler warn
    // when a new state is not handled.
    return {triangle, Palette::flag()};
}

// Tells of the checks made after the upload, for finished tasks only; nothing is returned when
// there is nothing to tell.
std::optional<QString> glyphTip(const TaskLook& look)
{
    if (!look.is(Case::finished))
        return std::nullopt;
    QStringList parts;
    const qint64 checks = look.summary.checks();
    if (checks >= 1) {
        const qint64 found = look.summary.foundByChecks();
        if (found > 0)
            parts.append(Format::count(checks, u"check"_s) + u", the last checks found "_s +
                         Format::count(found, u"new file"_s));
        else
            parts.append(Format::count(checks, u"check"_s) + u", nothing new"_s);
    }
    // A comparison that found problems is left out here, because problem() puts it into words.
    if (look.checksum && !look.checksum->hasProblems())
        parts.append(look.checksum->rowWords());
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u". "_s);
}

State stateParts(const TaskLook& look, const QDateTime& now, const QTimeZone& zone)
{
    switch (look.state.is) {
    case Case::scheduled: {
        // Without a fire date the start falls back to the present, which gives a countdown of 0.
        const QDateTime start = look.fireDate.value_or(now);
        // The days are compared in the shown zone. At 23:50 a start at 00:10 falls on another date
        // there, so the date is written along with the time.
        const QString at = start.toTimeZone(zone).date() == now.toTimeZone(zone).date()
                               ? Format::clock(start, zone)
                               : Format::dateTime(start, zone);
        return {u"Starts in"_s, {Format::hms(secondsUntil(start, now)), u"at "_s + at}};
    }
    case Case::overdue:
        return {u"Overdue"_s, {}};
    case Case::waitingConfig:
        return {u"Waiting for rclone.conf"_s, {}};
    case Case::waitingQuiet:
        return {u"Waiting for the folder to go quiet"_s, {}};
    case Case::uploading:
        // A held job replaces the pass word and percentage with its own hold sentence.
        if (const JobLook* held = look.heldJob()) {
            const auto parts = RcloneKit::HoldWords::parts(held->hold);
            return {parts.word, parts.figures};
        }
        return uploadingParts(look);
    case Case::settling:
        return {u"Last check in"_s, {Format::duration(secondsUntil(look.state.until, now))}};
    case Case::verifying:
        // Until a total is known only the words stand, which avoids a count out of zero files.
        if (!look.checkProgress || look.checkProgress->total < 1)
            return {u"Comparing checksums"_s, {}};
        return {u"Comparing checksums"_s,
                {Format::number(look.checkProgress->done) + u" of "_s +
                 Format::count(look.checkProgress->total, u"file"_s)}};
    case Case::finished:
        return finishedParts(look);
    case Case::failed:
        return {u"Failed"_s, answeredFigures(look)};
    case Case::cancelled:
        return {u"Cancelled"_s, {}};
    case Case::interrupted:
        return {u"Interrupted"_s, answeredFigures(look)};
    }
    return {};
}

bool strong(const TaskLook& look)
{
    const StatusGroup group = statusGroup(look);
    return group == StatusGroup::needsYou || group == StatusGroup::moving;
}

// The states whose words in stateParts carry a number of seconds that changes with the clock
// alone.
bool ticks(const TaskLook& look)
{
    return look.is(Case::scheduled) || look.is(Case::settling);
}

// Nothing is returned without a positive total, which also keeps the division from zero. 120 bytes
// of 100 gives 1.0, not 1.2.
std::optional<double> fraction(const TaskLook& look)
{
    const qint64 total = summedTotal(look);
    if (total <= 0)
        return std::nullopt;
    return std::min(1.0, double(summedBytes(look)) / double(total));
}

// An uploading task with no running job, as can happen between passes, shows no progress.
bool showsProgress(const TaskLook& look)
{
    return look.is(Case::uploading) && !runningJobs(look).isEmpty();
}

QString place(const TaskLook& look)
{
    return u"To "_s + look.spec.destination.shown();
}

// Names the first item and counts the rest: three items read as the first path "and 2 more".
QString route(const TaskLook& look)
{
    const auto& items = look.spec.items;
    QString text = items.isEmpty() ? QString() : items.first().path;
    if (items.size() >= 2)
        text += u" and "_s + Format::number(items.size() - 1) + u" more"_s;
    return text + u"  \u2192  "_s + look.spec.destination.shown();
}

// The one sentence that explains what went wrong, or nothing. verifiedLine and keptName consult
// it, so a new text here can hide theirs.
std::optional<QString> problem(const TaskLook& look)
{
    switch (look.state.is) {
    case Case::waitingConfig:
    case Case::failed:
        return look.state.text;
    case Case::uploading:
        // A stall takes precedence over the report note while uploading.
        if (const auto minutes = stallMinutes(look)) {
            const bool google = std::ranges::any_of(runningJobs(look),
                                                    [](const JobLook* job) { return job->googleSaidStop; });
            return TransferJob::stallWords(*minutes, look.remoteLabel, google);
        }
        return look.reportNote;
    case Case::overdue:
        return u"Its time came while this app was closed."_s;
    case Case::interrupted:
        return u"This app was closed while it ran."_s;
    case Case::finished:
        if (look.reportNote)
            return look.reportNote;
        if (look.checksum)
            if (const auto words = look.checksum->problemWords())
                return words;
        // Stands after the note and the checksum but before the summary: a verified task no longer
        // mentions problems from its passes, yet a checksum problem is still told.
        if (look.verified)
            return std::nullopt;
        if (const QStringList lines = look.summary.problems(); !lines.isEmpty())
            return lines.last();
        return std::nullopt;
    default:
        return look.reportNote;
    }
}

// Must use the same test as the stall branch of problem(), so that the flag and the sentence
// agree.
bool problemStalled(const TaskLook& look)
{
    return look.is(Case::uploading) && stallMinutes(look).has_value();
}

std::optional<MovingLines> moving(const TaskLook& look)
{
    if (!look.is(Case::uploading))
        return std::nullopt;
    double speed = 0;
    QList<RcloneKit::CurrentTransfer> sending;
    for (const JobLook* job : runningJobs(look)) {
        // Speeds under 1 are dropped one by one, so two jobs at 0.6 give no speed rather than 1.2.
        if (job->stats.speed >= 1)
            speed += job->stats.speed;
        sending += job->stats.transferring;
    }
    // Bytes and total cover every pass, while speed and the files being sent come from running
    // jobs alone.
    return MovingLines::make(summedBytes(look), summedTotal(look),
                             speed >= 1 ? std::optional<double>(speed) : std::nullopt,
                             stallMinutes(look).has_value() || standsStill(look), sending);
}

QList<DetailLine> details(const TaskLook& look, const QDateTime& now, const QTimeZone& zone)
{
    if (const JobLook* held = look.heldJob()) {
        // Holds for any reason other than the connection take the wording of the upload limit.
        const auto next = held->hold.reason == TransferJob::Hold::connection
                              ? RcloneKit::NetWords::nextTry(held->hold, now, zone)
                              : RcloneKit::LimitWords::nextTry(held->hold, now, zone);
        // A held task without a known next try gets no line at all; it does not go on to the
        // uploaded count below.
        if (!next)
            return {};
        return {{*next, LineFit::sentence}};
    }
    const qint64 transferred = look.summary.transferred();
    if ((look.is(Case::verifying) || look.is(Case::settling)) && transferred > 0)
        return {{Format::count(transferred, u"file"_s) + u" uploaded so far"_s, LineFit::sentence}};
    return {};
}

bool detailsOpen(const TaskLook& look, bool showsDetails)
{
    // A held task keeps its details closed, even though its state may be uploading.
    if (!showsDetails || look.jobs.isEmpty() || look.held)
        return false;
    switch (look.state.is) {
    case Case::uploading:
    case Case::settling:
    case Case::failed:
    case Case::finished:
    case Case::cancelled:
    case Case::interrupted:
        return true;
    default:
        return false;
    }
}

// The bytes sent and the number of files sent again, in that order, given only when an ended
// task's summary says what landed differs.
std::optional<std::pair<qint64, qint64>> sentAgain(const TaskLook& look)
{
    if (!look.isEnded() || !look.summary.landedDiffers())
        return std::nullopt;
    return std::pair{look.summary.bytes(), look.summary.filesAgain()};
}

std::optional<std::pair<QString, QString>> verifiedLine(const TaskLook& look)
{
    if (problem(look) || !look.verifiedNote || !look.is(Case::finished))
        return std::nullopt;
    // The first text is the readable wording, the second the note it was made from.
    return std::pair{RcloneKit::ProvedNotes::noteWords(*look.verifiedNote), *look.verifiedNote};
}

std::optional<QString> keptName(const TaskLook& look)
{
    if (!look.nameKept || !look.is(Case::finished))
        return std::nullopt;
    // A problem hides the kept name, except when the check itself is why the name was kept.
    if (problem(look) && look.nameKept->why != NameKept::Why::check)
        return std::nullopt;
    return look.nameKept->words();
}

std::optional<QString> leftBehind(const TaskLook& look)
{
    if (!look.isEnded())
        return std::nullopt;
    QStringList said;
    // The full stops are added here, and the two sentences are joined by a space.
    if (const std::optional<QString> half = halfLeftWords(look.halfLeft))
        said.append(*half + u'.');
    if (!look.notesLeft.isEmpty()) {
        // A single folder is named; several are only counted.
        const QString where = look.notesLeft.size() == 1 ? look.notesLeft.first()
                                                         : Format::count(look.notesLeft.size(), u"folder"_s);
        said.append(RcloneKit::UploadLanding::noteName() + u" is still in "_s + where + u'.');
    }
    if (said.isEmpty())
        return std::nullopt;
    return said.join(u' ');
}

// The row's buttons in the order they stand. An ended task gets at most one, and a report outranks
// running again. Any other gets what fits its state, then sharing if allowed, then Cancel last.
QList<Button> buttons(const TaskLook& look, bool sharing)
{
    QList<Button> list;
    if (look.isEnded()) {
        if (look.reportPath)
            list.append({Act::openReport, u"Open report"_s, u"doc.text"_s, false,
                         u"Open the upload finished report."_s});
        else if (statusGroup(look) == StatusGroup::needsYou || look.is(Case::cancelled))
            list.append({Act::runAgain, u"Run again"_s, u"arrow.counterclockwise"_s, false,
                         u"Set this upload up again with the same folder, destination and options."_s});
        return list;
    }
    switch (look.state.is) {
    case Case::scheduled:
    case Case::overdue:
        list.append({Act::startNow, u"Start now"_s, u"play.fill"_s, true,
                     u"Skip the countdown and start this upload now."_s});
        break;
    case Case::waitingQuiet:
        list.append({Act::startNow, u"Start now"_s, u"play.fill"_s, true,
                     u"Stop waiting for the folder to go quiet and upload now."_s});
        break;
    case Case::uploading:
        // Try now needs both a held job and a remote that the label function knew; otherwise only
        // the common buttons appear.
        if (const JobLook* held = look.heldJob(); held && look.hasApp)
            list.append({Act::tryNow, u"Try now"_s, u"play.fill"_s, true,
                         held->hold.reason == TransferJob::Hold::connection
                             ? u"Try now instead of waiting for the connection to come back."_s
                             : u"Try now instead of waiting for Google's daily upload limit to free up."_s});
        break;
    case Case::settling:
        list.append({Act::checkNow, u"Check now"_s, u"eye"_s, true,
                     u"Look at the folder again now, instead of waiting."_s});
        break;
    case Case::verifying:
        list.append({Act::skip, u"Skip"_s, u"forward.end"_s, false,
                     u"Stop comparing checksums and write the report now; it says the check was skipped."_s});
        break;
    default:
        break;
    }
    if (sharing)
        list.append({Act::share, u"Share status"_s, u"square.and.arrow.up"_s, false,
                     u"Make a link that shows how this upload is going, to send to whoever waits for it."_s});
    list.append({Act::cancel, u"Cancel"_s, u"xmark"_s, false,
                 u"Cancel this upload. Files already sent stay where they are."_s});
    return list;
}

// Unlike the buttons, an ended task's menu offers Run again even when there is a report to open.
QList<MenuEntry> menu(const TaskLook& look, bool sharing)
{
    QList<MenuEntry> list;
    if (look.isGoing()) {
        if (sharing)
            list.append({Act::share, u"Share status"_s});
        list.append({Act::cancel, u"Cancel"_s});
        return list;
    }
    if (look.reportPath)
        list.append({Act::openReport, u"Open report"_s});
    list.append({Act::runAgain, u"Run again"_s});
    // With no items there is nothing to show in the file manager.
    if (!look.spec.items.isEmpty())
        list.append({Act::show, u"Show in File Manager"_s});
    list.append({Act::clear, u"Clear"_s});
    return list;
}

} // namespace TaskParts

// Adds up the jobs for the detail view. `files` supplies the listed counts, so it has to belong to
// the same task.
DetailFigures taskDetailFigures(const TaskLook& look, const RcloneKit::TransferFiles& files)
{
    DetailFigures d;
    QList<RcloneKit::TransferStats> stats;
    bool allPlanned = true;
    for (const JobLook& job : look.jobs) {
        stats.append(job.stats);
        // One job without a plan turns this false for good.
        allPlanned = allPlanned && job.hasPlanned;
        d.landed += job.landedBytes;
        d.again += job.sentAgainCount;
    }
    // Unlike the headline's time left, this sum takes in the jobs that have ended.
    d.figures = RcloneKit::TransferFigures::adding(stats);
    if (!look.isEnded()) {
        // rclone's own sums count a file that started over twice, and add its size once more.
        d.figures.bytes = summedBytes(look);
        d.figures.totalBytes = summedTotal(look);
    }
    if (standsStill(look) || look.heldJob()) {
        d.still = true;
        // Takes the larger of the two sizes for each job: 500 to send with 300 shown counts 500,
        // so a total that is still growing does not understate the whole.
        for (const JobLook& job : look.jobs)
            d.whole += std::max(job.toSend, job.shownTotal());
    }
    if (look.elapsed)
        d.elapsed = double(*look.elapsed);
    // A task still waiting to start is kept from counting as ended.
    d.ended = !look.state.isWaitingToStart() && look.isEnded();
    // Tested first because allPlanned stays true when there are no jobs. If some job has no plan,
    // the listed counts stay unset, since the total would be incomplete.
    if (look.jobs.isEmpty())
        d.listed = DetailFigures::Listed{0, 0};
    else if (allPlanned)
        d.listed = DetailFigures::Listed{files.done.size(), files.total()};
    return d;
}

} // namespace Ferrow
