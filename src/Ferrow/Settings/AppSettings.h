#pragma once

#include "Ferrow/Settings/SettingsStore.h"
#include "RcloneKit/Remotes/DetectedAccount.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace Ferrow {

// Every user setting, read once from the store when made and written straight back on every
// assignment. Bounds apply only when a stored value is read; an assignment stores what it is given.
// `changed` fires only when a value really changes. Structured settings whose value types belong to
// later parts of the application are held in their JSON form, checked for the shape those types need.
class AppSettings final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSettings)

public:
    explicit AppSettings(std::shared_ptr<SettingsStore> store, QObject* parent = nullptr);

    SettingsStore& store() const { return *m_store; }

    // The options of an immediate upload and of one scheduled for later, as stored JSON objects.
    static QJsonObject defaultNowOptions();
    static QJsonObject defaultLaterOptions();

    std::optional<QString> rclonePath() const { return m_rclonePath; }
    void setRclonePath(const std::optional<QString>& value);
    bool keepRcloneUpdated() const { return m_keepRcloneUpdated; }
    void setKeepRcloneUpdated(bool value);
    bool keepFerrowUpdated() const { return m_keepFerrowUpdated; }
    void setKeepFerrowUpdated(bool value);
    QJsonObject updateRecord() const { return m_updateRecord; }
    void setUpdateRecord(const QJsonObject& value);
    std::optional<QString> configPath() const { return m_configPath; }
    void setConfigPath(const std::optional<QString>& value);
    int transfers() const { return m_transfers; }
    void setTransfers(int value);
    int simultaneousJobs() const { return m_simultaneousJobs; }
    void setSimultaneousJobs(int value);
    QString rcloneOptions() const { return m_rcloneOptions; }
    void setRcloneOptions(const QString& value);
    QString downloadOptions() const { return m_downloadOptions; }
    void setDownloadOptions(const QString& value);
    QString uploadOptions() const { return m_uploadOptions; }
    void setUploadOptions(const QString& value);
    QString downloadFolder() const { return m_downloadFolder; }
    void setDownloadFolder(const QString& value);
    QString uploadFolder() const { return m_uploadFolder; }
    void setUploadFolder(const QString& value);
    bool webControlOn() const { return m_webControlOn; }
    void setWebControlOn(bool value);
    QJsonArray webFolders() const { return m_webFolders; }
    void setWebFolders(const QJsonArray& value);
    QStringList webUploadIDs() const { return m_webUploadIDs; }
    void setWebUploadIDs(const QStringList& value);
    bool notifyWhenFinished() const { return m_notifyWhenFinished; }
    void setNotifyWhenFinished(bool value);
    bool detailedLog() const { return m_detailedLog; }
    void setDetailedLog(bool value);
    bool sendLog() const { return m_sendLog; }
    void setSendLog(bool value);
    int laterDelayMinutes() const { return m_laterDelayMinutes; }
    void setLaterDelayMinutes(int value);
    QJsonObject laterOptions() const { return m_laterOptions; }
    void setLaterOptions(const QJsonObject& value);
    QJsonObject nowOptions() const { return m_nowOptions; }
    void setNowOptions(const QJsonObject& value);
    bool showTransferDetails() const { return m_showTransferDetails; }
    void setShowTransferDetails(bool value);
    // Empty means the standard order and widths.
    QJsonObject columns() const { return m_columns; }
    void setColumns(const QJsonObject& value);
    // The file list's own coded column layout; empty means its standard layout.
    QString finderColumns() const { return m_finderColumns; }
    void setFinderColumns(const QString& value);
    bool calculateAllSizes() const { return m_calculateAllSizes; }
    void setCalculateAllSizes(bool value);
    QMap<QString, QString> accountNames() const { return m_accountNames; }
    void setAccountNames(const QMap<QString, QString>& value);
    void setAccountName(const QString& name, const QString& remote);
    // Remote name to the account it signed in as when last detected.
    QMap<QString, RcloneKit::DetectedAccount> detectedAccounts() const { return m_detectedAccounts; }
    void setDetectedAccounts(const QMap<QString, RcloneKit::DetectedAccount>& value);
    QMap<QString, QString> clientSwitchBackups() const { return m_clientSwitchBackups; }
    void setClientSwitchBackups(const QMap<QString, QString>& value);
    QStringList clientSwitchLeftovers() const { return m_clientSwitchLeftovers; }
    void setClientSwitchLeftovers(const QStringList& value);
    bool detectAccounts() const { return m_detectAccounts; }
    void setDetectAccounts(bool value);
    int driveDailyLimitGB() const { return m_driveDailyLimitGB; }
    void setDriveDailyLimitGB(int value);
    // "ask", "replace" or "keep".
    QString whenFileExists() const { return m_whenFileExists; }
    void setWhenFileExists(const QString& value);
    int tuneLimitGB() const { return m_tuneLimitGB; }
    void setTuneLimitGB(int value);
    // Speed key to what is known of its speed.
    QJsonObject speedRecords() const { return m_speedRecords; }
    void setSpeedRecords(const QJsonObject& value);
    QMap<QString, int> speedPins() const { return m_speedPins; }
    void setSpeedPins(const QMap<QString, int>& value);
    bool speedCarried() const { return m_speedCarried; }
    void setSpeedCarried(bool value);
    bool hadOldTransfers() const { return m_hadOldTransfers; }
    std::optional<QString> lastDownloadFolder() const { return m_lastDownloadFolder; }
    void setLastDownloadFolder(const std::optional<QString>& value);
    std::optional<QString> lastRemote() const { return m_lastRemote; }
    void setLastRemote(const std::optional<QString>& value);
    std::optional<QString> lastPath() const { return m_lastPath; }
    void setLastPath(const std::optional<QString>& value);
    std::optional<QString> lastMacPath() const { return m_lastMacPath; }
    void setLastMacPath(const std::optional<QString>& value);

