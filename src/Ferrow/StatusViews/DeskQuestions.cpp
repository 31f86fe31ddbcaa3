/*
 * Forwards the bar's reads to the clash desk and its answer to a callback, keeping no copy of the
 * questions, so the desk must outlive this object.
 */
#include "Ferrow/StatusViews/DeskQuestions.h"

#include "RcloneKit/Transfer/ClashDesk.h"

#include <algorithm>

namespace Ferrow {

DeskQuestions::DeskQuestions(RcloneKit::ClashDesk& desk, Answer answer, QObject* parent)
    : ClashQuestions(parent), m_desk(desk), m_answer(std::move(answer))
{
    connect(&desk, &RcloneKit::ClashDesk::changed, this, &ClashQuestions::changed);
}

qint64 DeskQuestions::count() const
{
    return m_desk.count();
}

QStringList DeskQuestions::names(int limit) const
{
    // A negative limit is raised to zero before it reaches the desk.
    return m_desk.names(std::max(limit, 0));
}

bool DeskQuestions::anySmaller() const
{
    const auto& all = m_desk.questions();
    return std::any_of(all.begin(), all.end(), [](const auto& q) { return q.smaller; });
}

void DeskQuestions::answer(bool replace, bool remember)
{
    // An empty callback is allowed; the answer is then dropped, as calling it would throw.
    if (m_answer)
        m_answer(replace, remember);
}

} // namespace Ferrow
