/*
 * Builds two choosers from the same clickable item: a row of segments and a strip of tabs. A click
 * goes from the item to its owner, which stores the selection, marks the items to match and then
 * emits `picked`; setting a selection from outside emits nothing. The owner holds the selection
 * itself, while an item keeps a flag for its painting and its accessible state. Segments get their
 * pill from the owner, which animates its place and width beneath them, whereas a chosen tab
 * paints its own.
 */
#include "Ferrow/Brand/Choosers.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Motion.h"
#include "Ferrow/Brand/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace Ferrow {

namespace {

// Measuring and drawing both take their font from here. The tracking widens the words, so a size
// measured with any other font would not match the title as drawn.
QFont capsFont()
{
    return Fonts::tracked(Fonts::Face::latoBold, 13, 1.56);
}

void well(QPainter& painter, const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 12, 12);
    painter.fillPath(path, Palette::inset());
}

void pill(QPainter& painter, const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 8, 8);
    painter.fillPath(path, Palette::raised());
}

} // namespace

ChooserItem::ChooserItem(const ViewEnv& env, Look look, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_look(std::move(look))
{
    setAccessibleName(m_look.title);
    setSizePolicy(m_look.tab ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChooserItem::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    update();
}

QAccessible::Role ChooserItem::accessibleRole() const
{
    return m_look.tab ? QAccessible::PageTab : QAccessible::RadioButton;
}

QAccessible::State ChooserItem::accessibleState() const
{
    QAccessible::State s = BrandControl::accessibleState();
    s.selectable = true;
    s.selected = m_chosen;
    // A segment is exposed as a radio button, so it reports checked as well as selected; a tab
    // reports selected alone.
    if (!m_look.tab) {
        s.checkable = true;
        s.checked = m_chosen;
    }
    return s;
}

// The sum for both sides, not for one: the content is centred, so a segment has 16 pixels left and
// right of it and a tab has 10.
qreal ChooserItem::padding() const
{
    // Tabs stand closer: a window's five titles share its width.
    return m_look.tab ? 20 : 32;
}

QSize ChooserItem::sizeHint() const
{
    const qreal text = BrandText::measure(m_look.title.toUpper(), capsFont()).width();
    // The symbol's slot is its frame plus a gap of 8. `minimumSizeHint` and `paintEvent` repeat
    // this sum, and the three have to agree or the title is given less room than was asked for.
    const qreal icon = m_look.icon ? Glyph::frame(15).width() + 8 : 0;
    return QSize(static_cast<int>(std::ceil(text + icon + padding())), 36);
}

QSize ChooserItem::minimumSizeHint() const
{
    // A segment draws its title uncut, so it may not shrink below its full size. A tab can go down
    // to its symbol's slot plus 40 pixels, where a longer title is cut.
    if (!m_look.tab)
        return sizeHint();
    const qreal icon = m_look.icon ? Glyph::frame(15).width() + 8 : 0;
    return QSize(static_cast<int>(std::ceil(icon + 40)), 36);
}

void ChooserItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    if (m_look.tab && m_chosen)
        pill(painter, QRectF(rect()));
    const QColor ink = Palette::withOpacity(Palette::text(), m_chosen ? 1.0 : 0.78);
    const QString title = m_look.title.toUpper();
    const qreal icon = m_look.icon ? Glyph::frame(15).width() + 8 : 0;
    // What is left for the title, held at zero when the item is narrower than its padding and
    // symbol. In a tab 100 wide without a symbol, a title of 60 starts at x = 20; one of 120 is
    // limited to 80 and starts at x = 10.
    const qreal room = std::max<qreal>(0, width() - padding() - icon);
    const qreal text = std::min(room, BrandText::measure(title, capsFont()).width());
    qreal x = (width() - text - icon) / 2;
    if (m_look.icon) {
        Glyph::paint(painter, QPointF(x + Glyph::frame(15).width() / 2, height() / 2.0), *m_look.icon, 15,
                     ink);
        x += icon;
    }
    BrandText::draw(painter, QRectF(x, 0, text + 1, height()), title, capsFont(), ink,
                    Qt::AlignLeft | Qt::AlignVCenter, 1, m_look.tab ? Cut::end : Cut::none);
}

Segmented::Segmented(const ViewEnv& env, QList<Option> options, QVariant selection,
                     std::optional<QString> help, QWidget* parent)
    : QWidget(parent), m_env(env), m_options(std::move(options)), m_selection(std::move(selection)),
      m_help(std::move(help)), m_pillX(*this, env, 0, Motion::hoverMs),
      m_pillW(*this, env, 0, Motion::hoverMs)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (int i = 0; i < m_options.size(); ++i) {
        auto* item = new ChooserItem(env, {m_options[i].label, std::nullopt, std::nullopt, false}, this);
        // The index stays valid because the options do not change after construction. The new
        // choice shows before `picked` goes out, so a listener already reads it from
        // `selection()`, and one that refuses it has to set the old value again.
        connect(item, &BrandControl::clicked, this, [this, i] {
            m_selection = m_options[i].value;
            setSelection(m_selection);
            emit picked(m_options[i].value);
        });
        row->addWidget(item);
        m_items.append(item);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_help.value_or(QString()));
    // The tip belongs to the whole control, whichever segment the pointer is on.
    if (env.tips)
        env.tips->attach(*this, [this] { return tip(); });
    setSelection(m_selection);
}

