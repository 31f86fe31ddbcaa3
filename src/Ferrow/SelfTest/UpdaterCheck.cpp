#include "Ferrow/SelfTest/UpdaterCheck.h"

#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/Updates/UpdateText.h"
#include "RcloneKit/Core/RcloneArch.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Updates/RcloneStore.h"
#include "RcloneKit/Updates/RcloneUpdater.h"
#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Updates/UpdatePass.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

// Each candidate's SHA-256 and modification time; a path with no file has no entry.
QMap<QString, QString> fingerprints(const QStringList& candidates)
{
    QMap<QString, QString> out;
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        const QString resolved = info.canonicalFilePath();
        if (resolved.isEmpty())
            continue;
        const QString digest = FileDigest::sha256(resolved);
        if (digest.isEmpty())
            continue;
        const QFileInfo target(resolved);
        const double seconds = target.lastModified().isValid()
                                   ? double(target.lastModified().toMSecsSinceEpoch()) / 1000.0
                                   : 0.0;
        out.insert(path, digest + u'@' + ReportWords::number(seconds));
    }
    return out;
}

// The host's answers are plain functions that start coroutines: GCC 12 releases what a coroutine lambda
// captures by copy too early.
QCoro::Task<QList<RcloneInstall>> installsFor(QStringList candidates, std::optional<QString> from)
{
    if (!from) {
        const QStringList extra;
        const std::optional<QString> own;
        const RcloneLocator::ProbeTimings timings;
        co_return co_await RcloneLocator::discover(extra, own, candidates, timings);
    }
    if (*from == QLatin1String("none"))
        co_return QList<RcloneInstall>();
    const std::chrono::milliseconds limit = std::chrono::seconds(10);
    const std::optional<RcloneInstall> one =
        co_await RcloneLocator::probe(*from, limit, RcloneInstall::Origin::found);
    co_return one ? QList<RcloneInstall>{*one} : QList<RcloneInstall>();
}

QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

UpdateCheckParts UpdateCheckParts::build(const QString& home, std::optional<QString> installsFrom,
                                         std::optional<QString> workFolder)
{
    UpdateCheckParts parts;
    parts.source = ReleaseSource::official();
    if (parts.source)
        parts.network =
            std::make_shared<HttpsUpdateNetwork>(HttpsUpdateNetwork::forRcloneSite(parts.source->base()));
    parts.signing = DirectFetcher::buildSigning();
    parts.candidates = RcloneLocator::candidatePaths(home);
    parts.installsFrom = std::move(installsFrom);
    parts.workFolder = std::move(workFolder);
    return parts;
}

QCoro::Task<void> updateCheck(UpdateCheckParts parts, std::function<void(const QString&)> write)
{
    const QMap<QString, QString> before = fingerprints(parts.candidates);
    const auto untouched = [&] {
        write(QStringLiteral("updater: the other programs on this computer are untouched=%1 (%2 checked)")
                  .arg(ReportWords::boolean(fingerprints(parts.candidates) == before))
                  .arg(before.size()));
    };
    if (!parts.source || !parts.network || !parts.workFolder) {
        write(QStringLiteral("updater: not available in this build"));
        untouched();
        if (parts.workFolder)
            QDir(*parts.workFolder).removeRecursively();
        co_return;
    }
    const RcloneStore store(QDir(*parts.workFolder).filePath(QStringLiteral("rclone")));
    MemoryUpdateMemory memory;
    const QStringList candidates = parts.candidates;
    const std::optional<QString> from = parts.installsFrom;
    UpdaterHost host{
        .installs = [candidates, from] { return installsFor(candidates, from); },
        .isIdle = [] { return answer(true); },
        .isEnabled = [] { return answer(true); },
        .didInstall = [](const RcloneInstall&) { return nothing(); },
    };
    UpdatePass::Parts pass{
        .network = parts.network.get(), .signing = parts.signing, .makeFetcher = {}, .programClock = {}};
    RcloneUpdater updater(store, UpdateClock::system(), memory, std::move(host), RcloneArchs::current(),
                          parts.source, parts.schedule, UpdatePass::steps(std::move(pass)),
                          [](const UpdateState&) { return nothing(); });

    QElapsedTimer elapsed;
    elapsed.start();
    co_await updater.checkNow();
    const UpdateState state = updater.state();
    // Written once the pass has ended, when it is known whether the site was asked at all: a pass
    // that nothing here could prove a download for asks the site nothing.
    const QString site = parts.source->base().host();
    if (state.failure() && state.failure()->kind() == UpdateFailure::Case::noReleaseKey)
        write(QStringLiteral("updater: asking %1 nothing: nothing here could check a download from it")
                  .arg(site));
    else
        write(QStringLiteral("updater: asking %1 for the newest stable version, into a temporary folder")
                  .arg(site));
    const QString seconds = ReportWords::wholeSeconds(double(elapsed.elapsed()) / 1000.0);
    const UpdateRecord record = memory.load();
    if (state.kind() == UpdateState::Kind::installed) {
        const QString program = store.live();
        const std::chrono::milliseconds limit = std::chrono::seconds(10);
        const std::optional<RcloneInstall> probed =
            co_await RcloneLocator::probe(program, limit, RcloneInstall::Origin::found);
        const bool liveRuns = probed && probed->version == state.version();
        const QString path =
            record.installedBy == UpdateCheck::checksumOnly
                ? QStringLiteral("bootstrap path installed %1, checksum ok").arg(state.version())
                : QStringLiteral("engine path installed %1").arg(state.version());
        const bool staging = QFileInfo::exists(QDir(store.folder()).filePath(QStringLiteral("staging")));
        write(QStringLiteral("updater: %1, live runs=%2, previous=%3, executable=%4, staging %5, %6 s")
                  .arg(path, ReportWords::boolean(liveRuns),
                       store.hasPrevious() ? QStringLiteral("kept") : QStringLiteral("none"),
                       ReportWords::boolean(RcloneLocator::isTrustedProgram(program)),
                       staging ? QStringLiteral("NOT empty") : QStringLiteral("empty"), seconds));
    } else {
        write(
            QStringLiteral("updater: ended as: %1 (%2 s)")
                .arg(UpdateText::line(state, true, QDateTime::currentDateTimeUtc(), std::nullopt), seconds));
    }
    untouched();
    write(QStringLiteral("updater: temporary folder is removed after this line"));
    QDir(*parts.workFolder).removeRecursively();
}

} // namespace Ferrow::SelfTest
