#include "RcloneKit/Process/ProcessRunner.h"

#include "RcloneKit/Async/AsyncEvent.h"

namespace RcloneKit {

QCoro::Task<ProcessResult> ProcessRunner::run(ProcessSpec spec, CancelToken token)
{
    OneShot shot;
    AsyncEvent done;
    ProcessResult result;
    std::exception_ptr error;
    const bool letFinish = spec.letFinish;
    CancelRegistration onCancel(token, &shot, [&shot, letFinish] { shot.cancel(letFinish); });
    shot.start(spec, [&](ProcessResult r, std::exception_ptr e) {
        result = std::move(r);
        error = e;
        // Resumed from the event loop: the completion runs inside QProcess's own signal, and the
        // resumed coroutine destroys the process.
        done.setSoon();
    });
    co_await done.wait();
    if (error)
        std::rethrow_exception(error);
    if (token.isCancelled())
        throw CancellationError();
    co_return result;
}

} // namespace RcloneKit
