#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>

// QSettings takes "<file>.lock" with QLockFile for every save, and QLockFile keeps an flock on the lock
// it holds, so a lock that can be flocked has no living holder. QLockFile itself judges a lock by the
// process it names: at once when that process is gone, but one that names none (its writer was killed
// between making the file and writing its line), or one whose process still runs a program of the
// same name (another Ferrow, or the id used again), only once it is 30 s old, and every save, the
// launch's first among them, waits that long. Anything but a small regular file there (a folder, a
// FIFO, a socket, a link) QLockFile waits on for good. Such locks are cleared here before a save,
// each with one journal line, unless a living writer holds them: a lock nobody holds is removed, and
// anything else standing in its place is moved aside. The one-per-user lock is a QLockFile too, and is
// cleared the same way.
namespace Ferrow::SettingsLock {

enum class Found {
    nothing,
    // Names its process, which holds it (or it cannot be flocked here): QLockFile's to judge.
    named,
    // Names none, but a living writer holds it.
    held,
    // Names none and was made so recently that its writer may be about to write its line.
    young,
    // Nobody holds it: it names no process, or one that does not hold it.
    left,
    // No small regular file of this user's: a folder, a FIFO, a socket, a link or a file far too big.
    odd,
    // Was odd, and is now moved aside.
    setAside,
};

// How long a lock that names no process may stay so before it counts as left behind.
inline constexpr std::chrono::milliseconds kGrace{250};

Found judge(const QString& lockPath, const QDateTime& now, std::chrono::milliseconds grace = kGrace);

struct Waits {
    // Wall-clock time, which the lock's modification time is read against.
    std::function<QDateTime()> now;
    std::function<void(std::chrono::milliseconds)> pause;
};

// Removes the lock of `settingsPath` when nobody holds it, and moves anything odd in its place (or in
// the place of QLockFile's second lock, "<lock>.rmlock") aside; a lock that names no process and is
// still young is watched for at most `kGrace` first. Gives what was found.
Found clearLeftLock(const QString& settingsPath, const Waits& waits = {});

// The names the journal knows a lock and its second lock by.
struct Names {
    const char* lock;
    const char* removal;
};

// The same for any lock QLockFile keeps at `lockPath`.
Found clearLock(const QString& lockPath, const Names& names, const Waits& waits = {});

// How often a lock that a living writer holds is looked at again. QLockFile's own wait doubles its
// pause up to 5.5 s, so a save behind a writer that held the lock for 8 s would go 13 s later; this
// wait ends within one step of the release.
inline constexpr std::chrono::milliseconds kHeldStep{20};

// Waits, in steps of `kHeldStep`, while a living writer holds the lock of `settingsPath` (a lock
// nobody holds is QLockFile's or `clearLeftLock`'s to judge); `began` is called once when the wait
// begins. Gives how long it waited by the wall clock, 0 when nobody held it.
std::chrono::milliseconds waitForWriter(const QString& settingsPath, const Waits& waits = {},
                                        const std::function<void()>& began = {});

} // namespace Ferrow::SettingsLock
