#include "RcloneKit/Setup/KnownHosts.h"

#include "RcloneKit/Core/HostKeyRefusal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QByteArrayView>
#include <QDir>
#include <QList>
#include <QMessageAuthenticationCode>

using namespace Qt::StringLiterals;

namespace RcloneKit::KnownHosts {

namespace {

// Far past any real list; a bigger file is not read whole.
constexpr qint64 kMostBytes = 4 * 1024 * 1024;

// "*" stands for one or more characters, "?" for one, as rclone's reader takes them.
bool wildcardMatch(QByteArrayView pattern, QByteArrayView text)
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
                if (wildcardMatch(pattern.sliced(1), text.sliced(at)))
                    return true;
            return false;
        }
        if (pattern.front() != '?' && pattern.front() != text.front())
            return false;
        pattern = pattern.sliced(1);
        text = text.sliced(1);
    }
}

struct Address {
    QByteArray host;
    QByteArray port;
};

// A pattern's host and port: "[host]:port", "host:port" with one colon, or a bare host on port 22.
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

// Whether a comma-separated list of patterns takes the address; nullopt when rclone would not read it.
std::optional<bool> patternsMatch(const QByteArray& field, const Address& wanted)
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
        if (address->port == wanted.port && wildcardMatch(address->host, wanted.host)) {
            if (negated)
                return false;
            matched = true;
        }
    }
    return matched;
}

// Whether a "|1|salt|hash" field is the name; nullopt when it is not one rclone would read.
std::optional<bool> hashedMatch(const QByteArray& field, const QByteArray& name)
{
    const QList<QByteArray> parts = field.split('|');
    if (parts.size() != 4 || !parts.at(0).isEmpty() || parts.at(1) != "1")
        return std::nullopt;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash)
        return std::nullopt;
    return QMessageAuthenticationCode::hash(name, *salt, QCryptographicHash::Sha1) == *hash;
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
    return !keyTypes(file, host, port).isEmpty();
}

QStringList keyTypes(const QString& file, const QString& host, const QString& port)
{
    if (host.isEmpty())
        return {};
    const StateFile::Contents read = StateFile::read(file, kMostBytes);
    if (read.kind != StateFile::Contents::Kind::read)
        return {};
    const Address wanted{host.toUtf8(), port.isEmpty() ? QByteArray("22") : port.toUtf8()};
    const QByteArray name = entryName(host, port).toUtf8();
    QStringList types;
    for (const QByteArray& raw : read.bytes.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QList<QByteArray> fields = line.simplified().split(' ');
        bool counts = true;
        if (fields.first().startsWith('@')) {
            // A revoked key or a certificate authority names no key of the server itself.
            if (fields.first() != "@revoked" && fields.first() != "@cert-authority")
                return {};
            counts = false;
            fields.removeFirst();
        }
        if (fields.size() < 3 || !readableKey(fields.at(1), fields.at(2)))
            return {};
        const std::optional<bool> match = fields.first().startsWith('|')
                                              ? hashedMatch(fields.first(), name)
                                              : patternsMatch(fields.first(), wanted);
        if (!match)
            return {};
        const QString type = QString::fromLatin1(fields.at(1));
        if (*match && counts && !types.contains(type))
            types.append(type);
    }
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
