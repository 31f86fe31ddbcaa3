#pragma once

#include "Ferrow/Settings/RcloneBrowserSettings.h"
#include "Ferrow/Settings/SettingsStore.h"
#include "Ferrow/Settings/SettingsTable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <memory>

#define FERROW_SETTING_ACCESSORS(Type, name, Name, key, fallback, read, write, journal)                      \
    Type name() const                                                                                        \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }                                                                                                        \
    void set##Name(const Type& value);
#define FERROW_SETTING_MEMBER(Type, name, Name, key, fallback, read, write, journal) Type m_##name{};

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
    ~AppSettings() override;

    SettingsStore& store() const { return *m_store; }

    FERROW_APP_SETTINGS(FERROW_SETTING_ACCESSORS)

    // The other front end's answers and their import (see RcloneBrowserSettings).
    using RcloneBrowserSettings = Ferrow::RcloneBrowserSettings;
    static std::optional<RcloneBrowserSettings> rcloneBrowserSettings(const QString& configHome)
    {
        return RcloneBrowserSettings::read(configHome);
    }
    void adopt(const RcloneBrowserSettings& found) { found.adoptInto(*this); }

    // Names the account of a remote, trimmed; a blank name forgets it.
    void setAccountName(const QString& name, const QString& remote);
    // The store held a number under "transfers" when these settings were read.
    bool hadOldTransfers() const { return m_hadOldTransfers; }

signals:
    // The settings key whose value changed.
    void changed(const QString& key);
    // The store met its first problem with the settings file (see SettingsStore::problem).
    void problemMet();

private:
    template <typename T> void assign(T& field, const T& value, const QString& key, SettingWrite write);

    std::shared_ptr<SettingsStore> m_store;
    FERROW_APP_SETTINGS(FERROW_SETTING_MEMBER)
    bool m_hadOldTransfers = false;
};

} // namespace Ferrow

#undef FERROW_SETTING_ACCESSORS
#undef FERROW_SETTING_MEMBER
