/*
 * Turns the model's change signals into journal lines by comparing the current values with the
 * last ones written. Signals land in changed(), which defers to one zero-delay timer; the timer
 * then calls report() with whatever the model holds at that moment. report() keeps m_lastState and
 * m_lastBrowse, and on entering offline it starts remind(), a coroutine that is cancelled as soon
 * as the state's word changes.
 */
#include "Ferrow/WebControl/WebControlJournal.h"

#include "Ferrow/WebControl/WebControlModel.h"
#include "RcloneKit/Journal/Journal.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace Ferrow {

using namespace RcloneKit;

std::unique_ptr<WebControlJournal> WebControlJournal::watch(WebControlModel& model,
                                                            std::shared_ptr<ContinuousClock> clock)
{
    if (!Journal::isOn())
        return nullptr;
    return std::make_unique<WebControlJournal>(model, std::move(clock));
}

WebControlJournal::WebControlJournal(WebControlModel& model, std::shared_ptr<ContinuousClock> clock)
    : m_model(&model), m_clock(std::move(clock))
{
    // Called directly rather than through changed(), so the starting state is written at once,
    // with "none" as its origin.
    report(model.state(), model.allFilesOn());
    connect(&model, &WebControlModel::stateChanged, this, &WebControlJournal::changed);
    connect(&model, &WebControlModel::allFilesOnChanged, this, &WebControlJournal::changed);
}

WebControlJournal::~WebControlJournal()
{
    if (m_stillOffline)
        m_stillOffline->cancel();
    m_tasks.drain();
}

QString WebControlJournal::word(const WebControlState& state)
{
    struct Words {
        QString operator()(const WebControlState::Off&) const { return u"off"_s; }
        QString operator()(const WebControlState::Connecting&) const { return u"connecting"_s; }
        QString operator()(const WebControlState::NeedsPairing&) const { return u"needs_pairing"_s; }
        QString operator()(const WebControlState::Online&) const { return u"online"_s; }
        QString operator()(const WebControlState::Offline&) const { return u"offline"_s; }
        QString operator()(const WebControlState::SignedOut&) const { return u"signed_out"_s; }
        QString operator()(const WebControlState::Unavailable&) const { return u"unavailable"_s; }
    };
    return std::visit(Words{}, state.kind());
}

void WebControlJournal::changed()
{
    if (m_pending)
        return;
    m_pending = true;
    // Bound to this, so the timer never fires into a destroyed watcher. m_pending is cleared
    // before report() runs, so a change arriving during it schedules another pass.
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        if (m_model)
            report(m_model->state(), m_model->allFilesOn());
    });
}

void WebControlJournal::report(const WebControlState& state, bool allFilesOn)
{
    const QString now = word(state);
    // Words are compared, not whole states: a second Unavailable with another text writes nothing.
    if (now != m_lastState) {
        JournalFields fields{
            {u"state"_s, JournalValue::word(now)},
            {u"from"_s, JournalValue::word(m_lastState.isEmpty() ? u"none"_s : m_lastState)}};
        const bool warn = state.is<WebControlState::Unavailable>() || state.is<WebControlState::SignedOut>();
        if (const WebControlState::Unavailable* why = state.as<WebControlState::Unavailable>())
            fields.append({u"why"_s, JournalValue::message(why->text)});
        Journal::log(warn ? JournalLevel::warning : JournalLevel::info, JournalArea::web, u"state"_s,
                     std::move(fields));
        m_lastState = now;
        if (m_stillOffline) {
            m_stillOffline->cancel();
            m_stillOffline.reset();
        }
        if (state.is<WebControlState::Offline>()) {
            // A child token lets this one reminder be cancelled while m_tasks stays usable for the
            // next.
            const CancelToken token = m_tasks.token().child();
            m_stillOffline = token;
            m_tasks.start(remind(token));
        }
    }
    // Tests whether the optional is empty, not its value: a mode that is off at the first report
    // is stored without a line.
    if (!m_lastBrowse && !allFilesOn) {
        m_lastBrowse = false;
        return;
    }
    if (m_lastBrowse == allFilesOn)
        return;
    Journal::info(JournalArea::web, u"browse_mode"_s, {{u"on"_s, JournalValue::boolean(allFilesOn)}});
    m_lastBrowse = allFilesOn;
}

QCoro::Task<void> WebControlJournal::remind(CancelToken token)
{
    QPointer<WebControlJournal> self(this);
    QCoro::Task<bool> pause = m_clock->sleepFor(grace, token);
    const bool slept = co_await std::move(pause);
    // The wait may end by cancellation or the watcher may be gone, so self is tested before
    // m_lastState is read through it.
    if (!slept || token.isCancelled() || !self || self->m_lastState != u"offline")
        co_return;
    Journal::warning(JournalArea::web, u"still_offline"_s,
                     {{u"secs"_s, JournalValue::integer(static_cast<qint64>(grace.count()))}});
}

} // namespace Ferrow
