/*
 * Turns the look of one transfer job into the words, figures, icon and optional lines its row
 * shows. Nothing is stored here: each function reads the look it is given, and an empty optional
 * or list means the line has nothing to say. stateParts picks the state word and takes its figures
 * from runningFigures or doneFigures, the latter sharing the sent-again test with sentAgain, so
 * that the size in the state line and the sent-again line agree.
 */
#include "Ferrow/StatusViews/RowParts.h"

#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Util/Format.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
namespace Format = RcloneKit::Format;
using Case = RcloneKit::TransferJob::State::Case;
using Kind = RcloneKit::JobPlan::Kind;
using RcloneKit::RemoteLocation;

namespace Ferrow::RowParts {

namespace {

// Whether data flows now: the files on the move say so by their own speeds (the job's speed is an
// average that outlives a lost connection); without them, the job's speed.
bool movingNow(const RcloneKit::TransferStats& s)
{
    // A listed file without a speed counts as still, and one file with a speed of at least 1 is
    // enough for the whole job to count as moving.
    if (s.transferring.isEmpty())
        return s.speed >= 1;
    return std::ranges::any_of(s.transferring, [](const RcloneKit::CurrentTransfer& file) {
        return file.speed && *file.speed >= 1;
    });
}

QStringList runningFigures(const JobLook& look)
{
    QStringList figures;
    const auto& s = look.stats;
    const qint64 bytes = look.shownBytes();
    const qint64 total = look.shownTotal();
    // The percentage is left out while the total is unknown, and also when more bytes are counted
    // than the total holds.
    if (total >= 1 && bytes <= total) {
        // With 996 of 1000 bytes the share rounds to 100 percent and is then held at 99%.
        const double share = std::clamp(double(bytes) / double(total), 0.0, 1.0);
        // A running job is not done: every byte sent still waits for the other side's answer.
        const qint64 percent = std::min<qint64>(qint64(std::round(100 * share)), 99);
        figures.append(QString::number(percent) + u"%"_s);
    }
    // A file that starts over counts its bytes from nothing again: the figures say why they fell.
    if (look.startedOver >= 1)
        figures.append(Format::count(look.startedOver, u"file"_s) + u" started over"_s);
    // A stalled job keeps the figures gathered so far but gets neither a time left nor a word
    // about movement.
    if (look.isStalled())
        return figures;
    if (look.connectionLost) {
        figures.append(u"trying again"_s);
        return figures;
    }
    // rclone's own speeds fade for minutes after the bytes stopped.
    const bool moving = movingNow(s) && !look.standsStill;
    // The time left needs real movement and at least one second. A job with no bytes and no listed
    // files gets no "nothing moving" either, so the list can come back empty, which stateParts
    // shows as "Starting".
    const auto figuresSum = RcloneKit::TransferFigures::adding({s});
    if (moving && figuresSum.secondsLeft && *figuresSum.secondsLeft >= 1)
        figures.append(Format::left(*figuresSum.secondsLeft) + u" left"_s);
    else if (!moving && (s.bytes >= 1 || !s.transferring.isEmpty()))
        figures.append(u"nothing moving"_s);
    return figures;
}

QStringList doneFigures(const JobLook& look)
{
    QStringList figures;
    // When files went more than once, the size is what landed and not the larger count of bytes
    // sent.
    if (const auto again = sentAgain(look))
        figures.append(Format::bytes(again->landed));
    else if (look.stats.bytes >= 1)
        figures.append(Format::bytes(look.stats.bytes));
    // A duration that cannot be rounded to a whole number is left out.
    if (look.elapsed)
        if (const auto whole = Whole::rounded(*look.elapsed))
            figures.append(Format::duration(*whole));
    return figures;
}

} // namespace

Icon statusIcon(const JobLook& look)
{
    const QString triangle = u"exclamationmark.triangle.fill"_s;
    switch (look.state.is) {
    case Case::warning:
    case Case::failed:
        return {triangle, Palette::flag()};
    case Case::running:
        // A stalled job still counts as running but wears the same triangle as a failed one.
        if (look.isStalled())
            return {triangle, Palette::flag()};
        return {u"arrow.up.arrow.down"_s, Palette::motion()};
    case Case::done:
        return {u"checkmark.circle.fill"_s, Palette::done()};
    case Case::stopped:
        return {u"stop.circle"_s, Palette::textSecondary()};
    case Case::queued:
        return {u"clock"_s, look.held ? Palette::waiting() : Palette::textSecondary()};
    }
    // Reached only by a value outside the listed cases, which then looks like a job that waits.
    return {u"clock"_s, Palette::textSecondary()};
}

State stateParts(const JobLook& look)
{
    switch (look.state.is) {
    case Case::warning:
        return {u"Done, with a warning"_s, {}};
    case Case::failed:
        if (const std::optional<QString> left = halfLeftWords(look.halfLeft))
            return {u"Failed"_s, {*left}};
        return {u"Failed"_s, {}};
    case Case::running:
        // A deletion is told by the number of files deleted so far, never by bytes or percentages.
        if (look.kind() == Kind::delete_) {
            if (look.stats.deletes >= 1)
                return {u"Deleting"_s, {Format::count(look.stats.deletes, u"file"_s)}};
            return {u"Deleting"_s, {}};
        }
        {
            // The order of the tests ranks the words: no figures at all means "Starting", a lost
            // connection goes before a resume after a crash, and only then does the direction of
            // the transfer name the state.
            const QStringList figures = runningFigures(look);
            if (figures.isEmpty())
                return {u"Starting"_s, {}};
            if (look.connectionLost)
                return {u"Connection lost"_s, figures};
            if (look.crashResumes > 0)
                return {u"Resuming"_s, figures};
            return {look.kind() == Kind::upload ? u"Uploading"_s : u"Downloading"_s, figures};
        }
    case Case::done:
        return {look.kind() == Kind::delete_ ? u"Deleted"_s : u"Done"_s, doneFigures(look)};
    case Case::stopped:
        if (const std::optional<QString> left = halfLeftWords(look.halfLeft))
            return {u"Stopped"_s, {*left}};
        return {u"Stopped"_s, {}};
    case Case::queued:
        if (look.held) {
            const auto parts = RcloneKit::HoldWords::parts(look.hold);
            return {parts.word, parts.figures};
        }
        return {u"Waiting"_s, {}};
    }
    return {};
}

bool strong(const JobLook& look)
{
    const StatusGroup group = statusGroup(look);
    return group == StatusGroup::needsYou || group == StatusGroup::moving;
}

QString place(const JobLook& look)
{
    const auto& plan = look.plan;
    switch (plan.kind) {
    case Kind::download:
        return u"From "_s + RemoteLocation::shown(plan.source);
    case Kind::upload:
        // An upload whose plan has no destination shows its source here instead.
        if (plan.destination.isEmpty())
            return u"To "_s + RemoteLocation::shown(plan.source);
        return u"To "_s + RemoteLocation::shown(plan.destination);
    case Kind::delete_:
        return u"On "_s + RemoteLocation::shown(plan.source);
    }
    return {};
}

QString route(const JobLook& look)
{
    QString text = RemoteLocation::shown(look.plan.source);
    if (!look.plan.destination.isEmpty())
        text += u"  \u2192  "_s + RemoteLocation::shown(look.plan.destination);
    return text;
}

std::optional<MovingLines> moving(const JobLook& look)
{
    // Deletions and jobs that do not run have no moving lines.
    if (!look.isRunning() || look.kind() == Kind::delete_)
        return std::nullopt;
    const auto& s = look.stats;
    // rclone's speed is an average that outlives a lost connection.
    return MovingLines::make(look.shownBytes(), look.shownTotal(),
                             s.speed >= 1 ? std::optional<double>(s.speed) : std::nullopt,
                             look.isStalled() || look.connectionLost || look.standsStill, s.transferring);
}

std::optional<SentAgain> sentAgain(const JobLook& look)
{
    if (look.state.isActive())
        return std::nullopt;
    // All three conditions must hold. With 150 bytes sent, 100 landed and 2 files sent again, the
    // result is {100, 150, 2}; had all 150 landed, there would be nothing to tell.
    if (look.sentAgainCount < 1 || look.landedBytes <= 0 || look.landedBytes >= look.stats.bytes)
        return std::nullopt;
    return SentAgain{look.landedBytes, look.stats.bytes, look.sentAgainCount};
}

QList<DetailLine> keptLine(const JobLook& look)
{
    // Only a job that is no longer active says what it kept, and a count of zero gives no line.
    if (look.state.isActive() || look.kept <= 0)
        return {};
    if (look.kept == 1)
        return {{u"1 file kept as it was"_s, LineFit::sentence}};
    return {{Format::number(look.kept) + u" files kept as they were"_s, LineFit::sentence}};
}

QList<DetailLine> details(const JobLook& look, const QDateTime& now, const QTimeZone& zone)
{
    if (!look.held)
        return keptLine(look);
    // The reason of the hold decides which set of words gives the sentence. A held job without
    // such a sentence gets no line at all; the kept line does not step in.
    const auto next = look.hold.reason == RcloneKit::TransferJob::Hold::connection
                          ? RcloneKit::NetWords::nextTry(look.hold, now, zone)
                          : RcloneKit::LimitWords::nextTry(look.hold, now, zone);
    if (!next)
        return {};
    return {{*next, LineFit::sentence}};
}

std::optional<QString> problem(const JobLook& look)
{
    if (look.state.is == Case::warning || look.state.is == Case::failed)
        return look.state.text;
    if (look.isRunning() && look.isStalled()) {
        // The remote is the source of a download and the destination of the other kinds. Reading
        // stalledMinutes without a test relies on isStalled being true only when it holds a value.
        const QString& argument = look.kind() == Kind::download ? look.plan.source : look.plan.destination;
        return RcloneKit::TransferJob::stallWords(*look.stalledMinutes, RemoteLocation::remoteName(argument),
                                                  look.googleSaidStop);
    }
    return std::nullopt;
}

std::optional<QString> revealPath(const JobLook& look)
{
    if (look.kind() != Kind::download || !look.plan.revealPath)
        return std::nullopt;
    // A download that ended with a warning still has something to show, so it counts here like one
    // that is done.
    if (look.state.is != Case::done && look.state.is != Case::warning)
        return std::nullopt;
    return look.plan.revealPath;
}

bool showsProgress(const JobLook& look)
{
    return look.isRunning() && look.kind() != Kind::delete_;
}

std::optional<double> progress(const JobLook& look)
{
    // Without a total there is no share. Otherwise 50 of 200 bytes give 0.25, and 120 of 100 are
    // held at 1.0, although runningFigures leaves out the percentage in that case.
    if (look.shownTotal() < 1)
        return std::nullopt;
    return std::clamp(double(look.shownBytes()) / double(look.shownTotal()), 0.0, 1.0);
}

bool detailsOpen(const JobLook& look, bool showsDetails)
{
    // A queued job stays closed even when details are switched on.
    return showsDetails && look.kind() != Kind::delete_ && !look.isQueued();
}

QString tryNowHelp(const JobLook& look)
{
    if (look.hold.reason == RcloneKit::TransferJob::Hold::connection)
        return u"Try now instead of waiting for the connection to come back."_s;
    return u"Try now instead of waiting for Google's daily upload limit to free up."_s;
}

} // namespace Ferrow::RowParts
