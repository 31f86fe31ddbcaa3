/*
 * Shows a name either as one line or, when a middle is given, as whichever of two versions
 * `FirstFit` picks. Size hints come from the widget in `m_shown`, which also fills the whole area
 * on each resize. Without a middle, `m_fit` stays null and `showsMiddle` is false.
 */
#include "Ferrow/Brand/CutName.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/FirstFit.h"
#include "Ferrow/Brand/Palette.h"

#include <QVBoxLayout>

namespace Ferrow {

namespace {

BrandLabel* line(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    return new BrandLabel(text, {font, color, 1, Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0}, parent);
}

} // namespace

CutName::CutName(const QString& name, const std::optional<QString>& middle, const QFont& font,
                 const QColor& color, const QFont& middleFont, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!middle) {
        m_shown = line(name, font, color, this);
        return;
    }
    auto* both = new QWidget;
    auto* column = new QVBoxLayout(both);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(line(name, font, color, both));
    auto* under = line(*middle, middleFont, Palette::textSecondary(), both);
    under->setObjectName(QStringLiteral("middle"));
    column->addWidget(under);
    // The name has a line in each version, since a widget can have only one parent. The order
    // counts: the plain line is index 0 and the two-line column is index 1, which `showsMiddle`
    // tests for.
    m_fit = new FirstFit({line(name, font, color, nullptr), both}, this);
    m_shown = m_fit;
}

bool CutName::showsMiddle() const
{
    return m_fit && m_fit->shownIndex() == 1;
}

QSize CutName::sizeHint() const
{
    return m_shown->sizeHint();
}

QSize CutName::minimumSizeHint() const
{
    return m_shown->minimumSizeHint();
}

void CutName::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_shown->setGeometry(rect());
    updateGeometry();
}

} // namespace Ferrow
