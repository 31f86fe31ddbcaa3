#include "Ferrow/Setup/SetupRows.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace Ferrow {

namespace {

constexpr qreal kPadding = 12;

QFont bold15()
{
    return Fonts::face(Fonts::Face::latoBold, 15);
}

// The identifier's end in fixed-width figures, so that the ends of two look-alike drives line up.
QFont idFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    return font;
}

} // namespace

ChoiceRow::ChoiceRow(const ViewEnv& env, Look look, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_look(std::move(look))
{
    setAccessibleName(m_look.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::optional<TipText> ChoiceRow::tip() const
{
    return TipText{m_look.help, std::nullopt, TipSide::below};
}

QColor ChoiceRow::background() const
{
    return Palette::mix(Palette::panel2(), Palette::raised(), hoverProgress());
}

QSize ChoiceRow::sizeHint() const
{
    const qreal title = BrandText::measure(m_look.title, bold15()).width();
    return QSize(static_cast<int>(std::ceil(kPadding * 2 + 32 + 14 + title + 14 + Glyph::frame(13).width())),
                 46);
}

QSize ChoiceRow::minimumSizeHint() const
{
    return QSize(sizeHint().width(), 46);
}

void ChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    roundedFill(painter, QRectF(rect()), 12, background());

    const QRectF tile(kPadding, (height() - 32) / 2.0, 32, 32);
    roundedFill(painter, tile, 8, Palette::inset());
    if (m_look.type) {
        Logos& logos = env().logos ? *env().logos : Logos::standard();
        const QRectF mark(tile.center().x() - 14, tile.center().y() - 14, 28, 28);
        ServiceMark::paint(painter, logos, {*m_look.type, std::nullopt, std::nullopt}, mark);
    } else {
        Glyph::paint(painter, tile.center(), m_look.icon, 19, Palette::textSecondary());
    }
    const qreal chevron = Glyph::frame(13).width();
    const qreal x = tile.right() + 14;
    const qreal right = width() - kPadding - chevron;
    BrandText::draw(painter, QRectF(x, 0, std::max<qreal>(0, right - 14 - x), height()), m_look.title,
                    bold15(), Palette::text(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
    Glyph::paint(painter, QPointF(right + chevron / 2, height() / 2.0), QStringLiteral("chevron.right"), 13,
                 Palette::textTertiary());
}

DriveRow::DriveRow(const ViewEnv& env, Look look, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_look(std::move(look))
{
    setAccessibleName(m_look.idEnd ? m_look.title + QStringLiteral(" \u2026") + *m_look.idEnd : m_look.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::optional<TipText> DriveRow::tip() const
{
    return TipText{m_look.help, std::nullopt, TipSide::below};
}

QAccessible::State DriveRow::accessibleState() const
{
    QAccessible::State s = BrandControl::accessibleState();
    s.selectable = true;
    s.selected = m_look.chosen;
    return s;
}

QSize DriveRow::sizeHint() const
{
    return QSize(200, 36);
}

QSize DriveRow::minimumSizeHint() const
{
    return QSize(80, 36);
}

void DriveRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    if (m_look.chosen)
        roundedFill(painter, QRectF(rect()), 8, Palette::accent());
    const QColor ink = m_look.chosen ? Palette::onAccent() : Palette::text();
    const qreal icon = Glyph::frame(13).width();
    Glyph::paint(painter, QPointF(kPadding + icon / 2, height() / 2.0), m_look.icon, 13, ink);
    const qreal x = kPadding + icon + 10;
    qreal right = width() - kPadding;
    if (m_look.idEnd) {
        // The end is never cut: it is what tells this drive from its namesake.
        const QString end = QStringLiteral("\u2026") + *m_look.idEnd;
        const qreal endWidth = BrandText::measure(end, idFont()).width() + 1;
        const qreal titleWidth = BrandText::measure(m_look.title, bold15()).width() + 1;
        const qreal titleRoom = std::max<qreal>(0, std::min(titleWidth, right - x - 10 - endWidth));
        BrandText::draw(painter, QRectF(x, 0, titleRoom, height()), m_look.title, bold15(), ink,
                        Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
        BrandText::draw(painter, QRectF(x + titleRoom + 10, 0, endWidth, height()), end, idFont(),
                        m_look.chosen ? Palette::onAccent() : Palette::textTertiary(),
                        Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        return;
    }
    BrandText::draw(painter, QRectF(x, 0, std::max<qreal>(0, right - x), height()), m_look.title, bold15(),
                    ink, Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
}

} // namespace Ferrow
