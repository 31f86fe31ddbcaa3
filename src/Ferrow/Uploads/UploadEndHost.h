#pragma once

#include "Ferrow/Services/SystemNotice.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/ClashDesk.h"
#include "RcloneKit/Transfer/ClashPolicy.h"
#include "RcloneKit/Transfer/HalfWritten.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace Ferrow {

// What the end of an upload task needs of the root model (the check, the question about kept files,
// the report, the notice), and no more: the root model implements it, and tests give one of their own.
class UploadEndHost {
public:
    virtual ~UploadEndHost() = default;

    // How rclone runs now; none while no rclone is in use.
    virtual std::optional<RcloneKit::RcloneService> service() const = 0;
    // Panels showing these places list them again.
    virtual void noteChanged(const QList<RcloneKit::RemoteLocation>& places) = 0;
    // The user's standing answer for files that are there already.
    virtual RcloneKit::ClashPolicy whenFileExists() const = 0;
    // Good news is told only while the user asked for it; problems always are.
    virtual bool notifyWhenFinished() const = 0;
    virtual void tell(const SystemNotice& notice) = 0;
    // Puts one question about files that are there already on the desk.
    virtual void ask(const RcloneKit::ClashDesk::Question& question) = 0;
    // Queues the plan's copy of these names over what is there; gives its job.
    virtual std::shared_ptr<RcloneKit::TransferJob> sendAgain(const RcloneKit::JobPlan& plan,
                                                              const QStringList& names) = 0;
    // Of the named files of a plan, what an ended upload to the same place left behind under them
    // (TransferQueue::takeHalfUploads); none by default.
    virtual RcloneKit::HalfWritten::LeftByName takeHalfUploads(const RcloneKit::JobPlan& plan,
                                                               const QStringList& names)
    {
        Q_UNUSED(plan);
        Q_UNUSED(names);
        return {};
    }
};

} // namespace Ferrow
