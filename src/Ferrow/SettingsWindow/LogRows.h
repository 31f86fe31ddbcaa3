#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Services/DiagnosticsActions.h"
#include "RcloneKit/Journal/ReadBack/JournalSummary.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class BrandToggle;
class CapsButton;
class FactRow;
class LogSending;
class SettingsHost;

// The log block of the Accounts page: whether every step is written, whether the log is sent on its
// own, how large it is, its newest problem, when it was last sent and under which identifier, and the
// buttons that show the log, make a report and send it now. The facts are read when the rows are made
// and again after each report; the last send and the log's identifier also after each Send now. In a
// build that cannot send its log the send switch is shown off limits, and the sent facts say so.
class LogRows final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogRows)

public:
    LogRows(const ViewEnv& env, SettingsHost& host, std::shared_ptr<DiagnosticsActions> actions,
            QWidget* parent = nullptr);

    // "None", or the time of the newest problem, two spaces and what it was.
    static QString words(const std::optional<RcloneKit::JournalSummary::Problem>& problem,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());
    // "Never", or the time of the last send.
    static QString sentWords(const std::optional<QDateTime>& sentAt,
                             const QTimeZone& zone = QTimeZone::systemTimeZone());
    // What a picture shows: 1.4 MB in two files and a failed transfer.
    static RcloneKit::JournalSummary sampleSummary();

    const RcloneKit::JournalSummary& summary() const { return m_summary; }
    bool making() const { return m_making; }
    bool sending() const { return m_sending; }
    // The log can leave this computer: the switch is live and Send now asks the sender.
    bool canSend() const;
    // The facts task is done: the rows show what the journal holds now.
    bool loaded() const { return m_loaded; }

    BrandToggle* detailedToggle() const { return m_detailed; }
    BrandToggle* sendToggle() const { return m_send; }
    FactRow* sizeRow() const { return m_size; }
    FactRow* problemRow() const { return m_problem; }
    FactRow* sentRow() const { return m_sent; }
    FactRow* idRow() const { return m_id; }
    CapsButton* showButton() const { return m_show; }
    CapsButton* reportButton() const { return m_report; }
    CapsButton* sendButton() const { return m_sendNow; }

signals:
    // The facts were read again.
    void factsChanged();

private:
    static QCoro::Task<void> loadFacts(QPointer<LogRows> rows, std::shared_ptr<DiagnosticsActions> actions);
    static QCoro::Task<void> makeReport(QPointer<LogRows> rows, std::shared_ptr<DiagnosticsActions> actions);
    static QCoro::Task<void> send(QPointer<LogRows> rows, QPointer<LogSending> log);
    // The sender's last send and the log's identifier, both none without a sender.
    static QCoro::Task<void> readSent(QPointer<LogRows> rows, QPointer<LogSending> log);
    void takeSummary(const RcloneKit::JournalSummary& summary);
    void sendNow();
    void showFacts();
    void follow(const QString& key);

    ViewEnv m_env;
    SettingsHost& m_host;
    std::shared_ptr<DiagnosticsActions> m_actions;
    QPointer<LogSending> m_log;
    RcloneKit::JournalSummary m_summary;
    bool m_loaded = false;
    bool m_making = false;
    bool m_sending = false;
    std::optional<QDateTime> m_sentAt;
    std::optional<QString> m_logID;
    // The words of the last send asked for here, shown instead of its time while the rows stay.
    std::optional<QString> m_sendNote;
    BrandToggle* m_detailed = nullptr;
    BrandToggle* m_send = nullptr;
    FactRow* m_size = nullptr;
    FactRow* m_problem = nullptr;
    FactRow* m_sent = nullptr;
    FactRow* m_id = nullptr;
    CapsButton* m_show = nullptr;
    CapsButton* m_report = nullptr;
    CapsButton* m_sendNow = nullptr;
};

} // namespace Ferrow
