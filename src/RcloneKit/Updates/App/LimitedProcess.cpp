#include "RcloneKit/Updates/App/LimitedProcess.h"

#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include <QStringDecoder>

namespace RcloneKit {

QCoro::Task<LimitedProcess::Outcome> LimitedProcess::run(QString program, QStringList arguments,
                                                         std::chrono::milliseconds timeout, CancelToken token,
                                                         std::shared_ptr<ContinuousClock> clock)
{
    ProcessSpec spec;
    spec.executable = std::move(program);
    spec.arguments = std::move(arguments);
    spec.timeLimit = std::max(timeout, std::chrono::milliseconds(0));
    spec.clock = std::move(clock);
    spec.timings.interruptGrace = std::chrono::milliseconds(0);
    spec.timings.killAfterTerminate = std::chrono::seconds(1);
    ProcessResult result;
    try {
        result = co_await ProcessRunner::run(std::move(spec), token);
    } catch (const ProcessStartError&) {
        co_return Outcome::wouldNotStart();
    }
    if (result.timedOut)
        co_return Outcome::tooSlow();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString output = decoder(result.standardOutput + result.standardError);
    if (decoder.hasError())
        output.clear();
    co_return Outcome::finished(result.bySignal() ? 128 + result.signal : result.status, output.trimmed());
}

} // namespace RcloneKit
