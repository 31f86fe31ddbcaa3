// The measuring of one pass: the tries of the pass's plan, each one rclone "copy" with a hard time limit
// whose statistics are read while it runs, then the download-streams variants of the kept single file.

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/TimeLimit.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/TuneFiles.h"
#include "RcloneKit/Tuning/Tuner.h"

#include <QDir>
#include <chrono>
#include <climits>
#include <limits>

namespace RcloneKit {

namespace {

using Moment = std::chrono::steady_clock::time_point;

// Lines of standard error a try keeps for the sentence of its failure.
constexpr qsizetype kSaidLines = 40;
// What rclone takes after the last statistics line, counted into every try's time.
constexpr double kTail = 0.125;
// A try's progress stops short of the end until its closing report.
constexpr double kMostFraction = 0.96;

double secondsBetween(Moment from, Moment to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The makings of a try's files, or what stopped them, as the pass reads it.
std::optional<TuneError> makeTryFiles(const QString& folder, int count, qint64 bytes, const QString& piece,
                                      const QString& stock, const std::shared_ptr<TuneFiles::Ahead>& ahead)
{
    try {
        // The writer ahead has to be at rest before its file is handed to `makeFiles` through
        // `ahead->path()`, or the try could be built from a file that is still growing.
        ahead->stop();
        TuneFiles::makeFiles(folder, count, bytes, piece, stock, ahead->path());
    } catch (const TuneFiles::FileError& e) {
        // The failure goes back as a value: `measureAll` throws it itself once `runOffMain` has
        // returned.
        return e.isFull() ? TuneError::noRoom() : TuneError::couldNotPrepare(e.text());
    }
    return std::nullopt;
}

// None means the free space is unknown, which is also the answer when no reader was given. Callers
// then go on as if there were room. Both arguments are taken by value, as the work may still need
// them after the caller's own copies change.
QCoro::Task<std::optional<qint64>> readFree(std::function<std::optional<qint64>(const QString&)> read,
                                            QString scratch)
{
    auto work = [read = std::move(read), scratch = std::move(scratch)] {
        return read ? read(scratch) : std::nullopt;
    };
    co_return co_await runOffMain(std::move(work));
}

// Removes a folder with everything in it; its first test file is kept as `stock` when one is given.
QCoro::Task<bool> removeFolder(QString path, QString stock)
{
    auto work = [path = std::move(path), stock = std::move(stock)] {
        // The keeping has to come before the removal, which would take the first file along with
        // the rest.
        if (!stock.isEmpty())
            TuneFiles::keepFirst(path, stock);
        return QDir(path).removeRecursively();
    };
    co_return co_await runOffMain(std::move(work));
}

} // namespace

// What `transfer` gathers from one rclone run. `measureAll` turns it into a `StepResult` for an
// upload or a `VariantResult` for a download, and judges from it whether the run failed.
struct Tuner::Measure {
    // The most bytes the statistics showed sent, whole files or parts.
    qint64 moved = 0;
    // The bytes counted as arrived.
    qint64 landed = 0;
    // From the first statistics line with bytes to the end of the run, plus `kTail`. Without such
    // a line the time since the launch returned is used.
    double seconds = 0;
    // The highest count of finished files in the statistics, not a sum over the lines. `errors` is
    // built the same way.
    int finished = 0;
    int errors = 0;
    bool rateLimited = false;
    // The exit status of rclone, or -1 when a signal ended it.
    int status = 0;
    // From the first statistics line with bytes to the first one showing all the planned bytes.
    // None when the run never got that far.
    std::optional<double> sendSeconds;
    QStringList said;
    // The run's time limit ran out.
    bool cut = false;
    // A statistics line showed part of the planned bytes sent: the bytes moved over time. A run that
    // "sends" everything at once (a dry run, however it came about) measured nothing.
    bool moving = false;
};

// Makes the progress callback of one try. It holds its own copy of the outcome, so reports during
// the try show what stood before it; the closing report with fraction 1.0 is sent by `measureAll`.
std::function<void(double)> Tuner::live(TunePhase phase, qint64 planned, TuneOutcome outcome, Relay relay)
{
    return [phase, planned, outcome = std::move(outcome), relay = std::move(relay)](double fraction) {
        relay(TuneProgress{phase, fraction, planned, outcome});
    };
}

// Runs one rclone copy and reads its log lines until the event stream ends. A run that started and
// then failed is returned as a `Measure`, for the caller to judge; what is thrown is a failure to
// start or a cancellation. The task uses this object's members across its awaits, so the `Tuner`
// has to outlive it.
QCoro::Task<Tuner::Measure> Tuner::transfer(QString source, QString destination, SpeedJob job,
                                            QStringList extra, qint64 planned, int files, double expected,
                                            bool single, std::function<void(double)> onProgress,
                                            CancelToken token) const
{
    const RcloneSettings& settings = m_service.settings();
    QStringList arguments{QStringLiteral("copy"), RcloneService::localOperand(source),
                          RcloneService::localOperand(destination)};
    // The order of the flags matters: when a flag is repeated, rclone takes the last value. The
    // `--transfers` from the settings is a default here, and the one in `extra` overrides it, as
    // well as the user's own.
    arguments += m_service.globalFlags();
    arguments << QStringLiteral("--stats-log-level") << QStringLiteral("NOTICE")
              << QStringLiteral("--log-level") << QStringLiteral("NOTICE") << QStringLiteral("--transfers")
              << QString::number(std::max(settings.transfers, 1));
    arguments += settings.speedFlags;
    const QStringList own =
        settings.extraFlags + (job == SpeedJob::download ? settings.downloadFlags : settings.uploadFlags);
    // A filter of the user could leave out the test files, and some of their other flags would
    // spoil the timing or the log read below, so both kinds are dropped first.
    arguments += withoutTryFlags(RcloneService::withoutFilters(own));
    arguments += extra;
    const int limit =
        m_hooks.safetySeconds ? m_hooks.safetySeconds(expected) : TuneRules::safetySeconds(expected);
    // Placed last so that these values win. The hard cutoff stops running transfers when the limit
    // is reached instead of letting them finish, and a report every 250 ms gives short tries
    // enough readings.
    arguments << QStringLiteral("--max-duration") << QString::number(limit) + u's'
              << QStringLiteral("--cutoff-mode") << QStringLiteral("hard") << QStringLiteral("--stats")
              << QStringLiteral("250ms");

    std::unique_ptr<RunningProcess> process;
    const Moment launched = std::chrono::steady_clock::now();
    try {
        const RunningTimings timings;
        // The environment is stripped as well as the command line, since rclone also reads its
        // flags from variables.
        const std::optional<QProcessEnvironment> base = tryEnvironment();
        process = co_await m_service.launch(arguments, timings, base);
    } catch (const RcloneError& e) {
        const auto* notStarted = e.as<RcloneError::CouldNotStart>();
        throw TuneError::couldNotStart(notStarted ? notStarted->text : e.errorDescription());
    }
    RunningProcess* running = process.get();
    const Moment started = std::chrono::steady_clock::now();
    std::optional<Moment> firstByte;
    std::optional<Moment> sent;
    bool sawLimitText = false;
    Measure m;
    {
        // A cancel stops the process but does not leave the loop: the remaining events are still
        // read and the cancellation is thrown further down. The inner block ends the registration
        // while `process` is still alive, so the callback never holds a dangling pointer.
        const CancelRegistration stopOnCancel(token, running, [running] { running->stop(); });
        while (true) {
            std::optional<ProcessEvent> event = co_await running->events().next();
            if (!event)
                break;
            const QString* text = nullptr;
            if (const auto* err = event->asStderr()) {
                m.said.append(err->line);
                if (m.said.size() > kSaidLines)
                    m.said.remove(0, m.said.size() - kSaidLines);
                text = &err->line;
            } else if (const auto* out = event->asStdout()) {
                text = &out->line;
            } else if (const auto* exited = event->asExited()) {
                m.status = exited->end.bySignal() ? -1 : exited->end.status;
            }
            if (!text)
                continue;
            const std::optional<LogLine> line = LogParser::parse(*text);
            if (!line)
                continue;
            // An ordinary log line carries no figures. It is searched for the two texts that
            // change how the result is read: a request to slow down and the time limit running
            // out.
            if (!line->stats) {
                if (mentionsRateLimit(line->message))
                    m.rateLimited = true;
                if (TimeLimit::isLimitText(line->message))
                    sawLimitText = true;
                continue;
            }
            const TransferStats& stats = *line->stats;
            const Moment now = std::chrono::steady_clock::now();
            // The highest figures are kept, so a later line with lower ones takes nothing back.
            // The counts are capped at INT_MAX before they are narrowed to `int`.
            m.moved = std::max(m.moved, stats.bytes);
            m.finished = std::max(m.finished, static_cast<int>(std::min<qint64>(stats.transfers, INT_MAX)));
            m.errors = std::max(m.errors, static_cast<int>(std::min<qint64>(stats.errors, INT_MAX)));
            // Both bounds are strict: with 100 MiB planned, a line showing 40 MiB proves movement,
            // while a jump from 0 straight to 100 MiB does not.
            if (stats.bytes > 0 && stats.bytes < planned)
                m.moving = true;
            if (!firstByte && stats.bytes > 0)
                firstByte = now;
            if (!sent && planned > 0 && stats.bytes >= planned)
                sent = now;
            if (onProgress) {
                // The further of two estimates is shown. With 8 s expected, 2 s gone and 3 of 4
                // files finished, time gives 0.25 and files 0.75, so 0.75 is reported. For a
                // single file the time estimate is what moves the bar.
                const double elapsed = secondsBetween(firstByte.value_or(started), now);
                const double byTime = expected > 0 ? elapsed / expected : 0;
                const double byFiles = static_cast<double>(m.finished) / std::max(files, 1);
                onProgress(std::min(std::max(byTime, byFiles), kMostFraction));
            }
        }
    }
    const Moment ended = std::chrono::steady_clock::now();
    // Told before the cancellation check, so a cancelled run's time is counted too. It starts
    // before the launch, unlike `m.seconds`, which leaves out the connecting time before the first
    // byte.
    if (m_hooks.ranRclone)
        m_hooks.ranRclone(secondsBetween(launched, ended));
    m.seconds = secondsBetween(firstByte.value_or(started), ended) + kTail;
    if (firstByte && sent)
        m.sendSeconds = secondsBetween(*firstByte, *sent);
    m.cut = TimeLimit::reached(m.status, sawLimitText);
    // A clean run counts as fully arrived. Otherwise whole finished files count: with 80 MiB
    // planned in 8 files and 3 finished, 30 MiB landed. A single file that was cut short therefore
    // lands nothing, however much of it was sent.
    if (m.status == 0 && m.errors == 0)
        m.landed = planned;
    else
        m.landed = std::min<qint64>(m.finished, files) * (planned / std::max(files, 1));
    // Thrown after the process has ended, so nothing of this run is still writing when the caller
    // cleans up. A cancelled try leaves no journal entry.
    if (token.isCancelled())
        throw CancellationError();

    JournalFields fields{
        {QStringLiteral("kind"), JournalValue::word(job == SpeedJob::download ? QStringLiteral("download")
                                                                              : QStringLiteral("upload"))},
        {QStringLiteral("backend"), JournalValue::word(QString(wordChars(m_backend)))},
        {QStringLiteral("files"), JournalValue::integer(files)},
        {QStringLiteral("planned"), JournalValue::bytes(planned)},
        {QStringLiteral("moved"), JournalValue::bytes(m.moved)},
        {QStringLiteral("landed"), JournalValue::bytes(m.landed)},
        {QStringLiteral("secs"), JournalValue::seconds(m.seconds)},
        {QStringLiteral("errors"), JournalValue::integer(m.errors)},
        {QStringLiteral("status"), JournalValue::integer(m.status)},
        {QStringLiteral("rate_limited"), JournalValue::boolean(m.rateLimited)},
    };
    // Splits a single file's time into the sending and what followed it, down to the end of the
    // run.
    if (single && m.sendSeconds) {
        fields.append({QStringLiteral("send_secs"), JournalValue::seconds(*m.sendSeconds)});
        fields.append(
            {QStringLiteral("after_secs"), JournalValue::seconds(std::max(0.0, m.seconds - *m.sendSeconds))});
    }
    if (m.status != 0 && m.landed == 0) {
        const RcloneError error =
            RcloneError::interpret(m.status, m.said.join(u'\n'), settings.configPassword.has_value());
        fields.append({QStringLiteral("cause"), JournalValue::word(error.word())});
        fields.append({QStringLiteral("err"), JournalValue::message(error.errorDescription())});
    }
    Journal::debug(JournalArea::transfer, QStringLiteral("tune_try"), std::move(fields));
    co_return m;
}

// Asks the plan for a try, makes its files, uploads them, and hands the result back to the plan
// until it is done. If that gave a large file and a verdict, the file is then fetched back with
// different numbers of streams. The first half changes `plan`, the second a copy of its outcome.
QCoro::Task<TuneOutcome> Tuner::measureAll(QString local, RemoteLocation remote, Relay relay,
                                           std::shared_ptr<TuneFiles::Ahead> ahead, CancelToken token) const
{
    TunePass plan(m_backend, m_limitBytes, m_sizes, m_topStep, m_memoryBudget);
    const QString piece = QDir(local).filePath(QStringLiteral("piece.bin"));
    // The first file of the last try, which the next try's files are cut from or written on from.
    const QString stock = QDir(local).filePath(QStringLiteral("stock.bin"));
    struct Source {
        RemoteLocation folder;
        qint64 bytes = 0;
    };
    // The biggest single file that arrived whole in a clean try; of two equal ones the later is
    // kept. It stays on the remote, as the download variants fetch it.
    std::optional<Source> source;
    // Whether each kept step and single showed its bytes moving, in the order the outcome keeps them.
    QList<bool> stepsMoving;
    QList<bool> singlesMoving;
    const bool passwordGiven = m_service.settings().configPassword.has_value();
    // The fastest clean try so far, kept or not (a try too short to keep still tells the line's pace).
    double seenRate = 0;
    // Each try has its own folder, `t1`, `t2` and so on, under the same name locally and on the
    // remote, so no try finds files of an earlier one and skips them.
    int number = 0;

    while (!plan.isDone()) {
        token.check();
        ++number;
        const QString name = u't' + QString::number(number);
        const QString tryLocal = QDir(local).filePath(name);
        const RemoteLocation tryRemote(remote.remote, RemoteLocation::clean(remote.path + u'/' + name),
                                       false);

        int atOnce = 1;
        int count = 1;
        qint64 planned = 0;
        TunePhase phase;
        bool single = false;
        if (const auto* one = std::get_if<TunePass::Single>(&plan.upcoming())) {
            const std::optional<qint64> known = co_await readFree(m_hooks.freeBytes, m_scratch);
            const qint64 free = known.value_or(std::numeric_limits<qint64>::max());
            // Half the room beyond the spare bytes, rounded down to a multiple of 64 MiB: 1000 MiB
            // gives 7 steps of 128, so 448 MiB. With too little room the result is zero or
            // negative, and the check below ends the tries.
            const qint64 fit = ((free - TuneFiles::spareBytes) / (qint64(128) << 20)) * (qint64(64) << 20);
            const qint64 size = std::min(fit, one->bytes);
            // Too little room for a single file is no error here: the tries end and what was
            // measured so far stays. A step without room throws instead.
            if (size < std::min(m_sizes.bigMin, TuneRules::MiB)) {
                plan.finish();
                break;
            }
            planned = size;
            phase = TunePhase::single(static_cast<int>(size >> 20));
            single = true;
        } else if (const auto* step = std::get_if<TunePass::Step>(&plan.upcoming())) {
            atOnce = step->step;
            count = TuneRules::files(step->step);
            planned = count * step->fileBytes;
            phase = TunePhase::files(step->step);
            // The step's files share one file's blocks; beyond them the disk keeps some room for others.
            const std::optional<qint64> free = co_await readFree(m_hooks.freeBytes, m_scratch);
            if (free && *free < step->fileBytes + TuneFiles::spareBytes)
                throw TuneError::noRoom();
        }

        QStringList extra{QStringLiteral("--transfers"), QString::number(atOnce)};
        extra += chunkFlags(atOnce);
        const qint64 each = planned / count;
        auto makeFiles = [tryLocal, count, each, piece, stock, ahead] {
            return makeTryFiles(tryLocal, count, each, piece, stock, ahead);
        };
        const std::optional<TuneError> made = co_await runOffMain(std::move(makeFiles));
        if (made)
            throw *made;
        // Making the files can take a while, so a cancel during it is caught before rclone is
        // launched.
        token.check();
        // While rclone sends this try, the bigger file a later try may want is written on ahead: no more
        // than the line could send in four big-file times, the data still allowed, and half the room left.
        const double aheadRate = std::max(plan.outcome().lineRate(), seenRate);
        // Before the first measured rate there is nothing to judge a size by, so nothing is
        // written ahead.
        if (aheadRate > 0) {
            const qint64 left = plan.budget() - plan.outcome().uploaded;
            qint64 target = std::min({std::max(m_sizes.fileMax, m_sizes.bigMax), left,
                                      static_cast<qint64>(4 * aheadRate * TuneRules::bigFileTargetSeconds)});
            const std::optional<qint64> room = co_await readFree(m_hooks.freeBytes, m_scratch);
            if (room)
                target = std::min(target, (*room - TuneFiles::spareBytes - planned) / 2);
            // A file no bigger than this try's own would add nothing, as the first of those
            // becomes the stock.
            if (target > each)
                ahead->start(target);
        }

        const double lineRate = plan.outcome().lineRate();
        // The expected time sets both the progress and the hard limit: 120 MB on a line of 10 MB/s
        // gives 12 s. Without a known rate, 6 s is assumed.
        const double expected = lineRate > 0 ? static_cast<double>(planned) / lineRate : 6.0;
        QString destination;
        try {
            destination = RcloneService::operand(tryRemote.argument());
        } catch (const RcloneError& e) {
            // Callers of a pass are promised a `TuneError`, so the refusal of the remote's name is
            // wrapped.
            throw TuneError::rcloneFailed(e);
        }
        const std::function<void(double)> onProgress = live(phase, planned, plan.outcome(), relay);
        const Measure m = co_await transfer(tryLocal, destination, SpeedJob::upload, extra, planned, count,
                                            expected, single, onProgress, token);
        // Done before the result is judged, so the local files also go when the try failed. The
        // next try can start from the stock kept here.
        co_await removeFolder(tryLocal, stock);

        // Nothing arrived and rclone reported a failure, so the pass ends. A try cut by its time
        // limit or slowed down by the service goes to the plan as a result instead. The bytes
        // already sent are added to the last report before the throw, so they are not lost from
        // the count.
        if (m.landed == 0 && m.status != 0 && !m.cut && !m.rateLimited) {
            TuneOutcome reached = plan.outcome();
            reached.uploaded += m.moved;
            relay(TuneProgress{phase, 1.0, planned, reached});
            throw TuneError::rcloneFailed(
                RcloneError::interpret(m.status, m.said.join(u'\n'), passwordGiven));
        }
        const StepResult result{single ? 1 : atOnce, m.landed, m.seconds,    m.errors,
                                m.rateLimited,       m.cut,    m.sendSeconds};
        if (single && result.clean() && m.landed >= planned && (!source || source->bytes <= planned))
            source = Source{tryRemote, planned};
        // Taken before the plan decides whether to keep the try, so one it drops still guides the
        // size of the file written ahead.
        if (result.clean())
            seenRate = std::max(seenRate, result.rate());
        // The plan may not keep a try. Comparing the sizes before and after `took` adds a flag
        // just when an entry was added, so that index i means the same try in both lists.
        const qsizetype stepsBefore = plan.outcome().steps.size();
        const qsizetype singlesBefore = plan.outcome().singles.size();
        plan.took(result, m.moved);
        if (plan.outcome().steps.size() > stepsBefore)
            stepsMoving.append(m.moving);
        if (plan.outcome().singles.size() > singlesBefore)
            singlesMoving.append(m.moving);
        relay(TuneProgress{phase, 1.0, planned, plan.outcome()});
    }

    auto stopAhead = [ahead] { return ahead->stop(); };
    // The writing ahead is ended before the downloads, so it neither takes disk time from them nor
    // changes the free space read below.
    co_await runOffMain(std::move(stopAhead));

    TuneOutcome outcome = plan.outcome();
    // A verdict rests on the clean tries; one of them that never showed its bytes moving measured
    // nothing, and the pass then has no verdict to record.
    bool unmeasured = false;
    // A try without a flag counts as one that never moved. Tries that were not clean are passed
    // over.
    for (qsizetype i = 0; i < outcome.steps.size(); ++i)
        unmeasured = unmeasured || (outcome.steps.at(i).clean() && !stepsMoving.value(i, false));
    for (qsizetype i = 0; i < outcome.singles.size(); ++i)
        unmeasured = unmeasured || (outcome.singles.at(i).clean() && !singlesMoving.value(i, false));
    if (unmeasured)
        outcome.stopReason.reset();

    // The stream variants need a file to fetch and an outcome that gives a record. Without either,
    // the pass ends with the upload results alone.
    if (!source || !SpeedBook::record(outcome, std::nullopt, m_hooks.now(), std::nullopt))
        co_return outcome;
    const double lineRate = outcome.lineRate();
    const double expected = lineRate > 0 ? static_cast<double>(source->bytes) / lineRate : 6.0;
    // Half the data limit is shared out among the downloads, with at least one and at most three.
    // With a limit of 2000 MiB and a 448 MiB file, 1000 / 448 gives 2 variants; a 100 MiB file
    // would give 10 and is held to 3.
    qint64 k = m_limitBytes / 2;
    if (source->bytes > 0)
        k /= source->bytes;
    k = std::clamp<qint64>(k, 1, 3);
    QList<QFuture<bool>> removals;
    for (qint64 i = 0; i < k; ++i) {
        const int streams = TuneRules::streamChoices[i];
        token.check();
        const std::optional<qint64> free = co_await readFree(m_hooks.freeBytes, m_scratch);
        // Running out of room here just ends the variants: the upload results and the variants
        // already fetched are kept.
        if (free && *free < source->bytes + TuneFiles::spareBytes)
            break;
        const QString down = QDir(local).filePath(QStringLiteral("down-") + QString::number(streams));
        // The cutoff makes rclone split files above 32 MiB into streams. These flags follow the
        // user's own on the command line, so the tested number of streams is the one in force.
        const QStringList extra{QStringLiteral("--multi-thread-streams"),
                                QString::number(streams),
                                QStringLiteral("--multi-thread-cutoff"),
                                QStringLiteral("32M"),
                                QStringLiteral("--transfers"),
                                QStringLiteral("1")};
        const QString from = source->folder.argument();
        const qint64 bytes = source->bytes;
        const std::function<void(double)> onProgress =
            live(TunePhase::streams(streams), bytes, outcome, relay);
        const Measure m = co_await transfer(from, down, SpeedJob::download, extra, bytes, 1, expected, false,
                                            onProgress, token);
        // Unlike an upload, a download that failed does not end the pass: it is entered with its
        // errors and what landed, and the next variant follows.
        outcome.downloaded += m.moved;
        outcome.streams.append(VariantResult{streams, m.landed, m.seconds, m.errors});
        // A fetched file goes while the next variant runs.
        removals.append(TuneFiles::removeLater(down));
        relay(TuneProgress{TunePhase::streams(streams), 1.0, source->bytes, outcome});
    }
    // Every fetched file is gone before the pass's folder goes.
    auto waitAll = [removals] {
        for (QFuture<bool> removal : removals)
            removal.waitForFinished();
        return true;
    };
    // Waiting on the futures blocks, so it is done through `runOffMain` and not in the coroutine
    // itself.
    co_await runOffMain(std::move(waitAll));
    co_return outcome;
}

} // namespace RcloneKit
