#include "RcloneKit/StatusLink/StatusLinkID.h"

#include <array>
#include <cstring>

using namespace Qt::StringLiterals;

namespace RcloneKit::StatusLinkID {

std::optional<QString> make(const SecureRandom::Source& fill)
{
    std::array<std::byte, length> buffer{};
    if (!fill || !fill(buffer))
        return std::nullopt;
    QString id;
    id.reserve(length);
    for (std::byte b : buffer)
        id.append(QChar(char16_t(alphabet[std::to_integer<unsigned>(b) & 0x1F])));
    return id;
}

bool isID(QStringView text)
{
    if (text.size() != length)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x7F || u == 0 || std::strchr(alphabet, char(u)) == nullptr)
            return false;
    }
    return true;
}

bool uidFits(QStringView uid)
{
    // Every accepted character is one UTF-16 unit, so counting units counts the characters of any
    // text that passes the check below.
    if (uid.size() < 20 || uid.size() > 40)
        return false;
    for (QChar c : uid) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!digit && !letter)
            return false;
    }
    return true;
}

std::optional<QString> address(const QUrl& page, QStringView uid, QStringView id)
{
    if (!uidFits(uid) || !isID(id) || !page.isValid() || page.host().isEmpty())
        return std::nullopt;
    QUrl base;
    base.setScheme(page.scheme());
    base.setHost(page.host());
    base.setPort(page.port());
    return base.toString(QUrl::FullyEncoded) + u"/s#"_s + uid.toString() + id.toString();
}

} // namespace RcloneKit::StatusLinkID
