#include "Ferrow/BrowserViews/FileRow.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/BrowserViews/ColumnHeader.h"
#include "Ferrow/BrowserViews/FinderText.h"
#include "RcloneKit/Listing/FileKind.h"
#include "RcloneKit/Util/Format.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The least room between a name and the figures of the size beside it.
constexpr qreal kNameGap = 12;
constexpr qreal kGlyph = 15;
constexpr qreal kGlyphGap = 12;
// The least of a name that stays readable, in characters, as the window's own table keeps it.
constexpr int kLeastName = 12;

QFont nameFont(bool bold)
{
    return Fonts::face(bold ? Fonts::Face::latoBold : Fonts::Face::latoRegular, 15);
}

qreal leastName()
{
    return std::ceil(QFontMetricsF(nameFont(false)).averageCharWidth() * kLeastName);
}

} // namespace

qreal FileRow::leastWidth()
{
    // A size of usual width, whole; a wider one gives way where the row is at its least.
    const qreal size = BrandText::advance(QStringLiteral("99.9 MB"), Fonts::figures(15));
    return 2 * padding + Glyph::frame(kGlyph).width() + kGlyphGap + leastName() + kNameGap + std::ceil(size);
}

QString FileRow::symbol(const RemoteEntry& entry)
{
    switch (fileKindOf(entry)) {
    case FileKind::folder:
        return QStringLiteral("folder.fill");
    case FileKind::video:
        return QStringLiteral("film");
    case FileKind::audio:
        return QStringLiteral("waveform");
    case FileKind::image:
        return QStringLiteral("photo");
    case FileKind::document:
        return QStringLiteral("doc.text");
    case FileKind::archive:
        return QStringLiteral("doc.zipper");
    case FileKind::report:
        return QStringLiteral("doc.text.fill");
    case FileKind::other:
        break;
    }
    return QStringLiteral("doc");
}

bool FileRow::strong(const RemoteEntry& entry)
{
    const FileKind kind = fileKindOf(entry);
    return kind == FileKind::folder || kind == FileKind::report;
}

QString FileRow::sizeText(const RemoteEntry& entry, std::optional<qint64> folderSize)
{
    if (entry.size)
        return Format::bytes(*entry.size);
    return entry.isDir && folderSize ? Format::bytes(*folderSize) : QString();
}

QString FileRow::dateText(const RemoteEntry& entry)
{
    return entry.modified ? Format::dateTime(*entry.modified, QTimeZone::systemTimeZone()) : QString();
}

QString FileRow::tip(const RemoteEntry& entry, const Look& look)
{
    if (look.icon)
        return {};
    if (look.twoWays)
        return entry.location.name() + QLatin1Char('\n') + QString::fromUtf8(FinderText::twoWaysNote);
    return entry.location.name();
}

void FileRow::paint(QPainter& painter, const QRectF& rect, const RemoteEntry& entry, const Look& look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.selected)
        painter.fillRect(rect, Palette::chosen(look.focused));
    else if (look.hovering)
        painter.fillRect(rect, Palette::withOpacity(Palette::panel(), 0.7));
    if (look.dropTarget) {
        QPainterPath ring;
        ring.addRoundedRect(rect.adjusted(6.5, 0.5, -6.5, -0.5), 8, 8);
        painter.setPen(QPen(Palette::accent(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(ring);
    }
    const QRectF inner = rect.adjusted(padding, 0, -padding, 0);
    const QSizeF frame = Glyph::frame(kGlyph);
    const qreal left = inner.left() + frame.width() + kGlyphGap;
    qreal right = inner.right();
    {
        // The value cells from the right, so the last of the order is rightmost; a narrow list keeps
        // the size alone, as its header does.
        const QFont figures = Fonts::figures(15);
        const QList<ListColumns::Column> order =
            look.narrow ? QList<ListColumns::Column>{ListColumns::Column::size} : look.columns.order();
        // The room the name may have: up to the cells, or, beside a size cell, up to where its
        // figures start, so that a name is cut only where it would run into them. A cell that would
        // leave the name less than its least gives way, with the cells before it: a figure is shown
        // whole or not at all.
        const qreal nameLeast = left + leastName();
        qreal nameRight = right;
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            const qreal width = look.narrow ? ColumnHeader::narrowWidth : look.columns.width(*it);
            const QRectF cell(right - width, inner.top(), width, inner.height());
            const bool size = *it == ListColumns::Column::size;
            const QString text = size ? sizeText(entry, look.folderSize) : dateText(entry);
            const qreal textLeft = size ? cell.right() - BrandText::advance(text, figures) : cell.left();
            const qreal before = size ? textLeft - kNameGap : cell.left() - ListColumns::gap;
            if (before < nameLeast && !text.isEmpty()) {
                nameRight = right;
                break;
            }
            BrandText::draw(painter, cell, text, figures, Palette::textSecondary(),
                            (size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, 1, Cut::end);
            nameRight = before;
            right -= width + ListColumns::gap;
        }
        right = std::max(right, std::min(nameRight, inner.right()));
    }
    const bool bold = strong(entry);
    Glyph::paint(painter, QPointF(inner.left() + frame.width() / 2, inner.center().y()),
                 look.icon.value_or(symbol(entry)), kGlyph,
                 bold ? Palette::text() : Palette::textSecondary());
    const QRectF nameRect(left, inner.top(), std::max<qreal>(0, right - left), inner.height());
    const QFont font = nameFont(bold);
    const QString name = entry.location.name();
    const QFontMetricsF metrics(font);
    if (!look.middle || metrics.horizontalAdvance(name) <= nameRect.width() + 0.5) {
        BrandText::draw(painter, nameRect, name, font, Palette::text(), Qt::AlignLeft | Qt::AlignVCenter, 1,
                        Cut::middle);
    } else {
        const QFont middleFont = Fonts::face(Fonts::Face::latoRegular, 15);
        const qreal line = metrics.height();
        const qreal top = nameRect.center().y() - line;
        BrandText::draw(painter, QRectF(nameRect.left(), top, nameRect.width(), line), name, font,
                        Palette::text(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
        BrandText::draw(
            painter,
            QRectF(nameRect.left(), top + line, nameRect.width(), QFontMetricsF(middleFont).height()),
            *look.middle, middleFont, Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1,
            Cut::middle);
    }
    painter.restore();
}

} // namespace Ferrow
