#include "RcloneKit/Cloud/WebIDs.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <array>

namespace RcloneKit {

QString WebIDs::makeSalt(const SecureRandom::Source& source)
{
    std::array<std::byte, 8> bytes{};
    SecureRandom::fillOrGeneral(bytes, source);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

QString WebIDs::remote(const QString& name) const
{
    return id(u'r', name);
}

QString WebIDs::folder(const QString& label) const
{
    return id(u'f', label);
}

QString WebIDs::account(const QString& label) const
{
    return id(u'a', label);
}

QString WebIDs::entry(const QString& path) const
{
    return id(u'e', path);
}

QString WebIDs::id(char16_t kind, const QString& value) const
{
    // Joined with nothing between, so the salt "s" with "a" and the salt "sa" with "" meet: the salt
    // is fixed for an identity, and within one identity every value still has its own id.
    const QByteArray digest = QCryptographicHash::hash((salt + value).toUtf8(), QCryptographicHash::Sha256);
    QString out(1, QChar(kind));
    out += u'-';
    out += QString::fromLatin1(digest.left(5).toHex());
    return out;
}

} // namespace RcloneKit
