#pragma once

// Web control's lines in the journal: one "web.state" per change of the state's word, one
// "web.browse_mode" per change of the every-file mode, and a "web.still_offline" reminder once web
// control has stayed offline for the grace. Several changes before the main loop comes round are
// reported once, with the values then current.

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/WebControl/WebControlState.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

namespace Ferrow {

class WebControlModel;

class WebControlJournal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebControlJournal)

public:
    // How long web control may stay offline before the reminder.
    static constexpr std::chrono::seconds grace{75};

    // None when no journal writer is installed. The clock keeps counting while the computer sleeps;
    // it and the model outlive the watcher, or the model goes first and the watcher falls silent.
    static std::unique_ptr<WebControlJournal> watch(WebControlModel& model,
                                                    std::shared_ptr<RcloneKit::ContinuousClock> clock);
    WebControlJournal(WebControlModel& model, std::shared_ptr<RcloneKit::ContinuousClock> clock);
    ~WebControlJournal() override;

    // The state's word in the journal ("needs_pairing", "signed_out", …).
    static QString word(const RcloneKit::WebControlState& state);
    // Writes what changed since the last report.
    void report(const RcloneKit::WebControlState& state, bool allFilesOn);

private:
    void changed();
    QCoro::Task<void> remind(RcloneKit::CancelToken token);

    QPointer<WebControlModel> m_model;
    std::shared_ptr<RcloneKit::ContinuousClock> m_clock;
    QString m_lastState;
    std::optional<bool> m_lastBrowse;
    bool m_pending = false;
    std::optional<RcloneKit::CancelToken> m_stillOffline;
    // Last, so the reminder ends before anything it reads goes.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
