#pragma once

#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Diagnostics/LogUploader.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/Util/SecretStore.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

class AppSettings;

// Connects the one log uploader of the process to the journal writer (its warnings, errors and task
// marks wake it), to an unclean previous run and to the "sendLog" setting, and turns a send the
// user asked for into the words shown. Lives on the main thread; the writer's hooks only post to it,
// so recording an event never waits for the uploader. A build without a cloud project has no
// uploader: log sending is "not available in this build", and nothing is sent or stored.
class LogSending final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogSending)

public:
    struct Start {
        RcloneKit::Journal::PreviousRun::Ended ended = RcloneKit::Journal::PreviousRun::Ended::firstRun;
        bool sendLog = true;
        // None: log sending is not available in this build.
        std::shared_ptr<RcloneKit::LogSink> sink;
        // The timing, clock, sleeper and flush; the defaults are the production ones.
        RcloneKit::LogUploader::Options options;
    };

    // Hooks the writer and makes the uploader over the writer's folder; none without a writer.
    static std::unique_ptr<LogSending> start(const std::shared_ptr<RcloneKit::JournalWriter>& writer,
                                             Start start);
    // A real launch's: over the build's cloud project, the identity kept in the desktop's secret
    // store under the account "log", made at the first send.
    static std::unique_ptr<LogSending> startLive(const std::shared_ptr<RcloneKit::JournalWriter>& writer,
                                                 RcloneKit::Journal::PreviousRun::Ended ended, bool sendLog);
    // The sink over `config`; none without one. `secrets` is called once, at the sink's first
    // operation, so a launch that sends nothing opens no secret store.
    static std::shared_ptr<RcloneKit::LogSink>
    cloudSink(const std::optional<RcloneKit::WebControlConfig>& config,
              std::shared_ptr<RcloneKit::WireTransport> transport,
              std::function<std::shared_ptr<RcloneKit::SecretStore>()> secrets);
    // "not available in this build" in a build without a cloud project, else empty.
    static QString availability();
    // Unhooks the writer first, so no event reaches an uploader that is going.
    ~LogSending() override;

    // Called each time the setting is stored: off also erases the server copy.
    void settingChanged(bool on);
    // Calls `settingChanged` each time the "sendLog" setting is stored from now on.
    void follow(AppSettings& settings);
    // "Sent", "Up to date", "Not sent: no connection" …
    QCoro::Task<QString> sendNow();
    static QString words(std::optional<RcloneKit::LogSendOutcome> outcome);

    // None when log sending is not available in this build.
    RcloneKit::LogUploader* uploader() { return m_uploader.get(); }
    // The account corner's Google-linked identity, handed over by the root model; a feedback sent
    // while someone is signed in there goes under their account. None: under the log identity.
    void setCorner(std::shared_ptr<RcloneKit::CornerSession> corner) { m_corner = std::move(corner); }
    RcloneKit::CornerSession* corner() const { return m_corner.get(); }

private:
    struct Relay;
    LogSending(std::shared_ptr<RcloneKit::JournalWriter> writer,
               std::unique_ptr<RcloneKit::LogUploader> uploader);

    std::shared_ptr<RcloneKit::JournalWriter> m_writer;
    // Before the uploader, so that it goes after it.
    std::shared_ptr<RcloneKit::CornerSession> m_corner;
    std::unique_ptr<RcloneKit::LogUploader> m_uploader;
    std::shared_ptr<Relay> m_relay;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
