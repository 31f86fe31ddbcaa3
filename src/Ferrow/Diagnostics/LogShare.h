#pragma once

// The road from the journal to the log and crash kit, laid once at a real launch: the door (where
// records go and under which slug), the sink that hands records to the kit and starts it at its first
// output, the day store and the bridge, installed as the journal writer's forward hook.

#include "Ferrow/Diagnostics/DoorDay.h"
#include "Ferrow/Diagnostics/LogDoorBridge.h"
#include "VeyLogKit/Envelope.h"
#include "VeyLogKit/LogField.h"
#include "VeyLogKit/VeyLog.h"

#include <QProcessEnvironment>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace RcloneKit {
class JournalWriter;
}

namespace Ferrow {

class AppSettings;

namespace LogShare {

struct Door {
    VeyLogKit::LogConstant app; // "ferrow-mac" or "ferrow-mac-dev"
    std::optional<VeyLogKit::Channel> channel;
    // Empty for the development door: nothing to send to.
    QUrl endpoint;
};
// The build's own facts in place of a bundle's property list: "VeyLogDoor" is true only in a build made
// with the VeyLogDoor option and an intake address.
QVariantMap buildInfo();
// The real door only for a Boolean "VeyLogDoor" that is true; every other case is the development door.
Door door(const std::optional<QVariantMap>& info, const QProcessEnvironment& environment);
// "LogDoorDay." and the door's slug.
QString dayKey(const Door& door);

struct Options {
    // None: the day kept in the user's settings file.
    std::shared_ptr<DoorDayStore> store;
    // How the kit is started; a real launch leaves it to the kit.
    VeyLogKit::VeyLog::Options kit;
    // Whether the user lets the log leave the computer.
    bool sending = true;
    // For tests: an intake stand-in in place of the door's address.
    std::optional<QUrl> endpoint;
};

// Makes the door, the sink, the store and the bridge and sets the writer's forward hook; returns the
// bridge, which the hook keeps for the life of the writer.
std::shared_ptr<LogDoorBridge> start(RcloneKit::JournalWriter& writer, const std::optional<QVariantMap>& info,
                                     const QProcessEnvironment& environment, Options options = {});
// Whether the kit's store behind the door holds a crash report no start has recorded yet.
bool crashWaiting(const std::optional<QVariantMap>& info, const QProcessEnvironment& environment,
                  const VeyLogKit::VeyLog::Options& kit = {});
// Follows the "sendLog" setting from now on: the kit keeps recording, and sends only while it is on.
void follow(AppSettings& settings);

} // namespace LogShare

// The bridge's sink over the log and crash kit. The kit is started by the first output, whichever
// thread it comes from, and before that output reaches it.
class VeyLogSink final : public LogDoorSink {
public:
    using Starter = std::function<void(const LogShare::Door&)>;

    // `starter` replaces the kit's own start (for tests that count starts).
    explicit VeyLogSink(LogShare::Door door, VeyLogKit::VeyLog::Options kit = {}, Starter starter = {});

    void record(const DoorRecord& record) override;
    void soon() override;

    const LogShare::Door& door() const { return m_door; }

private:
    void ensureStarted();

    const LogShare::Door m_door;
    const VeyLogKit::VeyLog::Options m_kit;
    const Starter m_starter;
    std::once_flag m_started;
};

} // namespace Ferrow
