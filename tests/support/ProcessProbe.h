#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

namespace FerrowTest {

// Whether a process still runs: it exists and is not a zombie waiting for its reaper (an orphan's
// reaper may be slow or absent in a container).
inline bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// Runs the event loop until the process no longer runs or the time is up; true when it is gone.
inline bool waitUntilGone(qint64 pid, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (isRunning(pid) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !isRunning(pid);
}

// The processes of this machine whose command line `wanted` takes: its arguments as they were given,
// each ended by a NUL.
template <typename Wanted> QList<qint64> processesWhere(Wanted wanted)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        if (wanted(cmdline.readAll()))
            pids.append(pid);
    }
    return pids;
}

// The pid a helper wrote into a file, or 0.
inline qint64 pidIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace FerrowTest
