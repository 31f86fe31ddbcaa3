#include "Ferrow/Window/UpdateCorner.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Window/Readouts.h"

#include <QMouseEvent>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace Ferrow {

UpdateCorner::UpdateCorner(const ViewEnv& env, AppUpdateModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(u"updateCorner"_s);
    m_note = new ReadoutItem(env, u"arrow.down.circle"_s, Palette::textSecondary(), Palette::textSecondary(),
                             u"Ferrow is getting a newer version of itself."_s, this);
    m_note->setObjectName(u"updateNote"_s);
    m_available = new ReadoutItem(
        env, u"arrow.down.circle"_s, Palette::textSecondary(), Palette::textSecondary(),
        u"This copy cannot replace itself where it is. Click to install it for this user."_s, this);
    m_available->setObjectName(u"updateAvailableNote"_s);
    m_available->setCursor(Qt::PointingHandCursor);
    m_isSnapshot = env.isSnapshot;
    m_now = new CapsButton(env,
                           {.title = u"Update"_s,
                            .icon = u"arrow.triangle.2.circlepath.circle"_s,
                            .emphasis = true,
                            .tone = CapsButton::Tone::green,
                            .help = u"Install the new version and restart. It waits until every transfer and "
                                    u"scheduled upload is done."_s},
                           this);
    m_now->setObjectName(u"updateNow"_s);
    m_afterTransfers = new CapsButton(env,
                                      {.title = u"Updates after transfers"_s,
                                       .icon = u"clock"_s,
                                       .help = u"Ferrow restarts by itself when every transfer and scheduled "
                                               u"upload is done. Click to take the request back."_s},
                                      this);
    m_afterTransfers->setObjectName(u"updateAfterTransfers"_s);
    connect(m_now, &CapsButton::clicked, this, [this] { m_model.updateOnRequest(); });
    connect(m_afterTransfers, &CapsButton::clicked, this, [this] { m_model.updateOnRequest(); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

bool UpdateCorner::refresh()
{
    const QSize before = sizeHint();
    m_banner = m_model.banner();
    using Kind = AppUpdateBanner::Kind;
    const bool available =
        m_banner && m_banner->kind == Kind::status && m_model.state().kind == AppUpdateState::Kind::available;
    if (m_banner && m_banner->kind == Kind::status)
        (available ? m_available : m_note)->setText(m_banner->text);
    if (m_banner && m_banner->kind == Kind::updateNow)
        m_now->setTitle(u"Update to "_s + m_banner->text);
    if (m_banner && m_banner->kind == Kind::updateWhenIdle)
        m_afterTransfers->setAccessibleName(u"Version "_s + m_banner->text +
                                            u" installs after every transfer is done"_s);
    m_note->setVisible(m_banner && m_banner->kind == Kind::status && !available);
    m_available->setVisible(available);
    m_now->setVisible(m_banner && m_banner->kind == Kind::updateNow);
    m_afterTransfers->setVisible(m_banner && m_banner->kind == Kind::updateWhenIdle);
    if (QWidget* item = shown())
        item->setGeometry(0, (height() - item->sizeHint().height()) / 2, item->sizeHint().width(),
                          item->sizeHint().height());
    if (sizeHint() == before)
        return false;
    updateGeometry();
    return true;
}

QWidget* UpdateCorner::shown() const
{
    for (QWidget* item : {static_cast<QWidget*>(m_note), static_cast<QWidget*>(m_available),
                          static_cast<QWidget*>(m_now), static_cast<QWidget*>(m_afterTransfers)})
        if (item->isVisibleTo(this))
            return item;
    return nullptr;
}

QSize UpdateCorner::minimumSizeHint() const
{
    // A note may be cut down to its symbol and a few letters; a button keeps its whole title.
    QWidget* item = shown();
    if (item == m_note || item == m_available)
        return {std::min(item->sizeHint().width(), leastNote), item->sizeHint().height()};
    return sizeHint();
}

QSize UpdateCorner::sizeHint() const
{
    if (QWidget* item = shown())
        return item->sizeHint();
    return QSize(0, 0);
}

bool UpdateCorner::onAvailableNote(const QMouseEvent& event) const
{
    // The note's whole row takes the click; a picture takes none.
    return !m_isSnapshot && event.button() == Qt::LeftButton && m_available->isVisibleTo(this) &&
           m_available->geometry().contains(event.position().toPoint());
}

void UpdateCorner::mousePressEvent(QMouseEvent* event)
{
    if (onAvailableNote(*event))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void UpdateCorner::mouseReleaseEvent(QMouseEvent* event)
{
    if (!onAvailableNote(*event)) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    emit installAsked();
}

void UpdateCorner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget* item = shown())
        item->setGeometry(0, (height() - item->sizeHint().height()) / 2,
                          std::min(width(), item->sizeHint().width()), item->sizeHint().height());
}

} // namespace Ferrow
