/*
 * Tells from a run's exit status whether its time limit ended it, letting the log text decide for
 * status 7; the list overload searches the messages, then asks the other.
 */
#include "RcloneKit/Core/TimeLimit.h"

#include <algorithm>

namespace RcloneKit::TimeLimit {

bool isLimitText(QStringView text)
{
    return text.contains(QLatin1StringView("max transfer duration reached"));
}

bool reached(int status, bool sawLimitText)
{
    return status == 10 || (status == 7 && sawLimitText);
}

bool reached(int status, const QList<LogLine>& lines)
{
    return reached(status, std::any_of(lines.begin(), lines.end(),
                                       [](const LogLine& line) { return isLimitText(line.message); }));
}

} // namespace RcloneKit::TimeLimit
