/*
 * Waits for the application's background work to run dry and turns the shared inhibitor record
 * into report words, both waits going through the run's own polling wait so that its token can cut
 * them short.
 */
#include "Ferrow/SelfTest/SelfTestRun.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Transfer/TransferQueue.h"

namespace Ferrow {

QCoro::Task<bool> SelfTestRun::settle(double seconds)
{
    AppModel* const model = &app;
    // Queue, uploads and tasks must be idle in the same look; one still busy keeps the wait going.
    const std::function<bool()> still = [model] {
        return model->queue().activeCount() == 0 && model->uploads().pendingCount() == 0 &&
               model->tasks().running() == 0;
    };
    co_return co_await wait(seconds, still);
}

QCoro::Task<QString> SelfTestRun::keptAwakeWords()
{
    if (!awake->offered)
        co_return QStringLiteral("(Ferrow's decision only: no idle inhibitor on the session bus)");
    const std::shared_ptr<const AwakeRecord> record = awake;
    const std::function<bool()> answered = [record] { return record->taken > 0; };
    if (app.power().isHolding())
        co_await wait(3, answered);
    co_return QStringLiteral("desktop idle inhibitor taken=") + ReportWords::boolean(awake->taken > 0);
}

QString SelfTestRun::sleepAgainWords() const
{
    if (!awake->offered)
        return QStringLiteral("(Ferrow's decision only: no idle inhibitor on the session bus)");
    // Nothing taken gives false although 0 equals 0; 2 taken with 1 released is false, 2 with 2
    // true.
    return QStringLiteral("desktop idle inhibitor released=") +
           ReportWords::boolean(awake->taken > 0 && awake->released == awake->taken);
}

} // namespace Ferrow
