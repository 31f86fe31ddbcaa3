#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Diagnostics/FeedbackRecord.h"
#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {
class ContinuousClock;
}

namespace Ferrow {

class LogSending;

// The rest after a feedback send. The application keeps one and every form reads it, so a send from
// one place rests the forms of every other place too. Main thread.
class FeedbackPace final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackPace)

public:
    // Waits the seconds; false when the token cancelled the wait.
    using Sleeper = std::function<QCoro::Task<bool>(double seconds, RcloneKit::CancelToken token)>;

    FeedbackPace(double gap, Sleeper sleeper, QObject* parent = nullptr);
    ~FeedbackPace() override;

    // Sleeps on `clock`, which outlives the pace.
    static Sleeper sleeperOn(RcloneKit::ContinuousClock& clock);

    bool resting() const { return m_resting; }
    double gap() const { return m_gap; }
    // A send was pressed: resting from now until `gap` has passed, counted afresh at every press.
    void pressed();

signals:
    void changed();

private:
    static QCoro::Task<void> rest(QPointer<FeedbackPace> pace, Sleeper sleeper, double gap,
                                  RcloneKit::CancelToken token);

    const double m_gap;
    const Sleeper m_sleeper;
    bool m_resting = false;
    std::optional<RcloneKit::CancelToken> m_rest;
    RcloneKit::TaskOwner m_tasks;
};

// The feedback form behind the sheet: the words, the address an answer can reach, whether that address
// is proven by the corner's sign-in, and where sending stands. It says when Send may be pressed and
// why not, sends, and turns the outcome into what the sheet shows. An opener keeps its form by
// `account` and reuses it while the key stays the same. Main thread.
class FeedbackBox final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackBox)

public:
    struct Phase {
        enum class Kind { typing, sending, sent, notSent };
        Kind kind = Kind::typing;
        // The sentence shown for `notSent`.
        QString sentence;

        static Phase typing() { return {}; }
        static Phase sending() { return {Kind::sending, {}}; }
        static Phase sent() { return {Kind::sent, {}}; }
        static Phase notSent(QString sentence) { return {Kind::notSent, std::move(sentence)}; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };
    using Send = std::function<QCoro::Task<RcloneKit::FeedbackOutcome>(RcloneKit::FeedbackDraft)>;

    // In phase typing, with no words and the address not proven. `pace` outlives the form.
    FeedbackBox(QString account, QString email, FeedbackPace& pace, Send send, QObject* parent = nullptr);

    // The road of a real launch: through its log uploader, signed by the corner's identity while
    // someone is signed in there, with this computer's offset from UTC; none without an uploader (a
    // build that cannot send feedback).
    static Send through(LogSending* sending);
    // The address of the detected account of the first remote, in the order given, that has one;
    // empty when none has.
    static QString email(const QList<RcloneKit::Remote>& remotes,
                         const QMap<QString, RcloneKit::DetectedAccount>& detected);

    const QString& account() const { return m_account; }
    const QString& text() const { return m_text; }
    // "Sent" goes away as soon as the words change; a failure's sentence stays until the next press.
    void setText(const QString& text);
    const QString& email() const { return m_email; }
    void setEmail(const QString& email);
    bool emailProven() const { return m_emailProven; }
    void setEmailProven(bool proven);
    const Phase& phase() const { return m_phase; }
    void setPhase(Phase phase);
    FeedbackPace* pace() const { return m_pace; }

    // Whether this form has a road to send by at all.
    bool available() const { return static_cast<bool>(m_send); }
    // There is a road, the words are more than white space, no send is under way and the pace is not
    // resting.
    bool canSend() const;
    // None while sending (the button says "Sending" instead) and when Send is on.
    std::optional<QString> whyOff() const;

    // Sends the words as they are now when Send is on; otherwise does nothing. The form may go while
    // the send is under way: its end then changes nothing.
    static QCoro::Task<void> press(QPointer<FeedbackBox> box);
    // Sets the phase, for pictures.
    FeedbackBox& pictured(Phase phase);

signals:
    void changed();

private:
    const QString m_account;
    QString m_text;
    QString m_email;
    bool m_emailProven = false;
    Phase m_phase;
    QPointer<FeedbackPace> m_pace;
    Send m_send;
};

} // namespace Ferrow
