#include "RcloneKit/Remotes/AccountIdentity.h"

namespace RcloneKit {

QString toString(AccountSource source)
{
    switch (source) {
    case AccountSource::typed:
        return QStringLiteral("typed");
    case AccountSource::detected:
        return QStringLiteral("detected");
    case AccountSource::config:
        return QStringLiteral("config");
    }
    return QString();
}

std::optional<AccountSource> accountSourceFromString(const QString& text)
{
    for (AccountSource source : {AccountSource::typed, AccountSource::detected, AccountSource::config})
        if (toString(source) == text)
            return source;
    return std::nullopt;
}

} // namespace RcloneKit
