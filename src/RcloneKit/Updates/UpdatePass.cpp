#include "RcloneKit/Updates/UpdatePass.h"

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Core/RcloneService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit::UpdatePass {

namespace {

using Reason = RcloneUpdater::Reason;

qint64 msecs(ContinuousClock::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::chrono::milliseconds millis(ContinuousClock::Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

bool isNewer(const ReleaseVersion& release, const RcloneInstall& install)
{
    return RcloneLocator::compare(release.text(), install.version) == std::strong_ordering::greater;
}

// Ends the pass as up to date with the best install, recording the check.
QCoro::Task<void> upToDate(RcloneUpdater& updater, const RcloneInstall& best)
{
    updater.clearRetry();
    const QDateTime now = updater.clock().now();
    UpdateRecord record = updater.memory().load();
    record.lastCheck = now;
    updater.memory().save(record);
    co_await updater.setState(UpdateState::upToDate(best.version, now));
}

QCoro::Task<void> waitForQuiet(RcloneUpdater& updater, Reason reason, QString version, CancelToken token)
{
    co_await updater.setState(UpdateState::waiting(version));
    for (;;) {
        token.check();
        if (reason == Reason::automatic) {
            const bool enabled = co_await updater.host().isEnabled();
            if (!enabled)
                throw RcloneUpdater::SwitchedOff();
        }
        const bool idle = co_await updater.host().isIdle();
        if (idle)
            co_return;
        const bool slept = co_await updater.clock().sleepFor(updater.schedule().idlePoll, token);
        if (!slept)
            throw CancellationError();
        token.check();
    }
}

// The first install, in the host's order, whose own self-update can fetch a release for this computer.
QCoro::Task<std::optional<RcloneInstall>> chooseEngine(const RcloneUpdater& updater,
                                                       QList<RcloneInstall> installs, QString staging,
                                                       std::shared_ptr<ContinuousClock> clock,
                                                       CancelToken token)
{
    for (const RcloneInstall& install : installs) {
        if (!install.arch || *install.arch != updater.arch() || !canBeEngine(install))
            continue;
        const QStringList probe{u"--config"_s, QDir(staging).filePath(u"none.conf"_s),
                                u"--ask-password=false"_s, u"selfupdate"_s, u"--help"_s};
        try {
            const ProcessResult result = co_await DeadlineProcess::run(
                install.url, probe, SelfUpdateFetcher::standardEnvironment(install),
                millis(updater.schedule().probeTimeout), token, clock);
            if (result.status == 0 && !result.bySignal())
                co_return install;
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // This one cannot; the next may.
        }
    }
    co_return std::nullopt;
}

// Whether a download could be proved at all: by the build's release key, by an rclone here whose own
// self-update checks the signature, or by the fetcher the caller gave.
bool canProve(const RcloneUpdater& updater, const Parts& parts, const QList<RcloneInstall>& installs)
{
    if (parts.makeFetcher || parts.signing)
        return true;
    return std::any_of(installs.cbegin(), installs.cend(), [&](const RcloneInstall& install) {
        return install.arch && *install.arch == updater.arch() && canBeEngine(install);
    });
}

// Records the check and ends the pass: no download could be proved, so none is made.
[[noreturn]] void refuseUnproved(RcloneUpdater& updater, const std::optional<RcloneInstall>& inUse)
{
    UpdateRecord checked = updater.memory().load();
    checked.lastCheck = updater.clock().now();
    updater.memory().save(checked);
    throw UpdateFailure::noReleaseKey(inUse ? inUse->url : QString());
}

// The engine's own failures (it failed or saved nothing) are worth one try without it; a failed proof
// of what it fetched never is.
bool worthTheDirectFetcher(const UpdateFailure& failure)
{
    return failure.kind() == UpdateFailure::Case::engineFailed ||
           failure.kind() == UpdateFailure::Case::engineSavedNothing;
}

QCoro::Task<void> perform(RcloneUpdater& updater, Reason reason, CancelToken token,
                          std::shared_ptr<Parts> parts)
{
    co_await updater.setState(UpdateState::checking());
    // A build without a download site has nothing to look at: the pass ends as if switched off.
    if (!updater.source() || !parts->network)
        throw RcloneUpdater::SwitchedOff();
    const QList<RcloneInstall> installs = co_await updater.host().installs();
    // (No declaration in the condition: GCC 12 mishandles those around a co_await in the branch.)
    const std::optional<RcloneInstall> best = RcloneUpdater::best(installs);
    // Told before the network is asked anything, and before an old block of this version is read:
    // whatever the site says, nothing could be fetched, so no version is looked up or blamed.
    if (!canProve(updater, *parts, installs))
        refuseUnproved(updater, best);
    QString text;
    try {
        text = co_await parts->network->text(updater.source()->versionFile(), token);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        throw UpdateFailure::from(std::current_exception());
    }
    const std::optional<ReleaseVersion> release = ReleaseVersion::fromVersionFile(text.toUtf8());
    if (!release)
        throw UpdateFailure(UpdateFailure::Case::unreadableVersionFile);
    const QString version = release->text();
    updater.setTarget(version);

    if (best && !isNewer(*release, *best)) {
        co_await upToDate(updater, *best);
        co_return;
    }

    UpdateRecord record = updater.memory().load().clampedTo(updater.clock().now());
    if (reason == Reason::manual) {
        record.blockedVersion.reset();
        record.blockedAt.reset();
    } else if (record.blockedVersion == version && record.blockedAt &&
               updater.clock().now() < record.blockedAt->addMSecs(msecs(updater.schedule().blockFor))) {
        throw UpdateFailure::skippedVersion(version);
    }
    record.lastCheck = updater.clock().now();
    updater.memory().save(record);
    updater.clearRetry();

    co_await waitForQuiet(updater, reason, version, token);

    std::optional<QString> program;
    UpdateCheck proof = UpdateCheck::checksumOnly;
    for (;;) {
        if (!program) {
            const QString staging = updater.store().newStagingFolder();
            const std::optional<RcloneInstall> engine =
                co_await chooseEngine(updater, installs, staging, parts->programClock, token);
            const auto direct = [&]() -> std::unique_ptr<ReleaseFetcher> {
                return std::make_unique<DirectFetcher>(*parts->network, *updater.source(), parts->signing);
            };
            std::unique_ptr<ReleaseFetcher> fetcher;
            if (parts->makeFetcher)
                fetcher = parts->makeFetcher(engine);
            else if (engine)
                fetcher = std::make_unique<SelfUpdateFetcher>(
                    *engine, millis(updater.schedule().engineDeadline), std::nullopt, parts->programClock);
            else
                fetcher = direct();

            co_await updater.setState(UpdateState::downloading(version, std::nullopt));
            const ReleaseFetcher::Progress progress = [&updater](std::optional<double> fraction) {
                updater.noteProgress(fraction);
            };
            std::optional<UpdateFailure> engineTrouble;
            try {
                co_await fetcher->fetch(version, updater.arch(), staging, progress, token);
            } catch (const UpdateFailure& failure) {
                if (!engine || parts->makeFetcher || !worthTheDirectFetcher(failure))
                    throw;
                engineTrouble = failure;
            }
            if (engineTrouble) {
                fetcher = direct();
                co_await fetcher->fetch(version, updater.arch(), staging, progress, token);
            }

            co_await updater.setState(UpdateState::verifying(version));
            const QString fetched = QDir(staging).filePath(u"rclone"_s);
            check(fetched, updater.schedule());
            co_await verify(fetched, version, updater.arch(), updater.schedule(), parts->programClock, token);
            program = fetched;
            proof = fetcher->checkedBy();
        }
        co_await updater.setState(UpdateState::installing(version));
        const bool idle = co_await updater.host().isIdle();
        if (idle)
            break;
        // Busy again: wait once more; what was fetched is kept and not fetched again.
        co_await waitForQuiet(updater, reason, version, token);
    }

    // Another rclone at least as new may have come meanwhile.
    const QList<RcloneInstall> present = co_await updater.host().installs();
    const std::optional<RcloneInstall> bestNow = RcloneUpdater::best(present);
    if (bestNow && !isNewer(*release, *bestNow)) {
        updater.store().wipeStaging();
        co_await upToDate(updater, *bestNow);
        co_return;
    }

    updater.store().install(*program);
    try {
        co_await verify(updater.store().live(), version, updater.arch(), updater.schedule(),
                        parts->programClock, token);
    } catch (...) {
        try {
            updater.store().rollback();
        } catch (...) {
            // The roll-back's own failure changes nothing of what is told: the new copy did not run.
        }
        throw UpdateFailure(UpdateFailure::Case::doesNotRun);
    }

    const QDateTime now = updater.clock().now();
    record = updater.memory().load();
    record.installedVersion = version;
    record.installedAt = now;
    record.installedBy = proof;
    record.lastCheck = now;
    if (record.blockedVersion == version) {
        record.blockedVersion.reset();
        record.blockedAt.reset();
    }
    updater.memory().save(record);
    updater.store().wipeStaging();
    const RcloneInstall installed{.url = updater.store().live(),
                                  .version = version,
                                  .origin = RcloneInstall::Origin::ferrow,
                                  .arch = updater.arch()};
    co_await updater.host().didInstall(installed);
    co_await updater.setState(UpdateState::installed(version, now));
}

// Whether the program answers "version" at all.
QCoro::Task<bool> answers(QString program, UpdateSchedule schedule, std::shared_ptr<ContinuousClock> clock)
{
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0)
        co_return false;
    const auto found = co_await RcloneLocator::probe(program, millis(schedule.probeTimeout),
                                                     RcloneInstall::Origin::ferrow, {}, std::move(clock), {},
                                                     provingEnvironment(QFileInfo(program).absolutePath()));
    co_return found.has_value();
}

bool isThere(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

RcloneUpdater::Steps steps(Parts given)
{
    auto parts = std::make_shared<Parts>(std::move(given));
    return {
        .pass = [parts](RcloneUpdater& updater, Reason reason,
                        CancelToken token) { return perform(updater, reason, std::move(token), parts); },
        .heal =
            [parts](RcloneUpdater& updater) {
                return healOwnCopy(updater.store(), updater.schedule(), parts->programClock);
            },
    };
}

QProcessEnvironment provingEnvironment(const QString& folder)
{
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString& name : {u"PATH"_s, u"HOME"_s, u"LANG"_s, u"LC_ALL"_s, u"TMPDIR"_s}) {
        if (ours.contains(name))
            environment.insert(name, ours.value(name));
    }
    // A configuration file that does not exist: the program reads none of the user's.
    environment.insert(u"RCLONE_CONFIG"_s, QDir(folder).filePath(u"none.conf"_s));
    return environment;
}

void check(const QString& path, const UpdateSchedule& schedule)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        throw UpdateFailure(UpdateFailure::Case::wrongContents);
    // Linux keeps no download mark to strip.
    if (::chmod(native.constData(), 0755) != 0 || st.st_size < schedule.minimumProgramBytes)
        throw UpdateFailure(UpdateFailure::Case::wrongContents);
}

QCoro::Task<void> verify(QString program, QString version, RcloneArch arch, UpdateSchedule schedule,
                         std::shared_ptr<ContinuousClock> clock, CancelToken token)
{
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0)
        throw UpdateFailure(UpdateFailure::Case::doesNotRun);
    const std::optional<RcloneInstall> found = co_await RcloneLocator::probe(
        program, millis(schedule.probeTimeout), RcloneInstall::Origin::ferrow, {}, std::move(clock), token,
        provingEnvironment(QFileInfo(program).absolutePath()));
    token.check();
    if (!found)
        throw UpdateFailure(UpdateFailure::Case::doesNotRun);
    if (found->version != version)
        throw UpdateFailure::wrongVersion(version, found->version);
    if (!found->arch || *found->arch != arch)
        throw UpdateFailure(UpdateFailure::Case::wrongArch);
}

QCoro::Task<void> healOwnCopy(RcloneStore store, UpdateSchedule schedule,
                              std::shared_ptr<ContinuousClock> clock)
{
    // GCC 12 cannot compile a co_await inside a condition that stops early: each is a statement.
    if (!isThere(store.live()))
        co_return;
    const bool liveAnswers = co_await answers(store.live(), schedule, clock);
    if (liveAnswers)
        co_return;
    if (isThere(store.previous())) {
        const bool previousAnswers = co_await answers(store.previous(), schedule, clock);
        if (previousAnswers && store.restorePrevious())
            co_return;
    }
    try {
        store.removeLive();
    } catch (const UpdateFailure&) {
        // Left as it is; the next pass installs over it.
    }
}

bool canBeEngine(const RcloneInstall& install)
{
    return RcloneFeatures::of(install.version).selfupdateSignatureOk;
}

} // namespace RcloneKit::UpdatePass
