#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Tuning/TuneModel.h"

#include <QWidget>

namespace Ferrow {

class LevelBar;

// The panel of a running test: its title and sentence over four stage lines, the finished ones with
// what they found, the current one with what it does and how far, the later ones grey.
class TuneRunning final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TuneRunning)

public:
    TuneRunning(const ViewEnv& env, const TuneModel& tune, RcloneKit::TuneProgress progress,
                QWidget* parent = nullptr);

    // Takes a newer progress of the same try (only its fraction moved): the bar glides on instead of
    // starting again. False when more than that changed, and the panel must be made afresh.
    bool follow(const RcloneKit::TuneProgress& progress);

    // The stage names in the order a pass of that kind runs them.
    static QStringList stageNames(RcloneKit::TuneBackend backend);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RcloneKit::TuneProgress m_progress;
    QString m_title;
    LevelBar* m_level = nullptr;
};

} // namespace Ferrow
