#include "RcloneKit/Core/RcloneArch.h"

#include <sys/utsname.h>

namespace RcloneKit {

QString RcloneArchs::raw(RcloneArch arch)
{
    return arch == RcloneArch::arm64 ? QStringLiteral("arm64") : QStringLiteral("amd64");
}

std::optional<RcloneArch> RcloneArchs::fromRaw(const QString& word)
{
    if (word == QLatin1String("arm64"))
        return RcloneArch::arm64;
    if (word == QLatin1String("amd64"))
        return RcloneArch::amd64;
    return std::nullopt;
}

RcloneArch RcloneArchs::fromMachine(const QString& machine)
{
    return machine == QLatin1String("aarch64") || machine == QLatin1String("arm64") ? RcloneArch::arm64
                                                                                    : RcloneArch::amd64;
}

RcloneArch RcloneArchs::current()
{
    utsname name{};
    if (::uname(&name) != 0)
        return RcloneArch::amd64;
    return fromMachine(QString::fromLatin1(name.machine));
}

} // namespace RcloneKit
