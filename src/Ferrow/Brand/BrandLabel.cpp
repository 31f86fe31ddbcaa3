/*
 * Sizes and paints one text through BrandText, using the label's face, line limit and width cap.
 * Measuring never shortens the text; the cut comes in only when painting. The size hint and the
 * height for each width are kept between layout passes, and setText drops both before it asks the
 * layout to measure again.
 */
#include "Ferrow/Brand/BrandLabel.h"

#include <QPainter>
#include <cmath>

namespace Ferrow {

BrandLabel::BrandLabel(QString text, Look look, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_look(std::move(look))
{
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The line limit has no setter, so this flag stays in step with hasHeightForWidth.
    policy.setHeightForWidth(m_look.maxLines > 1);
    setSizePolicy(policy);
}

BrandLabel::Look BrandLabel::fitted(const QFont& font, const QColor& color, LineFit fit)
{
    const FitRule rule = fitRule(fit);
    return Look{font, color, rule.maxLines, rule.cut, Qt::AlignLeft | Qt::AlignTop, 0};
}

void BrandLabel::setText(const QString& text)
{
    // The status rows set their words at every refresh: the same words ask no new layout of the panel.
    if (text == m_text)
        return;
    m_text = text;
    // Both kept sizes belong to the old words and must be gone before the layout asks again.
    m_hint.reset();
    m_heights.clear();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void BrandLabel::setColor(const QColor& color)
{
    // Colour changes no size, so the kept sizes stay and a repaint is enough.
    m_look.color = color;
    update();
}

QSize BrandLabel::sizeHint() const
{
    if (m_hint)
        return *m_hint;
    // A width of 0 measures on one line. With a cap of 200, a text 350 wide wraps at 200 if
    // several lines are allowed; a one-line label is measured at 350 and capped to 200 below.
    const qreal wrapAt = m_look.maxLines > 1 ? m_look.maxWidth : 0;
    QSizeF size = BrandText::measure(m_text, m_look.font, wrapAt, m_look.maxLines);
    if (m_look.maxWidth > 0)
        size.setWidth(std::min(size.width(), m_look.maxWidth));
    m_hint = QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    return *m_hint;
}

QSize BrandLabel::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // A single line that may not be cut needs its whole width; other labels may shrink to 24
    // pixels and one line's height.
    if (m_look.cut == Cut::none && m_look.maxLines <= 1)
        return hint;
    return QSize(std::min(hint.width(), 24),
                 BrandText::measure(QStringLiteral("X"), m_look.font).toSize().height());
}

int BrandLabel::heightForWidth(int width) const
{
    if (const auto known = m_heights.constFind(width); known != m_heights.constEnd())
        return *known;
    qreal w = width;
    if (m_look.maxWidth > 0)
        w = std::min(w, m_look.maxWidth);
    const int height =
        static_cast<int>(std::ceil(BrandText::measure(m_text, m_look.font, w, m_look.maxLines).height()));
    // A window dragged wider asks for a new width at every step: the oldest are let go.
    if (m_heights.size() >= 32)
        m_heights.clear();
    // Kept under the width asked for, not the capped one, because the lookup above uses that.
    m_heights.insert(width, height);
    return height;
}

void BrandLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area(rect());
    if (m_look.maxWidth > 0 && area.width() > m_look.maxWidth) {
        // With 400 pixels and a cap of 300 the inset is 100: centred text loses 50 on each side,
        // right-aligned text starts 100 further in.
        const qreal inset = (area.width() - m_look.maxWidth);
        if (m_look.align & Qt::AlignHCenter)
            area.adjust(inset / 2, 0, -inset / 2, 0);
        else if (m_look.align & Qt::AlignRight)
            area.adjust(inset, 0, 0, 0);
        else
            area.setWidth(m_look.maxWidth);
    }
    BrandText::draw(painter, area, m_text, m_look.font, m_look.color, m_look.align, m_look.maxLines,
                    m_look.cut);
}

} // namespace Ferrow
