#include "Ferrow/Settings/AppSettings.h"

#include "RcloneKit/Journal/Journal.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <limits>

namespace Ferrow {

namespace {

const QString kRclonePath = QStringLiteral("rclonePath");
const QString kKeepRcloneUpdated = QStringLiteral("keepRcloneUpdated");
const QString kKeepFerrowUpdated = QStringLiteral("keepFerrowUpdated");
const QString kUpdateRecord = QStringLiteral("rcloneUpdateRecord");
const QString kConfigPath = QStringLiteral("configPath");
const QString kTransfers = QStringLiteral("transfers");
const QString kSimultaneousJobs = QStringLiteral("simultaneousJobs");
const QString kRcloneOptions = QStringLiteral("rcloneOptions");
const QString kExtraFlags = QStringLiteral("extraFlags");
const QString kDownloadOptions = QStringLiteral("downloadOptions");
const QString kUploadOptions = QStringLiteral("uploadOptions");
const QString kDownloadFolder = QStringLiteral("downloadFolder");
const QString kUploadFolder = QStringLiteral("uploadFolder");
const QString kWebControlOn = QStringLiteral("webControlOn");
const QString kWebFolders = QStringLiteral("webFolders");
const QString kWebUploadIDs = QStringLiteral("webUploadIDs");
const QString kNotifyWhenFinished = QStringLiteral("notifyWhenFinished");
const QString kDetailedLog = QStringLiteral("detailedLog");
const QString kSendLog = QStringLiteral("sendLog");
const QString kLaterDelayMinutes = QStringLiteral("laterDelayMinutes");
const QString kLaterOptions = QStringLiteral("laterOptions");
const QString kNowOptions = QStringLiteral("nowOptions");
const QString kShowTransferDetails = QStringLiteral("showTransferDetails");
const QString kColumns = QStringLiteral("columns");
const QString kFinderColumns = QStringLiteral("finderColumns.2");
const QString kCalculateAllSizes = QStringLiteral("calculateAllSizes");
const QString kAccountNames = QStringLiteral("accountNames");
const QString kDetectedAccounts = QStringLiteral("detectedAccounts");
const QString kClientSwitchBackups = QStringLiteral("clientSwitchBackups");
const QString kClientSwitchLeftovers = QStringLiteral("clientSwitchLeftovers");
const QString kDetectAccounts = QStringLiteral("detectAccounts");
const QString kDriveDailyLimitGB = QStringLiteral("driveDailyLimitGB");
const QString kWhenFileExists = QStringLiteral("whenFileExists");
const QString kTuneLimitGB = QStringLiteral("tuneLimitGB");
const QString kSpeedRecords = QStringLiteral("speedRecords");
const QString kSpeedPins = QStringLiteral("speedPins");
const QString kSpeedCarried = QStringLiteral("speedCarried");
const QString kLastDownloadFolder = QStringLiteral("lastDownloadFolder");
const QString kLastRemote = QStringLiteral("lastRemote");
const QString kLastPath = QStringLiteral("lastPath");
const QString kLastMacPath = QStringLiteral("lastMacPath");
const QString kReportDefault237 = QStringLiteral("reportDefault237");

// --- the stored forms ---------------------------------------------------------------------------

StoredValue stored(bool on)
{
    return qint64(on ? 1 : 0);
}
StoredValue stored(int number)
{
    return qint64(number);
}
StoredValue stored(const QString& text)
{
    return text;
}
StoredValue stored(const std::optional<QString>& text)
{
    if (!text)
        return std::monostate{};
    return *text;
}
StoredValue storedJson(const QJsonDocument& document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}
StoredValue stored(const QJsonObject& object)
{
    return storedJson(QJsonDocument(object));
}
StoredValue stored(const QJsonArray& array)
{
    return storedJson(QJsonDocument(array));
}
StoredValue stored(const QStringList& list)
{
    return stored(QJsonArray::fromStringList(list));
}
StoredValue stored(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return stored(object);
}
StoredValue stored(const QMap<QString, RcloneKit::DetectedAccount>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return stored(object);
}
StoredValue stored(const QMap<QString, int>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return stored(object);
}

// --- reading ------------------------------------------------------------------------------------

bool readFlag(const SettingsStore& store, const QString& key, bool fallback)
{
    const auto number = store.integer(key);
    return number ? *number != 0 : fallback;
}

int readInt(const SettingsStore& store, const QString& key, int fallback)
{
    const auto number = store.integer(key);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*number);
}

int readBounded(const SettingsStore& store, const QString& key, int fallback, int low, int high)
{
    const auto number = store.integer(key);
    if (!number)
        return fallback;
    return static_cast<int>(std::clamp<qint64>(*number, low, high));
}

std::optional<QJsonDocument> readJson(const SettingsStore& store, const QString& key)
{
    const auto text = store.string(key);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return d == static_cast<double>(static_cast<qint64>(d));
}

bool optionalOf(const QJsonObject& object, const QString& key, bool (QJsonValue::*test)() const)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() || (value.*test)();
}

