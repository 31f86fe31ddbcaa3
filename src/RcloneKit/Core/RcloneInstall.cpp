#include "RcloneKit/Core/RcloneInstall.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace RcloneKit {

size_t qHash(const RcloneInstall& install, size_t seed)
{
    return qHashMulti(seed, install.url, install.version, word(install.origin), install.arch.has_value(),
                      install.arch ? word(*install.arch) : QString());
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
        {u"arch"_s, JournalValue::word(arch ? word(*arch) : u"unknown"_s)},
    };
}

} // namespace RcloneKit
