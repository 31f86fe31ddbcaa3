#pragma once

#include "Ferrow/Settings/SettingsStore.h"

#include <QSettings>
#include <memory>

namespace Ferrow {

// The settings of a real launch: a JSON file read and written through QSettings. JSON keeps a number
// apart from a text, which the read rules rely on; QSettings gives atomic replacement of the file,
// a lock between processes and writes that are gathered until the event loop next runs, so a crash
// loses at most the assignments not yet flushed. Every change of a value is offered to the journal.
class QSettingsStore final : public SettingsStore {
public:
    explicit QSettingsStore(const QString& filePath);
    ~QSettingsStore() override;

    // "$XDG_CONFIG_HOME/Ferrow/ferrow.json" (normally ~/.config).
    static QString standardPath();
    static QSettings::Format jsonFormat();

    std::optional<QString> string(const QString& key) const override;
    std::optional<qint64> integer(const QString& key) const override;
    void set(const StoredValue& value, const QString& key) override;

    // Writes what is pending now instead of at the next turn of the event loop.
    void flush();
    QString filePath() const;
    QSettings::Status status() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace Ferrow
