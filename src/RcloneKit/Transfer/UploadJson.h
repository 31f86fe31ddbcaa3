#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QStringList>
#include <cmath>
#include <optional>

// Readers shared by the stored forms of the upload values. A key read with `required` must be there
// with a value of its type; one read with `optional` may be missing (or null) and then leaves the
// field as it was, but present with another type it spoils the value all the same.
namespace RcloneKit::UploadJson {

inline bool read(const QJsonValue& value, bool& out)
{
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

inline bool read(const QJsonValue& value, double& out)
{
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

// Whole numbers only: 2.5 files is no count.
inline bool read(const QJsonValue& value, qint64& out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
        return false;
    out = static_cast<qint64>(d);
    return true;
}

inline bool read(const QJsonValue& value, QString& out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

inline bool read(const QJsonValue& value, QStringList& out)
{
    if (!value.isArray())
        return false;
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return false;
        texts.append(item.toString());
    }
    out = std::move(texts);
    return true;
}

template <typename T> bool read(const QJsonValue& value, std::optional<T>& out)
{
    T inner{};
    if (!read(value, inner))
        return false;
    out = std::move(inner);
    return true;
}

template <typename T> bool required(const QJsonObject& object, QLatin1StringView key, T& out)
{
    return read(object.value(key), out);
}

template <typename T> bool optional(const QJsonObject& object, QLatin1StringView key, T& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    return read(value, out);
}

inline QJsonArray texts(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace RcloneKit::UploadJson
