#pragma once

// What the kit learns of the running machine and process for its envelope: the model, the
// operating-system version, whether a debugger traces the process and whether it runs in a sandbox.
// Only these facts are read: never a serial number, a machine identifier or a host name. Every query
// reads under `root` ("/" on a real machine, a fixture tree in tests) and answers none, false or its
// fallback text when a file is missing or unreadable.

#include <QProcessEnvironment>
#include <QString>
#include <optional>
#include <string>

namespace VeyLogKit {

class Device final {
public:
    Device() = delete;

    // A small system file's text up to its first zero byte, invalid UTF-8 replaced; none when the
    // file cannot be read.
    static std::optional<std::string> fileString(const QString& path);
    // The firmware's product name (DMI), else the device tree's model, when it passes the grammar;
    // else "unknown".
    static std::string model(const QString& root = QStringLiteral("/"));
    // os-release's VERSION_ID when it passes the grammar ("12", "22.04"); else "0".
    static std::string osVersion(const QString& root = QStringLiteral("/"));
    // Whether the process's status names a tracer.
    static bool isDebugged(const QString& root = QStringLiteral("/"));
    // Whether the process runs as a Flatpak or a Snap.
    static bool
    isSandboxed(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

} // namespace VeyLogKit
