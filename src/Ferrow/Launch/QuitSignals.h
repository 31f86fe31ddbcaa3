#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace Ferrow {

// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal, the terminal closing) end
// Ferrow through the event loop and the quit road, so the journal's run ends and the marker goes. The
// handler only writes a byte to a pipe; the quit happens on the main thread.
class QuitSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitSignals)

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // The journal's word for a signal: "SIGTERM", "SIGINT", "SIGHUP".
    static QString word(int signal);

signals:
    void received(int signal);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace Ferrow
