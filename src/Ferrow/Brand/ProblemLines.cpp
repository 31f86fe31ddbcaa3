#include "Ferrow/Brand/ProblemLines.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Core/RcloneError.h"

#include <QVBoxLayout>

namespace Ferrow {

namespace {

QString cutToLength(const QString& text, qsizetype most)
{
    if (text.size() <= most)
        return text;
    return text.left(most - 1).trimmed() + QChar(0x2026);
}

} // namespace

ProblemLines::ProblemLines(const ViewEnv& env, QString message, bool stalled, QWidget* parent)
    : QWidget(parent)
{
    const QFont font = Fonts::face(Fonts::Face::latoRegular, 15);
    m_reason = new BrandLabel({}, BrandLabel::fitted(font, Palette::text(), LineFit::sentence), this);
    m_file = new BrandLabel({}, BrandLabel::fitted(font, Palette::textSecondary(), LineFit::path), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_reason);
    column->addWidget(m_file);
    setMessage(message, stalled);
    if (env.tips)
        env.tips->attach(*this, [this]() -> std::optional<TipText> {
            return TipText{m_message, std::nullopt, TipSide::below};
        });
}

void ProblemLines::setMessage(const QString& given, bool stalled)
{
    // A failure's words may run to thousands of characters (rclone's whole error output): the row
    // shows the start, which says what went wrong, and the tip a longer part.
    const QString message = cutToLength(given, kMostTip);
    m_message = message;
    auto split = RcloneKit::RcloneError::reasonFirst(message);
    split.reason = cutToLength(split.reason, kMostShown);
    // The reason is what the user has to act on: it takes every line it needs, never cut.
    BrandLabel::Look look = m_reason->look();
    look.maxLines = stalled ? 3 : 1000;
    look.cut = stalled ? fitRule(LineFit::stall).cut : Cut::none;
    // The line limit is part of the look a label is made with; a changed limit needs a new label.
    if (m_reason->look().maxLines != look.maxLines) {
        auto* fresh = new BrandLabel(split.reason, look, this);
        delete layout()->replaceWidget(m_reason, fresh);
        delete m_reason;
        m_reason = fresh;
    } else {
        m_reason->setText(split.reason);
    }
    m_file->setText(split.file.value_or(QString()));
    m_file->setVisible(split.file.has_value());
    setAccessibleName(message);
}

} // namespace Ferrow
