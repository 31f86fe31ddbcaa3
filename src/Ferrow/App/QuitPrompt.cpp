#include "Ferrow/App/QuitPrompt.h"

namespace Ferrow::QuitPrompt {

std::optional<Words> words(int running, int waiting)
{
    const QString stops = QStringLiteral("Quitting stops them.");
    const QString stopsIt = QStringLiteral("Quitting stops it.");
    const QString onlyOpen = QStringLiteral("A scheduled upload only runs while this app is open.");
    if (running == 1)
        return Words{QStringLiteral("A transfer is still running."), stopsIt};
    if (running >= 2)
        return Words{QString::number(running) + QStringLiteral(" transfers are still running."), stops};
    if (waiting == 1)
        return Words{QStringLiteral("An upload is scheduled."), onlyOpen};
    if (waiting >= 2)
        return Words{QString::number(waiting) + QStringLiteral(" uploads are scheduled."), onlyOpen};
    return std::nullopt;
}

} // namespace Ferrow::QuitPrompt
