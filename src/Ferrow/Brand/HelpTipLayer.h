#pragma once

#include "Ferrow/Brand/HelpTip.h"
#include "Ferrow/Brand/TipBubble.h"
#include "Ferrow/Brand/ViewEnv.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace Ferrow {

// The layer over a window's or a sheet's whole content that draws the open bubble of a control inside
// it. It takes no clicks, so the controls under it keep working. In pictures with a forced tip it
// shows, without a pointer, the bubble of the last control whose tip begins with that text.
class HelpTipLayer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpTipLayer)

public:
    // Covers `root` and follows its size.
    HelpTipLayer(QWidget& root, const ViewEnv& env);

    // What the layer shows now: the tip and where, or none.
    struct Shown {
        TipText tip;
        QPointer<QWidget> control;
        TipBubble::Placement placement;
        QSizeF size;
        bool instant = false;
    };
    const std::optional<Shown>& shown() const { return m_shown; }

    // Looks again at the open tip (and the forced one); views call it after their layout changes.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void raiseToTop();
    static QRect bubbleRect(const Shown& shown);

    QWidget& m_root;
    ViewEnv m_env;
    std::optional<Shown> m_shown;
    qreal m_appear = 1;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace Ferrow