bool isUploadOptions(const QJsonObject& o)
{
    return o.value(QStringLiteral("waitUntilQuiet")).isBool() &&
           o.value(QStringLiteral("quietSeconds")).isDouble() &&
           o.value(QStringLiteral("quietCapSeconds")).isDouble() &&
           o.value(QStringLiteral("lastCheck")).isBool() &&
           o.value(QStringLiteral("settleSeconds")).isDouble() &&
           isWholeNumber(o.value(QStringLiteral("maxChecks"))) && o.value(QStringLiteral("report")).isBool();
}

bool isUpdateRecord(const QJsonObject& o)
{
    return optionalOf(o, QStringLiteral("lastCheck"), &QJsonValue::isDouble) &&
           optionalOf(o, QStringLiteral("installedVersion"), &QJsonValue::isString) &&
           optionalOf(o, QStringLiteral("installedAt"), &QJsonValue::isDouble) &&
           optionalOf(o, QStringLiteral("installedBy"), &QJsonValue::isString) &&
           optionalOf(o, QStringLiteral("blockedVersion"), &QJsonValue::isString) &&
           optionalOf(o, QStringLiteral("blockedAt"), &QJsonValue::isDouble);
}

bool isWebFolders(const QJsonArray& array)
{
    for (const QJsonValue& item : array) {
        const QJsonObject o = item.toObject();
        if (!item.isObject() || !o.value(QStringLiteral("label")).isString() ||
            !o.value(QStringLiteral("path")).isString())
            return false;
    }
    return true;
}

bool isColumns(const QJsonObject& o)
{
    if (!o.value(QStringLiteral("order")).isArray() || !o.value(QStringLiteral("sizeWidth")).isDouble() ||
        !o.value(QStringLiteral("modifiedWidth")).isDouble())
        return false;
    for (const QJsonValue& column : o.value(QStringLiteral("order")).toArray())
        if (column.toString() != QLatin1String("size") && column.toString() != QLatin1String("modified"))
            return false;
    return true;
}

bool valuesAreObjects(const QJsonObject& o)
{
    for (const QJsonValue& value : o)
        if (!value.isObject())
            return false;
    return true;
}

std::optional<QJsonObject> readObject(const SettingsStore& store, const QString& key,
                                      bool (*valid)(const QJsonObject&))
{
    const auto document = readJson(store, key);
    if (!document || !document->isObject() || !valid(document->object()))
        return std::nullopt;
    return document->object();
}

std::optional<QJsonArray> readArray(const SettingsStore& store, const QString& key)
{
    const auto document = readJson(store, key);
    if (!document || !document->isArray())
        return std::nullopt;
    return document->array();
}

std::optional<QStringList> readStringList(const SettingsStore& store, const QString& key)
{
    const auto array = readArray(store, key);
    if (!array)
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : *array) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QMap<QString, QString>> readStringMap(const SettingsStore& store, const QString& key)
{
    const auto document = readJson(store, key);
    if (!document || !document->isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

std::optional<QMap<QString, int>> readIntMap(const SettingsStore& store, const QString& key)
{
    const auto document = readJson(store, key);
    if (!document || !document->isObject())
        return std::nullopt;
    QMap<QString, int> map;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const double d = it.value().toDouble();
        if (!isWholeNumber(it.value()) || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max())
            return std::nullopt;
        map.insert(it.key(), static_cast<int>(d));
    }
    return map;
}

} // namespace

