#include "RcloneKit/Core/RcloneInstall.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString RcloneInstall::originWord(Origin origin)
{
    return origin == Origin::ferrow ? QStringLiteral("ferrow") : QStringLiteral("found");
}

size_t qHash(const RcloneInstall& install, size_t seed)
{
    return qHashMulti(seed, install.url, install.version, RcloneInstall::originWord(install.origin),
                      install.arch.has_value(), install.arch ? RcloneArchs::raw(*install.arch) : QString());
}

JournalFields RcloneInstall::fields() const
{
    QString place = u"other"_s;
    if (origin == RcloneInstall::Origin::ferrow)
        place = u"app_copy"_s;
    else if (url.startsWith(u"/home/linuxbrew/.linuxbrew"))
        place = u"homebrew"_s;
    else if (url.startsWith(u"/usr/local"))
        place = u"usr_local"_s;
    else if (url.startsWith(u"/usr/bin"))
        place = u"system"_s;
    return {
        {u"version"_s, JournalValue::word(version)},
        {u"place"_s, JournalValue::word(place)},
        {u"arch"_s, JournalValue::word(arch ? RcloneArchs::raw(*arch) : u"unknown"_s)},
    };
}

} // namespace RcloneKit
