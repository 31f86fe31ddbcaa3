#pragma once

#include "RcloneKit/Journal/JournalTypes.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Ferrow {

// How much the system waits for memory, from the kernel's pressure stall figures (the text of
// /proc/pressure/memory): `critical` when every task stood still for memory at least a tenth of the
// last ten seconds ("full avg10" ≥ 10), `warning` when some task did ("some avg10" ≥ 10).
namespace MemoryPressure {

enum class Level { none, warning, critical };

Level level(const QByteArray& text);
// The level the file tells now; none when it cannot be read (a kernel without the figures).
std::optional<Level> read(const QString& file);

} // namespace MemoryPressure

// Where the network path is read; tests point it at fixture folders.
struct NetworkPathSources {
    QString procRoot = QStringLiteral("/proc");
    QString sysRoot = QStringLiteral("/sys");
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
};

// The network path as the journal's "system.network" line tells it: whether it is usable, over which
// kinds of interface the default routes go, and which of IPv4, IPv6 and name lookup it has. Read from
// the kernel's routing tables and interface folders and from the resolver's configuration.
struct NetworkPath {
    bool satisfied = false;
    // "wifi", "wired", "cellular", "other" in that order, joined by "-"; "none".
    QString via = QStringLiteral("none");
    bool expensive = false;
    bool constrained = false;
    bool ipv4 = false;
    bool ipv6 = false;
    bool dns = false;

    // status, via, expensive, constrained, ipv4, ipv6, dns.
    RcloneKit::JournalFields fields() const;
    // What tells one path from another: status, via, expensive and constrained only.
    QString key() const;
    bool operator==(const NetworkPath&) const = default;

    using Sources = NetworkPathSources;
    // The path of this computer now; `up` is the network watch's word on whether it is usable.
    static NetworkPath read(bool up, const Sources& sources = Sources());
};

} // namespace Ferrow
