/*
 * Drives the app's self-update from check to hand-over as one state machine. `begin` starts a loop
 * that ticks about once a second; a tick may run `check`, which fetches a manifest and lets
 * `handle` stage the new version, and later `install`, once the app has been quiet long enough.
 * `m_working` keeps checks and installs from overlapping, and `setState` journals and announces
 * the changes. The model can be destroyed while a coroutine is suspended, so a `QPointer` is
 * tested after a wait before members are touched again. `applyStagedAtLaunch` works without a
 * model, from settings alone.
 */
#include "Ferrow/Updates/AppUpdateModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Updates/App/AppVerifier.h"
#include "RcloneKit/Updates/UpdateFailure.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

using Kind = AppUpdateState::Kind;

ContinuousClock::Duration secondsOf(double s)
{
    return RcloneKit::seconds(s);
}

// Parameters are taken by value because they live in the coroutine's frame: the shared pointer
// keeps the network alive while the fetch is suspended, even if the model has gone.
QCoro::Task<AppUpdateModel::Fetched> fetchFrom(std::shared_ptr<UpdateNetwork> network, QUrl url,
                                               AppUpdateConfig config, QString folder)
{
    co_return co_await AppManifest::fetch(*network, std::move(url), std::move(config), std::move(folder));
}

// The stager is a local of this coroutine, so it and the network it refers to last until `bring`
// has finished.
QCoro::Task<AppStager::Result> stageWith(std::shared_ptr<UpdateNetwork> network, AppUpdateConfig config,
                                         AppUpdateFolders folders, AppManifest manifest,
                                         AppStager::Progress progress)
{
    AppStager stager(std::move(config), std::move(folders), *network);
    co_return co_await stager.bring(std::move(manifest), std::move(progress));
}

} // namespace

// Missing parts get working defaults, each holding its own copies of what it needs, so `parts` can
// be moved into the member afterwards. With neither a network nor a `fetch`, checks do nothing;
// without a `stage`, a new version cannot be brought in.
AppUpdateModel::AppUpdateModel(AppUpdateHost* host, Parts parts, QObject* parent)
    : QObject(parent), m_host(host), m_current(parts.current.isEmpty() ? u"0"_s : parts.current),
      m_clock(parts.clock ? parts.clock : std::make_shared<BootClock>()),
      m_wall(parts.wall ? parts.wall : std::make_shared<SystemWallClock>())
{
    if (!parts.fetch && parts.network)
        parts.fetch = [network = parts.network, config = parts.config,
                       folder = parts.settings.folders.home()](QUrl url) {
            return fetchFrom(network, std::move(url), config, folder);
        };
    if (!parts.stage && parts.network)
        parts.stage = [network = parts.network, config = parts.config,
                       folders = parts.settings.folders](AppManifest manifest, AppStager::Progress progress) {
            return stageWith(network, config, folders, std::move(manifest), std::move(progress));
        };
    if (!parts.handOver)
        parts.handOver = [config = parts.config, settings = parts.settings](AppVersion version,
                                                                            QStringList passOn) {
            return AppHandOver::start(std::move(version), settings.currentApp, config, settings.folders,
                                      std::move(passOn));
        };
    m_parts = std::move(parts);
    m_idleFrom = now();

    const AppUpdateFolders& folders = m_parts->settings.folders;
    if (!isOn()) {
        m_state = AppUpdateState::switchedOff();
        return;
    }
    QDir(folders.work()).removeRecursively();
    // The tried mark names a version that a hand-over was started for. If 1.5 was tried and 1.4 is
    // running, the swap did not take and the state is failed; if 1.5 or later is running, the mark
    // and the stage have done their work and go.
    if (const std::optional<AppVersion> tried = folders.tried()) {
        const std::optional<AppVersion> mine = AppVersion::from(m_current);
        if (!mine || *mine < *tried) {
            m_state = AppUpdateState::failed(tried->text());
        } else {
            folders.clearTried();
            folders.cleanStage();
            folders.log(u"running as version "_s + m_current + u": the update is in place"_s);
        }
    }
}

