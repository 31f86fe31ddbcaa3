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

} // namespace RcloneKit::MemoryReturn
