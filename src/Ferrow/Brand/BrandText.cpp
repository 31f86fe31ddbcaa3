#include "Ferrow/Brand/BrandText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace Ferrow::BrandText {

namespace {

thread_local Recorder* t_recorder = nullptr;

struct Laid {
    QStringList lines;
    qreal width = 0;
    bool overflow = false;
};

// Half a pixel of slack: layouts round, and a text that fits to the pixel is not cut.
constexpr qreal kSlack = 0.5;

Laid lay(const QString& given, const QFont& font, qreal width, int maxLines, Cut cut)
{
    const QFontMetricsF metrics(font);
    QString text = given;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    Laid laid;
    const Qt::TextElideMode mode = cut == Cut::middle  ? Qt::ElideMiddle
                                   : cut == Cut::start ? Qt::ElideLeft
                                                       : Qt::ElideRight;
    if (maxLines <= 1 || width <= 0) {
        text.replace(QChar::LineSeparator, QLatin1Char(' '));
        const qreal full = metrics.horizontalAdvance(text);
        laid.width = full;
        if (width > 0 && full > width + kSlack) {
            laid.overflow = true;
            if (cut != Cut::none) {
                text =
                    cut == Cut::middle ? cutMiddle(text, font, width) : metrics.elidedText(text, mode, width);
                laid.width = metrics.horizontalAdvance(text);
            }
        }
        laid.lines.append(text);
        return laid;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    int end = 0;
    while (laid.lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lastStart = line.textStart();
        end = line.textStart() + line.textLength();
        laid.lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        laid.width = qMax(laid.width, line.naturalTextWidth());
    }
    layout.endLayout();
    if (end < text.size()) {
        laid.overflow = true;
        if (cut != Cut::none && !laid.lines.isEmpty()) {
            QString rest = text.mid(lastStart);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            laid.lines.last() = metrics.elidedText(rest, Qt::ElideRight, width);
        }
    }
    return laid;
}

// Where the numbered end of a name starts: its last run of digits, with the extension after it; -1
// for a name without one.
qsizetype numberedEnd(const QString& text)
{
    qsizetype end = text.size();
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && text.size() - dot <= 10)
        end = dot;
    qsizetype start = end;
    while (start > 0 && text.at(start - 1).isDigit())
        --start;
    return start < end && start > 0 ? start : -1;
}

} // namespace

QString cutMiddle(const QString& text, const QFont& font, qreal width)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width + kSlack)
        return text;
    // A path keeps its last part whole, the name of the folder or file it leads to, while that fits
    // after an ellipsis: "/home/ann/Pro…/Downloads", never "/home/ann…ads".
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && slash + 1 < text.size()) {
        const QString last = QString(QChar(0x2026)) + text.mid(slash);
        qsizetype keep = 0;
        while (keep < slash && metrics.horizontalAdvance(text.left(keep + 1) + last) <= width + kSlack)
            ++keep;
        if (keep >= 1)
            return text.left(keep) + last;
    }
    const qsizetype tailStart = numberedEnd(text);
    if (tailStart > 0) {
        const QString tail = QString(QChar(0x2026)) + text.mid(tailStart);
        // The longest start that fits before the number, one character at the least.
        qsizetype keep = 0;
        while (keep < tailStart && metrics.horizontalAdvance(text.left(keep + 1) + tail) <= width + kSlack)
            ++keep;
        if (keep >= 1)
            return text.left(keep) + tail;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

QSizeF measure(const QString& text, const QFont& font, qreal width, int maxLines)
{
    if (t_recorder)
        ++t_recorder->m_measured;
    const Laid laid = lay(text, font, width, maxLines, Cut::none);
    const QFontMetricsF metrics(font);
    const qreal lines = static_cast<qreal>(laid.lines.size());
    return QSizeF(std::ceil(laid.width), std::ceil(metrics.height() + (lines - 1) * metrics.lineSpacing()));
}

void draw(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment align, int maxLines, Cut cut)
{
    const Laid laid = lay(text, font, rect.width(), maxLines, cut);
    const QFontMetricsF metrics(font);
    const qreal height = metrics.height() + (laid.lines.size() - 1) * metrics.lineSpacing();
    qreal y = rect.top();
    if (align & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - height) / 2;
    else if (align & Qt::AlignBottom)
        y = rect.bottom() - height;
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
    for (const QString& line : laid.lines) {
        // Wide enough for an uncut line that overflows, so a fault shows in the picture as it is.
        QRectF lineRect(rect.left(), y, rect.width(), metrics.height());
        if (laid.overflow && cut == Cut::none)
            lineRect.setWidth(qMax(rect.width(), metrics.horizontalAdvance(line) + 1));
        // Drawn on this face's baseline and never clipped to the line: a glyph of a fallback face (CJK,
        // Arabic, emoji) may stand taller than this face's line, and is drawn whole and in line with
        // the text beside it.
        const qreal advance = metrics.horizontalAdvance(line);
        qreal x = lineRect.left();
        if (horizontal & Qt::AlignRight)
            x = lineRect.right() - advance;
        else if (horizontal & Qt::AlignHCenter)
            x = lineRect.left() + (lineRect.width() - advance) / 2;
        painter.drawText(QPointF(x, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
    painter.restore();
    if (t_recorder)
        t_recorder->m_runs.append(Run{text, painter.deviceTransform().mapRect(rect), laid.overflow,
                                      cut != Cut::none, height > rect.height() + 1});
}

Recorder::Recorder()
{
    t_recorder = this;
}

Recorder::~Recorder()
{
    if (t_recorder == this)
        t_recorder = nullptr;
}

} // namespace Ferrow::BrandText
