#include "Ferrow/Brand/BrandText.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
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
    // Each line's advance, found while laying it out, so that drawing it does not shape it again.
    QList<qreal> advances;
    // Each line shaped for drawing, on devices of `shapedDpi`, with the ascent of its tallest face;
    // made at its first drawing.
    struct Shaped {
        QList<QGlyphRun> runs;
        qreal ascent = 0;
    };
    QList<Shaped> shaped;
    int shapedDpi = 0;
};

// Half a pixel of slack: layouts round, and a text that fits to the pixel is not cut.
constexpr qreal kSlack = 0.5;

Laid layAnew(const QString& given, const QFont& font, qreal width, int maxLines, Cut cut)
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
        laid.advances.append(laid.width);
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
    for (const QString& line : std::as_const(laid.lines))
        laid.advances.append(metrics.horizontalAdvance(line));
    return laid;
}

// A list repaints the same names at the same widths at every key press, and shaping a text is most
// of what drawing it costs: the layouts of the last few screens' texts are kept until their text,
// face or room changes.
struct LaidKey {
    QString text;
    QFont font;
    qreal width = 0;
    int maxLines = 1;
    Cut cut = Cut::none;
    bool operator==(const LaidKey&) const = default;
};

size_t qHash(const LaidKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.text, key.font, key.width, key.maxLines, int(key.cut));
}

// Past this many texts the kept layouts start again: several screens of rows and every control.
constexpr qsizetype kKeptLayouts = 4000;

QHash<LaidKey, Laid>& keptHere()
{
    thread_local QHash<LaidKey, Laid> kept;
    return kept;
}

// The kept layout, made now if there is none; valid until the next call.
Laid& layKept(const QString& text, const QFont& font, qreal width, int maxLines, Cut cut)
{
    QHash<LaidKey, Laid>& kept = keptHere();
    LaidKey key{text, font, width, maxLines, cut};
    if (const auto found = kept.find(key); found != kept.end())
        return *found;
    Laid laid = layAnew(text, font, width, maxLines, cut);
    if (kept.size() >= kKeptLayouts)
        kept.clear();
    return *kept.insert(std::move(key), std::move(laid));
}

Laid lay(const QString& text, const QFont& font, qreal width, int maxLines, Cut cut)
{
    return layKept(text, font, width, maxLines, cut);
}

// The lines of `laid` shaped as a painter on `device` would shape them for drawing.
void shape(Laid& laid, const QFont& font, QPaintDevice* device)
{
    const int dpi = device ? device->logicalDpiY() : 0;
    if (laid.shapedDpi == dpi && laid.shaped.size() == laid.lines.size())
        return;
    laid.shaped.clear();
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    for (const QString& line : std::as_const(laid.lines)) {
        QTextLayout layout(line, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine shapedLine = layout.createLine();
        layout.endLayout();
        Laid::Shaped shaped;
        if (shapedLine.isValid()) {
            shaped.runs = layout.glyphRuns();
            shaped.ascent = shapedLine.ascent();
        }
        laid.shaped.append(std::move(shaped));
    }
    laid.shapedDpi = dpi;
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

qreal advance(const QString& text, const QFont& font)
{
    return lay(text, font, 0, 1, Cut::none).width;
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
    Laid& laid = layKept(text, font, rect.width(), maxLines, cut);
    shape(laid, font, painter.device());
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
    QRectF ink;
    for (qsizetype i = 0; i < laid.lines.size(); ++i) {
        const qreal advance = laid.advances.at(i);
        // Wide enough for an uncut line that overflows, so a fault shows in the picture as it is.
        QRectF lineRect(rect.left(), y, rect.width(), metrics.height());
        if (laid.overflow && cut == Cut::none)
            lineRect.setWidth(qMax(rect.width(), advance + 1));
        // Drawn on this face's baseline and never clipped to the line: a glyph of a fallback face (CJK,
        // Arabic, emoji) may stand taller than this face's line, and is drawn whole and in line with
        // the text beside it.
        qreal x = lineRect.left();
        if (horizontal & Qt::AlignRight)
            x = lineRect.right() - advance;
        else if (horizontal & Qt::AlignHCenter)
            x = lineRect.left() + (lineRect.width() - advance) / 2;
        // The glyphs shaped at the line's first drawing, placed on the same baseline.
        const Laid::Shaped& shaped = laid.shaped.at(i);
        const QPointF origin(x, y + metrics.ascent() - shaped.ascent);
        for (const QGlyphRun& run : shaped.runs)
            painter.drawGlyphRun(origin, run);
        ink |= QRectF(x, y, advance, metrics.height());
        y += metrics.lineSpacing();
    }
    if (t_recorder)
        t_recorder->m_runs.append(Run{text, painter.deviceTransform().mapRect(rect), laid.overflow,
                                      cut != Cut::none, height > rect.height() + 1, laid.lines,
                                      painter.deviceTransform().mapRect(ink)});
    painter.restore();
}

void letGoOfKeptLayouts()
{
    keptHere() = {};
}

qsizetype keptLayouts()
{
    return keptHere().size();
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
