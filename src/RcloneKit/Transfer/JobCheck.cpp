#include "RcloneKit/Transfer/JobCheck.h"

#include <algorithm>

namespace RcloneKit::JobCheck {

qint64 missingFiles(const JobPlan& plan, const std::optional<TransferStats>& stats,
                    std::optional<qint64> found)
{
    if (!plan.filesFrom || plan.filesFrom->isEmpty())
        return 0;
    const qint64 listed = plan.filesFrom->size();
    if (plan.kind == JobPlan::Kind::delete_)
        return stats ? std::max<qint64>(0, listed - stats->deletes) : 0;
    return found ? std::max<qint64>(0, listed - *found) : 0;
}

qint64 extraDeletes(const JobPlan& plan, const std::optional<TransferStats>& stats)
{
    if (plan.kind != JobPlan::Kind::delete_ || !plan.filesFrom || plan.filesFrom->isEmpty() || !stats)
        return 0;
    return std::max<qint64>(0, stats->deletes - plan.filesFrom->size());
}

} // namespace RcloneKit::JobCheck
