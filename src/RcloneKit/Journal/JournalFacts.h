#pragma once

// Small readers of this machine's state for the journal: the facts of "app.launch", the
// architecture, kernel values, free space and where the log folder lies. They only read.

#include "RcloneKit/Journal/JournalTypes.h"

#include <QProcessEnvironment>

namespace RcloneKit::JournalFacts {

// Where the readers look; tests point them at fixture folders.
struct Sources {
    QString sysRoot = QStringLiteral("/sys");
    QString procRoot = QStringLiteral("/proc");
    // Read by the application from the power profile daemon on the system bus; the engine has no bus.
    bool lowPower = false;
};

// macos (the system's name and kernel), arch, rosetta, model, cores, memory_gb, locale, uptime_h,
// low_power, thermal: always these ten, in this order.
JournalFields system(const Sources& sources = Sources());
// No thermal state is published on Linux.
QString thermal();
// The architecture this program is built for: "x86_64" or "arm64", else the kernel's machine word.
QString arch();
bool isTranslated();
// A kernel value by its dotted name ("kernel.hostname" reads /proc/sys/kernel/hostname): the text
// before the first zero byte, its line end removed; none when it cannot be read or is empty.
std::optional<QString> sysctlString(const QString& name, const Sources& sources = Sources());
// The machine's model from the firmware tables, else the device tree; none when neither says.
std::optional<QString> model(const Sources& sources = Sources());
// Free bytes of the volume holding the item (or its nearest existing parent): the same figure the
// free-space rule of downloads decides on.
std::optional<qint64> freeDiskBytes(const QString& path);
// $XDG_STATE_HOME/<supportFolder>/logs (a relative value is ignored), else ~/.local/state/….
// Only computes the path.
QString logFolder(const QString& supportFolder,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QString& home = QString());

} // namespace RcloneKit::JournalFacts
