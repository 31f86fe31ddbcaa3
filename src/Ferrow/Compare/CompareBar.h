#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace Ferrow {

// The thin bar of a running comparison: a track and, from its leading edge, the share of the work
// done. A change of the share glides over half a second, unless motion is reduced.
class CompareBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompareBar)

public:
    static constexpr int height = 8;
    static constexpr int glideMs = 500;

    CompareBar(const ViewEnv& env, std::optional<double> fraction, QWidget* parent = nullptr);

    // 0 for none and for a value that is not a number, else the value within 0…1.
    static double clamped(std::optional<double> fraction);

    void setFraction(std::optional<double> fraction);
    // The share drawn now.
    double shown() const { return m_shown; }
    QSize sizeHint() const override { return QSize(200, height); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewEnv m_env;
    double m_shown = 0;
    QVariantAnimation* m_glide = nullptr;
};

} // namespace Ferrow
