#pragma once

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Settings/RcloneBrowserSettings.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "RcloneKit/Async/ManualClock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace FerrowTest {

// The settings window's view of the root model, over settings in memory: it records what the window
// asks of it and answers the folder dialog with what the test put there.
class RecordingHost final : public Ferrow::SettingsHost {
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

    std::shared_ptr<Ferrow::MemoryStore> store;
    QStringList calls;
    std::optional<QString> chosenFolder;

private:
    std::unique_ptr<Ferrow::AppSettings> m_settings;
    RcloneKit::TaskOwner m_tasks;
};

// What a settings test draws with: the brand set up once, a manual clock for tips.
struct SettingsEnv {
    RcloneKit::ManualClock clock;
    Ferrow::HelpTipCenter tips{clock};
    Ferrow::ViewEnv env;

    explicit SettingsEnv(bool snapshot = false)
    {
        auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
        Ferrow::WindowChrome::applyLook(app);
        Ferrow::Fonts::registerAll();
        env.clock = &clock;
        env.tips = &tips;
        env.logos = &Ferrow::Logos::standard();
        env.reduceMotion = true;
        env.isSnapshot = snapshot;
        env.drawsAppKit = !snapshot;
    }
};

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
