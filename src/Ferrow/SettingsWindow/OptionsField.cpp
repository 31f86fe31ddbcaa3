#include "Ferrow/SettingsWindow/OptionsField.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/RefusedFlags.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

OptionsField::OptionsField(const ViewEnv& env, Look look, QString text, Check checker, QWidget* parent)
    : QWidget(parent), m_env(env), m_checker(std::move(checker)), m_passedOn(text)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    BrandField::Look fieldLook;
    fieldLook.prompt = look.prompt;
    fieldLook.minLines = 1;
    fieldLook.maxLines = 4;
    fieldLook.help = look.help;
    m_field = new BrandField(env, fieldLook, text, this);
    column->addWidget(m_field);
    m_refusal = new BrandLabel({},
                               {Fonts::face(Fonts::Face::latoRegular, 13), Palette::flag(), 2, Cut::end,
                                Qt::AlignLeft | Qt::AlignTop, 0},
                               this);
    column->addWidget(m_refusal);
    m_unknown = new BrandLabel({},
                               {Fonts::face(Fonts::Face::latoRegular, 13), Palette::flag(), 2, Cut::end,
                                Qt::AlignLeft | Qt::AlignTop, 0},
                               this);
    m_unknown->setObjectName(u"unknownOption"_s);
    m_unknown->hide();
    column->addWidget(m_unknown);
    connect(m_field, &BrandField::textEdited, this, [this](const QString& typed) {
        // The refusal shows at once; only passing the text on waits.
        check(typed);
        if (m_waiting)
            m_waiting->cancel();
        m_waiting = m_tasks.token().child();
        m_tasks.start(settleAfterPause(*m_waiting));
    });
    connect(m_field, &BrandField::left, this, [this] {
        settle();
        ask();
    });
    connect(m_field, &BrandField::submitted, this, [this] {
        settle();
        ask();
    });
    check(text);
}

OptionsField::~OptionsField()
{
    m_tasks.drain();
}

void OptionsField::hideEvent(QHideEvent* event)
{
    // A window closed while the typing rests keeps what was typed.
    settle();
    QWidget::hideEvent(event);
}

QCoro::Task<void> OptionsField::settleAfterPause(RcloneKit::CancelToken token)
{
    static RcloneKit::BootClock fallback;
    RcloneKit::ContinuousClock& clock = m_env.clock ? *m_env.clock : fallback;
    QPointer<OptionsField> self(this);
    const bool rested = co_await clock.sleepFor(pause, token);
    if (rested && self && !token.isCancelled())
        self->settle();
}

void OptionsField::settle()
{
    if (m_waiting) {
        m_waiting->cancel();
        m_waiting.reset();
    }
    const QString typed = m_field->text();
    if (typed == m_passedOn || refused())
        return;
    m_passedOn = typed;
    emit edited(typed);
}

QString OptionsField::refusal(const QString& word)
{
    return u"Not used while it holds %1, which would break or open up every rclone run."_s.arg(word);
}

QString OptionsField::text() const
{
    return m_field->text();
}

void OptionsField::setText(const QString& text)
{
    if (m_field->hasEntryFocus() || text == m_field->text())
        return;
    m_field->setText(text);
    m_passedOn = text;
    check(text);
}

void OptionsField::ask()
{
    if (m_asking)
        m_asking->cancel();
    m_asking.reset();
    const QString typed = m_field->text();
    // A refused text is never used, so what rclone would make of it does not matter.
    if (!m_checker || refused() || RcloneKit::RefusedFlags::usableWords(typed).isEmpty()) {
        m_unknown->hide();
        return;
    }
    m_asking = m_tasks.token().child();
    m_tasks.start(askRclone(typed, *m_asking));
}

QCoro::Task<void> OptionsField::askRclone(QString text, RcloneKit::CancelToken token)
{
    QPointer<OptionsField> self(this);
    const Check checker = m_checker;
    std::optional<QString> said;
    try {
        said = co_await checker(RcloneKit::RefusedFlags::usableWords(text), token);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || token.isCancelled() || text != self->m_field->text())
        co_return;
    self->m_unknown->setText(said.value_or(QString()));
    self->m_unknown->setVisible(said.has_value());
    emit self->checked();
}

std::optional<QString> OptionsField::unknown() const
{
    if (m_unknown->isHidden())
        return std::nullopt;
    return m_unknown->text();
}

std::optional<QString> OptionsField::refused() const
{
    if (m_refusal->isHidden())
        return std::nullopt;
    return m_refusal->text();
}

void OptionsField::check(const QString& text)
{
    // What rclone said holds for the text it was asked about only.
    if (m_unknown)
        m_unknown->hide();
    const std::optional<QString> word = RcloneKit::RefusedFlags::firstIn(text);
    m_refusal->setText(word ? refusal(*word) : QString());
    m_refusal->setVisible(word.has_value());
}

} // namespace Ferrow
