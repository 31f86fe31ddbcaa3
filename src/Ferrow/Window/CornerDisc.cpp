#include "Ferrow/Window/CornerDisc.h"

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Corner/CornerModel.h"

#include <QPainter>

namespace Ferrow {

using namespace Qt::StringLiterals;

CornerDisc::CornerDisc(const ViewEnv& env, CornerModel& corner, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_corner(corner)
{
    setObjectName(u"cornerDisc"_s);
    setFixedSize(side, side);
    connect(&m_corner, &CornerModel::changed, this, &CornerDisc::follow);
    follow();
}

void CornerDisc::follow()
{
    // Waiting for the browser counts as not signed in: the disc offers the sign-in until it is done.
    setAccessibleName(m_corner.phase().isSignedIn() ? u"Account"_s
                      : offersSignIn()              ? u"Sign in"_s
                                                    : u"Feedback and log"_s);
    update();
}

bool CornerDisc::offersSignIn() const
{
    return m_corner.canSignIn() || m_corner.phase().kind == CornerModel::Phase::Kind::waiting ||
           env().isSnapshot;
}

std::optional<TipText> CornerDisc::tip() const
{
    // A build with no sign-in offers none: the popover then holds only the feedback and the log.
    const QString text = m_corner.phase().isSignedIn() ? u"Your account, feedback and the log."_s
                         : offersSignIn()              ? u"Sign in with Google."_s
                                                       : u"Feedback and the log."_s;
    return TipText{text, std::nullopt, TipSide::below};
}

void CornerDisc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    const QRectF face(0, 0, side, side);
    const QPointF centre = face.center();
    const qreal hover = hoverProgress();
    const bool signedIn = m_corner.phase().isSignedIn();
    if (signedIn) {
        AccountAvatar::paint(painter, centre, m_corner.avatar(), side);
    } else {
        if (hover > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::withOpacity(Palette::panel2(), hover));
            painter.drawEllipse(face);
        }
        Glyph::paint(painter, centre, u"person.crop.circle"_s, 24, Palette::text());
    }
    if (signedIn && hover > 0) {
        // Drawn inside the frame: a 2-point ring whose outer edge is the disc's edge.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::withOpacity(Palette::textSecondary(), hover), 2));
        painter.drawEllipse(face.adjusted(1, 1, -1, -1));
    }
}

} // namespace Ferrow
