#include "RcloneKit/Remotes/RemoteFacts.h"

#include "RcloneKit/Journal/JournalRedactor.h"

namespace RcloneKit {

namespace {

struct Reader {
    const QJsonObject& object;
    bool ok = true;

    std::optional<QString> text(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            ok = false;
            return std::nullopt;
        }
        return value.toString();
    }
    std::optional<bool> flag(const char* key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            ok = false;
            return std::nullopt;
        }
        return value.toBool();
    }
    bool requiredFlag(const char* key)
    {
        const auto value = flag(key);
        ok = ok && value.has_value();
        return value.value_or(false);
    }
};

void put(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

void put(QJsonObject& object, const char* key, const std::optional<bool>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

} // namespace

QJsonObject RemoteFacts::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type},
                       {QStringLiteral("sharedDrive"), sharedDrive},
                       {QStringLiteral("folderRoot"), folderRoot},
                       {QStringLiteral("serviceAccount"), serviceAccount}};
    put(object, "provider", provider);
    put(object, "vendor", vendor);
    put(object, "description", description);
    put(object, "host", host);
    put(object, "endpoint", endpoint);
    put(object, "user", user);
    put(object, "port", port);
    put(object, "keyFile", keyFile);
    put(object, "checksumOff", checksumOff);
    put(object, "region", region);
    put(object, "impersonate", impersonate);
    put(object, "dataType", dataType);
    put(object, "onThisComputer", onThisComputer);
    put(object, "knownHosts", knownHosts);
    put(object, "hostKeyKinds", hostKeyKinds);
    return object;
}

std::optional<RemoteFacts> RemoteFacts::fromJson(const QJsonObject& object)
{
    Reader read{object};
    RemoteFacts facts;
    const auto type = read.text("type");
    read.ok = read.ok && type.has_value();
    facts.type = type.value_or(QString());
    facts.provider = read.text("provider");
    facts.vendor = read.text("vendor");
    facts.description = read.text("description");
    facts.host = read.text("host");
    facts.endpoint = read.text("endpoint");
    facts.user = read.text("user");
    facts.port = read.text("port");
    facts.keyFile = read.flag("keyFile");
    facts.checksumOff = read.flag("checksumOff");
    facts.region = read.text("region");
    facts.sharedDrive = read.requiredFlag("sharedDrive");
    facts.folderRoot = read.requiredFlag("folderRoot");
    facts.impersonate = read.text("impersonate");
    facts.serviceAccount = read.requiredFlag("serviceAccount");
    facts.dataType = read.text("dataType");
    facts.onThisComputer = read.flag("onThisComputer");
    facts.knownHosts = read.text("knownHosts");
    facts.hostKeyKinds = read.flag("hostKeyKinds");
    if (!read.ok)
        return std::nullopt;
    return facts;
}

QHash<QString, QString> RemoteFacts::serverAddresses(const QHash<QString, RemoteFacts>& facts)
{
    QHash<QString, QString> table;
    for (auto it = facts.cbegin(); it != facts.cend(); ++it) {
        std::optional<QString> port = it->port;
        if (!port && it->type == u"sftp")
            port = QStringLiteral("22");
        if (auto address = JournalRedactor::serverAddress(it->host, port))
            table.insert(it.key(), *address);
        else if (auto reached = JournalRedactor::serverAddress(it->endpoint, std::nullopt))
            table.insert(it.key(), *reached);
    }
    return table;
}

} // namespace RcloneKit
