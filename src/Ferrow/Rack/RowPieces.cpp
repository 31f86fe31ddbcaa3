/*
 * Supplies the parts that status rows are put together from: tips, detail lines, a glyph, the
 * row's frame, a state line that gives up figures when room is short, a quiet line and an action
 * button. Tips are attached once and ask for their words through a function, so setters just store
 * new text. Setters compare before they act, because rows are refreshed often and a needless
 * layout or repaint is to be avoided. The state line's measuring, height and painting all rest on
 * the same count of figures that fit.
 */
#include "Ferrow/Rack/RowPieces.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

namespace Ferrow {

namespace {

// The room before each figure. widthWith and paintEvent must both use it, or the figures drawn
// would not match the width that was tested.
constexpr qreal kGap = 12;

int ceilInt(qreal value)
{
    return static_cast<int>(std::ceil(value));
}

// One line of a state line: the taller of its faces, measured once.
qreal oneLine()
{
    // The tallest of the three faces, so a line keeps its height when its word turns bold or its
    // figures come and go. Being static, it is measured at the first call and kept from then on.
    static const qreal height =
        std::max({BrandText::measure(QStringLiteral("X"), Fonts::face(Fonts::Face::latoBold, 15)).height(),
                  BrandText::measure(QStringLiteral("X"), Fonts::face(Fonts::Face::latoRegular, 15)).height(),
                  BrandText::measure(QStringLiteral("0"), Fonts::figures(15)).height()});
    return height;
}

} // namespace

// The words come from a function called for each tip, so they may change after attaching; the side
// is fixed here. No text or empty text gives no tip, and without a tip centre nothing is attached.
void attachTip(const ViewEnv& env, QWidget& widget, std::function<std::optional<QString>()> text,
               TipSide side)
{
    if (!env.tips)
        return;
    env.tips->attach(widget, [text = std::move(text), side]() -> std::optional<TipText> {
        const auto said = text();
        if (!said || said->isEmpty())
            return std::nullopt;
        return TipText{*said, std::nullopt, side};
    });
}

void fillDetailLines(const ViewEnv& env, QWidget& box, QVBoxLayout& column, const QList<DetailLine>& lines)
{
    // takeAt hands over the layout item but does not delete the widget in it, so both are deleted,
    // the widget first because it is reached through the item.
    while (QLayoutItem* item = column.takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DetailLine& line : lines) {
        auto* label = new BrandLabel(
            line.text,
            BrandLabel::fitted(Fonts::face(Fonts::Face::latoRegular, 15), Palette::textTertiary(), line.fit),
            &box);
        // The tip keeps its own copy of the text, since the list belongs to the caller and may be
        // gone when the tip is asked for. It tells the whole line even where the label is cut.
        attachTip(
            env, *label, [text = line.text] { return std::optional<QString>(text); }, TipSide::below);
        column.addWidget(label);
    }
    // A hidden box takes no room in its layout, so a row without details leaves no gap.
    box.setVisible(!lines.isEmpty());
}

// --- GlyphMark

GlyphMark::GlyphMark(QString glyph, QColor color, qreal size, QSize frame, QWidget* parent)
    : QWidget(parent), m_glyph(std::move(glyph)), m_color(std::move(color)), m_size(size), m_frame(frame)
{
    setFixedSize(frame);
}

// The frame is fixed, so a new glyph needs a repaint but no new layout.
void GlyphMark::set(const QString& glyph, const QColor& color)
{
    if (glyph == m_glyph && color == m_color)
        return;
    m_glyph = glyph;
    m_color = color;
    update();
}

void GlyphMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Glyph::paint(painter, QRectF(rect()).center(), m_glyph, m_size, m_color);
}

// --- StatusRowFrame

