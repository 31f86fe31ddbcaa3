/*
 * Builds one row of the speed list in its constructor, from its own copy of the model's row.
 * Nothing here updates the labels afterwards, so a changed row needs a new view.
 */
#include "Ferrow/Tuning/SpeedRowView.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

SpeedRowView::SpeedRowView(const ViewEnv& env, TuneModel::Row row, QWidget* parent)
    : QWidget(parent), m_row(std::move(row))
{
    setObjectName(u"speedRow"_s);
    setMinimumHeight(minimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // This stretch and the equal one at the end keep the content vertically centred when the row
    // is taller than it needs to be.
    column->addStretch(1);

    const QFont regular = Fonts::face(Fonts::Face::latoRegular, 15);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    auto* title = new BrandLabel(m_row.title, {regular, Palette::text(), 1, Cut::middle}, this);
    title->setObjectName(u"speedTitle"_s);
    // Only the title has a stretch factor, so it takes the spare width and pushes the two values
    // to the right edge.
    line->addWidget(title, 1);
    line->addSpacing(12);
    line->addWidget(new BrandLabel(QString::number(m_row.filesAtOnce) + u" at once"_s,
                                   {regular, Palette::textSecondary(), 1, Cut::end}, this));
    BrandLabel::Look speedLook{Fonts::figures(15), Palette::text(), 1, Cut::end,
                               Qt::AlignRight | Qt::AlignVCenter};
    // Without a speed the label reads as words, so it leaves the figures font and the main text
    // colour.
    if (!m_row.mbps)
        speedLook = {regular, Palette::textSecondary(), 1, Cut::end, Qt::AlignRight | Qt::AlignVCenter};
    auto* speed = new BrandLabel(m_row.speedWords(), speedLook, this);
    speed->setObjectName(u"speedWords"_s);
    // A shared minimum keeps the files-at-once texts of different rows in line while the speeds
    // fit in it.
    speed->setMinimumWidth(104);
    line->addWidget(speed);
    column->addLayout(line);

    if (m_row.failure) {
        auto* warning = new QHBoxLayout;
        warning->setSpacing(8);
        warning->addWidget(
            new GlyphMark(u"exclamationmark.triangle.fill"_s, Palette::flag(), 15, QSize(16, 20), this), 0,
            Qt::AlignTop);
        m_failure = new BrandLabel(*m_row.failure, {regular, Palette::text(), 2, Cut::end}, this);
        m_failure->setObjectName(u"speedFailure"_s);
        warning->addWidget(m_failure, 1);
        column->addLayout(warning);
    }
    column->addStretch(1);
    attachTip(
        env, *this, [tip = m_row.tip]() -> std::optional<QString> { return tip; }, TipSide::below);
}

} // namespace Ferrow
