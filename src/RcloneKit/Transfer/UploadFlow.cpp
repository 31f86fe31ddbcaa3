/*
 * Picks what follows a finished pass by three tests in strict order: failure first, then a check
 * pass, then the single send-again.
 */
#include "RcloneKit/Transfer/UploadFlow.h"

namespace RcloneKit::UploadFlow {

Step after(const PassResult& pass, qint64 number, const UploadOptions& options, bool againUsed)
{
    if (pass.failed)
        return Step::finish;
    // With maxChecks 3, pass 3 has number - 1 = 2 and may lead to another check, while pass 4 has
    // 3 and may not.
    if (options.lastCheck && options.maxChecks > 0 &&
        (number == 1 || (pass.transferred > 0 && number - 1 < options.maxChecks)))
        return Step::checkAgain;
    if (pass.incomplete && pass.changedWhileRunning && !againUsed)
        return Step::waitAndSendAgain;
    return Step::finish;
}

} // namespace RcloneKit::UploadFlow
