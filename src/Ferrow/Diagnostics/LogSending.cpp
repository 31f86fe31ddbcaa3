/*
 * Connects a journal writer to the uploader that sends the log. Hooks set on the writer pass
 * problems and task marks through a shared relay, which queues them for the uploader's own thread;
 * the setting and the send command reach the uploader directly. Without a sink the object still
 * exists but has no uploader, and its methods then do nothing or answer that sending is not
 * available.
 */
#include "Ferrow/Diagnostics/LogSending.h"

#include "Ferrow/Services/LibSecretStore.h"
#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Diagnostics/FirebaseLogSink.h"
#include "RcloneKit/Diagnostics/LogSlots.h"
#include "RcloneKit/Net/NetworkWire.h"

#include <mutex>

namespace Ferrow {

using namespace RcloneKit;
using namespace Qt::StringLiterals;

// What the writer's hooks hold: the uploader while it lives. The hooks run on recording threads; they
// post under the lock, and the lock is taken once more before the uploader goes, so a post never
// names an object already gone (and Qt drops what is still queued for it).
struct LogSending::Relay {
    std::mutex mutex;
    LogUploader* uploader = nullptr;

    // The lock is held until the call is queued, so the destructor cannot clear the pointer
    // between the test and the post. The call itself runs later, outside the lock, and is dropped
    // if the uploader has gone.
    template <typename Call> void post(Call call)
    {
        std::lock_guard lock(mutex);
        if (LogUploader* target = uploader)
            QMetaObject::invokeMethod(
                target, [target, call] { call(*target); }, Qt::QueuedConnection);
    }
};

std::shared_ptr<LogSink> LogSending::cloudSink(const std::optional<WebControlConfig>& config,
                                               std::shared_ptr<WireTransport> transport,
                                               std::function<std::shared_ptr<SecretStore>()> secrets)
{
    if (!config)
        return nullptr;
    // Token ages count through suspend, as the cloud clients' do.
    static BootClock clock;
    return std::make_shared<FirebaseLogSink>(
        *config, std::move(transport),
        [secrets = std::move(secrets)]() -> std::shared_ptr<IdentityStore> {
            // The secret store is created when the sink calls this function, not when the sink is
            // built.
            return std::make_shared<SecretIdentityStore>(secrets(), u"log"_s);
        },
        clock, [] { return QDateTime::currentDateTimeUtc(); });
}

std::unique_ptr<LogSending> LogSending::startLive(const std::shared_ptr<JournalWriter>& writer,
                                                  Journal::PreviousRun::Ended ended, bool sendLog)
{
    Start live;
    live.ended = ended;
    live.sendLog = sendLog;
    live.sink = cloudSink(WebControlConfig::production(), std::make_shared<NetworkWire>(),
                          [] { return std::make_shared<LibSecretStore>(); });
    return start(writer, std::move(live));
}

// Empty means available. It tests the same configuration that decides whether startLive() gets a
// sink.
QString LogSending::availability()
{
    return WebControlConfig::production() ? QString() : u"not available in this build"_s;
}

// Returns null only for a missing writer.
std::unique_ptr<LogSending> LogSending::start(const std::shared_ptr<JournalWriter>& writer, Start start)
{
    if (!writer)
        return nullptr;
    // Without a sink there is nothing to send to: no uploader, no hooks, no state file.
    if (!start.sink)
        return std::unique_ptr<LogSending>(new LogSending(writer, nullptr));
    // The user's setting replaces whatever the options held.
    start.options.enabled = start.sendLog;
    auto uploader =
        std::make_unique<LogUploader>(writer->folder(), LogUploader::kSlots, std::move(start.sink),
                                      LogFacts::current(), std::move(start.options));
    std::unique_ptr<LogSending> sending(new LogSending(writer, std::move(uploader)));
    if (start.ended == Journal::PreviousRun::Ended::unclean) {
        LogUploader* target = sending->m_uploader.get();
        // Queued, so the uploader handles it from its event loop, after this function has finished
        // setting up.
        QMetaObject::invokeMethod(
            target, [target] { target->previousRunDidNotEnd(); }, Qt::QueuedConnection);
    }
    return sending;
}

// The hooks hold the relay by shared pointer and not `this`, so a hook still running on another
// thread during destruction finds a valid mutex.
LogSending::LogSending(std::shared_ptr<JournalWriter> writer, std::unique_ptr<LogUploader> uploader)
    : m_writer(std::move(writer)), m_uploader(std::move(uploader)), m_relay(std::make_shared<Relay>())
{
    if (!m_uploader)
        return;
    m_relay->uploader = m_uploader.get();
    m_writer->setOnProblem([relay = m_relay](JournalLevel level, JournalArea area) {
        relay->post([level, area](LogUploader& u) { u.problem(level, area); });
    });
    m_writer->setOnTask(
        [relay = m_relay](TaskMark mark) { relay->post([mark](LogUploader& u) { u.task(mark); }); });
}

// The order matters. Clearing the hooks stops new calls, and clearing the pointer under the lock
// covers a hook already under way: it has either posted or will find null. The tasks are drained
// last, while m_uploader still exists, because they were started from it.
LogSending::~LogSending()
{
    if (m_uploader) {
        m_writer->setOnProblem({});
        m_writer->setOnTask({});
    }
    {
        std::lock_guard lock(m_relay->mutex);
        m_relay->uploader = nullptr;
    }
    m_tasks.drain();
}

// Switching off stops the uploader first and then starts erasing the copy on the server; switching
// on erases nothing.
void LogSending::settingChanged(bool on)
{
    if (!m_uploader)
        return;
    m_uploader->setEnabled(on);
    if (!on)
        m_tasks.start(m_uploader->eraseServerCopy());
}

void LogSending::follow(AppSettings& settings)
{
    // With `this` as context, the connection ends when this object is destroyed.
    connect(&settings, &AppSettings::changed, this, [this, &settings](const QString& key) {
        if (key == u"sendLog")
            settingChanged(settings.sendLog());
    });
}

QCoro::Task<QString> LogSending::sendNow()
{
    if (!m_uploader)
        co_return u"Not sent: not available in this build"_s;
    auto sending = m_uploader->sendNow();
    const LogSendOutcome outcome = co_await std::move(sending);
    co_return words(outcome);
}

// No outcome gives the plain "Not sent", as does a kind outside the listed cases.
QString LogSending::words(std::optional<LogSendOutcome> outcome)
{
    if (!outcome)
        return u"Not sent"_s;
    switch (outcome->kind) {
    case LogSendOutcome::Kind::sent:
        return u"Sent"_s;
    case LogSendOutcome::Kind::nothingNew:
        return u"Up to date"_s;
    case LogSendOutcome::Kind::unreachable:
        return u"Not sent: no connection"_s;
    case LogSendOutcome::Kind::refused:
        return u"Not sent: the service said no"_s;
    case LogSendOutcome::Kind::off:
        return u"Sending is off"_s;
    case LogSendOutcome::Kind::busy:
        return u"Already sending"_s;
    }
    return u"Not sent"_s;
}

} // namespace Ferrow
