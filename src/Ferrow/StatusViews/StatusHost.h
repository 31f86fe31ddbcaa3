#pragma once

#include "RcloneKit/Async/Clock.h"

#include <QString>
#include <optional>

namespace RcloneKit {
class TransferQueue;
}

namespace Ferrow {

class AppSettings;
class ClashQuestions;
class Desktop;
class StatusLinkModel;
class UploadTaskCenter;

// What the status panel needs of the root model, so the panel never reaches the root itself: the
// queue, the upload tasks, the open clash questions, the settings, the desktop that shows downloaded files,
// the clocks its texts read and the switch that hides the panel.
class StatusHost {
public:
    virtual ~StatusHost() = default;

    virtual RcloneKit::TransferQueue& queue() const = 0;
    virtual ClashQuestions& clashes() const = 0;
    virtual AppSettings& settings() const = 0;
    virtual Desktop& desktop() const = 0;
    virtual const RcloneKit::WallClock& wallClock() const = 0;
    virtual RcloneKit::ContinuousClock& clock() const = 0;
    // The window shows the panel while this is on; Hide turns it off.
    virtual void setShowTransfers(bool shown) = 0;
    // The upload tasks, whose rows stand before the jobs of each group; none lists jobs alone.
    virtual UploadTaskCenter* uploadTasks() const { return nullptr; }
    // The status links a task row shares through; none offers no share.
    virtual StatusLinkModel* statusLinks() const { return nullptr; }
    // What the panel says while it lists nothing, when "No transfers" would not be true: the kept
    // tasks could not be read.
    virtual std::optional<QString> emptyText() const { return std::nullopt; }
    // The remote of that name as the window names it; none once the root model is gone.
    virtual std::optional<QString> remoteLabel(const QString& remote) const { return remote; }
};

} // namespace Ferrow
