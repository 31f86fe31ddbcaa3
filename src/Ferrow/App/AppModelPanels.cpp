// What the browser panels ask of the root model about transfers: the queue their downloads and
// deletions go to, and the task center their uploads go to. Copies that keep what is there are with the
// questions about those files (AppModelClashes.cpp); the refusals are with the queue's wiring
// (AppModelTransfers.cpp).

#include "Ferrow/App/AppModel.h"

namespace Ferrow {

using namespace RcloneKit;

TransferQueue* AppModel::transferQueue() const
{
    return m_queue.get();
}

void AppModel::scheduleUpload(const UploadSpec& spec, std::optional<double> after)
{
    m_uploads->schedule(spec, after);
}

} // namespace Ferrow