signals:
    // The settings key whose value changed.
    void changed(const QString& key);

private:
    template <typename T>
    void assign(T& field, const T& value, const QString& key, const StoredValue& stored);

    std::shared_ptr<SettingsStore> m_store;

    std::optional<QString> m_rclonePath;
    bool m_keepRcloneUpdated = true;
    bool m_keepFerrowUpdated = true;
    QJsonObject m_updateRecord;
    std::optional<QString> m_configPath;
    int m_transfers = 4;
    int m_simultaneousJobs = 2;
    QString m_rcloneOptions;
    QString m_downloadOptions;
    QString m_uploadOptions;
    QString m_downloadFolder;
    QString m_uploadFolder;
    bool m_webControlOn = false;
    QJsonArray m_webFolders;
    QStringList m_webUploadIDs;
    bool m_notifyWhenFinished = true;
    bool m_detailedLog = true;
    bool m_sendLog = true;
    int m_laterDelayMinutes = 90;
    QJsonObject m_laterOptions;
    QJsonObject m_nowOptions;
    bool m_showTransferDetails = true;
    QJsonObject m_columns;
    QString m_finderColumns;
    bool m_calculateAllSizes = false;
    QMap<QString, QString> m_accountNames;
    QMap<QString, RcloneKit::DetectedAccount> m_detectedAccounts;
    QMap<QString, QString> m_clientSwitchBackups;
    QStringList m_clientSwitchLeftovers;
    bool m_detectAccounts = true;
    int m_driveDailyLimitGB = 750;
    QString m_whenFileExists = QStringLiteral("ask");
    int m_tuneLimitGB = 12;
    QJsonObject m_speedRecords;
    QMap<QString, int> m_speedPins;
    bool m_speedCarried = false;
    bool m_hadOldTransfers = false;
    std::optional<QString> m_lastDownloadFolder;
    std::optional<QString> m_lastRemote;
    std::optional<QString> m_lastPath;
    std::optional<QString> m_lastMacPath;
};

} // namespace Ferrow
