#pragma once

// The "running.marker" file that names the running process, so that the next launch can tell a
// clean end from a crash. Besides the process id it keeps the boot and the process's start time,
// so that a reused process id is not taken for a run that still lives.

#include <QString>
#include <optional>

namespace RcloneKit {

struct JournalRunMarker {
    std::optional<qint32> pid;
    std::optional<QString> launch;
    std::optional<QString> started;
    std::optional<QString> boot;
    std::optional<quint64> processStart;

    // This process, started now.
    static JournalRunMarker current(const QString& launch);
    // None when the file is missing, unreadable or not UTF-8. Where a key repeats, its first value
    // counts.
    static std::optional<JournalRunMarker> read(const QString& path);
    static std::optional<JournalRunMarker> parse(const QByteArray& bytes);
    QByteArray text() const;
    // Whole and atomically, mode 0600.
    bool write(const QString& path) const;

    // A live process that is the marker's own: same id, same boot, same start time where the
    // marker knows them. A process that has ended and waits to be reaped (state Z) lives no more.
    bool livesElsewhere() const;

    static QString bootId();
    static std::optional<quint64> startTimeOf(qint64 pid);
    // The state letter of /proc/<pid>/stat ('R', 'S', 'Z', …), or none when it cannot be read.
    static std::optional<char> stateOf(qint64 pid);
};

} // namespace RcloneKit
