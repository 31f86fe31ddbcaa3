#pragma once

#include "Ferrow/Brand/ShareGlide.h"
#include "Ferrow/Brand/ViewEnv.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace Ferrow {

// The thin bar of how far a transfer is: a divider-grey track and, when a share is known, a fill of
// the caller's colour from the leading edge. 4 points high; the fill moves linearly over half a
// second unless motion is reduced.
class ProgressLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressLine)

public:
    ProgressLine(const ViewEnv& env, std::optional<double> fraction, QColor color, QWidget* parent = nullptr);

    void setFraction(std::optional<double> fraction);
    const std::optional<double>& fraction() const { return m_fraction; }
    // The share filled: 0 through 1, 0 for a negative share or one that is not a number; none
    // draws the track alone.
    static std::optional<double> clamped(std::optional<double> fraction);
    double shownShare() const { return m_glide.shown(); }

    static constexpr int kHeight = 4;
    QSize sizeHint() const override { return QSize(40, kHeight); }
    QSize minimumSizeHint() const override { return QSize(0, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewEnv m_env;
    std::optional<double> m_fraction;
    QColor m_color;
    ShareGlide m_glide;
};

} // namespace Ferrow