// Shows a given state without any parts. `begin`, `check`, `install`, `checkNow` and
// `switchChanged` return at once in such a model.
AppUpdateModel::AppUpdateModel(AppUpdateState state, QString current, bool waiting, QObject* parent)
    : QObject(parent), m_state(std::move(state)), m_installWhenIdle(waiting), m_current(std::move(current)),
      m_clock(std::make_shared<BootClock>()), m_wall(std::make_shared<SystemWallClock>())
{}

AppUpdateModel::~AppUpdateModel()
{
    if (m_loop)
        m_loop->cancel();
}

QString AppUpdateModel::line() const
{
    return AppUpdateText::line(m_state, isOn(), wallNow());
}

QList<std::pair<QString, QString>>
AppUpdateModel::journalFields(const AppUpdateState& from, const AppUpdateState& to, const QString& version)
{
    const QString was = AppUpdateState::journalWord(from);
    const QString is = AppUpdateState::journalWord(to);
    if (was == is)
        return {};
    return {{u"state"_s, is}, {u"from"_s, was}, {u"version"_s, version}};
}

// The journal gets an entry only when the state's journal word changes, while `changed` is emitted
// for any difference, such as a new download fraction. The fields must be worked out before the
// old state is overwritten.
void AppUpdateModel::setState(AppUpdateState state)
{
    const auto fields = journalFields(m_state, state, m_current);
    if (!fields.isEmpty()) {
        JournalFields journal;
        for (const auto& [key, value] : fields)
            journal.append({key, JournalValue::word(value)});
        Journal::info(JournalArea::update, u"app"_s, journal);
    }
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

// Does nothing while a loop exists, so calling it twice does not give two loops. `switchChanged`
// resets `m_loop` to allow a new start.
void AppUpdateModel::begin()
{
    if (!m_parts || m_loop || m_state.kind == Kind::off)
        return;
    m_nextCheck = now() + secondsOf(m_parts->settings.firstDelay);
    m_idleFrom = now();
    m_loop = m_tasks.token().child();
    m_tasks.start(loop(*m_loop));
}

QCoro::Task<void> AppUpdateModel::loop(CancelToken token)
{
    // The clock is held here as well, since the model may be destroyed during the sleep. Its
    // destructor cancels the token, which ends the loop before the model is used again.
    QPointer<AppUpdateModel> self(this);
    const std::shared_ptr<ContinuousClock> clock = m_clock;
    while (!token.isCancelled()) {
        QCoro::Task<bool> sleeping = clock->sleepFor(1s, token);
        co_await std::move(sleeping);
        if (token.isCancelled() || !self)
            co_return;
        co_await self->tick();
    }
}

QCoro::Task<void> AppUpdateModel::tick()
{
    if (m_state.kind == Kind::off)
        co_return;
    QPointer<AppUpdateModel> self(this);
    // Each busy tick moves the start of the quiet time forward, so only an unbroken idle stretch
    // counts towards an install.
    if (m_host && !m_host->isIdleForAppUpdate())
        m_idleFrom = now();
    // The check is awaited, so no further tick runs until it is over. `m_working` covers one
    // started by `checkNow`.
    if (now() >= m_nextCheck && !m_working) {
        co_await check();
        if (!self)
            co_return;
    }
    if (m_state.kind != Kind::ready || m_working || !hostIdle() || !m_parts)
        co_return;
    const auto quiet = now() - m_idleFrom;
    const AppUpdateSettings& settings = m_parts->settings;
    // The user has already asked for this install, so the shorter path applies: only the settle
    // time must pass, and whether someone is at the computer does not matter.
    if (m_installWhenIdle) {
        if (quiet >= secondsOf(settings.settle))
            co_await install();
        co_return;
    }
    if (quiet < secondsOf(settings.idle))
        co_return;
    const IdleSense* sense = m_parts->idle.get();
    // Without an idle sense, or with another application in front, the user counts as away.
    // Otherwise it takes 120 seconds without input: 90 is not enough, and an unknown time is read
    // as 0, so the install waits.
    const bool away =
        !sense || !sense->isActiveApplication() || sense->secondsSinceInput().value_or(0) >= 120;
    if (away)
        co_await install();
}

QCoro::Task<void> AppUpdateModel::check()
{
    if (!m_parts || !m_parts->fetch)
        co_return;
    QPointer<AppUpdateModel> self(this);
    m_working = true;
    // Remembered because the checking state is about to replace it. A version already waiting must
    // come back if this check brings nothing better.
    const AppUpdateState before = m_state;
    const bool haveWaiting = before.kind == Kind::ready || before.kind == Kind::available;
    setState(AppUpdateState::checking());
    // Copies, since the fetch below may outlast the model and the log is still written through
    // them.
    const AppUpdateSettings settings = m_parts->settings;
    const auto fetch = m_parts->fetch;
    bool sawNotFound = false;
    // The mirrors are tried in order. A failed fetch moves on to the next, but the first manifest
    // or refusal that arrives settles the check.
    for (const QUrl& mirror : settings.manifests) {
        // A fresh query on every request, so that no cache on the way answers with an old manifest.
        const QUrl url(mirror.toString() + u"?t="_s + QString::number(wallNow().toSecsSinceEpoch()));
        if (!url.isValid())
            continue;
        std::optional<Fetched> fetched;
        try {
            fetched = co_await fetch(url);
        } catch (const UpdateFailure& failure) {
            // A 404 means the site answered but has no manifest, which is not the same as being
            // offline; it is remembered for the result after the loop.
            if (failure.kind() == UpdateFailure::Case::siteError && failure.status() == 404)
                sawNotFound = true;
            else if (self)
                settings.folders.log(u"the manifest would not come ("_s + failure.word() + u")"_s);
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
            if (self)
                settings.folders.log(u"the manifest would not come ("_s +
                                     UpdateFailure::from(std::current_exception()).word() + u")"_s);
        }
        if (!self)
            co_return;
        if (!fetched)
            continue;
        // A refusal is final for this check, so no other mirror is asked. With a version waiting,
        // the old state returns and the normal interval applies; otherwise the retry delay does.
        if (const auto* refusal = std::get_if<AppUpdateRefusal>(&*fetched)) {
            settings.folders.log(refusal->why);
            setState(haveWaiting ? before : AppUpdateState::offline());
            m_nextCheck = now() + secondsOf(haveWaiting ? settings.every : settings.retry);
        } else {
            co_await handle(std::get<AppManifest>(*fetched), before, haveWaiting);
            if (!self)
                co_return;
        }
        m_working = false;
        co_return;
    }
    // No mirror gave an answer. A waiting version wins over the rest, then a 404 from any mirror
    // counts as up to date, and only then is the state offline.
    setState(haveWaiting   ? before
             : sawNotFound ? AppUpdateState::idle(wallNow())
                           : AppUpdateState::offline());
    m_nextCheck = now() + secondsOf(sawNotFound || haveWaiting ? settings.every : settings.retry);
    m_working = false;
}

// Decides what a manifest means for this copy, from the cheapest answer to the dearest: nothing to
// offer, already tried, already waiting, already staged, and last a download. Each way out that
// finds the model alive sets the time of the next check.
QCoro::Task<void> AppUpdateModel::handle(AppManifest manifest, AppUpdateState before, bool haveWaiting)
{
    const AppUpdateSettings& settings = m_parts->settings;
    const AppUpdateConfig& config = m_parts->config;
    const AppVersion& v = manifest.version;
    const std::optional<AppVersion> mine = AppVersion::from(m_current);
    // An unreadable own version counts as nothing to offer, as does a manifest that needs a newer
    // system. A stage that was waiting is then out of date and is emptied.
    if (!mine || !(*mine < v) || manifest.needsNewerSystem) {
        if (haveWaiting)
            settings.folders.cleanStage();
        setState(AppUpdateState::idle(wallNow()));
        m_nextCheck = now() + secondsOf(settings.every);
        co_return;
    }
    // A version whose hand-over did not take is not fetched again by itself. `checkNow` clears the
    // mark, which gives it another chance.
    if (const std::optional<AppVersion> tried = settings.folders.tried(); tried && *tried == v) {
        setState(AppUpdateState::failed(v.text()));
        m_nextCheck = now() + secondsOf(settings.every);
        co_return;
    }
    if (haveWaiting && m_waiting && *m_waiting == v) {
        setState(before);
        m_nextCheck = now() + secondsOf(settings.every);
        co_return;
    }
    // Where the install cannot be replaced, the version is only available, never ready, and
    // `install` acts on ready alone.
    const bool canReplace = AppVerifier::canReplace(settings.currentApp);
    const auto readyOrAvailable = [canReplace](const QString& text) {
        return canReplace ? AppUpdateState::ready(text) : AppUpdateState::available(text);
    };
    // A staged copy is offered again only when it is the package this signed manifest names, as
    // unpacked: the version "ready.json" claims proves nothing.
    const std::optional<AppVersion> staged = settings.folders.stagedVersion();
    if (staged && *staged == v && !AppVerifier::stagedProblem(settings.folders, config, v, manifest.sha256)) {
        m_waiting = v;
        setState(readyOrAvailable(v.text()));
        m_nextCheck = now() + secondsOf(settings.every);
        // The quiet time starts afresh, so idle hours from before the version was ready do not set
        // off an install at once.
        m_idleFrom = now();
        co_return;
    }
    if (!m_parts->stage) {
        setState(haveWaiting ? before : AppUpdateState::offline());
        m_nextCheck = now() + secondsOf(settings.retry);
        co_return;
    }
    setState(AppUpdateState::downloading(v.text()));
    QPointer<AppUpdateModel> self(this);
    const AppStager::Result result = co_await m_parts->stage(manifest, progressReport());
    if (!self)
        co_return;
    // The normal interval holds for ready, refused and failed; only an offline result shortens the
    // wait to the retry delay.
    auto after = secondsOf(settings.every);
    switch (result.kind) {
    case AppStager::Result::Kind::ready:
        m_waiting = result.version.value_or(v);
        setState(readyOrAvailable(m_waiting->text()));
        m_idleFrom = now();
        break;
    case AppStager::Result::Kind::offline:
        setState(haveWaiting ? before : AppUpdateState::offline());
        after = secondsOf(settings.retry);
        break;
    // As with the other bad outcomes, a version that was waiting before stays on show instead of
    // the trouble with the new one.
    case AppStager::Result::Kind::refused:
        setState(haveWaiting ? before : AppUpdateState::refused());
        break;
    case AppStager::Result::Kind::failed:
        setState(haveWaiting ? before : AppUpdateState::failed());
        break;
    }
    m_nextCheck = now() + after;
}

AppStager::Progress AppUpdateModel::progressReport()
{
    QPointer<AppUpdateModel> self(this);
    // Reports come on the network's thread; the state changes on this one.
    return [self](std::optional<double> fraction) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, fraction] {
                // The report runs later from the event queue, when the model may be gone or the
                // download over. Without the test of the kind, a late report could turn ready back
                // into downloading.
                if (self && self->m_state.kind == Kind::downloading)
                    self->setState(
                        AppUpdateState::downloading(self->m_state.version.value_or(QString()), fraction));
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<void> AppUpdateModel::install()
{
    // `m_noInstallBefore` holds installs back after a hand-over was broken off, while the earlier
    // new copy may still be waiting for this process to end.
    if (!m_parts || m_state.kind != Kind::ready || m_working || now() < m_noInstallBefore)
        co_return;
    const QString text = m_state.version.value_or(QString());
    const std::optional<AppVersion> version = AppVersion::from(text);
    if (!version)
        co_return;
    m_working = true;
    // The request is used up here; it is set again only if the hand-over has to be put off.
    m_installWhenIdle = false;
    setState(AppUpdateState::installing(text));
    QStringList passOn;
    // The test-run flag reaches the new copy only outside production, and no other argument is
    // passed on.
    if (!m_parts->settings.production && m_parts->arguments.contains(u"--update-testrun"_s))
        passOn.append(u"--update-testrun"_s);
    QPointer<AppUpdateModel> self(this);
    const AppHandOver::Result result = co_await m_parts->handOver(*version, passOn);
    if (!self)
        co_return;
    m_working = false;
    switch (result.kind) {
    case AppHandOver::Result::Kind::failed:
        setState(AppUpdateState::failed(text));
        break;
    case AppHandOver::Result::Kind::refused:
        setState(AppUpdateState::refused());
        break;
    case AppHandOver::Result::Kind::handedOver:
        // Asked again because work may have begun while the hand-over was awaited, and quitting
        // now would cut it off.
        if (m_host && !m_host->isIdleForOwnHandOver()) {
            // Something started meanwhile: stay, and let the new copy give up after its 30 s wait.
            m_parts->settings.folders.clearTried();
            // The 35 seconds outlast the new copy's wait of 30, so a second hand-over does not
            // start beside the first. The install then follows by itself once the app has settled.
            m_noInstallBefore = now() + 35s;
            m_installWhenIdle = true;
            m_idleFrom = now();
            setState(AppUpdateState::ready(text));
            emit changed();
            break;
        }
        if (m_host)
            m_host->quitForHandOver();
        break;
    }
}

// True means the staged version has been handed over; each false leaves the caller to go on with
// the present version. The order matters: recovery comes before the switch is looked at, and the
// folders are examined before the staged version is read from them.
bool AppUpdateModel::applyStagedAtLaunch(bool enabled, const AppUpdateSettings& settings,
                                         const QString& current, const HandOverNow& handOver)
{
    const AppUpdateFolders& folders = settings.folders;
    // Whatever the setting: a program left out of its place by a killed swap is put back first.
    AppHandOver::recover(AppUpdateConfig::ferrow(), folders);
    if (!enabled)
        return false;
    // A refused folder is neither used nor emptied, and the note says why nothing was handed over.
    if (folders.spool() == folders.home())
        if (const std::optional<QString> refused =
                AppVerifier::spoolProblem(settings.currentApp, AppUpdateConfig::ferrow()))
            folders.log(u"the update folder beside the install is not used: "_s + *refused);
    if (const std::optional<QString> problem = folders.problem()) {
        folders.log(u"the unpacked version is refused: "_s + *problem);
        return false;
    }
    const std::optional<AppVersion> staged = folders.stagedVersion();
    const std::optional<AppVersion> mine = AppVersion::from(current);
    // With an unreadable own version the stage is left alone, because nothing can be said about
    // which of the two is newer.
    if (!staged || !mine) {
        // A stage that names no version is a leftover.
        if (QFileInfo::exists(folders.stage()) && !staged)
            folders.cleanStage();
        return false;
    }
    // A stage at or below the running version has no use: with 1.5 running, a staged 1.5 or 1.4 is
    // emptied.
    if (!(*mine < *staged)) {
        folders.cleanStage();
        return false;
    }
    // Without this, a version that fails to take over would be handed over again at each launch.
    if (const std::optional<AppVersion> tried = folders.tried(); tried && *tried == *staged)
        return false;
    if (!AppVerifier::canReplace(settings.currentApp))
        return false;
    // The hand-over hashes the copy again before any of it runs.
    return handOver(*staged).kind == AppHandOver::Result::Kind::handedOver;
}

// Switching off cancels the loop and drops its token, so that switching on can begin a new one.
void AppUpdateModel::switchChanged()
{
    if (!m_parts)
        return;
    if (!isOn()) {
        setState(AppUpdateState::switchedOff());
        if (m_loop)
            m_loop->cancel();
        m_loop.reset();
        return;
    }
    // Must come before `begin`, which refuses to start while the state is off.
    if (m_state.kind == Kind::off)
        setState(AppUpdateState::idle());
    if (!m_loop)
        begin();
    else
        m_nextCheck = now();
}

void AppUpdateModel::checkNow()
{
    if (!m_parts || m_working)
        return;
    switch (m_state.kind) {
    case Kind::off:
    case Kind::downloading:
    case Kind::installing:
    case Kind::checking:
        return;
    default:
        break;
    }
    // Asking by hand also forgives a failed version: with the mark gone, `handle` may offer it
    // again.
    m_parts->settings.folders.clearTried();
    m_tasks.start(check());
}

// Unlike `updateOnRequest`, this does not wait for a busy app: if the host is not idle, nothing
// happens and nothing is remembered.
void AppUpdateModel::restartNow()
{
    if (m_state.kind == Kind::ready && hostIdle())
        m_tasks.start(install());
}

void AppUpdateModel::updateOnRequest()
{
    if (m_state.kind != Kind::ready || m_working)
        return;
    // A second request while one is waiting takes it back.
    if (m_installWhenIdle) {
        m_installWhenIdle = false;
        emit changed();
        return;
    }
    if (hostIdle()) {
        m_tasks.start(install());
        return;
    }
    // The app is busy, so the wish is kept and `tick` installs after the settle time, counted from
    // now at the earliest.
    m_installWhenIdle = true;
    m_idleFrom = now();
    emit changed();
}

} // namespace Ferrow
