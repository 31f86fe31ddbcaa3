/*
 * Reads typed whole numbers and runs a row in which a number can be stepped or typed. Both buttons
 * and the typed text end in `change`, which stores the value, refreshes the row and emits `edited`
 * only if the number moved. Typed text is read on Return and when the entry loses the focus, while
 * Escape puts the stored number back first. In a snapshot there is no entry, so code that uses it
 * checks for null.
 */
#include "Ferrow/Brand/Counter.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace CounterEntry {

std::optional<int> value(const QString& typed, int lowest, int highest)
{
    qsizetype start = 0;
    qsizetype end = typed.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(typed.at(start)))
        ++start;
    while (end > start && blank(typed.at(end - 1)))
        --end;
    const QString text = typed.mid(start, end - start);
    // The limit counts the sign too, so "+12345" passes and "1234567" does not. At most 999999 can
    // come out, which cannot overflow the int built below.
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    int sign = 1;
    qsizetype i = 0;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        sign = text.at(0) == u'-' ? -1 : 1;
        i = 1;
    }
    // A sign with no digit after it is not a number.
    if (i >= text.size())
        return std::nullopt;
    int number = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        number = number * 10 + (c - u'0');
    }
    // With a range of 0 to 99, "-5" gives 0 and "250" gives 99. The clamp needs `lowest` to be no
    // greater than `highest`.
    return std::clamp(sign * number, lowest, highest);
}

} // namespace CounterEntry

namespace {

// The inset well the number stands in, outlined while it has the keyboard focus.
class NumberBox final : public QWidget {
public:
    NumberBox(QWidget* parent, QLineEdit*& entry) : QWidget(parent), m_entry(entry) { setFixedSize(92, 36); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset keeps the one-pixel outline whole inside the widget instead of half
        // outside its edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, Palette::inset());
        if (m_entry && m_entry->hasFocus()) {
            painter.setPen(QPen(Palette::accent(), 1));
            painter.drawPath(shape);
        }
    }
    void mousePressEvent(QMouseEvent*) override
    {
        if (m_entry)
            m_entry->setFocus(Qt::MouseFocusReason);
    }

private:
    // A reference to the owner's pointer, not a copy: the box is made first, as the entry's
    // parent, and sees the entry as soon as it is assigned.
    QLineEdit*& m_entry;
};

} // namespace

Counter::Counter(const ViewEnv& env, Look look, int value, QWidget* parent)
    : QWidget(parent), m_env(env), m_look(std::move(look)), m_value(value)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    setMinimumHeight(36);
    row->addWidget(new BrandLabel(m_look.label,
                                  {Fonts::face(Fonts::Face::latoRegular, 15), Palette::text(), 1, Cut::end,
                                   Qt::AlignLeft | Qt::AlignVCenter, 0},
                                  this));
    row->addStretch(1);
    m_fewer =
        new IconButton(env, {u"minus"_s, u"Fewer"_s, std::nullopt, std::nullopt, true, TipSide::below}, this);
    row->addWidget(m_fewer);

    m_box = new NumberBox(this, m_entry);
    auto* inside = new QHBoxLayout(m_box);
    inside->setContentsMargins(10, 0, 10, 0);
    inside->setSpacing(6);
    const QFont mono = Fonts::figures(15);
    if (env.isSnapshot) {
        auto* number = new BrandLabel(
            QString::number(m_value),
            {mono, Palette::text(), 1, Cut::none, Qt::AlignRight | Qt::AlignVCenter, 0}, m_box);
        inside->addWidget(number, 1);
        connect(this, &Counter::edited, number, [number](int v) { number->setText(QString::number(v)); });
    } else {
        m_entry = new QLineEdit(QString::number(m_value), m_box);
        m_entry->setFrame(false);
        m_entry->setFont(mono);
        m_entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_entry->setAccessibleName(m_look.label);
        QPalette colours = m_entry->palette();
        // Set for each group, so the number keeps its colour in an inactive window and the well
        // shows through the transparent base.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Base, Qt::transparent);
            colours.setColor(group, QPalette::Text, Palette::text());
        }
        m_entry->setPalette(colours);
        m_entry->installEventFilter(this);
        connect(m_entry, &QLineEdit::returnPressed, this, &Counter::commit);
        inside->addWidget(m_entry, 1);
    }
    if (!m_look.unit.isEmpty())
        inside->addWidget(new BrandLabel(
            m_look.unit, {mono, Palette::textSecondary(), 1, Cut::none, Qt::AlignLeft | Qt::AlignVCenter, 0},
            m_box));
    row->addWidget(m_box);
    m_more =
        new IconButton(env, {u"plus"_s, u"More"_s, std::nullopt, std::nullopt, true, TipSide::below}, this);
    row->addWidget(m_more);

    // Steps stop at the bounds: at 8 with a step of 5 and a highest of 10, More gives 10, not 13.
    connect(m_fewer, &IconButton::clicked, this,
            [this] { change(std::max(m_value - m_look.step, m_look.lowest)); });
    connect(m_more, &IconButton::clicked, this,
            [this] { change(std::min(m_value + m_look.step, m_look.highest)); });
    if (env.tips && m_look.help) {
        const TipText tip{*m_look.help, std::nullopt, TipSide::below};
        env.tips->attach(*this, [tip]() -> std::optional<TipText> { return tip; });
    }
    showValue();
}

QString Counter::typed() const
{
    return m_entry ? m_entry->text() : QString::number(m_value);
}

bool Counter::typing() const
{
    return m_entry && m_entry->hasFocus();
}

// Emits nothing, so a listener can answer `edited` by calling this. The buttons follow at once
// even during typing; only the text waits.
void Counter::setValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_fewer->setOn(m_value > m_look.lowest);
    m_more->setOn(m_value < m_look.highest);
    if (!typing())
        showValue();
}

void Counter::commit()
{
    if (const auto typedValue = CounterEntry::value(typed(), m_look.lowest, m_look.highest))
        change(*typedValue);
    // Runs whether or not the text could be read: "abc" goes back to the stored number, and "007"
    // becomes "7".
    showValue();
}

void Counter::change(int value)
{
    const bool moved = value != m_value;
    // Stored before the signal, so a listener that passes the same number to `setValue` returns
    // there at once.
    m_value = value;
    showValue();
    if (moved)
        emit edited(m_value);
}

void Counter::showValue()
{
    m_fewer->setOn(m_value > m_look.lowest);
    m_more->setOn(m_value < m_look.highest);
    if (m_entry)
        m_entry->setText(QString::number(m_value));
}

bool Counter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entry) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The order matters: clearing the focus sends a FocusOut through this same filter, and
            // its `commit` must find the stored number in the box, not the abandoned text.
            // Returning true keeps Escape from going further.
            showValue();
            m_entry->clearFocus();
            return true;
        }
        if (event->type() == QEvent::FocusOut)
            commit();
        // The box draws its outline from the entry's focus, so it has to repaint on both changes.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            m_box->update();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ferrow
