/*
 * Reads JSON one level at a time and turns each mismatch into an AccountFailure. The caller names
 * the case where the meaning depends on the level, since the same helpers read both the dump and
 * the JSON nested inside its values.
 */
#include "RcloneKit/Accounts/CredentialDump.h"

#include <QJsonDocument>

namespace RcloneKit::CredentialDump {

QJsonObject object(const QByteArray& json, AccountFailure::Case failure)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Well-formed JSON whose top level is an array is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw AccountFailure(failure);
    return document.object();
}

QJsonObject member(const QByteArray& dump, const QString& remote)
{
    const QJsonObject sections = object(dump, AccountFailure::Case::rcloneFailed);
    const auto it = sections.constFind(remote);
    if (it == sections.constEnd() || !it->isObject())
        throw AccountFailure(AccountFailure::Case::rcloneFailed);
    return it->toObject();
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key, AccountFailure::Case failure)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An empty string counts as present, so callers that need content must test for emptiness
    // themselves.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw AccountFailure(failure);
    return value.toString();
}

} // namespace RcloneKit::CredentialDump
