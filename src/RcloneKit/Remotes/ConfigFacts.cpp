#include "RcloneKit/Remotes/ConfigFacts.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/JournalRedactor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;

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
    facts.knownHosts = text(section, "known_hosts_file");
    if (text(section, "host_key_algorithms"))
        facts.hostKeyKinds = true;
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

// The remotes a section keeps its data through: its "remote", and each of its "upstreams" (union and
// combine), which rclone splits at blanks outside double quotes. A union upstream may end in a
// ":ro", ":nc" or ":writeback" mark, a combine upstream starts with its folder and "=".
QStringList throughOf(const QJsonObject& section, const QString& type)
{
    QStringList out;
    if (const auto remote = text(section, "remote"))
        out.append(*remote);
    const auto upstreams = text(section, "upstreams");
    if (!upstreams)
        return out;
    QStringList parts{QString()};
    bool quoted = false;
    for (const QChar c : *upstreams) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u' ' && !quoted)
            parts.append(QString());
        else
            parts.last() += c;
    }
    for (QString part : std::as_const(parts)) {
        if (part.isEmpty())
            continue;
        if (type == QLatin1String("combine")) {
            const qsizetype equals = part.indexOf(u'=');
            part = equals < 0 ? QString() : part.mid(equals + 1);
        } else {
            for (const char* mark : {":ro", ":nc", ":writeback"})
                if (part.endsWith(QLatin1String(mark))) {
                    part.chop(qsizetype(qstrlen(mark)));
                    break;
                }
        }
        out.append(part);
    }
    return out;
}

// A name rclone reads as a remote's: letters, digits and "_", then also ".", "-", "+", "@" and blanks.
bool isRemoteName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool word = c.isLetterOrNumber() || c == u'_';
        if (!word && (i == 0 || !QStringView(u".-+@ ").contains(c)))
            return false;
    }
    return true;
}

// One "remote:path" as rclone reads it: a local path, or a remote with the options of its connection
// string ("name,key=value,key2='quoted, value':path"), the remote named in the configuration or, for
// ":type", made on the fly. `sure` is false for a text rclone would read some other way than this
// reader can tell (a bad name, an unclosed quote, an option given in another letter case).
struct Target {
    bool path = false;
    bool sure = true;
    QString name;
    bool onTheFly = false;
    QList<std::pair<QString, QString>> options;
};

Target parseTarget(const QString& text)
{
    Target out;
    const qsizetype colonAt = text.indexOf(u':');
    if (colonAt < 0) {
        out.path = true;
        return out;
    }
    enum class State { name, param, value, quoted, afterQuote };
    State state = State::name;
    out.onTheFly = text.startsWith(u':');
    const qsizetype nameFrom = out.onTheFly ? 1 : 0;
    qsizetype prev = 0;
    QString param;
    QChar quote;
    bool doubled = false;
    const auto unsure = [&out] {
        out.sure = false;
        return out;
    };
    for (qsizetype i = nameFrom; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (state) {
        case State::name:
            if (c == u':' || c == u',') {
                const QString name = text.mid(nameFrom, i - nameFrom);
                if (!isRemoteName(name))
                    return unsure();
                out.name = name;
                if (c == u':')
                    return out;
                state = State::param;
                prev = i + 1;
            } else if (c == u'/' || c == u'\\') {
                // A separator before the first colon makes the whole a path.
                if (c == u'\\')
                    return unsure();
                out.path = true;
                return out;
            }
            break;
        case State::param:
            if (c == u'=' || c == u',' || c == u':') {
                param = text.mid(prev, i - prev);
                if (param.isEmpty())
                    return unsure();
                prev = i + 1;
                if (c == u'=') {
                    state = State::value;
                    break;
                }
                out.options.append({param, u"true"_s});
                if (c == u':')
                    return out;
            }
            break;
        case State::value:
            if ((c == u'\'' || c == u'"') && i == prev) {
                quote = c;
                state = State::quoted;
                prev = i + 1;
                doubled = false;
            } else if (c == u',' || c == u':') {
                out.options.append({param, text.mid(prev, i - prev)});
                prev = i + 1;
                if (c == u':')
                    return out;
                state = State::param;
            }
            break;
        case State::quoted:
            if (c == quote)
                state = State::afterQuote;
            break;
        case State::afterQuote:
            if (c == quote) {
                state = State::quoted;
                doubled = true;
            } else if (c == u',' || c == u':') {
                QString value = text.mid(prev, i - 1 - prev);
                if (doubled)
                    value.replace(QString(2, quote), QString(quote));
                out.options.append({param, value});
                prev = i + 1;
                if (c == u':')
                    return out;
                state = State::param;
            } else {
                return unsure();
            }
            break;
        }
    }
    return unsure();
}

