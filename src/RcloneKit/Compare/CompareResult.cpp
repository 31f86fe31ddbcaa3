/*
 * Joins the scan of a folder on this computer with rclone's answers per path, and turns them into
 * counts, leaves and a verdict on deleting the folder. The constructor sorts the scanned files
 * into answered and not compared, adds failed answers for paths the scan lacks, and calls judge
 * last, because judge reads the stored members. settled stores the two facts learnt later and
 * judges again without recounting. checksumWords and problemLeaves work from the same counts and
 * leaves on each call, so they need no state of their own.
 */
#include "RcloneKit/Compare/CompareResult.h"

#include "RcloneKit/Compare/ChecksumTally.h"
#include "RcloneKit/Util/Format.h"

#include <QSet>
#include <algorithm>

namespace RcloneKit {

namespace {

QString N(qint64 n)
{
    return Format::number(n);
}

// Only exactly 1 takes the singular; 0 would take the plural. Both words are read as Latin-1, so
// they must not hold UTF-8 text.
QString pick(qint64 n, const char* one, const char* many)
{
    return QLatin1String(n == 1 ? one : many);
}

void count(CompareCounts& counts, FileCheck check)
{
    // Each value raises exactly one counter, which keeps compared() equal to the number of answers
    // counted. A new FileCheck value needs its own case, or its files would vanish from the totals
    // and could not stop a safe verdict.
    switch (check) {
    case FileCheck::match:
        ++counts.matched;
        break;
    case FileCheck::differs:
        ++counts.differ;
        break;
    case FileCheck::missing:
        ++counts.missing;
        break;
    case FileCheck::unreadable:
        ++counts.unreadable;
        break;
    }
}

// A name that was not UTF-8 on disk reads with U+FFFD in it, and so may meet another name's answer
// or a remote copy under another name: such a file is never taken as compared.
bool undecodable(const QString& name)
{
    return name.contains(QChar::ReplacementCharacter);
}

} // namespace

// The parameters have been moved from when the body runs, so the body must read m_scan and
// m_checks. Example: three scanned files with two matches and one without an answer give matched 2
// and notCompared 1, and the verdict cannot be safe.
CompareResult::CompareResult(QString local, QString remote, LocalScan scan, QHash<QString, FileCheck> checks,
                             std::optional<QString> hash, int sizeOnly, QStringList errors,
                             bool changedMeanwhile, SelfCheck self)
    : m_local(std::move(local)), m_remote(std::move(remote)), m_scan(std::move(scan)),
      m_checks(std::move(checks)), m_hash(std::move(hash)), m_sizeOnly(sizeOnly), m_errors(std::move(errors)),
      m_changedMeanwhile(changedMeanwhile), m_self(std::move(self))
{
    m_leaves.reserve(m_scan.files.size());
    for (const LocalFile& file : std::as_const(m_scan.files)) {
        const auto found = m_checks.constFind(file.name);
        // An answer found under an undecodable name is ignored, since it may belong to another
        // file. The file then counts as not compared, which rules out a safe verdict.
        if (found != m_checks.constEnd() && !undecodable(file.name)) {
            count(m_counts, found.value());
            m_leaves.append({file.name, file.size, found.value(), false});
        } else {
            ++m_counts.notCompared;
            m_leaves.append({file.name, file.size, std::nullopt, true});
        }
    }
    // Only a failed answer for a path the scan did not have counts, and most comparisons have none:
    // the scan's names are gathered only for them.
    QList<std::pair<QByteArray, QString>> unseen;
    const bool anyFailed = std::any_of(m_checks.constBegin(), m_checks.constEnd(),
                                       [](FileCheck check) { return check != FileCheck::match; });
    if (anyFailed) {
        QSet<QString> seen;
        seen.reserve(m_scan.files.size());
        for (const LocalFile& file : std::as_const(m_scan.files))
            seen.insert(file.name);
        // A match for a path outside the scan is dropped, as it says nothing about a scanned file.
        // A failed one is kept and makes the verdict notSafe, even when every scanned file
        // matched. An undecodable name is in the scan's set too, so its ignored answer does not
        // come back here.
        for (auto it = m_checks.constBegin(); it != m_checks.constEnd(); ++it)
            if (!seen.contains(it.key()) && it.value() != FileCheck::match)
                unseen.append({it.key().toUtf8(), it.key()});
    }
    // A QHash has no dependable order, so sorting by UTF-8 bytes gives the same leaves in the same
    // order each time. That matters for the report and for operator==, which compares m_leaves as
    // a list.
    std::sort(unseen.begin(), unseen.end());
    for (const auto& [bytes, path] : unseen) {
        const FileCheck check = m_checks.value(path);
        count(m_counts, check);
        // The scan never met this path, so there is no size to give.
        m_leaves.append({path, std::nullopt, check, false});
    }
    m_verdict = judge();
}

// Callable only on an rvalue, because the object is moved out into the returned one and must not
// be used afterwards. Both members have to be set before judge runs, since the verdict depends on
// them.
CompareResult CompareResult::settled(bool changedMeanwhile, SelfCheck self) &&
{
    m_changedMeanwhile = changedMeanwhile;
    m_self = std::move(self);
    m_verdict = judge();
    return std::move(*this);
}

std::optional<QString> CompareResult::hashName() const
{
    ChecksumTally tally;
    tally.hash = m_hash;
    return tally.hashName();
}

// Tests in falling order of gravity. A failed file returns notSafe at once, without the caveats;
// otherwise a single caveat is enough for notProven; only with no caveat can the answer be safe or
// nothing. Notes go into the details of every verdict and never change its kind.
CompareVerdict CompareResult::judge() const
{
    const CompareCounts& c = m_counts;
    QStringList notes;
    if (const qsizetype n = m_scan.ignored.size(); n >= 1)
        notes.append(N(n) + u' ' + pick(n, "system file", "system files") +
                     QStringLiteral(" (such as .DS_Store) ") + pick(n, "was", "were") +
                     QStringLiteral(" left out."));
    if (const int n = m_scan.emptyFolders; n >= 1)
        notes.append(N(n) + u' ' + pick(n, "empty folder", "empty folders") + u' ' + pick(n, "is", "are") +
                     QStringLiteral(" not on the remote. Folders with nothing in them are not compared."));

    if (c.wrong() >= 1) {
        QStringList parts;
        if (c.missing >= 1)
            parts.append(N(c.missing) + u' ' + pick(c.missing, "file", "files") + u' ' +
                         pick(c.missing, "is", "are") + QStringLiteral(" not on the remote"));
        if (c.differ >= 1)
            parts.append(N(c.differ) + u' ' + pick(c.differ, "file", "files") + u' ' +
                         pick(c.differ, "is", "are") + QStringLiteral(" different on the remote"));
        if (c.unreadable >= 1)
            parts.append(N(c.unreadable) + u' ' + pick(c.unreadable, "file", "files") +
                         QStringLiteral(" could not be read"));
        // With missing 2 and differ 1 the summary reads "2 files are not on the remote, 1 file is
        // different on the remote. Do not delete the folder yet."
        QString summary = parts.join(QStringLiteral(", "));
        summary.replace(0, 1, summary.left(1).toUpper());
        QStringList details;
        if (c.matched >= 1)
            details.append(N(c.matched) + u' ' + pick(c.matched, "other file", "other files") + u' ' +
                           pick(c.matched, "matches", "match") + u'.');
        details += notes;
        return {CompareVerdict::Kind::notSafe, QStringLiteral("Not safe to delete"),
                summary + QStringLiteral(". Do not delete the folder yet."), details};
    }

    // The first caveat becomes the summary and the rest become details, so the order of the blocks
    // below decides which reason the user reads first. Whatever the self check found comes before
    // everything else.
    QStringList caveats;
    // Where a kind adds two strings, the first must stand alone as a summary and the second
    // explain it as a detail.
    switch (m_self.kind) {
    case SelfCheck::Kind::apart:
        break;
    case SelfCheck::Kind::same:
        caveats << QStringLiteral("The remote folder is this folder.")
                << QStringLiteral("It is the same folder reached another way, so every file matched itself. "
                                  "Deleting it would delete the only copy.");
        break;
    case SelfCheck::Kind::inside:
        caveats << QStringLiteral("The remote folder is inside this folder.")
                << QStringLiteral("Deleting this folder would delete the remote copy with it.");
        break;
    case SelfCheck::Kind::holds:
        caveats << QStringLiteral("The remote folder holds this folder.")
                << QStringLiteral("Deleting this folder would delete part of the remote folder with it.");
        break;
    case SelfCheck::Kind::untold:
        caveats << QStringLiteral("Ferrow could not tell whether the remote folder is this folder.");
        if (!m_self.why.isEmpty())
            caveats << m_self.why + (m_self.why.endsWith(u'.') ? QString() : QStringLiteral("."));
        break;
    }
    if (m_changedMeanwhile)
        caveats.append(
            QStringLiteral("Files on this computer changed while they were being compared. Compare "
                           "again when they stop changing."));
    // Without a hash every compared file was judged by size, so one general sentence replaces the
    // count. With a hash, only the files in m_sizeOnly lack a checksum. Either way equal sizes do
    // not prove equal contents, so safe is ruled out.
    if (c.compared() >= 1 && !m_hash)
        caveats.append(QStringLiteral("This remote keeps no checksum, so only the sizes of the files were "
                                      "compared. Sizes can match when the contents do not."));
    else if (m_sizeOnly >= 1)
        caveats.append(
            N(m_sizeOnly) + u' ' + pick(m_sizeOnly, "file", "files") +
            QStringLiteral(" could only be compared by size, because the remote keeps no checksum for ") +
            pick(m_sizeOnly, "it", "them") + u'.');
    if (const int n = c.notCompared; n >= 1) {
        const bool lineBreak = std::any_of(m_scan.files.begin(), m_scan.files.end(), [](const LocalFile& f) {
            return LocalScan::hasLineBreak(f.name);
        });
        caveats.append(N(n) + u' ' + pick(n, "file", "files") + u' ' + pick(n, "was", "were") +
                       QStringLiteral(" not compared") +
                       (lineBreak ? QStringLiteral(" (a line break in a name cannot be listed).")
                                  : QStringLiteral(".")));
    }
    // Links do not appear in the counts, so without this caveat a folder whose files all match
    // would be called safe although its links would be lost.
    if (const qsizetype n = m_scan.links.size(); n >= 1)
        caveats.append(N(n) + u' ' + pick(n, "link", "links") +
                       QStringLiteral(" in the folder cannot be copied to a remote, so ") +
                       pick(n, "it", "they") + QStringLiteral(" would be lost."));
    // Files in such a folder never reached the scan, so no count can show them. This also keeps a
    // folder with no readable files from being reported as having nothing to compare.
    if (const qsizetype n = m_scan.unreadable.size(); n >= 1)
        caveats.append(N(n) + u' ' + pick(n, "folder", "folders") +
                       QStringLiteral(" on this computer could not be opened, so what is in ") +
                       pick(n, "it", "them") + QStringLiteral(" is unknown."));
    // At most three errors are quoted, but a single one already prevents a safe verdict. The full
    // list stays in m_errors.
    for (qsizetype i = 0; i < std::min<qsizetype>(m_errors.size(), 3); ++i) {
        const QString& e = m_errors.at(i);
        caveats.append(QStringLiteral("rclone said: ") + e +
                       (e.endsWith(u'.') ? QString() : QStringLiteral(".")));
    }

    // At this point wrong() and notCompared are both 0, so matched covers every scanned file and
    // "All" holds. A hash is set too whenever matched is at least 1, as its absence would have
    // added a caveat. With matched at 0, the scan had no files.
    if (caveats.isEmpty()) {
        if (c.matched >= 1) {
            const QString name = hashName().value_or(QString());
            const QString summary = c.matched == 1
                                        ? QStringLiteral("The file is on the remote with the same ") + name +
                                              QStringLiteral(" checksum.")
                                        : QStringLiteral("All ") + N(c.matched) +
                                              QStringLiteral(" files are on the remote with the same ") +
                                              name + QStringLiteral(" checksum.");
            return {CompareVerdict::Kind::safe, QStringLiteral("Safe to delete"), summary, notes};
        }
        return {CompareVerdict::Kind::nothing, QStringLiteral("Nothing to compare"),
                QStringLiteral("The folder on this computer has no files in it."), notes};
    }
    const QString summary = caveats.takeFirst();
    return {CompareVerdict::Kind::notProven, QStringLiteral("Cannot confirm"), summary, caveats + notes};
}

QString CompareResult::checksumWords() const
{
    const CompareCounts& c = m_counts;
    // Returns early so that the text never reads "0 of 0", and tells an empty folder from one
    // whose files all went without an answer.
    if (c.compared() == 0)
        return c.notCompared == 0 ? QStringLiteral("no files to compare")
                                  : QStringLiteral("no file was compared");
    QString text = N(c.matched) + QStringLiteral(" of ") + N(c.compared()) + u' ' +
                   pick(c.compared(), "file", "files") + QStringLiteral(" match");
    QStringList wrong;
    if (c.differ >= 1)
        wrong.append(N(c.differ) + pick(c.differ, " differs", " differ"));
    if (c.missing >= 1)
        wrong.append(N(c.missing) + QStringLiteral(" missing"));
    if (c.unreadable >= 1)
        wrong.append(N(c.unreadable) + QStringLiteral(" could not be read"));
    if (!wrong.isEmpty())
        text += QStringLiteral(", ") + wrong.join(QStringLiteral(", "));
    // With five matches, a hash and m_sizeOnly at 2, the text gains the hash name and "(2 files by
    // size only)". Without a hash name it ends in ", by size only" and gives no separate count.
    if (const std::optional<QString> name = hashName()) {
        text += QStringLiteral(", by ") + *name;
        if (m_sizeOnly >= 1)
            text += QStringLiteral(" (") + N(m_sizeOnly) + u' ' + pick(m_sizeOnly, "file", "files") +
                    QStringLiteral(" by size only)");
    } else {
        text += QStringLiteral(", by size only");
    }
    if (c.notCompared >= 1)
        text += QStringLiteral("; ") + N(c.notCompared) + u' ' + pick(c.notCompared, "file", "files") +
                QStringLiteral(" left out");
    return text;
}

QList<FileTree::Leaf> CompareResult::problemLeaves() const
{
    // Two passes keep the order of m_leaves within each group. No leaf is added twice, because
    // failed() needs a check and the constructor sets leftOut only on leaves without one.
    QList<FileTree::Leaf> out;
    for (const FileTree::Leaf& leaf : m_leaves)
        if (leaf.failed())
            out.append(leaf);
    for (const FileTree::Leaf& leaf : m_leaves)
        if (leaf.leftOut)
            out.append(leaf);
    return out;
}

} // namespace RcloneKit
