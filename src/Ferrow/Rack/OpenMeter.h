#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Rack/MeterWell.h"
#include "RcloneKit/Remotes/RackPlan.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace Ferrow {

// The daily meter of the remote open in the remote panel, under the sidebar's list, for a remote whose
// account has no block of its own there: a hairline over the meter's well, or nothing.
class OpenMeter final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenMeter)

public:
    using Figures = std::function<std::optional<RcloneKit::MeterFigures>(const QString& meter, qint64 cap)>;

    // The well for the open remote: none without one, when the first unit holding it shows its meter in
    // its own block, has no meter or cap, or when nothing is counted for it.
    static std::optional<MeterWell::Look> lookFor(const QList<RcloneKit::RackUnit>& units,
                                                  const std::optional<QString>& open, const Figures& figures,
                                                  int limitGB, const QDateTime& now);

    explicit OpenMeter(const ViewEnv& env, QWidget* parent = nullptr);

    // Makes the well again when its look changed; hides itself without one.
    void setLook(const std::optional<MeterWell::Look>& look);
    MeterWell* well() const { return m_well; }

private:
    ViewEnv m_env;
    std::optional<MeterWell::Look> m_look;
    MeterWell* m_well = nullptr;
};

} // namespace Ferrow
