/*
 * Adds up the passes of an upload task and words the result. The totals are plain sums over all
 * passes, while errors() and problems() first ask putRight() which passes a later clean one made
 * good, and resolved() lists the lines of just those. The wording of totals borrows the rule of a
 * single pass through asPass(), so both read alike. Nothing is cached, so a change to the list of
 * passes shows in the next call.
 */
#include "RcloneKit/Transfer/UploadSummary.h"

#include "RcloneKit/Transfer/UploadJson.h"
#include "RcloneKit/Util/Format.h"

#include <QJsonArray>
#include <algorithm>

namespace RcloneKit {

using namespace Qt::StringLiterals;

namespace {

// The field is a pointer to a member, so one loop serves each of the totals; no passes give 0.
template <typename Field> qint64 sum(const QList<PassResult>& passes, Field field)
{
    qint64 total = 0;
    for (const PassResult& pass : passes)
        total += pass.*field;
    return total;
}

// The caller keeps `seen` across calls, which is what drops a line repeated in a later pass and
// not just within one list. Lines keep the order in which they first appear.
void appendOnce(QStringList& out, QSet<QString>& seen, const QStringList& lines,
                const QSet<QString>& skip = {})
{
    for (const QString& line : lines) {
        if (skip.contains(line) || seen.contains(line))
            continue;
        seen.insert(line);
        out.append(line);
    }
}

} // namespace

// --- PassResult -------------------------------------------------------------------------------------

bool PassResult::landedDiffers() const
{
    // A landed count of 0 is not taken as a difference, so words() then gives the bytes sent
    // alone. With filesAgain 1, landed 1200 and bytes 1500 the result is true; with landed 1500 it
    // is false.
    return filesAgain > 0 && landed > 0 && landed < bytes;
}

QString PassResult::words() const
{
    if (landedDiffers())
        return Format::bytes(landed) + u" landed, "_s + Format::bytes(bytes) + u" sent"_s;
    return Format::bytes(bytes);
}

QString PassResult::shortWords() const
{
    return Format::bytes(landedDiffers() ? landed : bytes);
}

QJsonObject PassResult::toJson() const
{
    QJsonObject object{{u"transferred"_s, transferred},
                       {u"alreadyThere"_s, alreadyThere},
                       {u"bytes"_s, bytes},
                       {u"errors"_s, errors},
                       {u"copied"_s, UploadJson::texts(copied)},
                       {u"problems"_s, UploadJson::texts(problems)},
                       {u"failed"_s, failed},
                       {u"incomplete"_s, incomplete},
                       {u"changedWhileRunning"_s, changedWhileRunning},
                       {u"again"_s, again},
                       {u"landed"_s, landed},
                       {u"filesAgain"_s, filesAgain},
                       {u"lost"_s, lost}};
    // Left out rather than written as 0, so that "not counted" and "no files" stay apart after
    // reading.
    if (expected)
        object.insert(u"expected"_s, *expected);
    return object;
}

std::optional<PassResult> PassResult::fromJson(const QJsonObject& object)
{
    using UploadJson::optional;
    PassResult pass;
    // A missing key leaves the field at its default, so even an empty object reads as a pass; a
    // key of the wrong type ends the chain and refuses it.
    const bool read =
        optional(object, "transferred"_L1, pass.transferred) &&
        optional(object, "alreadyThere"_L1, pass.alreadyThere) && optional(object, "bytes"_L1, pass.bytes) &&
        optional(object, "errors"_L1, pass.errors) && optional(object, "copied"_L1, pass.copied) &&
        optional(object, "problems"_L1, pass.problems) && optional(object, "failed"_L1, pass.failed) &&
        optional(object, "incomplete"_L1, pass.incomplete) &&
        optional(object, "expected"_L1, pass.expected) &&
        optional(object, "changedWhileRunning"_L1, pass.changedWhileRunning) &&
        optional(object, "again"_L1, pass.again) && optional(object, "landed"_L1, pass.landed) &&
        optional(object, "filesAgain"_L1, pass.filesAgain) && optional(object, "lost"_L1, pass.lost);
    if (!read)
        return std::nullopt;
    return pass;
}

// --- UploadSummary ----------------------------------------------------------------------------------

qint64 UploadSummary::transferred() const
{
    return sum(passes, &PassResult::transferred);
}

qint64 UploadSummary::bytes() const
{
    return sum(passes, &PassResult::bytes);
}

qint64 UploadSummary::landed() const
{
    return sum(passes, &PassResult::landed);
}

qint64 UploadSummary::filesAgain() const
{
    return sum(passes, &PassResult::filesAgain);
}

// Fills just the three fields that words(), shortWords() and landedDiffers() read; the rest stay
// at their defaults, so the result is no real pass and must not be stored or judged by its flags.
PassResult UploadSummary::asPass() const
{
    PassResult pass;
    pass.bytes = bytes();
    pass.landed = landed();
    pass.filesAgain = filesAgain();
    return pass;
}

QString UploadSummary::bytesWords() const
{
    return asPass().words();
}

QString UploadSummary::shortBytesWords() const
{
    return asPass().shortWords();
}

bool UploadSummary::landedDiffers() const
{
    return asPass().landedDiffers();
}

// Finds the last clean pass from the back, then collects the incomplete passes before it. Failed
// passes are never collected. For incomplete, failed, clean, incomplete the last clean position is
// 2 and the result is {0}; the pass at 3 still stands. Without a clean pass lastClean stays -1 and
// the set is empty.
QSet<qsizetype> UploadSummary::putRight() const
{
    QSet<qsizetype> positions;
    qsizetype lastClean = -1;
    for (qsizetype i = passes.size() - 1; i >= 0; --i) {
        if (!passes.at(i).failed && !passes.at(i).incomplete) {
            lastClean = i;
            break;
        }
    }
    for (qsizetype i = 0; i < lastClean; ++i)
        if (passes.at(i).incomplete && !passes.at(i).failed)
            positions.insert(i);
    return positions;
}

// An incomplete pass with 4 errors followed by a clean one with 1 gives 1, since the errors of the
// clean pass itself still count.
qint64 UploadSummary::errors() const
{
    const QSet<qsizetype> right = putRight();
    qint64 total = 0;
    for (qsizetype i = 0; i < passes.size(); ++i)
        if (!right.contains(i))
            total += passes.at(i).errors;
    return total;
}

QStringList UploadSummary::problems() const
{
    const QSet<qsizetype> right = putRight();
    QStringList out;
    QSet<QString> seen;
    for (qsizetype i = 0; i < passes.size(); ++i)
        if (!right.contains(i))
            appendOnce(out, seen, passes.at(i).problems);
    return out;
}

QStringList UploadSummary::resolved() const
{
    const QSet<qsizetype> right = putRight();
    const QStringList standing = problems();
    // A line that also occurs in a pass still standing is skipped, so no line is shown as both
    // resolved and open.
    const QSet<QString> skip(standing.begin(), standing.end());
    QStringList out;
    QSet<QString> seen;
    for (qsizetype i = 0; i < passes.size(); ++i)
        if (right.contains(i))
            appendOnce(out, seen, passes.at(i).problems, skip);
    return out;
}

QStringList UploadSummary::copied() const
{
    QStringList out;
    for (const PassResult& pass : passes)
        out += pass.copied;
    return out;
}

// Looks at the last pass alone: trouble in an earlier pass doesn't make the task failed once a
// clean pass ends it.
bool UploadSummary::failed() const
{
    return !passes.isEmpty() && (passes.last().failed || passes.last().incomplete);
}

qint64 UploadSummary::checks() const
{
    qint64 count = 0;
    // Starts at 1 because the first pass is the upload itself. A first pass, a check and a
    // send-again pass make one check.
    for (qsizetype i = 1; i < passes.size(); ++i)
        if (!passes.at(i).again)
            ++count;
    return count;
}

qint64 UploadSummary::foundByChecks() const
{
    qint64 total = 0;
    for (qsizetype i = 1; i < passes.size(); ++i)
        if (!passes.at(i).again)
            total += passes.at(i).transferred;
    return total;
}

bool UploadSummary::sentAgain() const
{
    return std::any_of(passes.begin(), passes.end(), [](const PassResult& pass) { return pass.again; });
}

qint64 UploadSummary::inPlace() const
{
    // Uses the last pass and no sum, because a later pass meets the same files again. If the first
    // sends 10 and a check then finds those 10 in place, this gives 10, where a sum would give 20.
    return passes.isEmpty() ? 0 : passes.last().transferred + passes.last().alreadyThere;
}

std::optional<qint64> UploadSummary::expected() const
{
    return passes.isEmpty() ? std::nullopt : passes.last().expected;
}

QJsonObject UploadSummary::toJson() const
{
    QJsonArray list;
    for (const PassResult& pass : passes)
        list.append(pass.toJson());
    return {{u"passes"_s, list}};
}

std::optional<UploadSummary> UploadSummary::fromJson(const QJsonObject& object)
{
    const QJsonValue list = object.value("passes"_L1);
    if (!list.isArray())
        return std::nullopt;
    UploadSummary summary;
    for (const QJsonValue& value : list.toArray()) {
        // One entry that is no readable pass refuses the whole summary, since dropping it would
        // shift the positions and falsify the totals; an empty array is fine.
        const std::optional<PassResult> pass =
            value.isObject() ? PassResult::fromJson(value.toObject()) : std::nullopt;
        if (!pass)
            return std::nullopt;
        summary.passes.append(*pass);
    }
    return summary;
}

} // namespace RcloneKit
