#pragma once

#include "RcloneKit/Diagnostics/LogUploader.h"
#include "RcloneKit/Journal/Journal.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// Connects the one log uploader of the process to the journal writer (its warnings, errors and task
// marks wake it), to an unclean previous run and to the "sendLog" setting, and turns a send the
// user asked for into the words shown. Lives on the main thread; the writer's hooks only post to it,
// so recording an event never waits for the uploader.
class LogSending final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogSending)

public:
    struct Start {
        RcloneKit::Journal::PreviousRun::Ended ended = RcloneKit::Journal::PreviousRun::Ended::firstRun;
        bool sendLog = true;
        std::shared_ptr<RcloneKit::LogSink> sink;
        // The timing, clock, sleeper and flush; the defaults are the production ones.
        RcloneKit::LogUploader::Options options;
    };

    // Hooks the writer and makes the uploader over the writer's folder; none without a writer.
    static std::unique_ptr<LogSending> start(const std::shared_ptr<RcloneKit::JournalWriter>& writer,
                                             Start start);
    // Unhooks the writer first, so no event reaches an uploader that is going.
    ~LogSending() override;

    // Called each time the setting is stored: off also erases the server copy.
    void settingChanged(bool on);
    // "Sent", "Up to date", "Not sent: no connection" …
    QCoro::Task<QString> sendNow();
    static QString words(std::optional<RcloneKit::LogSendOutcome> outcome);

    RcloneKit::LogUploader& uploader() { return *m_uploader; }

private:
    struct Relay;
    LogSending(std::shared_ptr<RcloneKit::JournalWriter> writer,
               std::unique_ptr<RcloneKit::LogUploader> uploader);

    std::shared_ptr<RcloneKit::JournalWriter> m_writer;
    std::unique_ptr<RcloneKit::LogUploader> m_uploader;
    std::shared_ptr<Relay> m_relay;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
