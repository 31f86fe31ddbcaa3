#pragma once

#include "Ferrow/StatusViews/DeskQuestions.h"
#include "Ferrow/StatusViews/StatusHost.h"

#include <memory>

namespace Ferrow {

class AppModel;

// The root model as the status panel sees it. A separate object because the panel's open questions
// and the root's clash desk share the name `clashes`: the questions read the desk, and their answer goes
// through the root model's own (the standing choice, the journal, the copies that replace).
class AppStatusHost final : public StatusHost {
public:
    explicit AppStatusHost(AppModel& app);
    ~AppStatusHost() override;
    AppStatusHost(const AppStatusHost&) = delete;
    AppStatusHost& operator=(const AppStatusHost&) = delete;

    RcloneKit::TransferQueue& queue() const override;
    ClashQuestions& clashes() const override { return *m_questions; }
    AppSettings& settings() const override;
    Desktop& desktop() const override;
    const RcloneKit::WallClock& wallClock() const override;
    RcloneKit::ContinuousClock& clock() const override;
    void setShowTransfers(bool shown) override;
    UploadTaskCenter* uploadTasks() const override;
    StatusLinkModel* statusLinks() const override;
    std::optional<QString> remoteLabel(const QString& remote) const override;
    std::optional<QString> emptyText() const override;

private:
    AppModel& m_app;
    std::unique_ptr<DeskQuestions> m_questions;
};

} // namespace Ferrow
