#pragma once

#include "Ferrow/Settings/SettingsStore.h"

#include <QVariantHash>

namespace Ferrow {

// Settings held in memory only, for the self-test, the pictures and tests. It never writes to the
// journal. Values of other kinds (a flag, a fraction) may be put in to see how the settings read them.
class MemoryStore final : public SettingsStore {
public:
    explicit MemoryStore(QVariantHash values = {}) : m_values(std::move(values)) {}

    std::optional<QString> string(const QString& key) const override;
    std::optional<qint64> integer(const QString& key) const override;
    void set(const StoredValue& value, const QString& key) override;

    const QVariantHash& values() const { return m_values; }

private:
    QVariantHash m_values;
};

} // namespace Ferrow
