#include "Ferrow/Brand/FolderField.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace Ferrow {

FolderField::FolderField(const ViewEnv& env, Look look, QString path, Chooser choose, QWidget* parent)
    : QWidget(parent), m_look(std::move(look)), m_path(std::move(path)), m_chooser(std::move(choose))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    auto* well = new InsetWell(this);
    auto* inside = new QHBoxLayout(well);
    inside->setContentsMargins(12, 0, 12, 0);
    // The path in fixed-pitch figures, the prompt in the brand face: two labels, one shown at a time.
    m_pathLabel = new BrandLabel(
        {}, {Fonts::figures(15), Palette::text(), 1, Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0}, well);
    m_promptLabel = new BrandLabel(m_look.prompt,
                                   {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textTertiary(), 1,
                                    Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                   well);
    for (BrandLabel* label : {m_pathLabel, m_promptLabel}) {
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        inside->addWidget(label, 1);
    }
    row->addWidget(well, 1);
    if (env.tips && m_look.help) {
        const TipText tip{*m_look.help, std::nullopt, TipSide::below};
        env.tips->attach(*well, [tip]() -> std::optional<TipText> { return tip; });
    }

    CapsButton::Look chooseLook{u"Choose\u2026"_s, u"folder"_s};
    chooseLook.help = u"Pick a folder."_s;
    chooseLook.side = TipSide::above;
    m_choose = new CapsButton(env, chooseLook, this);
    m_choose->setObjectName(u"choose"_s);
    row->addWidget(m_choose, 0, Qt::AlignVCenter);
    CapsButton::Look clearLook{u"Clear"_s, u"xmark.circle"_s};
    clearLook.help = u"Empty this, so it is asked for each time."_s;
    clearLook.side = TipSide::above;
    m_clear = new CapsButton(env, clearLook, this);
    m_clear->setObjectName(u"clear"_s);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    connect(m_choose, &CapsButton::clicked, this, [this] {
        if (!m_chooser)
            return;
        const std::optional<QString> chosen =
            m_chooser(m_path.isEmpty() ? std::nullopt : std::optional<QString>(m_path));
        if (chosen && *chosen != m_path) {
            show(*chosen);
            emit edited(*chosen);
        }
    });
    connect(m_clear, &CapsButton::clicked, this, [this] {
        if (m_path.isEmpty())
            return;
        show(QString());
        emit edited(QString());
    });
    show(m_path);
}

void FolderField::setPath(const QString& path)
{
    if (path != m_path)
        show(path);
}

void FolderField::show(const QString& path)
{
    m_path = path;
    const bool empty = path.isEmpty();
    m_pathLabel->setText(path);
    m_pathLabel->setVisible(!empty);
    m_promptLabel->setVisible(empty);
    m_clear->setEnabledLook(!empty);
}

BrandLabel* FolderField::shown() const
{
    return m_path.isEmpty() ? m_promptLabel : m_pathLabel;
}

} // namespace Ferrow
