#include "RcloneKit/Remotes/ConfigFacts.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/JournalRedactor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace RcloneKit {

JsonSyntaxError::JsonSyntaxError(QJsonParseError error)
    : m_error(error), m_what(QStringLiteral("JSON syntax error at offset %1: %2")
                                 .arg(error.offset)
                                 .arg(error.errorString())
                                 .toUtf8())
{}

namespace ConfigFacts {

namespace {

QJsonObject sections(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonSyntaxError(error);
    if (!document.isObject())
        throw RcloneError::unreadable(QStringLiteral("the configuration"));
    QJsonObject top = document.object();
    for (auto it = top.constBegin(); it != top.constEnd(); ++it)
        if (!it.value().isObject())
            throw RcloneError::unreadable(QStringLiteral("the configuration"));
    return top;
}

// A text value, trimmed; absent when missing, not text, or empty after trimming.
std::optional<QString> text(const QJsonObject& section, const char* key)
{
    const QJsonValue value = section.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> hostOf(const std::optional<QString>& url)
{
    if (!url)
        return std::nullopt;
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;
    return parsed.host();
}

RemoteFacts factsOf(const QJsonObject& section)
{
    RemoteFacts facts;
    facts.type = text(section, "type").value_or(QString());
    facts.provider = text(section, "provider");
    facts.vendor = text(section, "vendor");
    facts.description = text(section, "description");
    facts.host = text(section, "host");
    if (!facts.host)
        facts.host = hostOf(text(section, "url"));
    for (const char* key : {"endpoint", "auth", "storage_url"}) {
        if (auto server = JournalRedactor::serverAddress(text(section, key), std::nullopt)) {
            facts.endpoint = std::move(server);
            break;
        }
    }
    facts.user = text(section, "user");
    facts.port = text(section, "port");
    if (text(section, "key_file"))
        facts.keyFile = true;
    const auto hashcheck = text(section, "disable_hashcheck");
    if (hashcheck && hashcheck->toLower() == QLatin1String("true"))
        facts.checksumOff = true;
    facts.region = text(section, "region");
    facts.sharedDrive = text(section, "team_drive").has_value();
    facts.folderRoot = text(section, "root_folder_id").has_value();
    facts.impersonate = text(section, "impersonate");
    facts.serviceAccount = text(section, "service_account_file").has_value() ||
                           text(section, "service_account_credentials").has_value();
    return facts;
}

// Follows an alias to the remote that holds its data, through at most four alias sections.
std::optional<QString> dataType(const QJsonObject& dump, const QString& name, int hops)
{
    if (hops > 3 || dump.isEmpty() || !dump.contains(name))
        return std::nullopt;
    const auto target = text(dump.value(name).toObject(), "remote");
    if (!target || target->startsWith(QLatin1Char(':')))
        return std::nullopt;
    const qsizetype colon = target->indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QStringLiteral("local");
    const QString head = target->left(colon);
    if (head.contains(QLatin1Char('/')))
        return QStringLiteral("local");
    if (!dump.contains(head))
        return std::nullopt;
    const auto type = text(dump.value(head).toObject(), "type");
    if (!type)
        return std::nullopt;
    if (*type == QLatin1String("alias"))
        return dataType(dump, head, hops + 1);
    return type;
}

} // namespace

QHash<QString, RemoteFacts> parse(const QByteArray& data)
{
    const QJsonObject dump = sections(data);
    QHash<QString, RemoteFacts> facts;
    facts.reserve(dump.size());
    for (auto it = dump.constBegin(); it != dump.constEnd(); ++it)
        facts.insert(it.key(), factsOf(it.value().toObject()));
    for (auto it = dump.constBegin(); it != dump.constEnd(); ++it) {
        const QJsonObject section = it.value().toObject();
        if (!section.isEmpty() && text(section, "type") == QLatin1String("alias"))
            facts[it.key()].dataType = dataType(dump, it.key(), 0);
    }
    return facts;
}

QHash<QString, DriveClient> driveClients(const QByteArray& data, const std::optional<QString>& yours)
{
    const QJsonObject dump = sections(data);
    const std::optional<QString> own = yours ? std::optional<QString>(yours->trimmed()) : std::nullopt;
    QHash<QString, DriveClient> clients;
    for (auto it = dump.constBegin(); it != dump.constEnd(); ++it) {
        const QJsonObject section = it.value().toObject();
        if (section.isEmpty() || text(section, "type") != QLatin1String("drive"))
            continue;
        const auto envAuth = text(section, "env_auth");
        DriveClient client = DriveClient::shared;
        if (text(section, "service_account_file") || text(section, "service_account_credentials") ||
            (envAuth && envAuth->toLower() == QLatin1String("true")))
            client = DriveClient::noSignIn;
        else if (const auto id = text(section, "client_id"))
            client = own && *own == *id ? DriveClient::yours : DriveClient::another;
        clients.insert(it.key(), client);
    }
    return clients;
}

} // namespace ConfigFacts

} // namespace RcloneKit
