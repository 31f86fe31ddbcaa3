/*
 * Writes the result of a folder comparison as a plain text report. text builds it as a list of
 * lines, from labelled rows through the files with problems and the links down to the file list,
 * and fileName names it after the time the comparison finished. save joins the two: it encodes the
 * text as UTF-8, picks a free name in the folder and writes the file.
 */
#include "RcloneKit/Compare/CompareReport.h"

#include "RcloneKit/Util/Format.h"
#include "RcloneKit/Util/FreeName.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace RcloneKit::CompareReport {

using namespace Qt::StringLiterals;

namespace {

// Labels stay under 13 characters, so every value starts in the 14th column.
QString row(const QString& label, const QString& value)
{
    // leftJustified pads but does not cut, so a label of 13 characters or more would run straight
    // into its value. "Local folder" has 12 and leaves one blank.
    return label.leftJustified(13, u' ') + value;
}

qint64 wholeSeconds(const QDateTime& started, const QDateTime& finished)
{
    // Divided as a floating-point number so that rounding sees the fraction: 1499 ms give 1 and
    // 1500 ms give 2. The lower bound of 0 covers a clock that was set back during the run.
    const double seconds = static_cast<double>(started.msecsTo(finished)) / 1000.0;
    return std::max<qint64>(0, static_cast<qint64>(std::round(seconds)));
}

} // namespace

QString fileName(const QDateTime& finished, const QTimeZone& zone)
{
    // The colons of the time are taken out because Windows does not allow them in file names.
    return QString::fromLatin1(filePrefix) + u' ' + Format::dateTime(finished, zone).remove(u':') + u".txt"_s;
}

QString text(const CompareResult& result, const QDateTime& started, const QDateTime& finished,
             const QTimeZone& zone)
{
    const CompareVerdict& verdict = result.verdict();
    const LocalScan& scan = result.scan();
    QStringList lines{
        u"COMPARISON REPORT"_s,
        QString(),
        row(u"Local folder"_s, result.local()),
        row(u"Remote"_s, result.remote()),
        row(u"Started"_s, Format::dateTime(started, zone)),
        row(u"Finished"_s, Format::dateTime(finished, zone)),
        row(u"Total time"_s, Format::hms(wholeSeconds(started, finished))),
        row(u"Local files"_s,
            Format::count(scan.files.size(), u"file"_s) + u", "_s + Format::bytes(scan.bytes())),
        row(u"Checksum"_s, result.checksumWords()),
        row(u"Result"_s, verdict.headline),
        QString(),
        verdict.summary,
    };
    for (const QString& detail : verdict.details)
        lines.append(u"  "_s + detail);

    const QList<FileTree::Leaf> problems = result.problemLeaves();
    if (!problems.isEmpty()) {
        // The longest word sets the column of the paths. With a longest word of 7 characters, each
        // path starts after 2 + 7 + 2 = 11 characters.
        qsizetype width = 0;
        for (const FileTree::Leaf& leaf : problems)
            width = std::max(width, leaf.word().size());
        lines << QString() << u"Files to look at"_s;
        for (qsizetype i = 0; i < std::min<qsizetype>(problems.size(), listLimit); ++i)
            lines.append(u"  "_s + problems.at(i).word().leftJustified(width, u' ') + u"  "_s +
                         problems.at(i).path);
        // Says how many the limit left out: with listLimit + 3 problems it reads "and 3 more".
        if (problems.size() > listLimit)
            lines.append(u"  and "_s + QString::number(problems.size() - listLimit) +
                         u" more, marked in the list of files"_s);
    }
    if (!scan.links.isEmpty()) {
        lines << QString() << u"Links (not on the remote)"_s;
        for (qsizetype i = 0; i < std::min<qsizetype>(scan.links.size(), listLimit); ++i)
            lines.append(u"  "_s + scan.links.at(i));
        if (scan.links.size() > listLimit)
            lines.append(u"  and "_s + QString::number(scan.links.size() - listLimit) + u" more"_s);
    }
    // This list is not cut at listLimit, since the closing line of the shortened one above sends
    // the reader here.
    if (!result.leaves().isEmpty()) {
        lines << QString() << u"Files"_s;
        for (const QString& line : FileTree::lines(result.local(), result.leaves()))
            lines.append(u"  "_s + line);
    }
    return lines.join(u'\n') + u'\n';
}

std::optional<QString> save(const QString& folder, const CompareResult& result, const QDateTime& started,
                            const QDateTime& finished, const QTimeZone& zone)
{
    // Two comparisons ending in one minute would otherwise both find the same name free.
    static std::mutex naming;
    const QByteArray bytes = text(result, started, finished, zone).toUtf8();
    // Held from the choice of the name until the file is written, because a name stays free until
    // then. The text is built before, so a long report does not make another save wait. The lock
    // works within this process only.
    const std::lock_guard lock(naming);
    const QString path = QDir(folder).filePath(freeName(folder, fileName(finished, zone)));
    // A result that tests true is the failure here; the caller then gets no path.
    if (StateFile::write(path, bytes))
        return std::nullopt;
    return path;
}

} // namespace RcloneKit::CompareReport