StatusRowFrame::StatusRowFrame(const ViewEnv& env, QWidget* parent) : QWidget(parent)
{
    auto* across = new QHBoxLayout(this);
    across->setContentsMargins(18, 12, 18, 12);
    across->setSpacing(12);
    m_glyph = new GlyphMark({}, Palette::textSecondary(), 18, QSize(24, 36), this);
    across->addWidget(m_glyph, 0, Qt::AlignTop);
    // Reads m_glyphTip when asked, which lets setGlyph change the tip by storing it.
    attachTip(
        env, *m_glyph, [this] { return m_glyphTip; }, TipSide::below);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    auto* head = new QWidget(this);
    // As high as the glyph's frame, which is aligned to the top: the glyph stays level with the
    // name however many lines follow below.
    head->setMinimumHeight(36);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(12);
    BrandLabel::Look nameLook{Fonts::face(Fonts::Face::latoBold, 15),
                              Palette::text(),
                              1,
                              Cut::middle,
                              Qt::AlignLeft | Qt::AlignVCenter,
                              0};
    m_name = new BrandLabel({}, nameLook, head);
    m_name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The name takes all the spare width, which pushes the actions to the right edge; when short
    // of room it is cut in the middle and keeps both its ends.
    headRow->addWidget(m_name, 1);
    headRow->addSpacing(12);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_actions->setContentsMargins(0, 0, 0, 0);
    headRow->addLayout(m_actions);
    column->addWidget(head);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(4);
    m_lines->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_lines);
    across->addLayout(column, 1);
}

void StatusRowFrame::setGlyph(const QString& glyph, const QColor& color, const std::optional<QString>& tip)
{
    m_glyph->set(glyph, color);
    m_glyphTip = tip;
}

void StatusRowFrame::setName(const QString& name)
{
    if (name != m_name->text())
        m_name->setText(name);
}

void StatusRowFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRectF(kHairlineStart, height() - 1, width() - kHairlineStart, 1), Palette::divider());
}

// --- StateLine

StateLine::StateLine(QString word, QStringList figures, bool strong, QWidget* parent)
    : QWidget(parent), m_word(std::move(word)), m_figures(std::move(figures)), m_strong(strong)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the layout would not ask heightForWidth, and a word wrapped to two lines
    // would get the height of one.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_word);
    measure();
}

void StateLine::set(const QString& word, const QStringList& figures, bool strong)
{
    if (word == m_word && figures == m_figures && strong == m_strong)
        return;
    // New figures at every statistics tick: the layout hears of it only when the line's height or
    // width may change, not for every new percentage.
    const bool reshaped = word != m_word || strong != m_strong || figures.size() != m_figures.size();
    // Both values must be taken before the members change, as they describe the old line. Compared
    // again after measure(), they show whether a new figure alters the count that fits or the
    // width asked for.
    const int shownBefore = figuresShown(width());
    const int hintBefore = sizeHint().width();
    m_word = word;
    m_figures = figures;
    m_strong = strong;
    measure();
    setAccessibleName(word);
    if (reshaped || figuresShown(width()) != shownBefore || sizeHint().width() != hintBefore)
        updateGeometry();
    update();
}

QFont StateLine::wordFont() const
{
    return Fonts::face(m_strong ? Fonts::Face::latoBold : Fonts::Face::latoRegular, 15);
}

// Keeps one width for each figure, in the same order. It must run after every change of word,
// weight or figures, because widthWith indexes these widths by the number of figures.
void StateLine::measure()
{
    m_wordWidth = BrandText::measure(m_word, wordFont()).width();
    m_figureWidths.clear();
    const QFont figureFont = Fonts::figures(15);
    for (const QString& figure : std::as_const(m_figures))
        m_figureWidths.append(BrandText::measure(figure, figureFont).width());
}

// The word and the first figures, with a gap before each: a word of 60 with figures of 30 and 40
// needs 60 + 12 + 30 + 12 + 40 = 154. The count must not exceed the number of figures.
qreal StateLine::widthWith(int figures) const
{
    qreal width = m_wordWidth;
    for (int i = 0; i < figures; ++i)
        width += kGap + m_figureWidths.at(i);
    return width;
}

// How many figures, counted from the first, fit beside the word on one line, or -1 when the word
// stands alone and may wrap. Five figures are tried as 5, 4 and 3, two as 2 and 1.
int StateLine::figuresShown(qreal width) const
{
    const int all = static_cast<int>(m_figures.size());
    // At most the last two are dropped; after that only the word alone is left.
    for (int shown = all; shown >= std::max(0, all - 2); --shown) {
        // A word that has lost all its figures is the -1 case. Zero is an answer only for a line
        // that never had any and fits.
        if (shown == 0 && all > 0)
            break;
        // The small allowance keeps a rounding error in the summed widths from dropping a figure
        // that fits.
        if (widthWith(shown) <= width + 0.01)
            return shown;
    }
    return -1;
}

