#include "Ferrow/SettingsWindow/SettingsSection.h"

#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"

#include <QVBoxLayout>

namespace Ferrow {

SettingsSection::SettingsSection(const QString& heading, const QString& icon, QWidget* parent)
    : QWidget(parent), m_heading(heading)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(10);
    m_column->addWidget(new Eyebrow(heading, Palette::textTertiary(), icon, std::nullopt, this), 0,
                        Qt::AlignLeft);
}

void SettingsSection::addRow(QWidget* row, Qt::Alignment align)
{
    row->setParent(this);
    m_column->addWidget(row, 0, align);
}

} // namespace Ferrow
