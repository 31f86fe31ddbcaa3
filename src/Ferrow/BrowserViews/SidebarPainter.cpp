#include "Ferrow/BrowserViews/SidebarPainter.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace RcloneKit;

namespace Ferrow::SidebarPainter {

namespace {

constexpr qreal kLabelGap = 8;
constexpr qreal kMargin = 6;
constexpr qreal kStack = 4;
constexpr qreal kTrailing = 10;

void roundRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

// The label line: the icon centred in its column, the title after the gap, cut in the middle.
// `drawIcon` draws in the icon's square.
template <typename DrawIcon>
void label(QPainter& painter, const QRectF& line, qreal column, const QString& title, const QColor& colour,
           DrawIcon drawIcon)
{
    const QRectF square(line.left(), line.center().y() - column / 2, column, column);
    drawIcon(square);
    const QRectF text(line.left() + column + kLabelGap, line.top(), line.width() - column - kLabelGap,
                      line.height());
    BrandText::draw(painter, text, title, titleFont(), colour, Qt::AlignLeft | Qt::AlignVCenter, 1,
                    Cut::middle);
}

void symbol(QPainter& painter, const QRectF& square, const QString& name, const QColor& colour)
{
    Glyph::paint(painter, square.center(), name, square.width() / Glyph::kFrame * 1.1, colour);
}

qreal lineHeight(SidebarRowSize size)
{
    return SidebarPlan::rowHeight(size) - 4;
}

bool hasMeterRoom(const SidebarRow& row)
{
    return (row.kind == SidebarRow::Kind::account || row.kind == SidebarRow::Kind::group) &&
           (row.figures || (row.kind == SidebarRow::Kind::account && row.reservesFigure));
}

} // namespace

qreal iconColumn(SidebarRowSize size)
{
    switch (size) {
    case SidebarRowSize::small:
        return 16;
    case SidebarRowSize::large:
        return 22;
    case SidebarRowSize::medium:
        break;
    }
    return 18;
}

qreal meterInset(SidebarRowSize size)
{
    return iconColumn(size) + kLabelGap;
}

qreal remoteIndent(SidebarRowSize size)
{
    switch (size) {
    case SidebarRowSize::small:
        return 28;
    case SidebarRowSize::large:
        return 34;
    case SidebarRowSize::medium:
        break;
    }
    return 30;
}

QFont titleFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

QFont headingFont()
{
    return Fonts::face(Fonts::Face::latoBold, 13);
}

QFont captionFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 12);
}

qreal meterHeight()
{
    const qreal words = std::max(BrandText::measure(QStringLiteral("Resets"), captionFont()).height(), 14.0);
    return kBarHeight + 3 + words;
}

int height(const SidebarRow& row, SidebarRowSize size)
{
    const int plain = SidebarPlan::rowHeight(size);
    if (!hasMeterRoom(row))
        return plain;
    return static_cast<int>(std::ceil(kMargin + lineHeight(size) + kStack + meterHeight() + kMargin));
}

BarLook barLook(const std::optional<MeterFigures>& figures)
{
    if (!figures)
        return {};
    BarLook look;
    if (figures->cap > 0)
        look.fraction = std::clamp(double(figures->used) / double(figures->cap), 0.0, 1.0);
    look.over = figures->used > figures->cap;
    look.moving = figures->uploading;
    return look;
}

MeterMark meterMark(const std::optional<MeterFigures>& figures)
{
    if (!figures)
        return MeterMark::none;
    if (figures->used > figures->cap || figures->stopAt)
        return MeterMark::triangle;
    if (figures->uploading || figures->downloading)
        return MeterMark::light;
    return MeterMark::none;
}

