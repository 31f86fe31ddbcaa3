/*
 * Compares the names a run was limited to with what rclone counted, and words the shortfall. The
 * figures never go below 0, and 0 also stands for a run that cannot be judged, so it does not
 * prove that every name was found.
 */
#include "RcloneKit/Transfer/JobCheck.h"

#include "RcloneKit/Util/Format.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit::JobCheck {

qint64 missingFiles(const JobPlan& plan, const std::optional<TransferStats>& stats,
                    std::optional<qint64> found)
{
    if (!plan.filesFrom || plan.filesFrom->isEmpty())
        return 0;
    const qint64 listed = plan.filesFrom->size();
    // A deletion is judged by its own count and ignores `found`: 10 listed and 7 deleted gives 3
    // missing. With 12 deleted this gives 0, and extraDeletes reports the 2 beyond the list.
    if (plan.kind == JobPlan::Kind::delete_)
        return stats ? std::max<qint64>(0, listed - stats->deletes) : 0;
    return found ? std::max<qint64>(0, listed - *found) : 0;
}

QString missedSentence(const QStringList& listed, qint64 missing, const QStringList& names)
{
    constexpr qsizetype shown = 5;
    QStringList quoted;
    for (const QString& name : names.mid(0, shown)) {
        QString visible;
        for (const QChar c : name) {
            // Unicode's control pictures follow the order of the control characters from U+2400,
            // so a tab (0x09) shows as U+2409. DEL lies outside that run and needs its own case.
            if (c.unicode() < 0x20)
                visible += QChar(0x2400 + c.unicode());
            else if (c.unicode() == 0x7f)
                visible += QChar(0x2421);
            else
                visible += c;
        }
        quoted << QChar(0x201c) + visible + QChar(0x201d);
    }
    QString text =
        missing >= listed.size()
            ? (listed.size() == 1 ? u"The chosen file could not be found, so it was not sent"_s
                                  : u"None of the "_s + Format::count(listed.size(), u"chosen file"_s) +
                                        u" could be found, so none was sent"_s)
            : Format::number(missing) + u" of the "_s + Format::count(listed.size(), u"chosen file"_s) +
                  u" could not be found, so "_s + (missing == 1 ? u"it was"_s : u"they were"_s) +
                  u" not sent"_s;
    if (quoted.isEmpty())
        return text + u'.';
    text += u": "_s + quoted.join(u", "_s);
    // With 7 names, five are quoted and "and 2 more" follows.
    if (names.size() > shown)
        text += u" and "_s + Format::number(names.size() - shown) + u" more"_s;
    return text + u'.';
}

qint64 extraDeletes(const JobPlan& plan, const std::optional<TransferStats>& stats)
{
    if (plan.kind != JobPlan::Kind::delete_ || !plan.filesFrom || plan.filesFrom->isEmpty() || !stats)
        return 0;
    return std::max<qint64>(0, stats->deletes - plan.filesFrom->size());
}

} // namespace RcloneKit::JobCheck
