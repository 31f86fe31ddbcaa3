#pragma once

#include "Ferrow/StatusViews/ClashQuestions.h"

#include <functional>

namespace RcloneKit {
class ClashDesk;
}

namespace Ferrow {

// The clash bar's questions read from the engine's clash desk; the answer goes to the root model,
// which owns what an answer does (the standing choice, the journal, the copies that replace).
class DeskQuestions final : public ClashQuestions {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeskQuestions)

public:
    using Answer = std::function<void(bool replace, bool remember)>;
    DeskQuestions(RcloneKit::ClashDesk& desk, Answer answer, QObject* parent = nullptr);

    qint64 count() const override;
    QStringList names(int limit) const override;
    bool anySmaller() const override;
    void answer(bool replace, bool remember) override;

private:
    RcloneKit::ClashDesk& m_desk;
    Answer m_answer;
};

} // namespace Ferrow
