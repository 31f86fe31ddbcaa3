#include "RcloneKit/Remotes/DetectedAccount.h"

#include <cmath>

namespace RcloneKit {

namespace {

// Stored dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceSeconds = 978307200;

std::optional<QString> optionalText(const QJsonObject& object, const char* key, bool& ok)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        ok = false;
    return value.toString();
}

} // namespace

QJsonObject DetectedAccount::toJson() const
{
    QJsonObject object{
        {QStringLiteral("email"), email},
        {QStringLiteral("checkedAt"),
         double(checkedAt.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceSeconds)},
        {QStringLiteral("facts"), facts.toJson()},
    };
    if (displayName)
        object.insert(QStringLiteral("displayName"), *displayName);
    if (pictureURL)
        object.insert(QStringLiteral("pictureURL"), *pictureURL);
    return object;
}

std::optional<DetectedAccount> DetectedAccount::fromJson(const QJsonObject& object)
{
    const QJsonValue email = object.value(QLatin1String("email"));
    const QJsonValue checkedAt = object.value(QLatin1String("checkedAt"));
    const QJsonValue facts = object.value(QLatin1String("facts"));
    if (!email.isString() || !checkedAt.isDouble() || !std::isfinite(checkedAt.toDouble()) ||
        !facts.isObject())
        return std::nullopt;
    const auto readFacts = RemoteFacts::fromJson(facts.toObject());
    if (!readFacts)
        return std::nullopt;
    bool ok = true;
    DetectedAccount account;
    account.email = email.toString();
    account.displayName = optionalText(object, "displayName", ok);
    account.pictureURL = optionalText(object, "pictureURL", ok);
    if (!ok)
        return std::nullopt;
    account.checkedAt = QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((checkedAt.toDouble() + double(kReferenceSeconds)) * 1000.0)), Qt::UTC);
    account.facts = *readFacts;
    return account;
}

QMap<QString, DetectedAccount> DetectedAccount::mapFromJson(const QJsonObject& object)
{
    QMap<QString, DetectedAccount> accounts;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (const auto account = fromJson(it.value().toObject()); account && it.value().isObject())
            accounts.insert(it.key(), *account);
    return accounts;
}

} // namespace RcloneKit
