#include "Ferrow/BrowserViews/SidebarPicture.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/BrowserViews/SidebarPainter.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace Ferrow {

SidebarPicture::SidebarPicture(Logos& logos, QWidget* parent) : QWidget(parent), m_logos(logos)
{
    setObjectName(u"sidebarPicture"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QList<SidebarPicture::Line> SidebarPicture::linesOf(const SidebarContent& content)
{
    QList<Line> out;
    out.append({Line::Kind::heading, u"Devices"_s, 16});
    for (const SidebarRow& row : content.devices)
        out.append({Line::Kind::device, row.title, 16});
    out.append({Line::Kind::heading, u"Remotes"_s, 16});
    for (const SidebarRow& row : content.remotes) {
        if (row.kind == SidebarRow::Kind::account || row.kind == SidebarRow::Kind::group)
            out.append({Line::Kind::group, row.title, 16});
        else if (row.kind == SidebarRow::Kind::remote && row.remote)
            out.append({Line::Kind::remote, row.remote->label(), 36, row.checking});
    }
    return out;
}

void SidebarPicture::setContent(const SidebarContent& content)
{
    if (content == m_content)
        return;
    m_content = content;
    m_lines = linesOf(content);
    update();
}

void SidebarPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    qreal y = 0;
    qsizetype device = 0;
    for (const Line& line : std::as_const(m_lines)) {
        const QRectF box(line.inset, y, width() - line.inset - 10, kLineHeight);
        switch (line.kind) {
        case Line::Kind::heading:
            BrandText::draw(painter, box.adjusted(0, 0, 0, -4), line.text, SidebarPainter::headingFont(),
                            Palette::textTertiary(), Qt::AlignLeft | Qt::AlignBottom, 1, Cut::end);
            break;
        case Line::Kind::device: {
            // The place's own row, its content at the picture's inset.
            SidebarPainter::State state;
            const qreal origin = line.inset - SidebarPainter::kContentX;
            SidebarPainter::paint(painter, QRectF(origin, y, width() - origin, kLineHeight),
                                  m_content.devices.value(device++), state, m_logos);
            break;
        }
        case Line::Kind::group:
        case Line::Kind::remote: {
            QRectF text = box;
            if (line.checking) {
                // The turning arrows the window's own sidebar shows at the row's end.
                Glyph::paint(painter, QPointF(box.right() - 7, box.center().y()),
                             u"arrow.triangle.2.circlepath"_s, 10, Palette::textSecondary());
                text.setRight(box.right() - 18);
            }
            BrandText::draw(painter, text, line.text, SidebarPainter::titleFont(), Palette::text(),
                            Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
            break;
        }
        }
        y += kLineHeight;
    }
}

} // namespace Ferrow
