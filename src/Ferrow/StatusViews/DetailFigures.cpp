/*
 * Turns transfer figures into the words the detail views show. forJob() gathers one job's numbers
 * into a DetailFigures, and cells() lays them out as label and value pairs, with one set for a
 * running job and another for an ended one. Doubles pass through the Whole functions before they
 * become integers, and a value that is missing or does not fit ends up as a dash or is left out.
 * The remaining functions word single lines and join the file lists of several jobs.
 */
#include "Ferrow/StatusViews/DetailFigures.h"

#include "Ferrow/StatusViews/JobLook.h"
#include "RcloneKit/Transfer/MeterFigures.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Util/Format.h"

#include <cmath>

using namespace Qt::StringLiterals;
using RcloneKit::TransferFiles;
namespace Format = RcloneKit::Format;

namespace Ferrow {

namespace Whole {

namespace {

// 2^63: the first double that no longer fits.
constexpr double kCeiling = 9223372036854775808.0;

std::optional<qint64> fitting(double value)
{
    // Converting a double outside the range of qint64 is undefined, so NaN, infinities and
    // anything too large are turned away first. The lower bound itself is allowed, because -2^63
    // fits exactly.
    if (!std::isfinite(value) || value >= kCeiling || value < -kCeiling)
        return std::nullopt;
    return static_cast<qint64>(value);
}

} // namespace

std::optional<qint64> cut(double value)
{
    return fitting(std::trunc(value));
}

std::optional<qint64> rounded(double value)
{
    return fitting(std::round(value));
}

std::optional<QString> rate(std::optional<double> bytesPerSecond)
{
    // Written as a negated comparison so that NaN fails it too. A speed under one byte a second
    // counts as none; 1536.7 is cut to 1536.
    if (!bytesPerSecond || !(*bytesPerSecond >= 1))
        return std::nullopt;
    const auto whole = cut(*bytesPerSecond);
    if (!whole)
        return std::nullopt;
    return Format::bytes(*whole) + u"/s"_s;
}

} // namespace Whole

namespace {

const QString kNone = u"-"_s;

QString hmsOf(const std::optional<double>& seconds)
{
    if (!seconds)
        return kNone;
    const auto whole = Whole::rounded(*seconds);
    return whole ? Format::hms(*whole) : kNone;
}

} // namespace

// Names the unit once when both amounts share it: "1.2 GB" and "3.4 GB" become "1.2 of 3.4 GB",
// while "900 MB" keeps its unit before "of 3.4 GB". A total below the amount is left out, so more
// than the whole is never shown.
QString DetailFigures::part(qint64 x, qint64 total)
{
    QString a = Format::bytes(x);
    if (total < x)
        return a;
    const QString t = Format::bytes(total);
    const QString unit = t.section(u' ', -1);
    const QString tail = u" "_s + unit;
    if (a.endsWith(tail))
        a.chop(tail.size());
    return a + u" of "_s + t;
}

QString DetailFigures::filesText() const
{
    // The planned list wins over the figures' own counts. Without a known total only the number of
    // files done is shown, and a dash when that is zero too.
    if (listed)
        return Format::number(listed->done) + u" of "_s + Format::number(listed->total);
    if (figures.totalFiles >= 1)
        return Format::number(figures.files) + u" of "_s + Format::number(figures.totalFiles);
    if (figures.files >= 1)
        return Format::number(figures.files);
    return kNone;
}

QString DetailFigures::movedLabel() const
{
    return download ? u"Received"_s : u"Sent"_s;
}

QList<DetailFigures::Cell> DetailFigures::cells(const QDateTime& now, const QTimeZone& zone) const
{
    const RcloneKit::TransferFigures& f = figures;
    QList<Cell> out;
    if (!ended) {
        QString sent = kNone;
        // A held job may have found only part of its files so far, so the larger of the found
        // total and the planned size is used.
        const qint64 total = still ? std::max(f.totalBytes, whole) : f.totalBytes;
        if (total >= 1)
            sent = part(f.bytes, total);
        else if (f.bytes >= 1)
            sent = Format::bytes(f.bytes);
        // While held nothing counts down: the time left is rclone's guess from a speed that stopped.
        const bool counts = !still && f.secondsLeft.has_value();
        const qint64 left = counts ? *f.secondsLeft : 0;
        out.append({movedLabel(), sent});
        out.append({u"Speed"_s, still ? kNone : Whole::rate(f.speed).value_or(kNone)});
        out.append({u"Time left"_s, counts ? Format::left(left) : kNone});
        out.append(
            {u"Finishes"_s, counts ? RcloneKit::DayClock::words(now.addSecs(left), now, zone) : kNone});
        out.append({u"Files"_s, filesText()});
        out.append({u"Elapsed"_s, hmsOf(elapsed)});
        return out;
    }
    const QString sent = f.bytes >= 1 ? Format::bytes(f.bytes) : kNone;
    // The extra cells appear only when files went again and less landed than was moved: with 100
    // bytes moved, 80 landed and one file repeated, the cells show 80, 100 and the one file.
    if (again >= 1 && landed >= 1 && landed < f.bytes) {
        out.append({u"Landed"_s, Format::bytes(landed)});
        out.append({movedLabel(), sent});
        out.append({u"Went again"_s, Format::count(again, u"file"_s)});
    } else {
        out.append({movedLabel(), sent});
    }
    QString average = kNone;
    // A run under one second gets no average, which also keeps the division away from zero; 6000
    // bytes in 3 seconds give 2000 a second.
    if (elapsed && *elapsed >= 1 && f.bytes >= 1)
        average = Whole::rate(double(f.bytes) / *elapsed).value_or(kNone);
    out.append({u"Average"_s, average});
    out.append({u"Took"_s, hmsOf(elapsed)});
    out.append({u"Files"_s, filesText()});
    return out;
}

DetailFigures DetailFigures::forJob(const JobLook& look, const TransferFiles& files)
{
    DetailFigures d;
    d.figures = RcloneKit::TransferFigures::adding({look.stats});
    d.elapsed = look.elapsed;
    d.ended = look.isEnded();
    if (look.hasPlanned)
        d.listed = Listed{files.done.size(), files.total()};
    d.landed = look.landedBytes;
    d.again = look.sentAgainCount;
    d.download = look.kind() == RcloneKit::JobPlan::Kind::download;
    // An ended job keeps the summed bytes instead, and cells() compares those with what landed.
    if (!d.ended) {
        // rclone's own sums count a file that started over twice, and add its size once more.
        d.figures.bytes = look.shownBytes();
        d.figures.totalBytes = look.shownTotal();
    }
    // Ending outranks holding, so a job that is both is laid out as ended.
    if (look.isStill() && !d.ended) {
        d.still = true;
        d.whole = look.toSend;
    }
    return d;
}

std::optional<MovingLines> MovingLines::make(qint64 bytes, qint64 totalBytes, std::optional<double> speed,
                                             bool stalled, const QList<RcloneKit::CurrentTransfer>& sending)
{
    MovingLines lines;
    // With no amounts and no file under way there is nothing to show at all. A file that has just
    // started still gets its line, with a dash for the amount.
    if (bytes < 1 && totalBytes < 1) {
        if (sending.isEmpty())
            return std::nullopt;
        lines.amount = kNone;
    } else if (totalBytes < 1) {
        lines.amount = Format::bytes(bytes);
    } else {
        lines.amount = DetailFigures::part(bytes, totalBytes);
    }
    lines.speed = stalled ? kNone : Whole::rate(speed).value_or(kNone);
    // At most two files are listed, in the order given; a file without a percentage keeps an empty
    // text beside its name.
    for (qsizetype i = 0; i < sending.size() && i < 2; ++i) {
        const RcloneKit::CurrentTransfer& file = sending.at(i);
        lines.files.append(
            {file.name, file.percentage ? QString::number(*file.percentage) + u"%"_s : QString()});
    }
    return lines;
}

QString sentAgainWords(qint64 sent, qint64 again)
{
    return Format::bytes(sent) + u" sent, "_s + Format::count(again, u"file"_s) + u" went again"_s;
}

namespace FileLineWords {

std::optional<QString> tries(const TransferFiles::Line& line, bool download)
{
    if (line.tries < 2)
        return std::nullopt;
    return (download ? u"Received "_s : u"Sent "_s) + Format::number(line.tries) + u" times"_s;
}

QString right(const TransferFiles::Line& line, FileState state, bool narrow, bool download)
{
    const QString size = line.size ? Format::bytes(*line.size) : QString();
    const QString gap = u"   "_s;
    // A file being sent lists whichever of percentage, speed, time left and size are known. One
    // without live figures falls through to the wording for files at rest.
    if (state == FileState::sending && line.moving) {
        QStringList parts;
        if (line.moving->percentage)
            parts.append(QString::number(*line.moving->percentage) + u"%"_s);
        if (const auto rate = Whole::rate(line.moving->speed))
            parts.append(*rate);
        if (line.moving->eta)
            parts.append(Format::left(*line.moving->eta));
        if (!size.isEmpty())
            parts.append(size);
        return parts.join(gap);
    }
    const auto went = tries(line, download);
    // The number of tries is the first thing dropped when space is short.
    if (!went || narrow)
        return size;
    return size.isEmpty() ? *went : size + gap + *went;
}

} // namespace FileLineWords

namespace FigureValue {

QStringList parts(const QString& value)
{
    const qsizetype at = value.indexOf(u" of "_s);
    if (at < 0)
        return {value};
    // Splits at the first " of ", skipping its four characters: "1.2 of 3.4 GB" gives "1.2" and
    // "of 3.4 GB". A value without it stays in one piece.
    return {value.left(at), u"of "_s + value.mid(at + 4)};
}

} // namespace FigureValue

TransferFiles mergedFiles(const QList<std::pair<QString, TransferFiles>>& jobs)
{
    if (jobs.isEmpty())
        return {};
    // A single job is returned untouched, so its names carry no title and its lines keep their
    // tries.
    if (jobs.size() == 1)
        return jobs.first().second;
    TransferFiles merged;
    // The job's title goes before each name, so equal names from two jobs can be told apart. Tries
    // are set to 1, for which tries() gives no words.
    const auto append = [](QList<TransferFiles::Line>& into, const QString& title,
                           const QList<TransferFiles::Line>& lines) {
        for (const TransferFiles::Line& line : lines)
            into.append({title + u"/"_s + line.name, line.size, line.moving, 1});
    };
    for (const auto& [title, files] : jobs) {
        append(merged.sending, title, files.sending);
        append(merged.waiting, title, files.waiting);
        append(merged.done, title, files.done);
        append(merged.skipped, title, files.skipped);
    }
    return merged;
}

TransferFiles mergedFiles(const QList<const RcloneKit::TransferJob*>& jobs)
{
    // The one-job case is answered directly, without building the list of pairs; an empty list
    // falls through and gives an empty result.
    if (jobs.size() == 1)
        return jobs.first()->files();
    QList<std::pair<QString, TransferFiles>> all;
    all.reserve(jobs.size());
    for (const RcloneKit::TransferJob* job : jobs)
        all.append({job->plan().title, job->files()});
    return mergedFiles(all);
}

} // namespace Ferrow
