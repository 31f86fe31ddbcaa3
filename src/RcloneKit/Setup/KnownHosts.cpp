#include "RcloneKit/Setup/KnownHosts.h"

#include "RcloneKit/Core/HostKeyRefusal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QByteArrayView>
#include <QDir>
#include <QList>
#include <QMessageAuthenticationCode>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit::KnownHosts {

namespace {

// Far past any real list; a bigger file is not read whole.
constexpr qint64 kMostBytes = 4 * 1024 * 1024;

// "*" stands for one or more characters, "?" for one, as rclone's reader takes them.
bool rcloneWildcard(QByteArrayView pattern, QByteArrayView text)
{
    while (true) {
        if (pattern.isEmpty())
            return text.isEmpty();
        if (text.isEmpty())
            return false;
        if (pattern.front() == '*') {
            if (pattern.size() == 1)
                return true;
            for (qsizetype at = 0; at < text.size(); ++at)
                if (rcloneWildcard(pattern.sliced(1), text.sliced(at)))
                    return true;
            return false;
        }
        if (pattern.front() != '?' && pattern.front() != text.front())
            return false;
        pattern = pattern.sliced(1);
        text = text.sliced(1);
    }
}

// "*" stands for any run of characters, none too, "?" for one, as OpenSSH's ssh takes them.
bool sshWildcard(QByteArrayView pattern, QByteArrayView text)
{
    while (!pattern.isEmpty()) {
        if (pattern.front() == '*') {
            const QByteArrayView rest = pattern.sliced(1);
            for (qsizetype at = 0; at <= text.size(); ++at)
                if (sshWildcard(rest, text.sliced(at)))
                    return true;
            return false;
        }
        if (text.isEmpty() || (pattern.front() != '?' && pattern.front() != text.front()))
            return false;
        pattern = pattern.sliced(1);
        text = text.sliced(1);
    }
    return text.isEmpty();
}

struct Address {
    QByteArray host;
    QByteArray port;
};

// A pattern's host and port as rclone splits it: "[host]:port", "host:port" with one colon, or a bare
// host on port 22.
std::optional<Address> patternAddress(const QByteArray& pattern)
{
    if (pattern.startsWith('[')) {
        const qsizetype close = pattern.indexOf("]:");
        if (close < 0 || close + 2 >= pattern.size())
            return std::nullopt;
        return Address{pattern.mid(1, close - 1), pattern.mid(close + 2)};
    }
    if (pattern.count(':') == 1) {
        const qsizetype colon = pattern.indexOf(':');
        return Address{pattern.left(colon), pattern.mid(colon + 1)};
    }
    return Address{pattern, "22"};
}

// Whether a comma-separated list of patterns takes the address as rclone reads it; nullopt when rclone
// would not read it.
std::optional<bool> rclonePatterns(const QByteArray& field, const Address& wanted)
{
    bool matched = false;
    for (QByteArray pattern : field.split(',')) {
        if (pattern.isEmpty())
            continue;
        const bool negated = pattern.startsWith('!');
        if (negated)
            pattern.remove(0, 1);
        if (pattern.isEmpty())
            return std::nullopt;
        const std::optional<Address> address = patternAddress(pattern);
        if (!address)
            return std::nullopt;
        if (address->port == wanted.port && rcloneWildcard(address->host, wanted.host)) {
            if (negated)
                return false;
            matched = true;
        }
    }
    return matched;
}

// The same as ssh reads it: each pattern against the whole name ssh looks the server up by, letter
// case aside, so "*" takes "[host]:port" as well.
bool sshPatterns(const QByteArray& field, const QByteArray& name)
{
    bool matched = false;
    for (QByteArray pattern : field.toLower().split(',')) {
        const bool negated = pattern.startsWith('!');
        if (negated)
            pattern.remove(0, 1);
        if (sshWildcard(pattern, name)) {
            if (negated)
                return false;
            matched = true;
        }
    }
    return matched;
}

// Whether a "|1|salt|hash" field is one of the names; nullopt when it is not one rclone would read.
std::optional<bool> hashedMatch(const QByteArray& field, const QList<QByteArray>& names)
{
    const QList<QByteArray> parts = field.split('|');
    if (parts.size() != 4 || !parts.at(0).isEmpty() || parts.at(1) != "1")
        return std::nullopt;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash)
        return std::nullopt;
    for (const QByteArray& name : names)
        if (QMessageAuthenticationCode::hash(name, *salt, QCryptographicHash::Sha1) == *hash)
            return true;
    return false;
}

// Whether the key's text is a public key of the type it names: base64 of a blob that starts with that
// type. A line whose key would not parse makes rclone refuse the whole file.
bool readableKey(const QByteArray& type, const QByteArray& text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& blob = *decoded;
    if (!decoded || blob.size() < 4)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    const quint32 length =
        (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]);
    return length == quint32(type.size()) && blob.size() > 4 + type.size() &&
           blob.mid(4, type.size()) == type;
}

// One line of the file as it bears on the server.
struct Entry {
    // A key of the server itself; not one marked "@revoked" or "@cert-authority".
    bool ownKey = false;
    // rclone takes the line for the server: its key is one the server's is checked against.
    bool rcloneNames = false;
    // rclone or ssh takes the line for the server.
    bool names = false;
    QString type;
};