void paintMeter(QPainter& painter, const QPointF& topLeft, const std::optional<MeterFigures>& figures,
                const QDateTime& now)
{
    if (!figures)
        return;
    const BarLook look = barLook(figures);
    LevelBar::Look bar;
    bar.fraction = look.fraction;
    bar.over = look.over;
    bar.moving = look.moving;
    bar.width = kBarWidth;
    bar.height = kBarHeight;
    bar.marks = false;
    bar.track = Palette::withOpacity(Palette::text(), 0.14);
    bar.ring = 0;
    const QRectF track(topLeft, QSizeF(kBarWidth, kBarHeight));
    roundRect(painter, track, kBarHeight / 2, bar.track);
    if (const double share = LevelBar::share(bar); share > 0) {
        const QRectF fill = LevelBar::fillRect(bar, share).translated(topLeft);
        roundRect(painter, fill, fill.height() / 2, LevelBar::fillColour(bar));
    }
    const qreal wordsTop = topLeft.y() + kBarHeight + 3;
    const qreal wordsHeight = meterHeight() - kBarHeight - 3;
    qreal x = topLeft.x();
    switch (meterMark(figures)) {
    case MeterMark::triangle:
        Glyph::paint(painter, QPointF(x + 6, wordsTop + wordsHeight / 2),
                     QStringLiteral("exclamationmark.triangle.fill"), 9, Palette::flag());
        x += 12 + 4;
        break;
    case MeterMark::light:
        LED::paint(painter, QRectF(x, wordsTop, LED::kSize.width(), wordsHeight));
        x += LED::kSize.width() + 4;
        break;
    case MeterMark::none:
        break;
    }
    const QString words = figures->resetWords(now, QTimeZone::systemTimeZone());
    BrandText::draw(painter, QRectF(x, wordsTop, topLeft.x() + kBarWidth + 60 - x, wordsHeight), words,
                    captionFont(), Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
}

void paint(QPainter& painter, const QRectF& rect, const SidebarRow& row, const State& state, Logos& logos)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool choosable = row.tag.has_value();
    const QRectF band = rect.adjusted(kBandInset, 1, -kBandInset, -1);
    if (choosable && state.selected)
        roundRect(painter, band, 5, Palette::raised());
    else if (choosable && state.hovered)
        roundRect(painter, band, 5, Palette::withOpacity(Palette::hover(), 0.45));

    const qreal column = iconColumn(state.size);
    const QColor primary = Palette::text();
    const QColor secondary = Palette::textSecondary();
    const qreal right = rect.right() - kTrailing;
    switch (row.kind) {
    case SidebarRow::Kind::section: {
        const QRectF text(rect.left() + kContentX + 2, rect.top(), right - rect.left() - kContentX - 20,
                          rect.height() - 4);
        BrandText::draw(painter, text, row.title, headingFont(), Palette::textTertiary(),
                        Qt::AlignLeft | Qt::AlignBottom, 1, Cut::end);
        const QString chevron =
            state.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        Glyph::paint(painter, QPointF(right - 6, text.bottom() - 8), chevron, 10, Palette::textTertiary());
        break;
    }
    case SidebarRow::Kind::device: {
        const qreal x = rect.left() + kContentX + 4;
        label(painter, QRectF(x, rect.top(), right - x, rect.height()), column, row.title, primary,
              [&](const QRectF& square) { symbol(painter, square, row.icon, secondary); });
        break;
    }
    case SidebarRow::Kind::remote: {
        const qreal x = rect.left() + kContentX + remoteIndent(state.size);
        // The trailing mark: the triangle for an expired sign-in or a problem, else the moving light,
        // else the turning arrows while its account is asked for.
        qreal end = right;
        const QPointF markCentre(right - 7, rect.center().y());
        if (row.expired || row.lamp == LampState::problem) {
            Glyph::paint(painter, markCentre, QStringLiteral("exclamationmark.triangle.fill"), 10,
                         Palette::flag());
            end -= 14 + 4;
        } else if (row.lamp == LampState::moving) {
            LED::paint(painter, QRectF(markCentre - QPointF(7, 4), QSizeF(LED::kSize)));
            end -= 14 + 4;
        } else if (row.checking) {
            Glyph::paint(painter, markCentre, QStringLiteral("arrow.triangle.2.circlepath"), 10, secondary);
            end -= 14 + 4;
        }
        const ServiceMark::Remote mark{row.remote ? row.remote->type : QString(), row.provider, row.vendor};
        label(painter, QRectF(x, rect.top(), end - x, rect.height()), column, row.title,
              row.secondary ? secondary : primary,
              [&](const QRectF& square) { ServiceMark::paint(painter, logos, mark, square); });
        break;
    }
    case SidebarRow::Kind::account:
    case SidebarRow::Kind::group: {
        const qreal x = rect.left() + kContentX + 4;
        const qreal line = lineHeight(state.size);
        const bool meter = hasMeterRoom(row);
        // With figures the title stands over the meter; keeping room only, it sits in the middle.
        const qreal top = row.figures ? rect.top() + kMargin : rect.center().y() - line / 2;
        const QRectF labelLine(x, meter ? top : rect.top(), right - x, meter ? line : rect.height());
        const QColor colour = row.secondary ? secondary : primary;
        if (row.kind == SidebarRow::Kind::account)
            label(painter, labelLine, column, row.title, colour, [&](const QRectF& square) {
                AccountAvatar::paint(painter, square.center(), row.avatar, column);
            });
        else
            label(painter, labelLine, column, row.title, colour,
                  [&](const QRectF& square) { symbol(painter, square, row.icon, secondary); });
        if (row.figures)
            paintMeter(painter, QPointF(x + meterInset(state.size), labelLine.bottom() + kStack), row.figures,
                       row.now);
        break;
    }
    case SidebarRow::Kind::words: {
        const qreal x = rect.left() + kContentX + 4;
        BrandText::draw(painter, QRectF(x, rect.top(), right - x, rect.height()), row.title, titleFont(),
                        secondary, Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
        break;
    }
    }
    painter.restore();
}

} // namespace Ferrow::SidebarPainter
