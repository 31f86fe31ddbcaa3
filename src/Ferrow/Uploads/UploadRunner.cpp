#include "Ferrow/Uploads/UploadRunner.h"

#include "Ferrow/Uploads/UploadPass.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Transfer/FolderSnapshot.h"
#include "RcloneKit/Transfer/UploadFlow.h"

#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

// rclone's words for a remote that is not in its configuration file.
const QString kNoSection = u"didn't find section in config file"_s;

bool saysNoSection(const PassResult& result)
{
    return std::ranges::any_of(result.problems,
                               [](const QString& line) { return line.contains(kNoSection); });
}

} // namespace

std::shared_ptr<UploadRunner> UploadRunner::install(UploadTaskCenter& center, ContinuousClock& clock)
{
    auto runner = std::make_shared<UploadRunner>(center, clock);
    center.runner = [runner](UploadTask& task, bool resuming, CancelToken token) {
        return runner->run(task, resuming, std::move(token));
    };
    return runner;
}

UploadRunner::UploadRunner(UploadTaskCenter& center, ContinuousClock& clock)
    : m_center(center), m_clock(clock)
{
    steps.land = [](UploadTask&, bool, CancelToken) -> QCoro::Task<QList<Landing>> {
        co_return QList<Landing>{};
    };
    steps.pass = [this](UploadTask& task, int number, CancelToken token) {
        return UploadPass::run(m_center, task, number, std::move(token), steps.look);
    };
    steps.askAboutKept = [](UploadTask&, CancelToken) -> QCoro::Task<void> { co_return; };
    steps.verify = [](UploadTask&, CancelToken) -> QCoro::Task<void> { co_return; };
    steps.finish = [this](UploadTask& task) -> QCoro::Task<void> {
        endOnly(task, m_center);
        co_return;
    };
    steps.configPath = [](RcloneService service, CancelToken token) {
        return RemoteCommands::configFilePath(std::move(service), std::move(token));
    };
}

QCoro::Task<void> UploadRunner::run(UploadTask& task, bool resuming, CancelToken token)
{
    const WallClock& wall = m_center.wall();

    if (const std::optional<QDateTime> fire = task.fireDate())
        co_await wait(*fire, task, token);
    task.setFireDate(std::nullopt);

    // A replacing upload follows the upload whose question it answers, whatever that one does next.
    while (task.waitingFor) {
        const UploadTask* earlier = m_center.task(*task.waitingFor);
        if (!earlier || earlier->state().isEnded())
            break;
        // Awaited into a value: g++ 12 does not free a task awaited inside an if's condition.
        const bool slept = co_await m_clock.sleepFor(earlierTaskLook, token);
        if (!slept)
            throw CancellationError();
    }
    task.waitingFor.reset();

    if (!resuming || !task.startedAt())
        task.setStartedAt(wall.now());

    if (UploadHost* host = m_center.host(); !host || !host->service())
        throw UploadFailure(u"rclone was not found."_s);

    int number = static_cast<int>(task.summary().passes.size()) + 1;
    if (resuming)
        task.setResumedPass(number);
    // A resumed run goes on in the landings its cut-off run kept; any other lands afresh.
    if (!resuming) {
        task.setLandings(std::nullopt);
        task.passSoFar.reset();
    }
    task.notes.clear();
    task.halfLeft = {};
    task.cleanChecks.clear();
    int retries = 0;
    bool landed = false;

    const UploadOptions& options = task.spec().options;
    for (;;) {
        const bool again = task.againPass() == number;
        if (options.waitUntilQuiet || again) {
            task.setState(UploadTask::State::waitingQuiet());
            m_center.changed();
            const QuietOutcome outcome = co_await waitForQuiet(task, token);
            note(outcome, task, again);
        }
        co_await waitForConfig(task, token);
        if (!landed) {
            landed = true;
            if (options.report) {
                const QList<Landing> landings = co_await steps.land(task, resuming, token);
                task.setLandings(landings);
            } else {
                task.setLandings(QList<Landing>{});
            }
            // What the cut-off run's copies left half sent lies in the folders it goes on in.
            if (resuming)
                co_await UploadPass::clearCutOff(m_center, task, token);
        }

        task.setState(UploadTask::State::uploading(number));
        m_center.changed();
        const PassResult result = co_await steps.pass(task, number, token);
        if (result.failed && retries < configRetries && saysNoSection(result)) {
            ++retries;
            continue;
        }
        UploadSummary summary = task.summary();
        summary.passes.append(result);
        task.setSummary(std::move(summary));
        task.passSoFar.reset();

        switch (UploadFlow::after(result, number, options, task.againPass().has_value())) {
        case UploadFlow::Step::checkAgain: {
            const QDateTime settled = wall.now().addMSecs(static_cast<qint64>(options.settleSeconds * 1000));
            task.setState(UploadTask::State::settling(settled, number));
            m_center.changed();
            co_await wait(settled, task, token);
            ++number;
            break;
        }
        case UploadFlow::Step::waitAndSendAgain:
            ++number;
            task.setAgainPass(number);
            Journal::info(
                JournalArea::upload, u"send_again"_s,
                {{u"id"_s, JournalValue::id(task.id())}, {u"pass"_s, JournalValue::integer(number)}});
            break;
        case UploadFlow::Step::finish:
            // A cut-off pass whose partial files could not all be removed at the restore.
            if (!task.passPlans.isEmpty())
                co_await UploadPass::clearCutOff(m_center, task, token);
            co_await steps.askAboutKept(task, token);
            co_await steps.verify(task, token);
            co_await steps.finish(task);
            co_return;
        }
    }
}

