#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>

// QSettings takes "<file>.lock" with QLockFile for every save. A lock that names its process is
// judged by QLockFile itself, at once when that process is gone. One that names none (its writer was
// killed between making the file and writing its line) QLockFile takes for stale only once it is 30 s
// old, and every save, the launch's first among them, waits that long. Such a lock is cleared here
// before a save, unless its writer still holds it: QLockFile keeps an flock on the lock it holds, so
// a lock that can be flocked has no living holder.
namespace Ferrow::SettingsLock {

enum class Found {
    nothing,
    // Names its process, or is no plain file: QLockFile's to judge.
    named,
    // Names none, but a living writer holds it.
    held,
    // Names none and was made so recently that its writer may be about to write its line.
    young,
    // Names none and nobody holds it.
    left,
};

// How long a lock that names no process may stay so before it counts as left behind.
inline constexpr std::chrono::milliseconds kGrace{250};

Found judge(const QString& lockPath, const QDateTime& now, std::chrono::milliseconds grace = kGrace);

struct Waits {
    // Wall-clock time, which the lock's modification time is read against.
    std::function<QDateTime()> now;
    std::function<void(std::chrono::milliseconds)> pause;
};

// Removes the lock of `settingsPath` when it names no process and nobody holds it; one still young
// is watched for at most `kGrace` first. Gives what was found.
Found clearLeftLock(const QString& settingsPath, const Waits& waits = {});

} // namespace Ferrow::SettingsLock
