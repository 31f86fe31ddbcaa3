/*
 * Works out what the daily meter should say for the open remote and keeps at most one well on
 * screen for it. lookFor turns the units into a look or into nothing and touches no widget.
 * setLook compares that look with the last one and replaces the well when it differs.
 */
#include "Ferrow/Rack/OpenMeter.h"

#include "Ferrow/Brand/Frames.h"

#include <QBoxLayout>

using namespace RcloneKit;

namespace Ferrow {

std::optional<MeterWell::Look> OpenMeter::lookFor(const QList<RackUnit>& units,
                                                  const std::optional<QString>& open, const Figures& figures,
                                                  int limitGB, const QDateTime& now)
{
    if (!open)
        return std::nullopt;
    for (const RackUnit& unit : units) {
        const bool holds = std::any_of(unit.remotes.cbegin(), unit.remotes.cend(),
                                       [&](const Remote& remote) { return remote.name == *open; });
        if (!holds)
            continue;
        if (unit.meterIsInBlock() || !unit.meter || !unit.cap)
            return std::nullopt;
        // Both optionals are read here, so the test for a missing meter or cap has to come first.
        const std::optional<MeterFigures> counted = figures(*unit.meter, *unit.cap);
        if (!counted)
            return std::nullopt;
        MeterWell::Look look;
        look.title = unit.head;
        look.figures = *counted;
        look.limitGB = limitGB;
        look.now = now;
        look.alone = unit.countsAlone;
        return look;
    }
    return std::nullopt;
}

OpenMeter::OpenMeter(const ViewEnv& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    setObjectName(QStringLiteral("openMeter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Hairline(false, this));
    // Hidden from the start to agree with the empty m_look: a first setLook without a look counts
    // as unchanged and returns early, so it would not hide the hairline.
    setVisible(false);
}

void OpenMeter::setLook(const std::optional<MeterWell::Look>& look)
{
    const bool same = look.has_value() == m_look.has_value() &&
                      (!look || (look->title == m_look->title && look->figures == m_look->figures &&
                                 look->limitGB == m_look->limitGB && look->now == m_look->now &&
                                 look->alone == m_look->alone));
    if (same)
        return;
    m_look = look;
    // Deleting a widget also takes it out of its parent and layout, so the new well is the only
    // one in the column.
    delete m_well;
    m_well = nullptr;
    if (look) {
        m_well = new MeterWell(m_env, *look, this);
        layout()->addWidget(m_well);
    }
    setVisible(look.has_value());
}

} // namespace Ferrow
