// What the benchmarks that drive the real root model share: waiting on its event loop, the machine's
// load to print beside a figure, and a throw-away home every XDG folder and rclone look in.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>
#include <functional>

namespace AppBench {

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// False when `done` still does not hold after `limitMs`; it is asked again every `stepMs`.
inline bool spinUntil(const std::function<bool()>& done, int limitMs, int stepMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        runFor(stepMs);
    }
    return true;
}

// The load averages over 1, 5 and 15 minutes, as uptime prints them.
inline QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().trimmed().split(' ').mid(0, 3).join(' '));
}

// The process's resident memory in MiB, from the kernel's own count.
inline double residentMiB()
{
    QFile file(QStringLiteral("/proc/self/statm"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pages = file.readAll().split(' ');
    return pages.size() > 1 ? pages.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// Offscreen, with rclone's configuration and cache and the XDG folders inside `root`, which holds the
// folders "config", "data", "cache" and "runtime".
inline void useThrowAwayHome(const QDir& root, const QString& config)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("RCLONE_CONFIG", QFile::encodeName(config));
    qputenv("RCLONE_CACHE_DIR", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
}

} // namespace AppBench
