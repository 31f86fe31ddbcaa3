#include "RcloneKit/Core/LogLevel.h"

namespace RcloneKit {

bool isProblem(LogLevel level)
{
    return level == LogLevel::error || level == LogLevel::critical || level == LogLevel::alert ||
           level == LogLevel::emergency;
}

} // namespace RcloneKit
