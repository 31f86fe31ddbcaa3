#include "Ferrow/SettingsWindow/SettingsSection.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"

#include <QHBoxLayout>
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

QWidget* SettingsSection::buttonRow(const QList<QWidget*>& buttons, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(18);
    line->addStretch(1);
    for (QWidget* button : buttons) {
        button->setParent(row);
        line->addWidget(button, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    return row;
}

CapsButton* SettingsSection::button(const ViewEnv& env, const QString& name, const QString& title,
                                    const QString& icon, const QString& help)
{
    CapsButton::Look look{title, icon};
    look.help = help;
    look.side = TipSide::above;
    auto* made = new CapsButton(env, look);
    made->setObjectName(name);
    return made;
}

} // namespace Ferrow
