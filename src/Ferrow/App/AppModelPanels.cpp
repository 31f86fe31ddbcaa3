// What the browser panels ask of the root model about transfers: the queue their downloads and
// deletions go to. Copies that keep what is there join with the questions about those files; the
// refusals are with the queue's wiring (AppModelTransfers.cpp).

#include "Ferrow/App/AppModel.h"

namespace Ferrow {

using namespace RcloneKit;

TransferQueue* AppModel::transferQueue() const
{
    return m_queue.get();
}

void AppModel::copyKeepingWhatIsThere(const QList<JobPlan>& plans)
{
    Q_UNUSED(plans);
}

} // namespace Ferrow
