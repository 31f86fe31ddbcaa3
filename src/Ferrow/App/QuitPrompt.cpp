#include "Ferrow/App/QuitPrompt.h"

namespace Ferrow::QuitPrompt {

std::optional<Words> words(int running, int waiting, int goingOn)
{
    const QString stops = QStringLiteral("Quitting stops them.");
    const QString stopsIt = QStringLiteral("Quitting stops it.");
    const QString onlyOpen = QStringLiteral("A scheduled upload only runs while this app is open.");
    // A stopped upload task is kept where it stood and goes on by itself when Ferrow next starts.
    QString goesOn;
    if (running >= 1 && goingOn == 1)
        goesOn = QStringLiteral(" The scheduled upload goes on when Ferrow starts again.");
    else if (running >= 1 && goingOn >= 2)
        goesOn = u' ' + QString::number(goingOn) +
                 QStringLiteral(" scheduled uploads go on when Ferrow starts again.");
    if (running == 1)
        return Words{QStringLiteral("A transfer is still running."), stopsIt + goesOn};
    if (running >= 2)
        return Words{QString::number(running) + QStringLiteral(" transfers are still running."),
                     stops + goesOn};
    if (waiting == 1)
        return Words{QStringLiteral("An upload is scheduled."), onlyOpen};
    if (waiting >= 2)
        return Words{QString::number(waiting) + QStringLiteral(" uploads are scheduled."), onlyOpen};
    return std::nullopt;
}

} // namespace Ferrow::QuitPrompt
