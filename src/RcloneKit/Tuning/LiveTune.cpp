/*
 * Names a move by the alternative its variant holds, with "down" as the fallback in both methods,
 * so a new alternative would read as "down" until it gets its own branch.
 */
#include "RcloneKit/Tuning/LiveTune.h"

namespace RcloneKit::LiveTune {

QString Move::why() const
{
    if (std::holds_alternative<Probe>(value))
        return QStringLiteral("up");
    if (std::holds_alternative<Hold>(value))
        return QStringLiteral("hold");
    return QStringLiteral("down");
}

QString Move::description() const
{
    QString name = QStringLiteral("down");
    if (std::holds_alternative<Probe>(value))
        name = QStringLiteral("probe");
    else if (std::holds_alternative<Hold>(value))
        name = QStringLiteral("hold");
    return name + u' ' + QString::number(number());
}

} // namespace RcloneKit::LiveTune
