#include "RcloneKit/Util/SecureRandom.h"

#include <QRandomGenerator>
#include <cerrno>
#include <sys/random.h>

namespace RcloneKit {

bool SecureRandom::fill(std::span<std::byte> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Blocks only before the kernel's pool is first ready, early in a boot.
        const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

void SecureRandom::fillOrGeneral(std::span<std::byte> bytes, const Source& source)
{
    if (source(bytes))
        return;
    for (std::byte& b : bytes)
        b = std::byte(QRandomGenerator::global()->bounded(256));
}

} // namespace RcloneKit