QCoro::Task<void> UploadRunner::wait(QDateTime until, UploadTask& task, CancelToken token)
{
    const WallClock& wall = m_center.wall();
    while (wall.now() < until && !task.skipRequested) {
        token.check();
        const std::chrono::milliseconds left{wall.now().msecsTo(until)};
        const ContinuousClock::Duration slice =
            std::min<ContinuousClock::Duration>(std::max(left, std::chrono::milliseconds(10)), m_center.tick);
        // A sleeper of its own, so a start-now wakes this sleep and leaves the run's token alone.
        const CancelToken sleeper;
        task.skipWait = [sleeper] { sleeper.cancel(); };
        {
            const CancelRegistration carried(token, [sleeper] { sleeper.cancel(); });
            QCoro::Task<bool> sleeping = m_clock.sleepFor(slice, sleeper);
            co_await std::move(sleeping);
        }
        task.skipWait = nullptr;
    }
    token.check();
    task.skipRequested = false;
}

QCoro::Task<void> UploadRunner::waitForConfig(UploadTask& task, CancelToken token)
{
    UploadHost* host = m_center.host();
    if (!host)
        co_return;
    const std::optional<RcloneService> service = host->service();
    if (!service)
        co_return;
    QString path;
    try {
        path = co_await steps.configPath(*service, token);
    } catch (...) {
        // A run that cannot learn the path goes on as if the file were there.
        token.check();
        co_return;
    }
    if (QFileInfo::exists(path))
        co_return;
    task.setState(UploadTask::State::waitingConfig(RcloneError::configMissing(path).errorDescription()));
    m_center.changed();
    while (!QFileInfo::exists(path)) {
        QCoro::Task<bool> sleeping = m_clock.sleepFor(m_center.tick, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept)
            throw CancellationError();
    }
}

QCoro::Task<QuietOutcome> UploadRunner::waitForQuiet(UploadTask& task, CancelToken token)
{
    if (task.skipRequested) {
        task.skipRequested = false;
        co_return QuietOutcome::notChecked();
    }
    const UploadOptions& options = task.spec().options;
    const CancelToken waiter;
    task.skipWait = [waiter] { waiter.cancel(); };
    std::optional<QuietOutcome> outcome;
    try {
        const CancelRegistration carried(token, [waiter] { waiter.cancel(); });
        outcome = co_await QuietCheck::wait(task.spec().items, seconds(options.quietSeconds),
                                            seconds(options.quietCapSeconds), m_clock, waiter, steps.look);
    } catch (const CancellationError&) {
        task.skipWait = nullptr;
        token.check();
        // The user cut the wait short.
        task.skipRequested = false;
        co_return QuietOutcome::notChecked();
    } catch (...) {
        task.skipWait = nullptr;
        throw;
    }
    task.skipWait = nullptr;
    co_return *outcome;
}

void UploadRunner::note(const QuietOutcome& outcome, UploadTask& task, bool again) const
{
    const JournalValue id = JournalValue::id(task.id());
    switch (outcome.is) {
    case QuietOutcome::Case::quiet:
        Journal::info(JournalArea::upload, u"quiet"_s,
                      {{u"id"_s, id},
                       {u"result"_s, JournalValue::word(u"quiet"_s)},
                       {u"waited_s"_s, JournalValue::integer(outcome.waited)}});
        break;
    case QuietOutcome::Case::gaveUp:
        Journal::warning(JournalArea::upload, u"quiet"_s,
                         {{u"id"_s, id},
                          {u"result"_s, JournalValue::word(u"gave_up"_s)},
                          {u"waited_s"_s, JournalValue::integer(outcome.waited)}});
        break;
    case QuietOutcome::Case::notChecked:
        Journal::debug(JournalArea::upload, u"quiet"_s,
                       {{u"id"_s, id}, {u"result"_s, JournalValue::word(u"skipped"_s)}});
        break;
    }
    task.setQuiet(folded(task.quiet(), outcome, again));
}

QuietOutcome UploadRunner::folded(const QuietOutcome& held, const QuietOutcome& next, bool again)
{
    using Case = QuietOutcome::Case;
    if (next.is == Case::notChecked)
        return held;
    if (held.is == Case::notChecked)
        return next;
    const qint64 total = held.waited + next.waited;
    if (next.is == Case::gaveUp)
        return QuietOutcome::gaveUp(total);
    if (held.is == Case::quiet || again)
        return QuietOutcome::quiet(total);
    return QuietOutcome::gaveUp(total);
}

QString UploadRunner::failureSentence(const UploadSummary& summary)
{
    const QStringList problems = summary.problems();
    QString sentence = problems.isEmpty() ? u"It did not finish."_s : problems.last();
    const PassResult& last = summary.passes.last();
    if (last.incomplete && !last.failed)
        sentence.prepend(u"Not every file arrived. "_s);
    return sentence;
}

void UploadRunner::endOnly(UploadTask& task, UploadTaskCenter& center)
{
    task.setFinishedAt(center.wall().now());
    const UploadTask::State end = task.summary().failed()
                                      ? UploadTask::State::failed(failureSentence(task.summary()))
                                      : UploadTask::State::finished();
    task.letGoOfFiles();
    task.setState(end);
    center.changed();
}

} // namespace Ferrow
