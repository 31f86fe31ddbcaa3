/*
 * Turns the facts of a finished upload into a plain-text report, and works out its file name and
 * the remote folders the upload went to. The text is built as a list of lines from top to bottom:
 * labelled rows first, then sections that are left out when they have nothing to show. The
 * one-line result and the heading over the problems rest on the same test, so a proof by checksum
 * changes both together. Nothing is kept between calls; the wording depends on the facts and the
 * time zone passed in.
 */
#include "RcloneKit/Compare/UploadReport.h"

#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Util/Format.h"
#include "RcloneKit/Util/FreeName.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// The longest label in use has 10 characters, which leaves three spaces before its value. A label
// of 13 or more would run straight into the value, as padding never shortens it.
constexpr int labelWidth = 13;
constexpr int listedLines = 20;

QString row(const QString& label, const QString& value)
{
    return label.leftJustified(labelWidth, u' ') + value;
}

QString files(qint64 n)
{
    return Format::count(n, u"file"_s);
}

// Some file systems refuse a colon in a name, so a time such as 14:05 becomes 1405.
QString noColons(QString text)
{
    return text.remove(u':');
}

// The first lines of a section, and how many more there were.
void listed(QStringList& out, const QStringList& lines)
{
    // With 23 lines, 20 are shown and the last line tells of 3 more; with exactly 20 there is no
    // such line.
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), listedLines); ++i)
        out.append(u"  "_s + lines.at(i));
    if (lines.size() > listedLines)
        out.append(u"  and "_s + Format::number(lines.size() - listedLines) + u" more"_s);
}

// The count found is shown alone when the expected number is unknown or not reached. Once it is
// reached, the expected number stands on both sides: 12 found of 10 expected still reads as 10 of
// 10. A failed upload with a known number gives no count at all.
QString inPlace(const UploadSummary& summary)
{
    const std::optional<qint64> expected = summary.expected();
    const qint64 there = summary.inPlace();
    if (!expected)
        return files(there) + u" at the last check"_s;
    if (summary.failed())
        return u"not confirmed, "_s + files(*expected) + u" expected"_s;
    if (there < *expected)
        return files(there) + u" at the last check"_s;
    return Format::number(*expected) + u" of "_s + files(*expected) + u" at the last check"_s;
}

// The order of the tests decides the wording: failure comes first, then what the checksum found,
// then problems it does not outweigh. Problems are outweighed only when every file is proved and
// the lines are nothing but notes.
QString result(const UploadReport::Facts& f)
{
    const UploadSummary& s = f.summary;
    const bool proved = f.checksum && f.checksum->provesEveryFile() &&
                        ProvedNotes::onlyNotes(s.problems(), static_cast<int>(s.errors()));
    const bool troubled = !s.problems().isEmpty() || s.errors() > 0;
    if (s.failed())
        return u"Failed"_s;
    if (f.checksum && (f.checksum->differ + f.checksum->missing + f.checksum->unreadable > 0 ||
                       !f.checksum->problems.isEmpty()))
        return u"Finished with problems"_s;
    if (troubled && !proved)
        return u"Finished with problems"_s;
    // Stands before the complete cases, so a folder that was still changing is told even when the
    // checksum proved every file.
    if (f.quiet.is == QuietOutcome::Case::gaveUp)
        return u"Uploaded what was there; the folder was still changing"_s;
    if (!proved)
        return u"Complete"_s;
    if (!troubled)
        return u"Complete, verified by checksum"_s;
    return u"Complete, verified by checksum; rclone's notes are below"_s;
}

} // namespace

QString UploadReport::fileName(const QDateTime& date, const QTimeZone& zone)
{
    return filePrefix() + u' ' + noColons(Format::dateTime(date, zone)) + u".txt"_s;
}

QString UploadReport::freeName(const QDateTime& date, const QString& folder, const QTimeZone& zone)
{
    // The namespace is spelled out because the bare name would find this member instead of the
    // free function.
    return RcloneKit::freeName(folder, fileName(date, zone));
}

// Gives one remote folder for each uploaded folder; single files add none. The destination itself
// is the answer when there were only single files, or when no pass got through, which includes an
// empty list of passes.
QList<RemoteLocation> UploadReport::homes(const UploadSpec& spec, const UploadSummary& summary,
                                          const QList<Landing>& landings)
{
    QList<RemoteLocation> folders;
    for (const LocalItem& item : spec.items) {
        if (!item.isDirectory)
            continue;
        // Matched by the item's full path, so two folders with the same name from different places
        // keep their own landings. Without a landing, the item's own name is used.
        const auto landing =
            std::ranges::find_if(landings, [&](const Landing& l) { return l.item == item.path; });
        folders.append(spec.destination.child(landing != landings.end() ? landing->folder : item.name()));
    }
    const bool anyGotThrough =
        std::ranges::any_of(summary.passes, [](const PassResult& p) { return !p.failed; });
    if (anyGotThrough && !folders.isEmpty())
        return folders;
    return {spec.destination};
}

