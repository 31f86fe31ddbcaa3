/*
 * Builds two small layout pieces for the client sheets: a warning row whose sentence can be
 * replaced later, and a column that puts a heading over a field.
 */
#include "Ferrow/GoogleClient/ClientSheetParts.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

WarningLine::WarningLine(QString text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new GlyphMark(u"exclamationmark.triangle.fill"_s, Palette::flag(), 13,
                                 Glyph::frame(13).toSize(), this),
                   0, Qt::AlignTop);
    m_label = new BrandLabel(text,
                             {Fonts::face(Fonts::Face::latoRegular, 15), Palette::text(), 1000, Cut::none,
                              Qt::AlignLeft | Qt::AlignTop, 0},
                             this);
    // The label takes the width the sign leaves, so a long sentence wraps inside the row while the
    // sign stays level with its top.
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_label, 1);
    setAccessibleName(text);
}

void WarningLine::setText(const QString& text)
{
    m_label->setText(text);
    // The accessible name is a separate copy of the sentence and would go stale if only the label
    // changed.
    setAccessibleName(text);
}

QWidget* labelled(const QString& heading, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new Eyebrow(heading, Palette::textTertiary(), std::nullopt, std::nullopt, box), 0,
                      Qt::AlignLeft);
    // The box becomes the field's owner whatever parent it had, so the field is deleted with the
    // box.
    field->setParent(box);
    column->addWidget(field);
    return box;
}

} // namespace Ferrow
