#include "Ferrow/Setup/TypingRest.h"

#include "Ferrow/Brand/BrandField.h"
#include "RcloneKit/Async/Clock.h"

#include <QPointer>

namespace Ferrow {

TypingRest::TypingRest(const ViewEnv& env, BrandField& field) : QObject(&field), m_env(env)
{
    connect(&field, &BrandField::textEdited, this, [this] {
        if (m_waiting)
            m_waiting->cancel();
        m_waiting = m_tasks.token().child();
        m_tasks.start(settleAfterPause(*m_waiting));
    });
    connect(&field, &BrandField::left, this, &TypingRest::settle);
    connect(&field, &BrandField::submitted, this, &TypingRest::settle);
}

TypingRest::~TypingRest()
{
    m_tasks.drain();
}

void TypingRest::settle()
{
    if (!m_waiting)
        return;
    m_waiting->cancel();
    m_waiting.reset();
    emit rested();
}

QCoro::Task<void> TypingRest::settleAfterPause(RcloneKit::CancelToken token)
{
    static RcloneKit::BootClock fallback;
    RcloneKit::ContinuousClock& clock = m_env.clock ? *m_env.clock : fallback;
    QPointer<TypingRest> self(this);
    const bool rested = co_await clock.sleepFor(pause, token);
    if (rested && self && !token.isCancelled())
        self->settle();
}

} // namespace Ferrow
