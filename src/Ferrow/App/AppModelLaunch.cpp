// The launch work of the root model and everything that decides which rclone it uses.

#include "Ferrow/App/AppModel.h"

#include "Ferrow/Uploads/UploadTaskCenter.h"

#include "RcloneKit/Journal/Journal.h"

#include <QFileInfo>
#include <QPointer>

using namespace RcloneKit;

namespace Ferrow {

namespace {

struct Choice {
    // The program the settings name, when the search found it.
    std::optional<RcloneInstall> picked;
    std::optional<RcloneInstall> chosen;
};

Choice choiceOf(const QList<RcloneInstall>& found, const std::optional<QString>& byHand)
{
    Choice out;
    if (byHand)
        for (const RcloneInstall& install : found)
            if (install.url == *byHand) {
                out.picked = install;
                break;
            }
    out.chosen = out.picked;
    if (!out.chosen && !found.isEmpty())
        out.chosen = found.first();
    return out;
}

} // namespace

QStringList AppModel::extraProgramPaths() const
{
    if (const auto path = m_settings->rclonePath())
        return {*path};
    return {};
}

QStringList AppModel::candidates() const
{
    if (m_options.candidates)
        return *m_options.candidates;
    return RcloneLocator::searchedPaths(m_options.home,
                                        m_options.searchPath.value_or(qEnvironmentVariable("PATH")));
}

std::optional<QString> AppModel::appCopyPath() const
{
    if (!m_rcloneStore)
        return std::nullopt;
    return m_rcloneStore->live();
}

QCoro::Task<void> AppModel::start()
{
    if (m_phase != Phase::starting || m_started)
        co_return;
    m_started = true;
    QPointer<AppModel> self(this);
    // Known before the first load of the remotes, which tells the Drive remotes that use it.
    const GoogleClientLoad client = co_await m_options.googleClients->load();
    if (!self)
        co_return;
    takeGoogleClient(client);
    co_await discover();
    if (!self)
        co_return;
    // Restored jobs are listed at once but start only after the first load has said whether the
    // configuration is locked: a locked one would fail each of them before the password is asked.
    m_launchLoad = m_install.has_value();
    restoreUploads();
    m_links->begin();
    restoreTransfers();
    if (m_install)
        co_await recoverPendingSignIns();
    if (!self)
        co_return;
    co_await recoverClientSwitch();
    if (!self)
        co_return;
    if (m_install)
        co_await reloadRemotes(false, {});
    if (!self)
        co_return;
    m_launchLoad = false;
    m_queue->pump();
    // Without an rclone the first pass comes at once instead of after the launch delay.
    if (m_updates)
        m_updates->begin(m_phase == Phase::noRclone);
    if (m_appUpdates)
        m_appUpdates->begin();
    if (m_settings->webControlOn())
        m_web->switchChanged();
}

std::optional<UpdateHold> AppModel::updateHold() const
{
    QList<UploadTask::State> states;
    for (const UploadTask* task : m_uploads->tasks())
        states.append(task->state());
    return ActivityReads::updateHold(m_queue->activeCount(), states);
}

bool AppModel::isIdleForUpdates() const
{
    return ActivityReads::isIdleForUpdates(work(), m_appUpdates ? std::optional(m_appUpdates->state().kind)
                                                                : std::nullopt);
}

QCoro::Task<void> AppModel::rcloneInstalled()
{
    QPointer<AppModel> self(this);
    const bool hadNone = m_phase == Phase::noRclone;
    co_await discover();
    if (!self || !hadNone)
        co_return;
    co_await recoverClientSwitch();
    if (!self)
        co_return;
    co_await reloadRemotes(false, {});
}

void AppModel::searchEarly()
{
    if (m_started || m_earlySearch)
        return;
    auto early = std::make_shared<EarlySearch>();
    m_earlySearch = early;
    const auto search = [](QPointer<AppModel> model, std::shared_ptr<EarlySearch> into,
                           QCoro::Task<QList<RcloneInstall>> searching) -> QCoro::Task<void> {
        into->found = co_await std::move(searching);
        // Before the search says it is done: `start` may wait on it, and its first load takes these.
        if (model)
            model->loadEarly(into->found);
        into->done.set();
    };
    m_tasks.start(search(this, early,
                         RcloneLocator::discover(extraProgramPaths(), appCopyPath(), candidates(),
                                                 m_options.probe, m_tasks.token())));
}

void AppModel::loadEarly(const QList<RcloneInstall>& found)
{
    // A launch with a cut-off sign-in or client switch to recover may rewrite the configuration
    // before its first load; it loads after them, as it always did.
    const bool recovers = !m_settings->clientSwitchBackups().isEmpty() ||
                          !m_settings->clientSwitchLeftovers().isEmpty() ||
                          (m_options.pendingSignIns && QFileInfo::exists(*m_options.pendingSignIns));
    const std::optional<RcloneInstall> chosen = choiceOf(found, m_settings->rclonePath()).chosen;
    if (recovers || !chosen)
        return;
    m_tasks.start(m_catalogue->loadEarly(serviceOf(*chosen)));
}

QCoro::Task<void> AppModel::discover()
{
    QPointer<AppModel> self(this);
    const CancelToken token = m_tasks.token();
    QList<RcloneInstall> found;
    // The first search may have started before the window; a later one looks again.
    if (const std::shared_ptr<EarlySearch> early = std::exchange(m_earlySearch, nullptr)) {
        co_await early->done.wait();
        found = early->found;
    } else {
        found = co_await RcloneLocator::discover(extraProgramPaths(), appCopyPath(), candidates(),
                                                 m_options.probe, token);
    }
    // A search cut short by the model's end says nothing about this computer.
    if (!self || token.isCancelled())
        co_return;
    update(m_installs, found);

    const std::optional<QString> byHand = m_settings->rclonePath();
    const Choice choice = choiceOf(found, byHand);
    const std::optional<RcloneInstall>& picked = choice.picked;
    const std::optional<RcloneInstall>& chosen = choice.chosen;
    update(m_install, chosen);
    update(m_phase, chosen ? Phase::ready : Phase::noRclone);
    // Jobs queued while no program was in use start now.
    if (chosen)
        m_queue->pump();

    const bool chosenMissing = byHand && !picked;
    if (!chosen) {
        Journal::warning(JournalArea::rclone, QStringLiteral("missing"),
                         {{QStringLiteral("by_hand"), JournalValue::boolean(byHand.has_value())}});
        co_return;
    }
    JournalFields fields{{QStringLiteral("installs"), JournalValue::integer(found.size())},
                         {QStringLiteral("by_hand"), JournalValue::boolean(picked.has_value())},
                         {QStringLiteral("chosen_missing"), JournalValue::boolean(chosenMissing)}};
    fields.append(chosen->fields());
    Journal::log(chosenMissing ? JournalLevel::warning : JournalLevel::info, JournalArea::rclone,
                 QStringLiteral("found"), fields);
}

QCoro::Task<bool> AppModel::choose(QString path)
{
    QPointer<AppModel> self(this);
    const CancelToken token = m_tasks.token();
    const auto probed =
        co_await RcloneLocator::probe(path, m_options.probe.limit, RcloneInstall::Origin::found,
                                      m_options.probe.stop, m_options.probe.clock, token);
    if (!self || !probed)
        co_return false;
    const QList<RcloneInstall> standard =
        co_await RcloneLocator::discover({}, appCopyPath(), candidates(), m_options.probe, token);
    if (!self || token.isCancelled())
        co_return false;
    // Picking the program that would be chosen anyway clears the pick, so later rankings apply.
    if (!standard.isEmpty() && standard.first().url == probed->url)
        m_settings->setRclonePath(std::nullopt);
    else
        m_settings->setRclonePath(probed->url);
    co_await discover();
    if (!self)
        co_return false;
    co_await recoverClientSwitch();
    if (!self)
        co_return false;
    co_await reloadRemotes(false, {});
    co_return true;
}

QCoro::Task<void> AppModel::useNewestRclone()
{
    QPointer<AppModel> self(this);
    m_settings->setRclonePath(std::nullopt);
    co_await discover();
    if (!self)
        co_return;
    co_await recoverClientSwitch();
    if (!self)
        co_return;
    co_await reloadRemotes(false, {});
}

} // namespace Ferrow
