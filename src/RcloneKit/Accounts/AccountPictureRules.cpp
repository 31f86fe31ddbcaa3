/*
 * Decides which picture addresses are acceptable and derives short hash names for accounts and
 * addresses. accepted() runs the checks on text that came from a service, ending with the host
 * rule; key() and mark() share digestHex() and differ in whether the text is normalised first.
 */
#include "RcloneKit/Accounts/AccountPictureRules.h"

#include "RcloneKit/Accounts/AccountHosts.h"
#include "RcloneKit/Accounts/AccountText.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <QCryptographicHash>

namespace RcloneKit::AccountPictureRules {

namespace {

QString digestHex(const QString& text, qsizetype bytes)
{
    // The cut is made in bytes before the hex step, which doubles the length: 12 bytes become 24
    // characters.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(bytes).toHex());
}

} // namespace

QStringList allowedHosts()
{
    return AccountHosts::pictures();
}

AllowedHosts hostRule()
{
    return AllowedHosts(allowedHosts(), AllowedHosts::Depth::withSubdomains);
}

bool isAllowed(const QString& address)
{
    return hostRule().allows(address);
}

std::optional<QString> accepted(const std::optional<QString>& address)
{
    if (!address)
        return std::nullopt;
    // Trimming comes first, so outer blanks neither count towards the length nor trip the blank
    // check, and the trimmed text is what gets returned.
    const QString trimmed = address->trimmed();
    if (trimmed.isEmpty() || TextMeasure::characterCount(trimmed) > maxAddress)
        return std::nullopt;
    if (AccountText::hasBlankOrControl(trimmed))
        return std::nullopt;
    if (!isAllowed(trimmed))
        return std::nullopt;
    return trimmed;
}

QString key(const QString& email)
{
    return digestHex(email.trimmed().toLower(), 12);
}

QString mark(const QString& address)
{
    return digestHex(address, 8);
}

} // namespace RcloneKit::AccountPictureRules
