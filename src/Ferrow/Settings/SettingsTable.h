#pragma once

#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Transfer/ClashPolicy.h"
#include "RcloneKit/Transfer/UploadOptions.h"

#include <QMap>
#include <QString>
#include <optional>

namespace Ferrow {

// Value types of the settings whose names hold a comma, so that the table below can name them.
using OptionalText = std::optional<QString>;
using TextMap = QMap<QString, QString>;
using NumberMap = QMap<QString, int>;
using AccountMap = QMap<QString, RcloneKit::DetectedAccount>;
using ClashPolicy = RcloneKit::ClashPolicy;
using UploadOptions = RcloneKit::UploadOptions;

// When an assignment reaches the store: on every assignment, only on a real change (for values
// reported again and again while nothing changes), or also once at construction, written back as
// read so that the store holds them in the form the settings write.
enum class SettingWrite { onSet, onChange, onLoadToo };

// Whether the journal records a change of the key (by the shape of its value, never its text).
enum class InJournal { recorded, quiet };

} // namespace Ferrow

// Every plain setting, once: its value type, its getter and the name after "set" in its setter, the
// key it is stored under, its default, how a stored value is read back, when it is written and
// whether its changes reach the journal. Keys and their stored forms must never change: they are
// what earlier runs left in the settings file.
//
// How a stored value is read: `plain` by its type (a flag, a number that fits, a text, a JSON list
// or map of the right kinds), `bounded(low, high)` clamps a number, `checked(test)` keeps a JSON
// value only in the shape `test` accepts, `formerly(key)` falls back to the key an older release used;
// a policy is read by its word and upload options by their own JSON form.
//
// Notes on some values: an empty `columns` means the standard order and widths; `finderColumns` is
// the file list's own coded column layout, empty for its standard layout; `detectedAccounts` maps a
// remote's name to the account it signed in as when last detected; `whenFileExists` is stored as the
// policy's word ("ask", "replace" or "keep") and an unknown word reads as ask; the upload options are
// stored as their JSON form in a text, and one that does not read gives the default; `speedRecords` maps a
// speed key to what is known of its speed.
//
// clang-format off
#define FERROW_APP_SETTINGS(X) \
    X(OptionalText, rclonePath,            RclonePath,            "rclonePath",            std::nullopt,                       plain,                     onSet,     recorded) \
    X(bool,         keepRcloneUpdated,     KeepRcloneUpdated,     "keepRcloneUpdated",     true,                               plain,                     onSet,     recorded) \
    X(bool,         keepFerrowUpdated,     KeepFerrowUpdated,     "keepFerrowUpdated",     true,                               plain,                     onSet,     recorded) \
    X(QJsonObject,  updateRecord,          UpdateRecord,          "rcloneUpdateRecord",    {},                                 checked(isUpdateRecord),   onSet,     quiet)    \
    X(OptionalText, configPath,            ConfigPath,            "configPath",            std::nullopt,                       plain,                     onSet,     recorded) \
    X(int,          transfers,             Transfers,             "transfers",             4,                                  plain,                     onSet,     recorded) \
    X(int,          simultaneousJobs,      SimultaneousJobs,      "simultaneousJobs",      2,                                  plain,                     onSet,     recorded) \
    X(QString,      rcloneOptions,         RcloneOptions,         "rcloneOptions",         {},                                 formerly("extraFlags"),    onSet,     recorded) \
    X(QString,      downloadOptions,       DownloadOptions,       "downloadOptions",       {},                                 plain,                     onSet,     recorded) \
    X(QString,      uploadOptions,         UploadOptions,         "uploadOptions",         {},                                 plain,                     onSet,     recorded) \
    X(QString,      downloadFolder,        DownloadFolder,        "downloadFolder",        {},                                 plain,                     onSet,     recorded) \
    X(QString,      uploadFolder,          UploadFolder,          "uploadFolder",          {},                                 plain,                     onSet,     recorded) \
    X(bool,         webControlOn,          WebControlOn,          "webControlOn",          false,                              plain,                     onSet,     recorded) \
    X(QJsonArray,   webFolders,            WebFolders,            "webFolders",            {},                                 checked(isWebFolders),     onSet,     recorded) \
    X(QStringList,  webUploadIDs,          WebUploadIDs,          "webUploadIDs",          {},                                 plain,                     onSet,     quiet)    \
    X(bool,         notifyWhenFinished,    NotifyWhenFinished,    "notifyWhenFinished",    true,                               plain,                     onSet,     recorded) \
    X(bool,         detailedLog,           DetailedLog,           "detailedLog",           true,                               plain,                     onSet,     recorded) \
    X(bool,         sendLog,               SendLog,               "sendLog",               true,                               plain,                     onSet,     recorded) \
    X(int,          laterDelayMinutes,     LaterDelayMinutes,     "laterDelayMinutes",     90,                                 plain,                     onSet,     quiet)    \
    X(UploadOptions, laterOptions,         LaterOptions,          "laterOptions",          UploadOptions(),                    plain,                     onSet,     quiet)    \
    X(UploadOptions, nowOptions,           NowOptions,            "nowOptions",            UploadOptions::now(),               plain,                     onSet,     quiet)    \
    X(bool,         showTransferDetails,   ShowTransferDetails,   "showTransferDetails",   true,                               plain,                     onSet,     recorded) \
    X(QJsonObject,  columns,               Columns,               "columns",               {},                                 checked(isColumns),        onSet,     quiet)    \
    X(QString,      finderColumns,         FinderColumns,         "finderColumns.2",       {},                                 plain,                     onChange,  quiet)    \
    X(bool,         calculateAllSizes,     CalculateAllSizes,     "calculateAllSizes",     false,                              plain,                     onSet,     recorded) \
    X(TextMap,      accountNames,          AccountNames,          "accountNames",          {},                                 plain,                     onSet,     quiet)    \
    X(AccountMap,   detectedAccounts,      DetectedAccounts,      "detectedAccounts",      {},                                 plain,                     onSet,     quiet)    \
    X(TextMap,      clientSwitchBackups,   ClientSwitchBackups,   "clientSwitchBackups",   {},                                 plain,                     onSet,     quiet)    \
    X(QStringList,  clientSwitchLeftovers, ClientSwitchLeftovers, "clientSwitchLeftovers", {},                                 plain,                     onSet,     quiet)    \
    X(bool,         detectAccounts,        DetectAccounts,        "detectAccounts",        true,                               plain,                     onSet,     recorded) \
    X(int,          driveDailyLimitGB,     DriveDailyLimitGB,     "driveDailyLimitGB",     750,                                bounded(1, 5000),          onSet,     recorded) \
    X(ClashPolicy,  whenFileExists,        WhenFileExists,        "whenFileExists",        ClashPolicy::ask,                   plain,                     onSet,     recorded) \
    X(int,          tuneLimitGB,           TuneLimitGB,           "tuneLimitGB",           12,                                 bounded(2, 100),           onSet,     recorded) \
    X(QJsonObject,  speedRecords,          SpeedRecords,          "speedRecords",          {},                                 checked(valuesAreObjects), onSet,     quiet)    \
    X(NumberMap,    speedPins,             SpeedPins,             "speedPins",             {},                                 plain,                     onSet,     quiet)    \
    X(bool,         speedCarried,          SpeedCarried,          "speedCarried",          false,                              plain,                     onSet,     quiet)    \
    X(OptionalText, lastDownloadFolder,    LastDownloadFolder,    "lastDownloadFolder",    std::nullopt,                       plain,                     onLoadToo, quiet)    \
    X(OptionalText, lastRemote,            LastRemote,            "lastRemote",            std::nullopt,                       plain,                     onLoadToo, quiet)    \
    X(OptionalText, lastPath,              LastPath,              "lastPath",              std::nullopt,                       plain,                     onLoadToo, quiet)    \
    X(OptionalText, lastMacPath,           LastMacPath,           "lastMacPath",           std::nullopt,                       plain,                     onLoadToo, quiet)
// clang-format on
