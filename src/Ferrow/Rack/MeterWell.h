#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QTimeZone>
#include <QWidget>

namespace Ferrow {

class FirstFit;

// The colours of the meters.
namespace MeterInk {
QColor caveat();
QColor label();
QColor moving();
} // namespace MeterInk

// The scale under a meter's level: what moves now beside the cap's "750 GB / 24 H", in the first of
// three arrangements that fits (one row; the second word on a line of its own; a word a line).
FirstFit* meterScale(const RcloneKit::MeterFigures& figures);

// The Google Drive daily meter as a dark well: whose meter it is and that it is this application's
// estimate, the level against the cap with what moves now, the gigabytes used and left, when
// counting began and when room frees, the downloads and the service's last refusal. Each block
// explains itself in a tip; the well reads as one element, its spoken sentence.
class MeterWell final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MeterWell)

public:
    struct Look {
        // The account label, or the remote's name when the account is not known.
        QString title;
        RcloneKit::MeterFigures figures;
        int limitGB = 750;
        QDateTime now;
        // The meter counts one remote whose account is not known.
        bool alone = false;
        QTimeZone zone = QTimeZone::systemTimeZone();
    };
    MeterWell(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    // The arrangement of the scale (0: one row, 1: the second word below, 2: a word a line).
    int scaleArrangement() const;
    // The blocks in order (heading, stop when shown, level, times) and the tips they give.
    const QList<QWidget*>& blocks() const { return m_blocks; }
    QString blockTip(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* block(QWidget* content, QString tip);

    ViewEnv m_env;
    Look m_look;
    FirstFit* m_scale = nullptr;
    QList<QWidget*> m_blocks;
    QStringList m_tips;
};

} // namespace Ferrow