QJsonObject AppSettings::defaultLaterOptions()
{
    return QJsonObject{{QStringLiteral("waitUntilQuiet"), true},  {QStringLiteral("quietSeconds"), 30},
                       {QStringLiteral("quietCapSeconds"), 7200}, {QStringLiteral("lastCheck"), true},
                       {QStringLiteral("settleSeconds"), 120},    {QStringLiteral("maxChecks"), 3},
                       {QStringLiteral("report"), true}};
}

QJsonObject AppSettings::defaultNowOptions()
{
    QJsonObject options = defaultLaterOptions();
    options.insert(QStringLiteral("waitUntilQuiet"), false);
    options.insert(QStringLiteral("lastCheck"), false);
    return options;
}

AppSettings::AppSettings(std::shared_ptr<SettingsStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store))
{
    const SettingsStore& s = *m_store;
    m_rclonePath = s.string(kRclonePath);
    m_keepRcloneUpdated = readFlag(s, kKeepRcloneUpdated, true);
    m_keepFerrowUpdated = readFlag(s, kKeepFerrowUpdated, true);
    m_updateRecord = readObject(s, kUpdateRecord, isUpdateRecord).value_or(QJsonObject());
    m_configPath = s.string(kConfigPath);
    m_transfers = readInt(s, kTransfers, 4);
    m_simultaneousJobs = readInt(s, kSimultaneousJobs, 2);
    m_rcloneOptions = s.string(kRcloneOptions).value_or(s.string(kExtraFlags).value_or(QString()));
    m_downloadOptions = s.string(kDownloadOptions).value_or(QString());
    m_uploadOptions = s.string(kUploadOptions).value_or(QString());
    m_downloadFolder = s.string(kDownloadFolder).value_or(QString());
    m_uploadFolder = s.string(kUploadFolder).value_or(QString());
    m_webControlOn = readFlag(s, kWebControlOn, false);
    if (const auto folders = readArray(s, kWebFolders); folders && isWebFolders(*folders))
        m_webFolders = *folders;
    m_webUploadIDs = readStringList(s, kWebUploadIDs).value_or(QStringList());
    m_notifyWhenFinished = readFlag(s, kNotifyWhenFinished, true);
    m_detailedLog = readFlag(s, kDetailedLog, true);
    m_sendLog = readFlag(s, kSendLog, true);
    m_laterDelayMinutes = readInt(s, kLaterDelayMinutes, 90);
    m_laterOptions = readObject(s, kLaterOptions, isUploadOptions).value_or(defaultLaterOptions());
    m_nowOptions = readObject(s, kNowOptions, isUploadOptions).value_or(defaultNowOptions());
    m_showTransferDetails = readFlag(s, kShowTransferDetails, true);
    m_columns = readObject(s, kColumns, isColumns).value_or(QJsonObject());
    m_finderColumns = s.string(kFinderColumns).value_or(QString());
    m_calculateAllSizes = readFlag(s, kCalculateAllSizes, false);
    m_accountNames = readStringMap(s, kAccountNames).value_or(QMap<QString, QString>());
    if (const auto accounts = readObject(s, kDetectedAccounts, valuesAreObjects))
        m_detectedAccounts = RcloneKit::DetectedAccount::mapFromJson(*accounts);
    m_clientSwitchBackups = readStringMap(s, kClientSwitchBackups).value_or(QMap<QString, QString>());
    m_clientSwitchLeftovers = readStringList(s, kClientSwitchLeftovers).value_or(QStringList());
    m_detectAccounts = readFlag(s, kDetectAccounts, true);
    m_driveDailyLimitGB = readBounded(s, kDriveDailyLimitGB, 750, 1, 5000);
    const QString policy = s.string(kWhenFileExists).value_or(QString());
    m_whenFileExists = (policy == QLatin1String("replace") || policy == QLatin1String("keep"))
                           ? policy
                           : QStringLiteral("ask");
    m_tuneLimitGB = readBounded(s, kTuneLimitGB, 12, 2, 100);
    m_speedRecords = readObject(s, kSpeedRecords, valuesAreObjects).value_or(QJsonObject());
    m_speedPins = readIntMap(s, kSpeedPins).value_or(QMap<QString, int>());
    m_speedCarried = readFlag(s, kSpeedCarried, false);
    m_hadOldTransfers = s.integer(kTransfers).has_value();

    // The place settings are written back as read, so the store holds them in their own form.
    setLastDownloadFolder(s.string(kLastDownloadFolder));
    setLastRemote(s.string(kLastRemote));
    setLastPath(s.string(kLastPath));
    setLastMacPath(s.string(kLastMacPath));

    // Once per store: immediate uploads written before the report became their default get it back.
    if (!m_store->integer(kReportDefault237)) {
        if (m_store->string(kNowOptions) && !m_nowOptions.value(QStringLiteral("report")).toBool()) {
            QJsonObject options = m_nowOptions;
            options.insert(QStringLiteral("report"), true);
            setNowOptions(options);
        }
        m_store->set(qint64(1), kReportDefault237);
    }
}

