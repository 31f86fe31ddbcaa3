#include "RcloneKit/Cloud/WebIdentity.h"

#include "RcloneKit/Cloud/JSONValue.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

QByteArray WebIdentity::stored() const
{
    JSONValue::Members members{{u"uid"_s, JSONValue::fromString(uid)},
                               {u"refreshToken"_s, JSONValue::fromString(refreshToken)},
                               {u"salt"_s, JSONValue::fromString(salt)}};
    if (ownerUID)
        members.emplace_back(u"ownerUID"_s, JSONValue::fromString(*ownerUID));
    return JSONValue::fromObject(std::move(members)).encoded();
}

std::optional<WebIdentity> WebIdentity::fromStored(QByteArrayView bytes)
{
    const auto value = JSONValue::parse(bytes);
    if (!value)
        return std::nullopt;
    auto text = [&](QStringView key) -> std::optional<QString> {
        const auto member = (*value)[key];
        return member ? member->string() : std::nullopt;
    };
    auto uid = text(u"uid");
    auto refreshToken = text(u"refreshToken");
    auto salt = text(u"salt");
    if (!uid || !refreshToken || !salt)
        return std::nullopt;
    return WebIdentity{*std::move(uid), *std::move(refreshToken), *std::move(salt), text(u"ownerUID")};
}

} // namespace RcloneKit
