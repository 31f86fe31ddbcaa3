#include "RcloneKit/Util/MemoryReturn.h"

#include <QThreadPool>
#include <atomic>
#include <malloc.h>

namespace RcloneKit::MemoryReturn {

void soon()
{
    // One walk at a time is enough: a walk asked for while one runs finds what that one left.
    static std::atomic<bool> walking = false;
    if (walking.exchange(true))
        return;
    QThreadPool::globalInstance()->start([] {
        malloc_trim(0);
        walking = false;
    });
}

void keepHeapsSmall()
{
    constexpr int kOwnMapping = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kOwnMapping);
    mallopt(M_TRIM_THRESHOLD, kOwnMapping);
}

} // namespace RcloneKit::MemoryReturn
