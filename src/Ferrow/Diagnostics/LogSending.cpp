#include "Ferrow/Diagnostics/LogSending.h"

#include "RcloneKit/Diagnostics/LogSlots.h"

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

    template <typename Call> void post(Call call)
    {
        std::lock_guard lock(mutex);
        if (LogUploader* target = uploader)
            QMetaObject::invokeMethod(
                target, [target, call] { call(*target); }, Qt::QueuedConnection);
    }
};

std::unique_ptr<LogSending> LogSending::start(const std::shared_ptr<JournalWriter>& writer, Start start)
{
    if (!writer)
        return nullptr;
    start.options.enabled = start.sendLog;
    auto uploader =
        std::make_unique<LogUploader>(writer->folder(), LogUploader::kSlots, std::move(start.sink),
                                      LogFacts::current(), std::move(start.options));
    std::unique_ptr<LogSending> sending(new LogSending(writer, std::move(uploader)));
    if (start.ended == Journal::PreviousRun::Ended::unclean) {
        LogUploader* target = sending->m_uploader.get();
        QMetaObject::invokeMethod(
            target, [target] { target->previousRunDidNotEnd(); }, Qt::QueuedConnection);
    }
    return sending;
}

LogSending::LogSending(std::shared_ptr<JournalWriter> writer, std::unique_ptr<LogUploader> uploader)
    : m_writer(std::move(writer)), m_uploader(std::move(uploader)), m_relay(std::make_shared<Relay>())
{
    m_relay->uploader = m_uploader.get();
    m_writer->setOnProblem([relay = m_relay](JournalLevel level, JournalArea area) {
        relay->post([level, area](LogUploader& u) { u.problem(level, area); });
    });
    m_writer->setOnTask(
        [relay = m_relay](TaskMark mark) { relay->post([mark](LogUploader& u) { u.task(mark); }); });
}

LogSending::~LogSending()
{
    m_writer->setOnProblem({});
    m_writer->setOnTask({});
    {
        std::lock_guard lock(m_relay->mutex);
        m_relay->uploader = nullptr;
    }
    m_tasks.drain();
}

void LogSending::settingChanged(bool on)
{
    m_uploader->setEnabled(on);
    if (!on)
        m_tasks.start(m_uploader->eraseServerCopy());
}

QCoro::Task<QString> LogSending::sendNow()
{
    co_return words(co_await m_uploader->sendNow());
}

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
