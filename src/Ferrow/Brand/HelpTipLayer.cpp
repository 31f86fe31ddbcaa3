/*
 * Each change of the open tip, and each resize or layout change of the root, ends in one refresh
 * that works out which bubble belongs to this layer and where it goes. The result is compared with
 * what was shown before, to decide whether to start the fade and which rectangles to repaint.
 * Painting then only reads the stored result and the progress of the fade. Several layers can
 * listen to one centre, and the search for the nearest layer makes sure that just one of them
 * draws a given bubble.
 */
#include "Ferrow/Brand/HelpTipLayer.h"

#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Motion.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace Ferrow {

namespace {

// The layer a control's bubble belongs to: the nearest one at or above it.
const HelpTipLayer* layerOf(const QWidget* control)
{
    // A control inside a sheet finds the sheet's layer before the window's, so the bubble is not
    // drawn twice.
    for (const QWidget* w = control; w; w = w->parentWidget())
        if (const auto* layer = w->findChild<HelpTipLayer*>(QString(), Qt::FindDirectChildrenOnly))
            return layer;
    return nullptr;
}

} // namespace

HelpTipLayer::HelpTipLayer(QWidget& root, const ViewEnv& env) : QWidget(&root), m_root(root), m_env(env)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("helpTipLayer"));
    setGeometry(root.rect());
    raise();
    root.installEventFilter(this);
    if (env.tips)
        connect(env.tips, &HelpTipCenter::changed, this, &HelpTipLayer::refresh);
}

bool HelpTipLayer::eventFilter(QObject* watched, QEvent* event)
{
    // The layer is no part of a layout, so it copies the root's size by hand. A child added later
    // would lie above it, which is why that event also leads to a refresh.
    if (watched == &m_root) {
        if (event->type() == QEvent::Resize) {
            setGeometry(m_root.rect());
            refresh();
        } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::Show ||
                   event->type() == QEvent::LayoutRequest) {
            refresh();
        }
    }
    return false;
}

void HelpTipLayer::refresh()
{
    std::optional<Shown> next;
    QWidget* control = nullptr;
    std::optional<TipText> tip;
    bool instant = false;
    if (m_env.tips) {
        if (m_env.forcedTip) {
            // The loop has no early exit: of several matches the one attached last wins. Without a
            // match the open tip is used below.
            for (QWidget* candidate : m_env.tips->controlsIn(m_root)) {
                const auto text = m_env.tips->tipOf(*candidate);
                if (text && text->text.startsWith(*m_env.forcedTip) && layerOf(candidate) == this) {
                    control = candidate;
                    tip = text;
                }
            }
            instant = true;
        }
        if (!control) {
            QWidget* open = m_env.tips->currentControl();
            if (open && layerOf(open) == this) {
                control = open;
                tip = m_env.tips->currentTip();
                instant = m_env.tips->instant();
            }
        }
    }
    // The tip can be empty even with a control, when its text function now returns none; then
    // nothing is shown. The mapping needs the root to be an ancestor of the control, which the
    // layer check above ensures.
    if (control && tip) {
        const QRectF frame(control->mapTo(&m_root, QPointF(0, 0)), QSizeF(control->size()));
        const QSizeF size = TipBubble::measure(*tip);
        next = Shown{*tip, control, TipBubble::place(size, QSizeF(m_root.size()), frame, tip->side), size,
                     instant};
    }
    // Only a new text starts the fade again. A bubble that merely moves with its control keeps its
    // current opacity.
    const bool fresh = next && (!m_shown || m_shown->tip.text != next->tip.text);
    // Only a bubble that came, went, moved or changed is repainted, and only where it is or was:
    // the layer covers the whole window, so a repaint of all of it redraws every view under it.
    const QRect before = m_shown ? bubbleRect(*m_shown) : QRect();
    const QRect after = next ? bubbleRect(*next) : QRect();
    const bool same = m_shown.has_value() == next.has_value() &&
                      (!next || (m_shown->tip == next->tip && m_shown->control == next->control &&
                                 before == after && m_shown->instant == next->instant));
    // Stored before the animation starts, because its handler repaints the rectangle of whatever
    // is stored here.
    m_shown = next;
    if (fresh) {
        if (m_shown->instant || m_env.reduceMotion || !isVisible()) {
            m_appear = 1;
        } else {
            if (!m_animation) {
                m_animation = new QVariantAnimation(this);
                m_animation->setEasingCurve(Motion::curve());
                m_animation->setDuration(Motion::bubbleMs);
                m_animation->setStartValue(0.0);
                m_animation->setEndValue(1.0);
                connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
                    m_appear = v.toReal();
                    if (m_shown)
                        update(bubbleRect(*m_shown));
                });
            }
            m_appear = 0;
            m_animation->start();
        }
    }
    raiseToTop();
    if (!same || fresh) {
        // Both places are needed: the old one to erase the bubble, the new one to draw it. An
        // empty rectangle stands for no bubble.
        update(before);
        update(after);
    }
}

void HelpTipLayer::raiseToTop()
{
    // Raising a layer that is already on top would repaint all of it.
    if (const QWidget* parent = parentWidget()) {
        const QObjectList& siblings = parent->children();
        // The last child widget is the topmost, and children that are not widgets have no place in
        // the stacking. With a view, this layer and a timer as children, the timer is skipped and
        // nothing is raised.
        for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
            if (!(*it)->isWidgetType())
                continue;
            if (*it == this)
                return;
            break;
        }
    }
    raise();
}

QRect HelpTipLayer::bubbleRect(const Shown& shown)
{
    // The bubble's frame with a margin for its shadow and the scale it grows from.
    return QRectF(shown.placement.topLeft, shown.size).toAlignedRect().adjusted(-24, -24, 24, 24);
}

void HelpTipLayer::paintEvent(QPaintEvent*)
{
    if (!m_shown)
        return;
    QPainter painter(this);
    const auto& s = *m_shown;
    painter.setOpacity(m_appear);
    // Grows from 0.97 to full size along with the opacity; halfway through, the scale is 0.985.
    const qreal scale = 0.97 + 0.03 * m_appear;
    // The anchor is a fraction of the bubble's size: 0.5 across a bubble 80 wide at x = 100 is x =
    // 140. Moving there, scaling and moving back keeps that point still while the rest grows.
    const QPointF anchor(s.placement.topLeft.x() + s.placement.anchor.x() * s.size.width(),
                         s.placement.topLeft.y() + s.placement.anchor.y() * s.size.height());
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
    painter.translate(s.placement.topLeft);
    TipBubble::paint(painter, s.tip);
}

} // namespace Ferrow
