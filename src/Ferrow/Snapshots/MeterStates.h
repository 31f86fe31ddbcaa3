#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

namespace Ferrow::Snapshot {

// The Drive daily meter in each of its states side by side, each under a heading that names it, and
// a last cell for the state without a meter: what the running program shows only after hours of
// transfers.
class MeterStates final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MeterStates)

public:
    struct State {
        QString title;
        QString label;
        RcloneKit::MeterFigures figures;
        bool alone = false;
    };
    // The twelve states, every time relative to `now`.
    static QList<State> states(const QDateTime& now);

    MeterStates(const ViewEnv& env, const QDateTime& now, QWidget* parent = nullptr);
};

} // namespace Ferrow::Snapshot
