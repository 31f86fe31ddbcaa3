#include "Ferrow/Settings/MemoryStore.h"

namespace Ferrow {

std::optional<QString> MemoryStore::string(const QString& key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.cend() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

std::optional<qint64> MemoryStore::integer(const QString& key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.cend())
        return std::nullopt;
    // Only a value stored as a whole number: a flag or a fraction put in by hand is not one.
    switch (found->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        return found->toLongLong();
    default:
        return std::nullopt;
    }
}

void MemoryStore::set(const StoredValue& value, const QString& key)
{
    if (std::holds_alternative<std::monostate>(value))
        m_values.remove(key);
    else
        m_values.insert(key, StoredValues::toVariant(value));
}

} // namespace Ferrow
