#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Updates/App/AppRelocation.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QMessageBox;
class QWidget;

namespace Ferrow {

class AppUpdateHost;

// The offer to install a portable copy of Ferrow (an unpacked package in the Download or a temporary
// folder) for this user: gathers the facts about the running copy, asks, installs it into
// ~/.local/opt through the engine's staging copy, adds the launcher entry and relaunches from there
// once this process has ended. Offered a few seconds after a launch and from the update corner. Made
// only for a real launch. Main thread.
class InstallForUser final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallForUser)

public:
    // The answer to "Install Ferrow for this user?".
    enum class Answer { install, notNow };

    struct Parts {
        // The install folder this program runs from, and its version.
        QString running;
        QString version;
        QString home;
        // Where launcher entries and icons go (~/.local/share).
        QString dataHome;
        // The user's Download folder and the temporary folders: a copy there is there for a try.
        QString downloads;
        QStringList temporary;
        RcloneKit::AppUpdateConfig config;
        RcloneKit::AppRelocation::Files files;
        // The launch offer's wait; the boot clock when none.
        std::shared_ptr<RcloneKit::ContinuousClock> clock;
        std::function<Answer()> ask;
        // A message with one "OK" button.
        std::function<void(const QString&)> tell;
        // Shows the item in the file manager.
        std::function<void(const QString&)> reveal;
        // Starts a program that outlives this process; its process number, or nothing when it did not
        // start.
        std::function<std::optional<qint64>(const QString&, const QStringList&)> start;
        // The process the relaunch waits for: this one.
        qint64 pid = 0;
        // The app id the launcher entry and icons are named by.
        QString appId;
    };

    InstallForUser(AppUpdateHost& host, Parts parts, QObject* parent = nullptr);

    // The desktop's alerts, file manager, Trash and this process.
    static Parts live();

    // The facts of the running copy; nothing when it is no portable copy of Ferrow (no install folder
    // of its own, a package manager's prefix, a build tree) or has no valid version.
    std::optional<RcloneKit::AppRelocation::Facts> facts() const;

    // Once, after the panels return to their places: when the facts call for an install, waits 3 s and
    // offers, or notes that the application was busy. A cancelled wait offers nothing.
    QCoro::Task<void> offerAtLaunch(RcloneKit::CancelToken token);
    // `why`: "launch" or "banner".
    void offer(const QString& why);

    // The question the desktop's alert asks, with "Install for this user" as its default button.
    static std::unique_ptr<QMessageBox> question(QWidget* parent);

    // The relaunch: /bin/sh with the script, "sh", the process to wait for and the program to start.
    static QStringList relaunchArguments(qint64 pid, const QString& program);
    // Starts the program with its output going nowhere, in its own session.
    static std::optional<qint64> startDetached(const QString& program, const QStringList& arguments);

private:
    QString place(const QString& path) const;
    void reopen(const QString& install);

    AppUpdateHost& m_host;
    Parts m_parts;
};

} // namespace Ferrow
