/*
 * Holds the feedback form's state and sends it, with a rest between sends that several forms can
 * share. FeedbackBox::press takes the words, moves the phase to sending, starts the pace's rest
 * and awaits the outcome, which it turns into the next phase. The coroutines of the form and the
 * pace hold their object by QPointer and look again after the wait, because it may be gone by
 * then. The form passes the pace's changed signal on as its own, so a listener to the form alone
 * also learns when the rest ends.
 */
#include "Ferrow/Diagnostics/FeedbackBox.h"

#include "Ferrow/Diagnostics/LogSending.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Diagnostics/LogUploader.h"

#include <QDateTime>
#include <QTimeZone>

namespace Ferrow {

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Takes its arguments by value, so they live in the coroutine and not in the lambda that started
// it. The uploader is looked up at each send, as the LogSending may be gone by then.
QCoro::Task<FeedbackOutcome> sendThrough(QPointer<LogSending> sending, FeedbackDraft draft)
{
    LogUploader* uploader = sending ? sending->uploader() : nullptr;
    if (!uploader)
        co_return FeedbackOutcome::of(FeedbackOutcome::Kind::unreachable);
    const int tz = FeedbackRecord::minutesEast(QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc());
    auto feedback = uploader->sendFeedback(std::move(draft), sending->corner(), tz);
    co_return co_await std::move(feedback);
}

} // namespace

FeedbackPace::FeedbackPace(double gap, Sleeper sleeper, QObject* parent)
    : QObject(parent), m_gap(gap), m_sleeper(std::move(sleeper))
{}

FeedbackPace::~FeedbackPace()
{
    m_tasks.drain();
}

FeedbackPace::Sleeper FeedbackPace::sleeperOn(ContinuousClock& clock)
{
    return [&clock](double seconds, CancelToken token) {
        return clock.sleepFor(RcloneKit::seconds(seconds), std::move(token));
    };
}

void FeedbackPace::pressed()
{
    // With a gap of 30, presses at 0 and 20 end the rest at 50, and changed is announced at 0 and
    // 50 only.
    const bool was = m_resting;
    m_resting = true;
    // Only the latest press ends the rest: the one before it is cancelled and changes nothing.
    if (m_rest)
        m_rest->cancel();
    CancelToken token = m_tasks.token().child();
    m_rest = token;
    m_tasks.start(rest(QPointer<FeedbackPace>(this), m_sleeper, m_gap, std::move(token)));
    if (!was)
        emit changed();
}

QCoro::Task<void> FeedbackPace::rest(QPointer<FeedbackPace> pace, Sleeper sleeper, double gap,
                                     CancelToken token)
{
    auto sleeping = sleeper(gap, token);
    const bool slept = co_await std::move(sleeping);
    // The token is checked even after a full sleep: a new press may have cancelled it before this
    // resumed, and clearing m_resting would then cut that press's rest short.
    if (!slept || token.isCancelled() || !pace)
        co_return;
    pace->m_rest.reset();
    pace->m_resting = false;
    emit pace->changed();
}

FeedbackBox::FeedbackBox(QString account, QString email, FeedbackPace& pace, Send send, QObject* parent)
    : QObject(parent), m_account(std::move(account)), m_email(std::move(email)), m_pace(&pace),
      m_send(std::move(send))
{
    connect(&pace, &FeedbackPace::changed, this, &FeedbackBox::changed);
}

FeedbackBox::Send FeedbackBox::through(LogSending* sending)
{
    // No road at all: the form says feedback is not available rather than fail each send.
    if (!sending || !sending->uploader())
        return {};
    return [sending = QPointer<LogSending>(sending)](FeedbackDraft draft) {
        return sendThrough(sending, std::move(draft));
    };
}

QString FeedbackBox::email(const QList<Remote>& remotes, const QMap<QString, DetectedAccount>& detected)
{
    for (const Remote& remote : remotes) {
        const auto found = detected.constFind(remote.name);
        if (found != detected.cend())
            return found->email;
    }
    return {};
}

void FeedbackBox::setText(const QString& text)
{
    // The sheet writes the form's words back into its field on each change; equal text ends here,
    // which keeps the two from calling each other in a circle.
    if (text == m_text)
        return;
    m_text = text;
    // Set directly and not by setPhase, so that words and phase go out in one changed.
    if (m_phase.kind == Phase::Kind::sent)
        m_phase = Phase::typing();
    emit changed();
}

void FeedbackBox::setEmail(const QString& email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit changed();
}

void FeedbackBox::setEmailProven(bool proven)
{
    if (proven == m_emailProven)
        return;
    m_emailProven = proven;
    emit changed();
}

void FeedbackBox::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    emit changed();
}

FeedbackBox& FeedbackBox::pictured(Phase phase)
{
    setPhase(std::move(phase));
    return *this;
}

bool FeedbackBox::canSend() const
{
    return available() && FeedbackDraft{m_text, {}}.hasWords() && m_phase.kind != Phase::Kind::sending &&
           !(m_pace && m_pace->resting());
}

std::optional<QString> FeedbackBox::whyOff() const
{
    // The order decides which reason shows: once a successful send has cleared the words, it is
    // the missing words, even while the pace is resting too.
    if (m_phase.kind == Phase::Kind::sending)
        return std::nullopt;
    if (!available())
        return u"Feedback is not available in this build."_s;
    if (!FeedbackDraft{m_text, {}}.hasWords())
        return u"Type something first."_s;
    if (m_pace && m_pace->resting())
        return u"One send every 30 seconds. Wait a moment."_s;
    return std::nullopt;
}

QCoro::Task<void> FeedbackBox::press(QPointer<FeedbackBox> box)
{
    if (!box || !box->canSend())
        co_return;
    const QString text = box->m_text;
    // Comes before the wait, so that a second press finds canSend false. The pace then rests
    // whatever the outcome, a failed send included.
    box->setPhase(Phase::sending());
    if (box->m_pace)
        box->m_pace->pressed();
    FeedbackDraft draft{text, box->m_email};
    // A copy: the form may be replaced, and go, while the send is under way.
    const Send send = box->m_send;
    auto sending = send(std::move(draft));
    const FeedbackOutcome outcome = co_await std::move(sending);
    if (!box)
        co_return;
    switch (outcome.kind) {
    case FeedbackOutcome::Kind::refused:
        box->setPhase(Phase::notSent(u"Not sent: the service said no"_s));
        break;
    case FeedbackOutcome::Kind::unreachable:
        box->setPhase(Phase::notSent(u"Not sent: no connection"_s));
        break;
    case FeedbackOutcome::Kind::empty:
        box->setPhase(Phase::typing());
        break;
    case FeedbackOutcome::Kind::sent:
        // Words typed while the send was under way are kept.
        if (box->m_text == text)
            box->m_text.clear();
        // Set directly, so that one changed covers both the cleared words and the phase.
        box->m_phase = Phase::sent();
        emit box->changed();
        break;
    }
}

} // namespace Ferrow
