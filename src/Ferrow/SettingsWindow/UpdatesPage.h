#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Core/RcloneInstall.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class AppUpdateModel;
class BrandToggle;
class CapsButton;
class FactRow;
class InstallRow;
class SettingsHost;
class SettingsSection;
class UpdateModel;

// The Updates page: Ferrow's own update (when this launch has one), the updater of the own rclone, and
// the rclone programs found on this computer, of which a click chooses the one that runs. Every
// sentence comes from the updaters; the page draws them again whenever what it shows changes.
class UpdatesPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesPage)

public:
    UpdatesPage(const ViewEnv& env, SettingsHost& host, QWidget* parent = nullptr);

    // Everything the page shows, worked out from the root model and its updaters at one moment.
    struct Shown {
        struct Fact {
            QString value;
            bool mono = false;
            QString help;
            bool operator==(const Fact&) const = default;
        };
        struct Button {
            bool on = true;
            std::optional<QString> whyOff;
            bool operator==(const Button&) const = default;
        };
        // Ferrow's own update; none without one.
        struct Ferrow {
            QString version;
            QString status;
            // Why the switch cannot work in this copy (a build that does not update itself, or one a
            // package manager updates); none when it can.
            std::optional<QString> switchOff;
            Button check;
            // Only while a new version is ready.
            std::optional<Button> restart;
            bool operator==(const Ferrow&) const = default;
        };
        struct Updater {
            QString inUse;
            std::optional<Fact> from;
            QString status;
            std::optional<QString> checkedBy;
            Button check;
            // Why the switch cannot work in this build (it holds nothing to prove a download with);
            // none when it can.
            std::optional<QString> switchOff;
            bool operator==(const Updater&) const = default;
        };
        std::optional<Ferrow> ferrow;
        std::optional<Updater> updater;
        QList<RcloneKit::RcloneInstall> installs;
        std::optional<RcloneKit::RcloneInstall> install;
        bool newestOn = false;
        bool operator==(const Shown&) const = default;
    };
    // `resolved` gives a program's path with symbolic links resolved.
    static Shown shown(const SettingsHost& host, const std::function<QString(const QString&)>& resolved);

    const Shown& current() const { return m_shown; }
    QList<SettingsSection*> sections() const;
    // The rows of the rclone section, by label ("In use", "From", "Status", "Checked by").
    FactRow* fact(const QString& label) const;
    BrandToggle* ferrowToggle() const { return m_ferrowToggle; }
    BrandToggle* rcloneToggle() const { return m_rcloneToggle; }
    CapsButton* ferrowCheck() const { return m_ferrowCheck; }
    CapsButton* restartButton() const { return m_restart; }
    CapsButton* rcloneCheck() const { return m_rcloneCheck; }
    CapsButton* chooseButton() const { return m_choose; }
    CapsButton* newestButton() const { return m_newest; }
    QList<InstallRow*> installRows() const { return m_installRows; }
    // The "Not found" line, shown while no program was found.
    QWidget* notFound() const { return m_notFound; }

    // Asks for a program and makes it the one in use; a cancelled dialog changes nothing.
    void chooseProgram();

private:
    void refresh();
    void build();
    SettingsSection* makeFerrow(const Shown::Ferrow& ferrow);
    SettingsSection* makeRclone();
    QString resolved(const QString& path);

    ViewEnv m_env;
    SettingsHost& m_host;
    Shown m_shown;
    QHash<QString, QString> m_resolved;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
    BrandToggle* m_ferrowToggle = nullptr;
    BrandToggle* m_rcloneToggle = nullptr;
    CapsButton* m_ferrowCheck = nullptr;
    CapsButton* m_restart = nullptr;
    CapsButton* m_rcloneCheck = nullptr;
    CapsButton* m_choose = nullptr;
    CapsButton* m_newest = nullptr;
    QList<InstallRow*> m_installRows;
    QHash<QString, FactRow*> m_facts;
    QWidget* m_notFound = nullptr;
};

} // namespace Ferrow
