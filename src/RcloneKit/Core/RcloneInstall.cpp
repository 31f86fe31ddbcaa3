#include "RcloneKit/Core/RcloneInstall.h"

#include <QHashFunctions>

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

} // namespace RcloneKit
