#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QObject>
#include <chrono>
#include <optional>

namespace Ferrow {

class BrandField;

// Tells when what the user types into a field has been typed: the field was left or submitted, or the
// typing rested for `pause` on the view's clock. A note about the typed text waits for it, so the sheet
// neither grows nor shrinks under the pointer at the first letter of a name.
class TypingRest final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TypingRest)

public:
    static constexpr std::chrono::milliseconds pause{800};

    TypingRest(const ViewEnv& env, BrandField& field);
    ~TypingRest() override;

    // Letters came in that have not yet rested.
    bool typing() const { return m_waiting.has_value(); }

signals:
    void rested();

private:
    void settle();
    QCoro::Task<void> settleAfterPause(RcloneKit::CancelToken token);

    ViewEnv m_env;
    std::optional<RcloneKit::CancelToken> m_waiting;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
