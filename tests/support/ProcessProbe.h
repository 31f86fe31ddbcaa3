#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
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

// The pid a helper wrote into a file, or 0.
inline qint64 pidIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

} // namespace FerrowTest
