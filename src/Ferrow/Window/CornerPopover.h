#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace RcloneKit {
class TaskOwner;
}

namespace Ferrow {

class BrandLabel;
class CapsButton;
class CornerModel;
class LogSending;

// The panel the corner's disc opens: the account (or the sign-in button, or the wait for the
// browser), the feedback button, "Send log now" with when the log was last sent, and the sign-out.
// It follows the model and changes it only through its sign-in, sign-out and the loopback's cancel.
class CornerPopover final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CornerPopover)

public:
    static constexpr int panelWidth = 420;

    struct Options {
        // Shows "Feedback…"; without it the button is left out (a build without the feedback form).
        std::function<void()> feedback;
        // When the log was last sent, until the lookup at showing says otherwise.
        std::optional<QDateTime> sentAt;
        // Shown word for word instead of the status text (pictures).
        std::optional<QString> shownSent;
    };

    // `log` may be null (no log sender in this process): a send then answers "Not sent". A send
    // started here runs under `tasks`, which outlives the popover.
    CornerPopover(const ViewEnv& env, CornerModel& corner, LogSending* log, RcloneKit::TaskOwner& tasks,
                  Options options, QWidget* parent = nullptr);

    CapsButton* signInButton() const { return m_signIn; }
    CapsButton* cancelButton() const { return m_cancel; }
    CapsButton* feedbackButton() const { return m_feedback; }
    CapsButton* sendButton() const { return m_send; }
    CapsButton* signOutButton() const { return m_signOut; }
    BrandLabel* statusLabel() const { return m_status; }
    BrandLabel* nameLabel() const { return m_name; }
    BrandLabel* emailLabel() const { return m_email; }
    BrandLabel* problemLabel() const { return m_problem; }
    bool sending() const { return m_sending; }
    const std::optional<QDateTime>& sentAt() const { return m_sentAt; }
    // What the status row says now.
    QString statusText() const;
    // Whether this process has a log sender that can send (pictures count as one).
    bool canSend() const;

    // Reads the log sender's last send again (at each showing; pictures never ask).
    void lookUpLastSent();

signals:
    // The content changed its size: the window that holds the popover fits it again.
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Makes the part that follows the phase anew.
    void follow();
    void sendLog();
    QCoro::Task<void> send();
    void showStatus();
    // When the log sender last sent; none without one.
    std::optional<QDateTime> lastSent() const;
    CapsButton* button(const QString& title, const QString& icon, const QString& help, bool emphasis = false);

    ViewEnv m_env;
    CornerModel& m_corner;
    QPointer<LogSending> m_log;
    RcloneKit::TaskOwner& m_tasks;
    Options m_options;
    std::optional<QString> m_sendNote;
    std::optional<QDateTime> m_sentAt;
    bool m_sending = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_account = nullptr;
    QWidget* m_out = nullptr;
    CapsButton* m_signIn = nullptr;
    CapsButton* m_cancel = nullptr;
    CapsButton* m_feedback = nullptr;
    CapsButton* m_send = nullptr;
    CapsButton* m_signOut = nullptr;
    BrandLabel* m_status = nullptr;
    BrandLabel* m_name = nullptr;
    BrandLabel* m_email = nullptr;
    BrandLabel* m_problem = nullptr;
};

} // namespace Ferrow
