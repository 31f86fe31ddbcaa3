/*
 * Paints the amount, the speed and the file lines of a running transfer, and shows the sent-again
 * sentence in a label. The first widget draws itself from one stored value: set replaces it,
 * sizeHint measures it and paintEvent lays it out with the same gaps, so those two must change
 * together. The second leaves measuring and painting to its label and only swaps the text.
 */
#include "Ferrow/StatusViews/MovingRowLines.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// One sample digit gives the height, so the line stays equally tall whatever its text is.
qreal bigLine()
{
    return BrandText::measure(u"0"_s, Fonts::figures(15)).height();
}

// A file line mixes the name's font with the percentage's and takes the taller of the two.
qreal smallLine()
{
    return std::max(BrandText::measure(u"X"_s, Fonts::face(Fonts::Face::latoRegular, 13)).height(),
                    BrandText::measure(u"0"_s, Fonts::figures(13)).height());
}

} // namespace

MovingRowLines::MovingRowLines(const ViewEnv& env, MovingLines lines, QWidget* parent)
    : QWidget(parent), m_lines(std::move(lines))
{
    // The fixed vertical policy holds the widget to the height sizeHint gives, so that height has
    // to cover all that paintEvent draws.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    attachTip(
        env, *this,
        [] { return std::optional<QString>(u"How much is sent of the whole, and how fast it goes now."_s); },
        TipSide::below);
}

void MovingRowLines::set(const MovingLines& lines)
{
    if (lines == m_lines)
        return;
    // The height depends on the number of files alone; new figures for the same count need a
    // repaint but no new height.
    const bool reshaped = lines.files.size() != m_lines.files.size();
    m_lines = lines;
    if (reshaped)
        updateGeometry();
    update();
}

QSize MovingRowLines::sizeHint() const
{
    const QFont font = Fonts::figures(15);
    const qreal width = BrandText::measure(m_lines.amount, font).width() + 12 +
                        BrandText::measure(m_lines.speed, font).width();
    qreal height = bigLine();
    // Two files add 4 under the first line, two small lines and one gap of 2. Without files the 4
    // is left out too.
    if (!m_lines.files.isEmpty())
        height += 4 + m_lines.files.size() * smallLine() + (m_lines.files.size() - 1) * 2;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

QSize MovingRowLines::minimumSizeHint() const
{
    // A least width of 0 lets the layout squeeze the row below the width of its texts, but never
    // below its height.
    return QSize(0, sizeHint().height());
}

void MovingRowLines::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = Fonts::figures(15);
    const qreal line = bigLine();
    // The speed keeps its full width and the amount gets the rest less a gap of 12: at a width of
    // 300 and a speed 60 wide, 228 remain.
    const qreal speedWidth = std::ceil(BrandText::measure(m_lines.speed, font).width());
    BrandText::draw(painter, QRectF(0, 0, std::max<qreal>(0, width() - speedWidth - 12), line),
                    m_lines.amount, font, Palette::text(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
    BrandText::draw(painter, QRectF(width() - speedWidth, 0, speedWidth, line), m_lines.speed, font,
                    Palette::text(), Qt::AlignRight | Qt::AlignVCenter, 1, Cut::none);
    const QFont name = Fonts::face(Fonts::Face::latoRegular, 13);
    const QFont percent = Fonts::figures(13);
    const qreal small = smallLine();
    qreal y = line + 4;
    for (const MovingLines::File& file : m_lines.files) {
        // Measured for each file, so a name ends 12 before its own percentage.
        const qreal pw = std::ceil(BrandText::measure(file.percent, percent).width());
        BrandText::draw(painter, QRectF(0, y, std::max<qreal>(0, width() - pw - 12), small), file.name, name,
                        Palette::textTertiary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
        if (!file.percent.isEmpty())
            BrandText::draw(painter, QRectF(width() - pw, y, pw, small), file.percent, percent,
                            Palette::textTertiary(), Qt::AlignRight | Qt::AlignVCenter, 1, Cut::none);
        y += small + 2;
    }
}

SentAgainRowLine::SentAgainRowLine(const ViewEnv& env, qint64 sent, qint64 again, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    BrandLabel::Look look{Fonts::figures(15), Palette::textSecondary(),     2,
                          Cut::end,           Qt::AlignLeft | Qt::AlignTop, 0};
    m_label = new BrandLabel(sentAgainWords(sent, again), look, this);
    column->addWidget(m_label);
    attachTip(
        env, *this,
        [] {
            return std::optional<QString>(u"What left this computer counting every try, and the files that "
                                          u"went more than once. The size above is what landed."_s);
        },
        TipSide::below);
}

void SentAgainRowLine::set(qint64 sent, qint64 again)
{
    const QString text = sentAgainWords(sent, again);
    if (text != m_label->text())
        m_label->setText(text);
}

} // namespace Ferrow