// The lines of `file` for the server; none when the file cannot be read, or holds a line rclone would
// not read, since rclone then refuses every server.
std::optional<QList<Entry>> entries(const QString& file, const QString& host, const QString& port)
{
    if (host.isEmpty())
        return std::nullopt;
    const StateFile::Contents read = StateFile::read(file, kMostBytes);
    if (read.kind != StateFile::Contents::Kind::read)
        return std::nullopt;
    const Address wanted{host.toUtf8(), port.isEmpty() ? QByteArray("22") : port.toUtf8()};
    const QByteArray rcloneName = entryName(host, port).toUtf8();
    // ssh keeps an address in brackets only with a port of its own.
    const QByteArray sshName =
        (wanted.port == "22" ? wanted.host : '[' + wanted.host + "]:" + wanted.port).toLower();
    QList<Entry> out;
    for (const QByteArray& raw : read.bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QList<QByteArray> fields = line.simplified().split(' ');
        Entry entry;
        entry.ownKey = true;
        if (fields.first().startsWith('@')) {
            if (fields.first() != "@revoked" && fields.first() != "@cert-authority")
                return std::nullopt;
            entry.ownKey = false;
            fields.removeFirst();
        }
        if (fields.size() < 3 || !readableKey(fields.at(1), fields.at(2)))
            return std::nullopt;
        const QByteArray& hosts = fields.first();
        const bool hashed = hosts.startsWith('|');
        const std::optional<bool> byRclone =
            hashed ? hashedMatch(hosts, {rcloneName}) : rclonePatterns(hosts, wanted);
        if (!byRclone)
            return std::nullopt;
        entry.rcloneNames = *byRclone;
        entry.names = *byRclone ||
                      (hashed ? hashedMatch(hosts, {sshName}).value_or(false) : sshPatterns(hosts, sshName));
        entry.type = QString::fromLatin1(fields.at(1));
        out.append(entry);
    }
    return out;
}

} // namespace

QString userFile()
{
    return QDir(QDir::homePath()).filePath(u".ssh/known_hosts"_s);
}

QString entryName(const QString& host, const QString& port)
{
    if (port.isEmpty() || port == u"22")
        return host.contains(u':') ? u'[' + host + u']' : host;
    return u'[' + host + u"]:"_s + port;
}

bool knows(const QString& file, const QString& host, const QString& port)
{
    const std::optional<QList<Entry>> lines = entries(file, host, port);
    return lines && std::any_of(lines->cbegin(), lines->cend(), [](const Entry& e) { return e.names; });
}

QStringList keyTypes(const QString& file, const QString& host, const QString& port)
{
    QStringList types;
    for (const Entry& entry : entries(file, host, port).value_or(QList<Entry>()))
        if (entry.ownKey && entry.rcloneNames && !types.contains(entry.type))
            types.append(entry.type);
    return types;
}

QStringList algorithms(const QStringList& types)
{
    QStringList out;
    for (const QString& type : types) {
        // An RSA key signs with SHA-2 on current servers; "ssh-rsa" alone names only the SHA-1 way.
        const QStringList ways = type == u"ssh-rsa"
                                     ? QStringList{u"rsa-sha2-512"_s, u"rsa-sha2-256"_s, u"ssh-rsa"_s}
                                     : QStringList{type};
        for (const QString& way : ways)
            if (!out.contains(way))
                out.append(way);
    }
    return out;
}

namespace {

// How the sentences name a kind of key.
QString kindName(const QString& type)
{
    if (type == u"ssh-ed25519")
        return u"Ed25519"_s;
    if (type.startsWith(u"ecdsa-sha2-"))
        return u"ECDSA"_s;
    if (type == u"ssh-rsa")
        return u"RSA"_s;
    if (type == u"ssh-dss")
        return u"DSA"_s;
    return type;
}

} // namespace

std::optional<QString> typeRefusal(const QString& file, const QString& host, const QString& port, bool told)
{
    const QStringList types = keyTypes(file, host, port);
    // rclone's SSH client, left to choose, asks every server for its ECDSA P-256 key first: a file
    // that lists that key for the server was asked about the key it knows.
    if (told || types.isEmpty() || types.contains(u"ecdsa-sha2-nistp256"_s))
        return std::nullopt;
    QStringList kinds;
    for (const QString& type : types)
        if (!kinds.contains(kindName(type)))
            kinds.append(kindName(type));
    return u"This computer knows only the server's "_s + kinds.join(u" and "_s) +
           (kinds.size() == 1 ? u" key"_s : u" keys"_s) +
           u" and rclone may have been shown a key of another kind, so Ferrow did not log in: connect to "
           u"the server once with ssh to record its other keys, then try again."_s;
}

QString refusalOf(const RemoteFacts& facts, const QString& words, const RcloneFeatures& features)
{
    if (!facts.knownHosts || !facts.host || words != HostKeyRefusal::changedKey())
        return words;
    const bool told = features.hostKeyAlgorithms && facts.hostKeyKinds.value_or(false);
    return typeRefusal(*facts.knownHosts, *facts.host, facts.port.value_or(QString()), told).value_or(words);
}

} // namespace RcloneKit::KnownHosts