std::optional<TipText> Segmented::tip() const
{
    if (!m_help)
        return std::nullopt;
    return TipText{*m_help, std::nullopt, TipSide::below};
}

// Compares values, not positions, so options with equal values are chosen together. An index out
// of range is simply not chosen.
bool Segmented::isChosen(int index) const
{
    return index >= 0 && index < m_options.size() && m_options[index].value == m_selection;
}

// A value that matches no option is kept as the selection, but leaves every segment unchosen and
// hides the pill.
void Segmented::setSelection(const QVariant& value)
{
    m_selection = value;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setChosen(isChosen(i));
    movePill();
}

// The pill's place is copied from an item's geometry, so it has to be read again once the items
// may have moved.
void Segmented::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    movePill();
}

void Segmented::movePill()
{
    // The search stops at the first chosen segment, the one the animated pill follows. Going from
    // a segment at x = 2, 58 wide, to one at x = 62, 70 wide, sets both targets together, so the
    // pill slides and stretches in one movement.
    int first = -1;
    for (int i = 0; i < m_items.size() && first < 0; ++i)
        if (isChosen(i))
            first = i;
    const bool was = m_pillShown;
    m_pillShown = first >= 0;
    if (!m_pillShown) {
        update();
        return;
    }
    const QRect at = m_items[first]->geometry();
    // A pill that appears does not slide in from nowhere.
    if (!was) {
        m_pillX.jumpTo(at.x());
        m_pillW.jumpTo(at.width());
    }
    m_pillX.setTarget(at.x());
    m_pillW.setTarget(at.width());
    update();
}

void Segmented::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    well(painter, QRectF(rect()));
    if (!m_pillShown)
        return;
    // Equal values repeated: every chosen segment shows its pill; the first one slides.
    int first = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        if (!isChosen(i))
            continue;
        // Top and height come straight from the item; only x and width are animated. The items are
        // children and paint after this widget, so their titles land on top of the pill.
        QRectF r = QRectF(m_items[i]->geometry());
        if (first < 0) {
            first = i;
            r = QRectF(m_pillX.value(), r.top(), m_pillW.value(), r.height());
        }
        pill(painter, r);
    }
}

TabStrip::TabStrip(const ViewEnv& env, QList<Tab> tabs, QString selection, QWidget* parent)
    : QWidget(parent), m_tabs(std::move(tabs)), m_selection(std::move(selection))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (const Tab& tab : m_tabs) {
        auto* item = new ChooserItem(
            env, {tab.title, tab.icon, TipText{tab.tip, std::nullopt, TipSide::below}, true}, this);
        // A copy for the click handler, which runs long after the loop's `tab` reference is gone.
        const QString id = tab.id;
        connect(item, &BrandControl::clicked, this, [this, id] {
            setSelection(id);
            emit picked(id);
        });
        // Each tab takes a share of the width in proportion to its title, so a short title leaves its
        // room to the long ones.
        row->addWidget(item, item->sizeHint().width());
        m_items.append(item);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSelection(m_selection);
}

// Relies on `m_items` and `m_tabs` having the same order, as the constructor fills them. An id
// that no tab has leaves the strip without a chosen tab.
void TabStrip::setSelection(const QString& id)
{
    m_selection = id;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setChosen(m_tabs[i].id == id);
}

void TabStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    well(painter, QRectF(rect()));
}

} // namespace Ferrow
