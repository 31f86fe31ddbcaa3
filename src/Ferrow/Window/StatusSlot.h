#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Window/WindowLayout.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace Ferrow {

// The room at the right of the browser panels that holds the status panel, and its coming and going:
// it comes in fading and sliding from 12 points to the right over 0.26 s and leaves fading over
// 0.18 s, giving its width back once it is gone; with reduced motion, or in a picture, it only fades,
// at once. The hairline before it comes and goes with it.
class StatusSlot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusSlot)

public:
    static constexpr int slideFrom = 12;
    static constexpr int showMs = 260;
    static constexpr int hideMs = 180;
    // The least the panel is given on a row too short for its width: what its heading, its rows and
    // its clash bar need, so that a 1001-point window still holds the sidebar and both panels beside it.
    static constexpr int leastWidth = WindowLayout::statusLeastWidth;

    StatusSlot(const ViewEnv& env, QWidget* panel, QWidget* hairline, QWidget* parent = nullptr);

    QWidget* panel() const { return m_panel; }
    // Shows or hides the panel; the first call, and any while the slot is not on screen, takes effect at
    // once.
    void setShown(bool shown);
    bool shown() const { return m_shown.value_or(false); }
    // An animation runs now.
    bool moving() const;
    void setPanelWidth(int width);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void step(double progress);
    void settle();

    ViewEnv m_env;
    QWidget* m_panel;
    QPointer<QWidget> m_hairline;
    std::optional<bool> m_shown;
    QVariantAnimation* m_motion = nullptr;
    QPointer<QGraphicsOpacityEffect> m_fade;
    int m_offset = 0;
    int m_width = 0;
};

} // namespace Ferrow
