/*
 * Maps the kernel's machine name to one of two architectures. Both "x86_64" and an unlisted name
 * such as "riscv64" come out as amd64, as does a failing uname.
 */
#include "RcloneKit/Core/RcloneArch.h"

#include <sys/utsname.h>

namespace RcloneKit {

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
