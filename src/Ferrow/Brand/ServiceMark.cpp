/*
 * Shows which service a remote belongs to, as a logo or a symbol. Widgets and views that paint
 * marks directly share one path: choose() picks the picture and paint() draws it. The choice is
 * made afresh at each paint and not stored.
 */
#include "Ferrow/Brand/ServiceMark.h"

#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Icon.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace Ferrow {

ServiceMark::Choice ServiceMark::choose(Logos& logos, const Remote& remote)
{
    // Knowing a logo's name is not enough: the picture must also be there, otherwise the symbol is
    // used. So a non-empty `logo` means that a renderer was found for it.
    if (const auto name = RcloneKit::RemoteDirectory::logoName(remote.type, remote.provider, remote.vendor))
        if (logos.image(*name))
            return {*name, {}};
    return {{}, Icon::symbolForRemoteType(remote.type)};
}

ServiceMark::ServiceMark(const ViewEnv& env, Remote remote, qreal side, QWidget* parent)
    : QWidget(parent), m_env(env), m_remote(std::move(remote)), m_side(side)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ServiceMark::Choice ServiceMark::choice() const
{
    Logos& logos = m_env.logos ? *m_env.logos : Logos::standard();
    return choose(logos, m_remote);
}

QSize ServiceMark::sizeHint() const
{
    // Rounded up so that a fractional side still fits: 22.5 asks for 23 points, and paintEvent()
    // centres the 22.5 square in them.
    const int side = static_cast<int>(std::ceil(m_side));
    return QSize(side, side);
}

void ServiceMark::paint(QPainter& painter, Logos& logos, const Remote& remote, const QRectF& square)
{
    const Choice shown = choose(logos, remote);
    const qreal side = square.width();
    if (QSvgRenderer* logo = shown.logo.isEmpty() ? nullptr : logos.image(shown.logo)) {
        // A margin of 6% on each side: a square of 50 leaves a box of 44, in which a 100 by 50
        // logo is scaled to 44 by 22 and centred. A symbol in the same square is drawn at size 35.
        const QRectF box = square.adjusted(0.06 * side, 0.06 * side, -0.06 * side, -0.06 * side);
        QSizeF size = logo->defaultSize();
        size.scale(box.size(), Qt::KeepAspectRatio);
        logo->render(&painter, QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size));
        return;
    }
    Glyph::paint(painter, square.center(), shown.symbol, 0.7 * side, Palette::textSecondary());
}

void ServiceMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - m_side) / 2, (height() - m_side) / 2, m_side, m_side);
    paint(painter, m_env.logos ? *m_env.logos : Logos::standard(), m_remote, square);
}

} // namespace Ferrow
