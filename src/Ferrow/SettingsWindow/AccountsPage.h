#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/GoogleClient/GoogleClientSection.h"
#include "Ferrow/Services/DiagnosticsActions.h"

#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class BrandLabel;
class BrandToggle;
class CapsButton;
class Counter;
class LogRows;
class SettingsHost;
class SettingsSection;

// The Accounts page: whether Ferrow asks Google Drive and Dropbox who each remote signs in as, the
// user's own Google client with the sheets the window opens for it, the daily upload limit of a Google
// account with the clearing of the meter, the rclone configuration file in use, and the log block. Each row
// edits one setting and follows it when it changes elsewhere.
class AccountsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountsPage)

public:
    // `openClientSheet` opens a Google client sheet in the window; the block is shown when the host has
    // a Google client host.
    AccountsPage(const ViewEnv& env, SettingsHost& host, std::shared_ptr<DiagnosticsActions> diagnostics,
                 GoogleClientSection::Open openClientSheet, QWidget* parent = nullptr);

    // The chosen file, else the one rclone reported, else "rclone's own".
    static QString pathLine(const std::optional<QString>& chosen, const std::optional<QString>& reported);

    BrandToggle* detectToggle() const { return m_detect; }
    // None without a Google client host.
    GoogleClientSection* googleClientSection() const { return m_google; }
    Counter* limitCounter() const { return m_limit; }
    CapsButton* clearButton() const { return m_clear; }
    BrandLabel* pathLabel() const { return m_path; }
    CapsButton* chooseButton() const { return m_choose; }
    CapsButton* defaultButton() const { return m_default; }
    LogRows* logRows() const { return m_log; }
    QList<SettingsSection*> sections() const;

    // Asks for another configuration file and reloads the remotes from it; a cancelled dialog
    // changes nothing.
    void chooseConfig();
    // Goes back to rclone's own configuration file and reloads the remotes.
    void useDefaultConfig();

private:
    void follow(const QString& key);
    void showPath();
    void reload();

    SettingsHost& m_host;
    QVBoxLayout* m_column = nullptr;
    BrandToggle* m_detect = nullptr;
    GoogleClientSection* m_google = nullptr;
    Counter* m_limit = nullptr;
    CapsButton* m_clear = nullptr;
    BrandLabel* m_path = nullptr;
    CapsButton* m_choose = nullptr;
    CapsButton* m_default = nullptr;
    LogRows* m_log = nullptr;
};

} // namespace Ferrow
