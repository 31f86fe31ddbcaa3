#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace FerrowTest {

// The environment the real program starts in for a person's launch in a throw-away home: every
// folder of the desktop's standards under `home`, no session or system bus, offscreen, and none of
// the test run's own rclone or test variables unless `underTest` asks for FERROW_UNDER_TEST again.
inline QProcessEnvironment homeEnvironment(const QDir& home, bool underTest = false)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys())
        if (name.startsWith(QStringLiteral("RCLONE_")) || name == QStringLiteral("FERROW_UNDER_TEST"))
            env.remove(name);
    if (underTest)
        env.insert(QStringLiteral("FERROW_UNDER_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("RCLONE_CACHE_DIR"), home.filePath(QStringLiteral("cache/rclone")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/system_bus"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    return env;
}

// Kills a launch of the program still running when the test ends, whatever way it ends.
struct KillAtEnd {
    QProcess& process;
    ~KillAtEnd()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10'000);
        }
    }
};

} // namespace FerrowTest
