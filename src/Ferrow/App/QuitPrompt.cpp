#include "Ferrow/App/QuitPrompt.h"

#include <algorithm>

namespace Ferrow::QuitPrompt {

std::optional<Words> words(int running, int waiting, int goingOn)
{
    const QString stops = QStringLiteral("Quitting stops them.");
    const QString stopsIt = QStringLiteral("Quitting stops it.");
    const QString onlyOpen = QStringLiteral("A scheduled upload only runs while this app is open.");
    // A task that has started is running, not scheduled, whether or not a job of it moves right now.
    const int started = std::max(goingOn, 0);
    const int scheduled = waiting - started;
    // A stopped upload task is kept where it stood and goes on by itself when Ferrow next starts.
    QString goesOn;
    if (running >= 1 && started == 1)
        goesOn = QStringLiteral(" The upload goes on when Ferrow starts again.");
    else if (running >= 1 && started >= 2)
        goesOn = u' ' + QString::number(started) + QStringLiteral(" uploads go on when Ferrow starts again.");
    if (running == 1)
        return Words{QStringLiteral("A transfer is still running."), stopsIt + goesOn};
    if (running >= 2)
        return Words{QString::number(running) + QStringLiteral(" transfers are still running."),
                     stops + goesOn};
    if (started == 1)
        return Words{QStringLiteral("An upload is still running."),
                     stopsIt + QStringLiteral(" It goes on when Ferrow starts again.")};
    if (started >= 2)
        return Words{QString::number(started) + QStringLiteral(" uploads are still running."),
                     stops + QStringLiteral(" They go on when Ferrow starts again.")};
    if (scheduled == 1)
        return Words{QStringLiteral("An upload is scheduled."), onlyOpen};
    if (scheduled >= 2)
        return Words{QString::number(scheduled) + QStringLiteral(" uploads are scheduled."), onlyOpen};
    return std::nullopt;
}

Words nothingLeft()
{
    return Words{QStringLiteral("Nothing is running any more."),
                 QStringLiteral("Quitting now stops nothing.")};
}

} // namespace Ferrow::QuitPrompt
