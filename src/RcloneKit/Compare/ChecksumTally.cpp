/*
 * Judges, words, adds up and stores the counts of a checksum check. hasProblems and
 * provesEveryFile turn the counts into a yes or no, while problemWords, rowWords and summaryWords
 * turn them into sentences, all by way of checked(), hashName and the small helpers for numbers
 * and nouns as needed. operator+ joins two tallies into a third, and toJson and fromJson have to
 * agree on their keys for a stored tally to come back.
 */
#include "RcloneKit/Compare/ChecksumTally.h"

#include "RcloneKit/Util/Format.h"

#include <QJsonArray>

namespace RcloneKit {

namespace {

QString files(qint64 n)
{
    return n == 1 ? QStringLiteral("file") : QStringLiteral("files");
}

QString counted(qint64 n)
{
    return Format::number(n) + u' ' + files(n);
}

} // namespace

// Not the opposite of provesEveryFile: a tally with three matches, one of them by size only, has
// no problem and still proves nothing.
bool ChecksumTally::hasProblems() const
{
    return differ + missing + unreadable > 0 || !problems.isEmpty();
}

bool ChecksumTally::provesEveryFile() const
{
    // Each condition closes one way to look complete without being so. Without checked() > 0, a
    // run that compared no file would count as proof, and without the hash, a comparison of sizes
    // would.
    return hash.has_value() && checked() > 0 && differ == 0 && missing == 0 && unreadable == 0 &&
           sizeOnly == 0 && notChecked == 0 && keptBack == 0 && !skipped && problems.isEmpty();
}

std::optional<QString> ChecksumTally::hashName() const
{
    if (!hash)
        return std::nullopt;
    // Lowered for the comparisons only, so "SHA1" and "sha1" both give "SHA-1"; the field keeps
    // the spelling it was given.
    const QString lower = hash->toLower();
    if (lower == QLatin1String("md5"))
        return QStringLiteral("MD5");
    if (lower == QLatin1String("sha1"))
        return QStringLiteral("SHA-1");
    if (lower == QLatin1String("sha256"))
        return QStringLiteral("SHA-256");
    if (lower == QLatin1String("crc32"))
        return QStringLiteral("CRC-32");
    if (lower == QLatin1String("dropbox"))
        return QStringLiteral("Dropbox hash");
    if (lower == QLatin1String("quickxor"))
        return QStringLiteral("QuickXorHash");
    return hash->toUpper();
}

std::optional<QString> ChecksumTally::problemWords() const
{
    QStringList parts;
    if (differ > 0)
        parts.append(counted(differ) +
                     (differ == 1 ? QStringLiteral(" differs") : QStringLiteral(" differ")));
    // The noun goes with the first part only. Two missing and one unreadable give "Checksum: 2
    // files missing, 1 could not be read at the destination".
    if (missing > 0)
        parts.append((parts.isEmpty() ? counted(missing) : Format::number(missing)) +
                     QStringLiteral(" missing"));
    if (unreadable > 0)
        parts.append((parts.isEmpty() ? counted(unreadable) : Format::number(unreadable)) +
                     QStringLiteral(" could not be read"));
    // The error sentences are used only when no file has a bad result, and then just the first of
    // them; otherwise the counts speak.
    if (parts.isEmpty()) {
        if (problems.isEmpty())
            return std::nullopt;
        return QStringLiteral("Checksum not finished: ") + problems.first();
    }
    return QStringLiteral("Checksum: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(" at the destination");
}

QString ChecksumTally::rowWords() const
{
    if (skipped && checked() == 0)
        return QStringLiteral("Checksum skipped");
    // With 3 matches, 2 differing, the hash "md5" and a check cut short, this reads "Checksum
    // skipped part way: 3 of 5 files match, MD5". The noun follows the total, not the matches.
    return QStringLiteral("Checksum") + (skipped ? QStringLiteral(" skipped part way") : QString()) +
           QStringLiteral(": ") + Format::number(matched) + QStringLiteral(" of ") + counted(checked()) +
           QStringLiteral(" match, ") + hashName().value_or(QStringLiteral("sizes only"));
}

QString ChecksumTally::summaryWords() const
{
    if (skipped && checked() == 0)
        return QStringLiteral("skipped");
    QString text;
    if (checked() == 0) {
        // Nothing was checked in either case; the error sentences tell a check that failed from
        // one that had no files.
        text = problems.isEmpty() ? QStringLiteral("no files to check") : QStringLiteral("could not run");
    } else {
        QStringList wrong;
        if (differ > 0)
            wrong.append(Format::number(differ) +
                         (differ == 1 ? QStringLiteral(" differs") : QStringLiteral(" differ")));
        if (missing > 0)
            wrong.append(Format::number(missing) + QStringLiteral(" missing"));
        if (unreadable > 0)
            wrong.append(Format::number(unreadable) + QStringLiteral(" could not be read"));
        if (!wrong.isEmpty())
            text = wrong.join(QStringLiteral(", ")) + QStringLiteral(", ");
        // The text is empty here or ends in ", ". One differing, two missing and 37 matched by
        // "md5" give "1 differs, 2 missing, 37 of 40 files match, by MD5".
        text +=
            Format::number(matched) + QStringLiteral(" of ") + counted(checked()) + QStringLiteral(" match");
        if (const std::optional<QString> name = hashName()) {
            text += QStringLiteral(", by ") + *name;
            // Named only beside a hash, where it is the exception; without one, the sentence below
            // says it of all files.
            if (sizeOnly > 0)
                text += QStringLiteral(" (") + counted(sizeOnly) +
                        QStringLiteral(" by size only: no checksum at one end)");
        } else {
            text += QStringLiteral(", by size only: the destination keeps no checksum rclone can compare");
        }
    }
    if (notChecked > 0)
        text += QStringLiteral("; ") + counted(notChecked) +
                QStringLiteral(" not checked (a line break in the name)");
    // Two files kept back by "--max-size" add "; 2 files not checked (kept back by your own rclone
    // flag --max-size)". Here "flag" or "flags" follows the number of flags, and "it" or "them"
    // the number of files.
    if (keptBack > 0) {
        text += QStringLiteral("; ") + counted(keptBack) + QStringLiteral(" not checked (");
        if (keptBackBy.isEmpty())
            text += QStringLiteral("rclone gave no answer for ") +
                    (keptBack == 1 ? QStringLiteral("it)") : QStringLiteral("them)"));
        else
            text += QStringLiteral("kept back by your own rclone ") +
                    (keptBackBy.size() == 1 ? QStringLiteral("flag ") : QStringLiteral("flags ")) +
                    keptBackBy.join(QStringLiteral(", ")) + u')';
    }
    // Put in front at the end, so that it leads the finished sentence whichever branches built it.
    if (skipped)
        text = QStringLiteral("skipped part way; ") + text;
    return text;
}

// The order of the two matters: the left side's hash wins, and its flags and error sentences come
// first. Adding to an empty tally therefore gives the other one's values back.
ChecksumTally ChecksumTally::operator+(const ChecksumTally& other) const
{
    ChecksumTally sum = *this;
    sum.matched += other.matched;
    sum.differ += other.differ;
    sum.missing += other.missing;
    sum.unreadable += other.unreadable;
    sum.sizeOnly += other.sizeOnly;
    sum.notChecked += other.notChecked;
    sum.keptBack += other.keptBack;
    // Flags are joined without repeats because summaryWords prints the whole list and takes its
    // size for the choice of "flag" or "flags".
    for (const QString& flag : other.keptBackBy)
        if (!sum.keptBackBy.contains(flag))
            sum.keptBackBy.append(flag);
    if (!sum.hash)
        sum.hash = other.hash;
    sum.problems += other.problems;
    // One check cut short marks the whole sum, which also keeps provesEveryFile false for it.
    sum.skipped = skipped || other.skipped;
    return sum;
}

QJsonObject ChecksumTally::toJson() const
{
    QJsonObject o{{QStringLiteral("matched"), matched},
                  {QStringLiteral("differ"), differ},
                  {QStringLiteral("missing"), missing},
                  {QStringLiteral("unreadable"), unreadable},
                  {QStringLiteral("sizeOnly"), sizeOnly},
                  {QStringLiteral("notChecked"), notChecked},
                  {QStringLiteral("problems"), QJsonArray::fromStringList(problems)},
                  {QStringLiteral("skipped"), skipped}};
    if (hash)
        o.insert(QStringLiteral("hash"), *hash);
    // Without these keys fromJson falls back to 0 and an empty list, so flags are stored only
    // together with a count above 0.
    if (keptBack > 0) {
        o.insert(QStringLiteral("keptBack"), keptBack);
        o.insert(QStringLiteral("keptBackBy"), QJsonArray::fromStringList(keptBackBy));
    }
    return o;
}

ChecksumTally ChecksumTally::fromJson(const QJsonObject& o)
{
    ChecksumTally t;
    const auto integer = [&](const char* key, int fallback) {
        // The fallback also serves for a value that is not a whole number, so a damaged entry
        // reads as 0 instead of failing.
        return o.value(QLatin1String(key)).toInt(fallback);
    };
    t.matched = integer("matched", 0);
    t.differ = integer("differ", 0);
    t.missing = integer("missing", 0);
    t.unreadable = integer("unreadable", 0);
    t.sizeOnly = integer("sizeOnly", 0);
    t.notChecked = integer("notChecked", 0);
    t.keptBack = integer("keptBack", 0);
    for (const QJsonValue& v : o.value(QStringLiteral("keptBackBy")).toArray())
        if (v.isString())
            t.keptBackBy.append(v.toString());
    // The test for a string leaves the hash without a value when the key is missing. Taking
    // toString() alone would store an empty string, and provesEveryFile would accept that as a
    // hash.
    if (o.value(QStringLiteral("hash")).isString())
        t.hash = o.value(QStringLiteral("hash")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("problems")).toArray())
        if (v.isString())
            t.problems.append(v.toString());
    t.skipped = o.value(QStringLiteral("skipped")).toBool(false);
    return t;
}

} // namespace RcloneKit
