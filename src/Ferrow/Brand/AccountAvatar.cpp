#include "Ferrow/Brand/AccountAvatar.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <cmath>

namespace Ferrow {

bool AvatarSpec::operator==(const AvatarSpec& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::picture:
        return picture == other.picture;
    case Kind::initial:
        return initial == other.initial;
    case Kind::unknown:
        return true;
    }
    return true;
}

std::optional<QString> AvatarSpec::initialOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // Whole user-perceived characters, so an accent that follows its letter stays with it.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype start = 0;
    while (start < trimmed.size()) {
        graphemes.setPosition(start);
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0)
            end = trimmed.size();
        const char32_t first = QStringView(trimmed).mid(start, end - start).toUcs4().value(0);
        if (QChar::isLetterOrNumber(first))
            return trimmed.mid(start, end - start).toUpper();
        start = end;
    }
    return std::nullopt;
}

AvatarSpec AvatarSpec::of(const std::optional<QString>& text)
{
    if (const std::optional<QString> letter = initialOf(text))
        return ofInitial(*letter);
    return {};
}

AccountAvatar::AccountAvatar(AvatarSpec spec, qreal size, QWidget* parent)
    : QWidget(parent), m_spec(std::move(spec)), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

QSize AccountAvatar::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return QSize(side, side);
}

qreal AccountAvatar::initialPoints(qreal size)
{
    return size > 32 ? 18 : 15;
}

void AccountAvatar::paint(QPainter& painter, const QPointF& center, const AvatarSpec& spec, qreal size)
{
    const QRectF circle(center.x() - size / 2, center.y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath round;
    round.addEllipse(circle);
    painter.setClipPath(round, Qt::IntersectClip);
    if (spec.kind == AvatarSpec::Kind::picture && spec.picture && !spec.picture->isNull()) {
        // Fill the square, keeping the picture's shape; the circle cuts what overflows.
        QSizeF drawn = spec.picture->size();
        drawn.scale(circle.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(center - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                          *spec.picture);
    } else {
        painter.fillRect(circle, Palette::inset());
        if (spec.kind == AvatarSpec::Kind::initial) {
            // The letter keeps its size whatever the circle: a small avatar cuts it rather than shrink it.
            const QFont font = Fonts::face(Fonts::Face::latoBold, initialPoints(size));
            const QSizeF need = BrandText::measure(spec.initial, font);
            const QSizeF room(std::max(need.width(), size), std::max(need.height(), size));
            const QRectF box(center - QPointF(room.width() / 2, room.height() / 2), room);
            BrandText::draw(painter, box, spec.initial, font, Palette::textSecondary(), Qt::AlignCenter, 1,
                            Cut::none);
        } else {
            Glyph::paint(painter, center, QStringLiteral("person"), 15, Palette::textTertiary());
        }
    }
    painter.setClipping(false);
    // The ring lies inside the edge.
    QPen ring(Palette::divider(), 1);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void AccountAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()).center(), m_spec, m_size);
}

} // namespace Ferrow