template <typename T>
void AppSettings::assign(T& field, const T& value, const QString& key, const StoredValue& storedValue)
{
    const bool differs = !(field == value);
    field = value;
    m_store->set(storedValue, key);
    if (differs)
        emit changed(key);
}

void AppSettings::setRclonePath(const std::optional<QString>& v)
{
    assign(m_rclonePath, v, kRclonePath, stored(v));
}
void AppSettings::setKeepRcloneUpdated(bool v)
{
    assign(m_keepRcloneUpdated, v, kKeepRcloneUpdated, stored(v));
}
void AppSettings::setKeepFerrowUpdated(bool v)
{
    assign(m_keepFerrowUpdated, v, kKeepFerrowUpdated, stored(v));
}
void AppSettings::setUpdateRecord(const QJsonObject& v)
{
    assign(m_updateRecord, v, kUpdateRecord, stored(v));
}
void AppSettings::setConfigPath(const std::optional<QString>& v)
{
    assign(m_configPath, v, kConfigPath, stored(v));
}
void AppSettings::setTransfers(int v)
{
    assign(m_transfers, v, kTransfers, stored(v));
}
void AppSettings::setSimultaneousJobs(int v)
{
    assign(m_simultaneousJobs, v, kSimultaneousJobs, stored(v));
}
void AppSettings::setRcloneOptions(const QString& v)
{
    assign(m_rcloneOptions, v, kRcloneOptions, stored(v));
}
void AppSettings::setDownloadOptions(const QString& v)
{
    assign(m_downloadOptions, v, kDownloadOptions, stored(v));
}
void AppSettings::setUploadOptions(const QString& v)
{
    assign(m_uploadOptions, v, kUploadOptions, stored(v));
}
void AppSettings::setDownloadFolder(const QString& v)
{
    assign(m_downloadFolder, v, kDownloadFolder, stored(v));
}
void AppSettings::setUploadFolder(const QString& v)
{
    assign(m_uploadFolder, v, kUploadFolder, stored(v));
}
void AppSettings::setWebControlOn(bool v)
{
    assign(m_webControlOn, v, kWebControlOn, stored(v));
}
void AppSettings::setWebFolders(const QJsonArray& v)
{
    assign(m_webFolders, v, kWebFolders, stored(v));
}
void AppSettings::setWebUploadIDs(const QStringList& v)
{
    assign(m_webUploadIDs, v, kWebUploadIDs, stored(v));
}
void AppSettings::setNotifyWhenFinished(bool v)
{
    assign(m_notifyWhenFinished, v, kNotifyWhenFinished, stored(v));
}
void AppSettings::setDetailedLog(bool v)
{
    assign(m_detailedLog, v, kDetailedLog, stored(v));
    if (const auto writer = RcloneKit::Journal::writer())
        writer->setDetailed(v);
}
void AppSettings::setSendLog(bool v)
{
    assign(m_sendLog, v, kSendLog, stored(v));
}
void AppSettings::setLaterDelayMinutes(int v)
{
    assign(m_laterDelayMinutes, v, kLaterDelayMinutes, stored(v));
}
void AppSettings::setLaterOptions(const QJsonObject& v)
{
    assign(m_laterOptions, v, kLaterOptions, stored(v));
}
void AppSettings::setNowOptions(const QJsonObject& v)
{
    assign(m_nowOptions, v, kNowOptions, stored(v));
}
void AppSettings::setShowTransferDetails(bool v)
{
    assign(m_showTransferDetails, v, kShowTransferDetails, stored(v));
}
void AppSettings::setColumns(const QJsonObject& v)
{
    assign(m_columns, v, kColumns, stored(v));
}
void AppSettings::setFinderColumns(const QString& v)
{
    // The list reports its layout often while the user drags a column; only a real change is written.
    if (v == m_finderColumns)
        return;
    assign(m_finderColumns, v, kFinderColumns, stored(v));
}
void AppSettings::setCalculateAllSizes(bool v)
{
    assign(m_calculateAllSizes, v, kCalculateAllSizes, stored(v));
}
void AppSettings::setAccountNames(const QMap<QString, QString>& v)
{
    assign(m_accountNames, v, kAccountNames, stored(v));
}
void AppSettings::setAccountName(const QString& name, const QString& remote)
{
    QMap<QString, QString> names = m_accountNames;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        names.remove(remote);
    else
        names.insert(remote, trimmed);
    setAccountNames(names);
}
void AppSettings::setDetectedAccounts(const QMap<QString, RcloneKit::DetectedAccount>& v)
{
    assign(m_detectedAccounts, v, kDetectedAccounts, stored(v));
}
void AppSettings::setClientSwitchBackups(const QMap<QString, QString>& v)
{
    assign(m_clientSwitchBackups, v, kClientSwitchBackups, stored(v));
}
void AppSettings::setClientSwitchLeftovers(const QStringList& v)
{
    assign(m_clientSwitchLeftovers, v, kClientSwitchLeftovers, stored(v));
}
void AppSettings::setDetectAccounts(bool v)
{
    assign(m_detectAccounts, v, kDetectAccounts, stored(v));
}
void AppSettings::setDriveDailyLimitGB(int v)
{
    assign(m_driveDailyLimitGB, v, kDriveDailyLimitGB, stored(v));
}
void AppSettings::setWhenFileExists(const QString& v)
{
    assign(m_whenFileExists, v, kWhenFileExists, stored(v));
}
void AppSettings::setTuneLimitGB(int v)
{
    assign(m_tuneLimitGB, v, kTuneLimitGB, stored(v));
}
void AppSettings::setSpeedRecords(const QJsonObject& v)
{
    assign(m_speedRecords, v, kSpeedRecords, stored(v));
}
void AppSettings::setSpeedPins(const QMap<QString, int>& v)
{
    assign(m_speedPins, v, kSpeedPins, stored(v));
}
void AppSettings::setSpeedCarried(bool v)
{
    assign(m_speedCarried, v, kSpeedCarried, stored(v));
}
void AppSettings::setLastDownloadFolder(const std::optional<QString>& v)
{
    assign(m_lastDownloadFolder, v, kLastDownloadFolder, stored(v));
}
void AppSettings::setLastRemote(const std::optional<QString>& v)
{
    assign(m_lastRemote, v, kLastRemote, stored(v));
}
void AppSettings::setLastPath(const std::optional<QString>& v)
{
    assign(m_lastPath, v, kLastPath, stored(v));
}
void AppSettings::setLastMacPath(const std::optional<QString>& v)
{
    assign(m_lastMacPath, v, kLastMacPath, stored(v));
}

} // namespace Ferrow
