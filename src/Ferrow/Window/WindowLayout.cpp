#include "Ferrow/Window/WindowLayout.h"

#include <algorithm>

namespace Ferrow::WindowLayout {

int statusPanelWidth(int rowWidth)
{
    // Three 1-point hairlines and 1200 points kept for the two browser panels.
    return std::min(std::max(rowWidth - sidebarWidth - 3 - 1200, 372), 480);
}

QSize minimumFrame(const QSize& available)
{
    if (!available.isValid() || available.isEmpty())
        return QSize(minimumWidth, minimumHeight);
    return QSize(std::min(minimumWidth, available.width()), std::min(minimumHeight, available.height()));
}

QString title(const BrowserModel& remote)
{
    if (remote.statusAccount())
        return remote.statusAccount()->title;
    if (remote.location())
        return remote.location()->shown();
    return QStringLiteral("Ferrow");
}

} // namespace Ferrow::WindowLayout