class Chains {
public:
    explicit Chains(const QJsonObject& dump) : m_dump(dump) {}

    // Whether what goes through the named remote may land on this computer's disk.
    bool endsHere(const QString& name) { return namedHere(name, {}, 0); }

private:
    static constexpr int mostHops = 16;

    // A configured remote, with the options of the connection string that named it laid over its
    // section, as rclone lays them: "type" among them makes it another kind of remote altogether.
    bool namedHere(const QString& name, const QList<std::pair<QString, QString>>& options, int hops)
    {
        if (options.isEmpty())
            if (const auto known = m_known.constFind(name); known != m_known.constEnd())
                return *known;
        // A chain that loops or runs too deep is not followed to an end: it is taken to end here.
        if (hops > mostHops || m_following.contains(name) || !m_dump.contains(name))
            return true;
        QJsonObject section = m_dump.value(name).toObject();
        if (!overlay(section, options))
            return true;
        m_following.insert(name);
        const bool here = sectionHere(section, hops);
        m_following.remove(name);
        if (options.isEmpty())
            m_known.insert(name, here);
        return here;
    }

    // Lays options over a section; false when one of them touches where the data goes in a way this
    // reader does not follow for certain (a key rclone reads in another letter case).
    static bool overlay(QJsonObject& section, const QList<std::pair<QString, QString>>& options)
    {
        for (const auto& [key, value] : options) {
            const QString lower = key.toLower();
            const bool steers = lower == u"type" || lower == u"remote" || lower == u"upstreams";
            if (steers && key != lower)
                return false;
            section.insert(key, value);
        }
        return true;
    }

    bool sectionHere(const QJsonObject& section, int hops)
    {
        const QString type = text(section, "type").value_or(QString()).toLower();
        if (type == QLatin1String("local"))
            return true;
        const QStringList through = throughOf(section, type);
        bool here = through.isEmpty() ? storesThroughOthers(type) : false;
        for (const QString& target : through)
            here = here || targetHere(target, hops + 1);
        return here;
    }

    // One "remote:path" a section names: a plain path is this computer's, ":type,…" a remote made on
    // the fly from its options, anything else a configured remote with the options laid over it.
    bool targetHere(const QString& text, int hops)
    {
        const Target target = parseTarget(text);
        if (target.path || !target.sure || hops > mostHops)
            return true;
        if (!target.onTheFly)
            return namedHere(target.name, target.options, hops);
        QJsonObject section{{u"type"_s, target.name}};
        if (!overlay(section, target.options))
            return true;
        // Its own options name its type again only by mistake; rclone takes the one after the colon.
        section.insert(u"type"_s, target.name);
        return sectionHere(section, hops);
    }

    const QJsonObject& m_dump;
    QHash<QString, bool> m_known;
    QSet<QString> m_following;
};

} // namespace

bool storesThroughOthers(const QString& type)
{
    static const QStringList wrappers{u"alias"_s,    u"crypt"_s, u"hasher"_s, u"chunker"_s,
                                      u"compress"_s, u"cache"_s, u"union"_s,  u"combine"_s};
    return wrappers.contains(type.toLower());
}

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
    Chains chains(dump);
    for (auto it = dump.constBegin(); it != dump.constEnd(); ++it)
        if (chains.endsHere(it.key()))
            facts[it.key()].onThisComputer = true;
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