QSize StateLine::sizeHint() const
{
    return QSize(ceilInt(widthWith(static_cast<int>(m_figures.size()))), ceilInt(oneLine()));
}

QSize StateLine::minimumSizeHint() const
{
    // No minimum width, so a narrow row can squeeze the line until figures drop and the word
    // wraps.
    return QSize(0, ceilInt(oneLine()));
}

int StateLine::heightForWidth(int width) const
{
    if (figuresShown(width) >= 0)
        return ceilInt(oneLine());
    // The limit of two lines is the one paintEvent draws with; the two must agree or the text
    // would be clipped or leave a gap.
    return ceilInt(BrandText::measure(m_word, wordFont(), width, 2).height());
}

void StateLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = wordFont();
    const int shown = figuresShown(width());
    if (shown < 0) {
        BrandText::draw(painter, QRectF(rect()), m_word, font, Palette::text(), Qt::AlignLeft | Qt::AlignTop,
                        2, Cut::end);
        return;
    }
    qreal x = 0;
    const qreal w = BrandText::measure(m_word, font).width();
    // The box is rounded up so the word is not clipped, but x moves on by the exact width, as in
    // widthWith: a word of 50.4 gets a box of 51 and the first figure starts at 62.4.
    BrandText::draw(painter, QRectF(x, 0, std::ceil(w), height()), m_word, font, Palette::text(),
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
    x += w;
    const QFont figureFont = Fonts::figures(15);
    for (int i = 0; i < shown; ++i) {
        x += kGap;
        const qreal fw = BrandText::measure(m_figures.at(i), figureFont).width();
        BrandText::draw(painter, QRectF(x, 0, std::ceil(fw), height()), m_figures.at(i), figureFont,
                        Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        x += fw;
    }
}

// --- QuietLine

QuietLine::QuietLine(const ViewEnv& env, QString text, std::optional<QString> tip, LineFit fit, qreal size,
                     QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_tip(std::move(tip))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_label = new BrandLabel(
        m_text, BrandLabel::fitted(Fonts::face(Fonts::Face::latoRegular, size), Palette::textTertiary(), fit),
        this);
    column->addWidget(m_label);
    attachTip(
        env, *this, [this] { return std::optional<QString>(this->tip()); }, TipSide::below);
}

void QuietLine::set(const QString& text, const std::optional<QString>& tip)
{
    // Stored before the early return, since the tip can change while the text stays the same.
    m_tip = tip;
    if (text == m_text)
        return;
    m_text = text;
    m_label->setText(text);
}

// --- RowAction

RowAction::RowAction(const ViewEnv& env, Look look, QWidget* parent)
    : QWidget(parent), m_look(std::move(look)), m_narrow(env.narrowRows),
      m_filled(m_look.emphasis && m_narrow)
{
    // The form is chosen once, from the rows' width mode at construction. A caps button is told of
    // the emphasis and shows it itself; an icon button is not, so in narrow rows m_filled has this
    // widget paint a ground instead.
    if (m_narrow) {
        m_control = new IconButton(
            env, {m_look.icon, m_look.title, m_look.help, std::nullopt, true, m_look.side}, this);
    } else {
        CapsButton::Look caps;
        caps.title = m_look.title;
        caps.icon = m_look.icon;
        caps.emphasis = m_look.emphasis;
        caps.help = m_look.help;
        caps.side = m_look.side;
        m_control = new CapsButton(env, caps, this);
    }
    connect(m_control, &BrandControl::clicked, this, &RowAction::clicked);
    setAccessibleName(m_look.title);
    // Takes its size from the control, which therefore has to exist by now.
    setFixedSize(sizeHint());
}

void RowAction::setFilled(bool filled)
{
    if (filled == m_filled)
        return;
    m_filled = filled;
    update();
}

void RowAction::click()
{
    m_control->click();
}

QSize RowAction::sizeHint() const
{
    return m_control->sizeHint();
}

void RowAction::resizeEvent(QResizeEvent*)
{
    // There is no layout here, so the control is made to fill the widget by hand.
    m_control->setGeometry(rect());
}

void RowAction::paintEvent(QPaintEvent*)
{
    if (!m_filled)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    // Children are painted after their parent, so this ground lies behind the icon.
    painter.fillPath(shape, Palette::panel2());
}

} // namespace Ferrow