QString UploadReport::text(const Facts& f, const QTimeZone& zone)
{
    const UploadSummary& s = f.summary;
    QStringList out{u"UPLOAD FINISHED REPORT"_s, QString()};

    out.append(row(u"Name"_s, f.spec.name));
    QStringList from;
    for (const LocalItem& item : f.spec.items)
        from.append(item.path);
    // Further paths start under the first one, indented by the width of the label column.
    out.append(row(u"From"_s, from.join(u'\n' + QString(labelWidth, u' '))));
    out.append(row(u"To"_s, f.spec.destination.shown()));
    for (const Landing& landing : f.landings)
        if (landing.renamePending())
            out.append(row(u"Folder"_s, f.spec.destination.child(landing.folder).shown()));
    if (f.scheduledFor)
        out.append(row(u"Scheduled"_s, u"to start at "_s + Format::dateTime(*f.scheduledFor, zone)));
    out.append(row(u"Started"_s, Format::dateTime(f.started, zone)));
    out.append(row(u"Finished"_s, Format::dateTime(f.finished, zone)));
    // Rounded to the nearest second: 1,499 ms counts as 1 second and 1,500 ms as 2.
    const double took = static_cast<double>(f.started.msecsTo(f.finished)) / 1000.0;
    out.append(row(u"Total time"_s, Format::hms(static_cast<qint64>(std::round(took)))));
    // A wait of less than a second is left out when the folder went quiet, but giving up is told
    // however short the wait was.
    if (f.quiet.is == QuietOutcome::Case::quiet && f.quiet.waited >= 1)
        out.append(row(u"Waited"_s, Format::hms(f.quiet.waited) + u" for the folder to stop changing"_s));
    else if (f.quiet.is == QuietOutcome::Case::gaveUp)
        out.append(row(u"Waited"_s, Format::hms(f.quiet.waited) + u", and the folder was still changing"_s));
    out.append(row(u"Uploaded"_s, files(s.transferred()) + u", "_s + s.bytesWords()));
    if (s.filesAgain() > 0)
        out.append(row(u"Went again"_s,
                       files(s.filesAgain()) + u" had to be sent more than once (the log says why)"_s));
    if (s.checks() > 0) {
        const qint64 found = s.foundByChecks();
        const QString finding = found > 0 ? u"found "_s + Format::count(found, u"new file"_s, u"new files"_s)
                                          : u"found nothing new"_s;
        out.append(row(u"Checks"_s, Format::number(s.checks()) + u" ("_s + finding + u")"_s));
    }
    if (s.sentAgain())
        out.append(
            row(u"Sent again"_s, u"once, after the folder went quiet: a file was still being written"_s));
    if (f.pickedUp)
        out.append(row(u"Picked up"_s, *f.pickedUp));
    out.append(row(u"In place"_s, inPlace(s)));
    if (f.checksum)
        out.append(row(u"Checksum"_s, f.checksum->summaryWords()));
    out.append(row(u"Result"_s, result(f)));

    const QStringList problems = s.problems();
    if (!problems.isEmpty()) {
        // Once a checksum proved every file, the lines are what rclone recovered from on the way, and
        // are told so; a line of its own would read as how the upload ended.
        const bool recovered = f.checksum && f.checksum->provesEveryFile() &&
                               ProvedNotes::onlyNotes(problems, static_cast<int>(s.errors()));
        out.append(QString());
        if (recovered) {
            out.append(u"Notes"_s);
            // Repeated notes are dropped before the list is cut, so the limit counts different
            // notes only.
            QStringList notes;
            for (const QString& line : problems)
                if (const QString note = ProvedNotes::noteWords(line); !notes.contains(note))
                    notes.append(note);
            listed(out, notes);
        } else {
            out.append(u"Problems"_s);
            listed(out, problems);
        }
    }

    // These pointers lead into the list of files itself, which must stay as it is until the
    // section below is written.
    QList<const FileTree::Leaf*> failedLeaves;
    if (f.files)
        for (const FileTree::Leaf& leaf : *f.files)
            if (leaf.failed())
                failedLeaves.append(&leaf);
    // Failed files are listed here only when there is a checksum result. Their check is read
    // without a test, so a leaf may count as failed only when its check is set.
    if (f.checksum && (!f.checksum->problems.isEmpty() || !failedLeaves.isEmpty())) {
        out.append(QString());
        out.append(u"Checksum problems"_s);
        // These lines are written in full; only the failed files below are cut at a limit.
        for (const QString& line : f.checksum->problems)
            out.append(u"  "_s + line);
        // Measured over all failed files, including those past the limit, so that the paths line
        // up in one column.
        qsizetype width = 0;
        for (const FileTree::Leaf* leaf : failedLeaves)
            width = std::max(width, checkWord(*leaf->check).size());
        for (qsizetype i = 0; i < std::min<qsizetype>(failedLeaves.size(), checksumListLimit); ++i) {
            const FileTree::Leaf& leaf = *failedLeaves.at(i);
            out.append(u"  "_s + checkWord(*leaf.check).leftJustified(width, u' ') + u"  "_s + leaf.path);
        }
        if (failedLeaves.size() > checksumListLimit)
            out.append(u"  and "_s + Format::number(failedLeaves.size() - checksumListLimit) +
                       u" more, marked in the list of files"_s);
    }

    const QStringList resolved = s.resolved();
    if (!resolved.isEmpty()) {
        out.append(QString());
        out.append(u"Put right by a later look"_s);
        listed(out, resolved);
    }

    // The copied names stand in only when there is no list of files. A list that is there but
    // empty is taken as it is, and the section is left out.
    QList<FileTree::Leaf> leaves;
    if (f.files) {
        leaves = *f.files;
    } else {
        for (const QString& name : s.copied())
            leaves.append(FileTree::Leaf{name, std::nullopt, std::nullopt, false});
    }
    if (!leaves.isEmpty()) {
        out.append(QString());
        out.append(u"Files"_s);
        for (const QString& line : FileTree::lines(f.spec.destination.shown(), leaves))
            out.append(u"  "_s + line);
    }
    // Joining puts breaks only between lines, so the last one gets its own.
    return out.join(u'\n') + u'\n';
}

} // namespace RcloneKit
