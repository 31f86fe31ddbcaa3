#include "Ferrow/Brand/FirstFit.h"

#include <QResizeEvent>

namespace Ferrow {

FirstFit::FirstFit(QList<QWidget*> candidates, QWidget* parent)
    : QWidget(parent), m_candidates(std::move(candidates))
{
    for (QWidget* candidate : m_candidates) {
        candidate->setParent(this);
        candidate->hide();
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!m_candidates.isEmpty())
        m_candidates.front()->show();
}

QSize FirstFit::sizeHint() const
{
    if (m_candidates.isEmpty())
        return {};
    const QSize first = m_candidates.front()->sizeHint();
    return QSize(first.width(), m_candidates.value(m_shown)->sizeHint().height());
}

QSize FirstFit::minimumSizeHint() const
{
    if (m_candidates.isEmpty())
        return {};
    const QSize last = m_candidates.back()->minimumSizeHint();
    return QSize(last.width(), m_candidates.value(m_shown)->sizeHint().height());
}

void FirstFit::choose()
{
    if (m_candidates.isEmpty())
        return;
    int chosen = static_cast<int>(m_candidates.size()) - 1;
    for (int i = 0; i < m_candidates.size(); ++i)
        if (m_candidates[i]->sizeHint().width() <= width()) {
            chosen = i;
            break;
        }
    for (int i = 0; i < m_candidates.size(); ++i)
        m_candidates[i]->setVisible(i == chosen);
    m_candidates[chosen]->setGeometry(0, 0, width(), m_candidates[chosen]->sizeHint().height());
    if (chosen != m_shown) {
        m_shown = chosen;
        updateGeometry();
    }
}

void FirstFit::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    choose();
}

void FirstFit::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    choose();
}

} // namespace Ferrow
