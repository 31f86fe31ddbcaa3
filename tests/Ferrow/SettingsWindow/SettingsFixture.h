#pragma once

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Settings/RcloneBrowserSettings.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Updates/UpdateModel.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/BrandEnv.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace FerrowTest {

// The desktop a settings test shows files on: it records what it was asked to show.
class RecordingDesktop final : public Ferrow::Desktop {
public:
    explicit RecordingDesktop(QStringList& calls) : m_calls(calls) {}
    void open(const QString& path) override { m_calls.append(QStringLiteral("open(%1)").arg(path)); }
    void reveal(const QString& path) override { m_calls.append(QStringLiteral("reveal(%1)").arg(path)); }

private:
    QStringList& m_calls;
};

// The settings window's view of the root model, over settings in memory: it records what the window
// asks of it and answers the dialogs with what the test put there. The programs found, the one in use
// and the updaters are the test's; `changed()` tells the pages, as the root model's signal would.
class RecordingHost final : public Ferrow::SettingsHost, public Ferrow::UpdateHost {
public:
    explicit RecordingHost(QVariantHash stored = {})
        : store(std::make_shared<Ferrow::MemoryStore>(std::move(stored))),
          m_settings(std::make_unique<Ferrow::AppSettings>(store))
    {}
    ~RecordingHost() override { m_tasks.drain(); }

    Ferrow::AppSettings& settings() const override { return *m_settings; }
    RcloneKit::TaskOwner& tasks() override { return m_tasks; }
    QCoro::Task<void> reloadRemotes(bool forceAccounts, QSet<QString> recheck) override
    {
        calls.append(QStringLiteral("reloadRemotes(%1,%2)").arg(forceAccounts).arg(recheck.size()));
        co_return;
    }
    std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) override
    {
        calls.append(QStringLiteral("chooseFolder(%1)").arg(startingAt.value_or(QStringLiteral("none"))));
        return chosenFolder;
    }
    void applySettings() override { calls.append(QStringLiteral("applySettings")); }
    void applyDetectSwitch() override { calls.append(QStringLiteral("applyDetectSwitch")); }
    void rcloneUpdatesSwitched() override { calls.append(QStringLiteral("rcloneUpdatesSwitched")); }
    void appUpdatesSwitched() override { calls.append(QStringLiteral("appUpdatesSwitched")); }
    void webControlSwitched() override { calls.append(QStringLiteral("webControlSwitched")); }
    std::optional<QString> chooseFile(const std::optional<QString>& startingAt,
                                      const QString& prompt) override
    {
        calls.append(
            QStringLiteral("chooseFile(%1,%2)").arg(startingAt.value_or(QStringLiteral("none")), prompt));
        return chosenFile;
    }
    void whenChanged(QObject* context, std::function<void()> react) override
    {
        m_watchers.append({QPointer<QObject>(context), std::move(react)});
    }
    QDateTime now() const override { return at; }
    Ferrow::Desktop& desktop() override { return m_desktop; }
    std::optional<RcloneKit::RcloneService> service() const override { return rclone; }
    const std::optional<QString>& configFile() const override { return reportedConfig; }
    void clearDailyCounts() override { calls.append(QStringLiteral("clearDailyCounts")); }
    Ferrow::LogSending* logSending() const override { return log; }
    const QList<RcloneKit::RcloneInstall>& installs() const override { return programs; }
    const std::optional<RcloneKit::RcloneInstall>& install() const override { return inUse; }
    Ferrow::UpdateModel* updates() const override { return rcloneUpdates.get(); }
    Ferrow::AppUpdateModel* appUpdates() const override { return ferrowUpdates.get(); }
    QCoro::Task<bool> choose(QString path) override
    {
        calls.append(QStringLiteral("choose(%1)").arg(path));
        co_return true;
    }
    QCoro::Task<void> useNewestRclone() override
    {
        calls.append(QStringLiteral("useNewestRclone"));
        co_return;
    }
    bool isIdleForAppUpdate() const override { return idle; }
    Ferrow::StatusLinkModel* statusLinks() const override { return links; }
    Ferrow::WebControlModel* webControl() const override { return web; }

    // UpdateHost, for an rclone update model held in a given state.
    QStringList extraProgramPaths() const override { return {}; }
    QStringList rcloneCandidates() const override { return {}; }
    RcloneKit::RcloneLocator::ProbeTimings probeTimings() const override { return {}; }
    std::optional<Ferrow::UpdateHold> updateHold() const override { return hold; }
    bool isIdleForUpdates() const override { return idle; }
    QCoro::Task<void> rcloneInstalled() override { co_return; }

    // Tells the pages that watch the root model that something changed.
    void changed()
    {
        for (const auto& [context, react] : m_watchers)
            if (context)
                react();
    }

    std::shared_ptr<Ferrow::MemoryStore> store;
    QStringList calls;
    std::optional<QString> chosenFolder;
    std::optional<QString> chosenFile;
    std::optional<RcloneKit::RcloneService> rclone;
    std::optional<QString> reportedConfig;
    QList<RcloneKit::RcloneInstall> programs;
    std::optional<RcloneKit::RcloneInstall> inUse;
    std::unique_ptr<Ferrow::UpdateModel> rcloneUpdates;
    std::unique_ptr<Ferrow::AppUpdateModel> ferrowUpdates;
    std::optional<Ferrow::UpdateHold> hold;
    bool idle = true;
    Ferrow::LogSending* log = nullptr;
    Ferrow::StatusLinkModel* links = nullptr;
    Ferrow::WebControlModel* web = nullptr;
    QDateTime at = QDateTime(QDate(2026, 12, 20), QTime(9, 30), QTimeZone::utc());

private:
    std::unique_ptr<Ferrow::AppSettings> m_settings;
    RecordingDesktop m_desktop{calls};
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
    RcloneKit::TaskOwner m_tasks;
};

// What a settings test draws with: the brand set up once, a manual clock for tips.
struct SettingsEnv : BrandEnv {
    explicit SettingsEnv(bool snapshot = false) : BrandEnv(snapshot) {}
};

// Every fault the picture checks find in a settings window but the page column's own: the column may
// reach past the window, which scrolls it.
inline QStringList windowFaults(const Picture& drawn, const QWidget& window)
{
    QStringList out;
    for (const QString& fault : faults(drawn, window))
        if (!fault.startsWith(QStringLiteral("pageColumn")))
            out.append(fault);
    return out;
}

// A configuration folder holding the other front end's preferences file with `content`.
inline QString configHomeWith(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString home = dir.filePath(QStringLiteral("config"));
    QDir().mkpath(home + QStringLiteral("/rclone-browser"));
    QFile file(Ferrow::RcloneBrowserSettings::filePath(home));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return home;
}

} // namespace FerrowTest
