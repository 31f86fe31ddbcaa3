#include "Ferrow/Diagnostics/LogShare.h"

#include "Ferrow/Diagnostics/LogDoorKit.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "RcloneKit/Journal/JournalWriter.h"

#include <QCoreApplication>

#ifndef FERROW_VEYLOG_DOOR
#define FERROW_VEYLOG_DOOR 0
#endif

using namespace RcloneKit;
using VeyLogKit::VeyLog;

namespace Ferrow {

namespace LogShare {

QVariantMap buildInfo()
{
    const bool real = FERROW_VEYLOG_DOOR != 0 && !VeyLog::defaultEndpoint().isEmpty();
    return {{QStringLiteral("VeyLogDoor"), QVariant(real)}};
}

Door door(const std::optional<QVariantMap>& info, const QProcessEnvironment& environment)
{
    if (info && !info->isEmpty()) {
        const QVariant value = info->value(QStringLiteral("VeyLogDoor"));
        // Only a true Boolean opens the real door: a 1 or a "true" text is a mistake of the build.
        if (value.typeId() == QMetaType::Bool && value.toBool()) {
            std::optional<VeyLogKit::Channel> channel;
            if (environment.value(QStringLiteral("FERROW_LOG_CHANNEL")) == u"dev")
                channel = VeyLogKit::Channel::dev;
            return Door{"ferrow-mac", channel, VeyLog::defaultEndpoint()};
        }
    }
    // A development build has nothing to send to: its kit opens no connection and keeps nothing waiting.
    return Door{"ferrow-mac-dev", VeyLogKit::Channel::dev, QUrl()};
}

QString dayKey(const Door& door)
{
    return QStringLiteral("LogDoorDay.") +
           QString::fromLatin1(door.app.text.data(), static_cast<qsizetype>(door.app.text.size()));
}

std::shared_ptr<LogDoorBridge> start(JournalWriter& writer, const std::optional<QVariantMap>& info,
                                     const QProcessEnvironment& environment, Options options)
{
    Door chosen = door(info, environment);
    if (options.endpoint)
        chosen.endpoint = *options.endpoint;
    VeyLog::setSending(options.sending);
    auto sink = std::make_shared<VeyLogSink>(chosen, options.kit);
    std::shared_ptr<DoorDayStore> store = options.store;
    if (!store) {
        auto defaults = std::make_shared<DefaultsDayStore>(
            DefaultsDayStore::Options{QSettingsStore::standardPath(), dayKey(chosen), {}, 60'000});
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [defaults] { defaults->flush(); });
        store = std::move(defaults);
    }
    auto bridge = std::make_shared<LogDoorBridge>(std::move(sink), std::move(store), LogDoorBridge::Limits{});
    writer.setForward([bridge](const JournalForwarded& forwarded) { bridge->take(forwarded); });
    return bridge;
}

bool crashWaiting(const std::optional<QVariantMap>& info, const QProcessEnvironment& environment,
                  const VeyLog::Options& kit)
{
    return VeyLog::crashWaiting(door(info, environment).app.text, kit);
}

void follow(AppSettings& settings)
{
    VeyLog::setSending(settings.sendLog());
    QObject::connect(&settings, &AppSettings::changed, &settings, [&settings](const QString& key) {
        if (key == u"sendLog")
            VeyLog::setSending(settings.sendLog());
    });
}

} // namespace LogShare

VeyLogSink::VeyLogSink(LogShare::Door door, VeyLog::Options kit, Starter starter)
    : m_door(std::move(door)), m_kit(std::move(kit)), m_starter(std::move(starter))
{}

void VeyLogSink::ensureStarted()
{
    // Every output waits until the kit runs: one that came a moment after the first, on another
    // thread, would otherwise reach a kit still starting and be lost.
    std::call_once(m_started, [this] {
        if (m_starter)
            m_starter(m_door);
        else
            VeyLog::start(m_door.app, m_door.channel, m_door.endpoint, m_kit);
    });
}

void VeyLogSink::record(const DoorRecord& record)
{
    ensureStarted();
    const std::vector<VeyLogKit::LogField> fields = LogDoorKit::fields(record);
    if (record.error)
        VeyLog::error(record.error->domain, record.error->code, {}, record.step, false, fields);
    else
        VeyLog::step(record.step, std::span<const VeyLogKit::LogField>(fields));
}

void VeyLogSink::soon()
{
    ensureStarted();
    VeyLog::sendSoon();
}

} // namespace Ferrow
