/*
 * Lays out one labelled fact: a fixed-width label, a warning sign if there is a problem, and a
 * value of up to three lines that takes the remaining width. The sign and the tip are settled at
 * construction; afterwards only the value can change. The row's height follows from the width left
 * to the value.
 */
#include "Ferrow/Brand/FactRow.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// The label's width and the spacing serve both the layout and `heightForWidth`, which have to
// agree for the height to fit the value.
constexpr int kLabelWidth = 96;
constexpr int kSpacing = 12;
constexpr int kLeast = 36;
constexpr qreal kSignSize = 15;

class ProblemSign final : public QWidget {
public:
    explicit ProblemSign(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(Glyph::frame(kSignSize).toSize());
        setAccessibleName(u"Problem"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Glyph::paint(painter, QRectF(rect()).center(), u"exclamationmark.triangle.fill"_s, kSignSize,
                     Palette::flag());
    }
};

} // namespace

FactRow::FactRow(const ViewEnv& env, Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    auto* label = new BrandLabel(m_look.label,
                                 {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary(), 1,
                                  Cut::end, Qt::AlignLeft | Qt::AlignTop, 0},
                                 this);
    label->setFixedWidth(kLabelWidth);
    row->addWidget(label, 0, Qt::AlignTop);
    if (m_look.problem) {
        m_sign = new ProblemSign(this);
        row->addWidget(m_sign, 0, Qt::AlignTop);
    }
    const QFont font = m_look.mono ? Fonts::figures(15) : Fonts::face(Fonts::Face::latoRegular, 15);
    m_value = new BrandLabel(m_look.value,
                             {font, Palette::text(), 3, Cut::middle, Qt::AlignLeft | Qt::AlignTop, 0}, this);
    m_value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_value, 1, Qt::AlignTop);
    setMinimumHeight(kLeast);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (env.tips && m_look.help) {
        const TipText tip{*m_look.help, std::nullopt, TipSide::below};
        env.tips->attach(*this, [tip]() -> std::optional<TipText> { return tip; });
    }
}

void FactRow::setValue(const QString& value)
{
    if (value == m_look.value)
        return;
    m_look.value = value;
    m_value->setText(value);
    // A new value may wrap to a different number of lines, so the layout has to ask for the size
    // again.
    updateGeometry();
}

int FactRow::heightForWidth(int width) const
{
    // Without a sign, a row 400 wide leaves 400 - 108 = 292 for the value; a sign takes its own
    // width and 12 more. A row narrower than that still asks with a width of 1, and the answer
    // never falls below 36.
    int taken = kLabelWidth + kSpacing;
    if (m_sign)
        taken += m_sign->width() + kSpacing;
    return std::max(kLeast, m_value->heightForWidth(std::max(1, width - taken)));
}

} // namespace Ferrow
