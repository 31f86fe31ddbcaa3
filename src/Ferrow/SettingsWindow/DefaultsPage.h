#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Settings/RcloneBrowserSettings.h"

#include <QHash>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class CapsButton;
class FolderField;
class OptionsField;
class SettingsHost;
class SettingsSection;

// The Defaults page: the folders downloads and uploads start from, the extra rclone options of every
// run, of downloads and of uploads, and, while the other front end's settings were found and not yet
// taken, what importing them would set with the button that does it.
class DefaultsPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DefaultsPage)

public:
    DefaultsPage(const ViewEnv& env, SettingsHost& host, std::optional<RcloneBrowserSettings> offer,
                 QWidget* parent = nullptr);

    FolderField* downloadFolder() const { return m_download; }
    FolderField* uploadFolder() const { return m_upload; }
    // By setting key: "rcloneOptions", "downloadOptions", "uploadOptions".
    OptionsField* options(const QString& key) const { return m_options.value(key); }
    // The import section and its button, while there is an offer.
    SettingsSection* importSection() const { return m_import; }
    CapsButton* importButton() const { return m_importButton; }
    QList<SettingsSection*> sections() const;

    // Adopts the offer, reloads the remotes without waiting for them and takes the section away.
    void importOffer();

signals:
    // The offer was adopted: the window forgets it.
    void offerTaken();

private:
    void follow(const QString& key);
    void addOptions(const ViewEnv& env, const QString& key, const QString& heading, const QString& prompt,
                    const QString& help);
    SettingsSection* makeImport(const ViewEnv& env);

    SettingsHost& m_host;
    std::optional<RcloneBrowserSettings> m_offer;
    QVBoxLayout* m_column = nullptr;
    FolderField* m_download = nullptr;
    FolderField* m_upload = nullptr;
    QHash<QString, OptionsField*> m_options;
    SettingsSection* m_import = nullptr;
    CapsButton* m_importButton = nullptr;
};

} // namespace Ferrow
