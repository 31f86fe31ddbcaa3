#include "Ferrow/Accounts/AccountsModel.h"

#include "RcloneKit/Accounts/AccountPolicy.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Remotes/FactsOf.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

using Case = AccountFailure::Case;

bool isRenewable(const AccountCheck& check)
{
    if (check.kind != AccountCheck::Kind::failed || !check.failure)
        return false;
    const Case c = check.failure->kind();
    return c == Case::signedOut || c == Case::staleToken || c == Case::clientRefused;
}

// The configuration without its tokens, or none when it cannot be read; never throws. Read off the
// main thread: a configuration of a few hundred remotes takes long enough to stall a frame.
QCoro::Task<std::optional<QByteArray>> digestOf(std::shared_ptr<AccountRclone> rclone, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return std::nullopt;
    QByteArray dump;
    try {
        dump = co_await rclone->configDump(cancel);
    } catch (...) {
        co_return std::nullopt;
    }
    auto digest = [dump] { return ConfigDigest::of(dump); };
    co_return co_await runOffMain(std::move(digest));
}

} // namespace

// One account pass: what it asks, how it is cancelled, and when it has ended.
struct AccountsModel::Pass {
    int number = 0;
    CancelToken cancel;
    AsyncEvent ended;
    QList<Remote> remotes;
    QHash<QString, RemoteFacts> facts;
    std::shared_ptr<AccountRclone> rclone;
    AccountDetector detector;
    std::chrono::nanoseconds limit{};
};

AccountsModel::AccountsModel(AccountsHost& host, Parts parts, QObject* parent)
    : QObject(parent), m_host(host), m_parts(std::move(parts)),
      m_pictures(std::make_unique<AccountPictureStore>(m_parts.pictures))
{
    connect(m_pictures.get(), &AccountPictureStore::changed, this, &AccountsModel::changed);
    if (!m_parts.log)
        m_parts.log = [](const QString& line) {
            Journal::debug(JournalArea::account, u"detail"_s, {{u"note"_s, JournalValue::message(line)}});
        };
}

AccountsModel::~AccountsModel()
{
    if (m_pass)
        m_pass->cancel.cancel();
    if (m_watch)
        m_watch->cancel();
}

bool AccountsModel::isListed(const QString& remote) const
{
    const QList<Remote>& remotes = m_host.remotes();
    return std::any_of(remotes.cbegin(), remotes.cend(), [&](const Remote& r) { return r.name == remote; });
}

void AccountsModel::setChecks(QHash<QString, AccountCheck> checks)
{
    if (checks == m_checks)
        return;
    m_checks = std::move(checks);
    emit changed();
}

void AccountsModel::setAsking(bool asking)
{
    if (asking == m_asking)
        return;
    m_asking = asking;
    emit changed();
}

AccountDetector AccountsModel::detector(std::shared_ptr<AccountRclone> rclone)
{
    AccountDetector detector;
    detector.rclone = std::move(rclone);
    detector.http = m_parts.http;
    detector.diagnostics = m_parts.log;
    detector.margin = 300;
    detector.endpoints = m_parts.endpoints;
    return detector;
}

void AccountsModel::detectAccounts(bool force, const QSet<QString>& recheck)
{
    AppSettings& settings = m_host.settings();
    if (!settings.detectAccounts() || !m_host.accountsMayAsk() || m_host.clientSwitchRunning() ||
        !m_host.switching().isEmpty() || !m_parts.http)
        return;
    std::shared_ptr<AccountRclone> rclone = m_parts.rclone;
    if (!rclone) {
        const std::optional<RcloneService> service = m_host.service();
        if (!service)
            return;
        rclone = std::make_shared<RcloneAccountRuns>(*service);
    }

    const QDateTime now = m_host.now();
    // A failure dated after now was met before the clock was set back: its wait starts again now
    // rather than lasting until the clock catches up with it.
    for (AccountFailureRecord& record : m_failures)
        if (record.at > now)
            record.at = now;
    const QMap<QString, DetectedAccount> saved = settings.detectedAccounts();
    QList<Remote> kept;
    for (const Remote& remote : m_host.remotes()) {
        const auto account = saved.constFind(remote.name);
        const auto failure = m_failures.constFind(remote.name);
        const std::optional<AccountPolicy::LastFailure> last =
            failure == m_failures.cend()
                ? std::nullopt
                : std::optional<AccountPolicy::LastFailure>({failure->at, failure->why});
        if (AccountPolicy::needsCheck(remote, factsOf(m_host.facts(), remote.name),
                                      account == saved.cend() ? std::nullopt : std::optional(*account), last,
                                      now, force || recheck.contains(remote.name)))
            kept.append(remote);
    }
    if (kept.isEmpty())
        return;
    if (!force && m_asking && std::all_of(kept.cbegin(), kept.cend(), [this](const Remote& r) {
            return m_checks.value(r.name) == AccountCheck::checking();
        }))
        return;

    std::shared_ptr<Pass> previous = m_pass;
    if (previous)
        previous->cancel.cancel();
    ++m_passNumber;
    QHash<QString, AccountCheck> checks = m_checks;
    for (const Remote& remote : kept)
        checks.insert(remote.name, AccountCheck::checking());
    m_checks = std::move(checks);
    m_asking = true;
    emit changed();
    Journal::info(JournalArea::account, u"pass"_s,
                  {{u"asking"_s, JournalValue::integer(kept.size())},
                   {u"of"_s, JournalValue::integer(m_host.remotes().size())},
                   {u"forced"_s, JournalValue::boolean(force)},
                   {u"rechecking"_s, JournalValue::integer(recheck.size())}});

    auto pass = std::make_shared<Pass>();
    pass->number = m_passNumber;
    pass->cancel = m_host.tasks().token().child();
    pass->remotes = kept;
    pass->facts = m_host.facts();
    pass->rclone = rclone;
    pass->detector = detector(rclone);
    pass->limit = m_parts.remoteLimit;
    m_pass = pass;
    m_host.tasks().start(runPass(QPointer<AccountsModel>(this), std::move(previous), std::move(pass)));
}

QCoro::Task<void> AccountsModel::runPass(QPointer<AccountsModel> self, std::shared_ptr<Pass> previous,
                                         std::shared_ptr<Pass> pass)
{
    // Two scans never run together, so their answers never interleave.
    if (previous)
        co_await previous->ended.wait();
    previous.reset();
    std::optional<std::optional<qint64>> stamp;
    if (self && !pass->cancel.isCancelled()) {
        AccountsHost& host = self->m_host;
        // rclone writes the tokens it renews into its file: a pass that changed nothing else must not
        // look like an edit of the configuration, while an edit made meanwhile (by the user, or a new
        // sign-in in a terminal) must still be seen. A change not yet read when the pass began is
        // never taken as read.
        const bool readBefore = host.configStamp() == host.configModified();
        const std::optional<QByteArray> before = co_await digestOf(pass->rclone, pass->cancel);
        // Named: g++ 12 destroys a temporary inside a co_await expression twice.
        AccountScan::Update update = [self](const QString& remote, const std::optional<Detection>& result) {
            if (self)
                self->recordAccount(remote, result);
        };
        co_await AccountScan::run(pass->remotes, pass->facts, pass->detector, pass->limit, host.clock(),
                                  std::move(update), pass->cancel);
        if (self && readBefore && before && !pass->cancel.isCancelled()) {
            const std::optional<qint64> modified = self->m_host.configModified();
            const std::optional<QByteArray> after = co_await digestOf(pass->rclone, pass->cancel);
            if (after == before)
                stamp = modified;
        }
    }
    if (self)
        self->endPass(pass->number, stamp);
    pass->ended.set();
}

void AccountsModel::recordAccount(const QString& remote, const std::optional<Detection>& result)
{
    if (!result || !m_host.settings().detectAccounts() || m_host.clientSwitchRunning() ||
        !m_host.switching().isEmpty() || !isListed(remote))
        return;
    QHash<QString, AccountCheck> checks = m_checks;
    if (const auto* failure = std::get_if<AccountFailure>(&*result)) {
        if (failure->kind() == Case::notSupported) {
            checks.remove(remote);
            setChecks(std::move(checks));
            return;
        }
        Journal::warning(JournalArea::account, u"result"_s,
                         {{u"remote"_s, JournalValue::remote(remote)},
                          {u"ok"_s, JournalValue::boolean(false)},
                          {u"why"_s, JournalValue::word(failure->word())}});
        m_failures.insert(remote, AccountFailureRecord{m_host.now(), *failure});
        checks.insert(remote, AccountCheck::failed(*failure));
        setChecks(std::move(checks));
        return;
    }
    const auto& account = std::get<DetectedAccount>(*result);
    Journal::info(JournalArea::account, u"result"_s,
                  {{u"remote"_s, JournalValue::remote(remote)},
                   {u"ok"_s, JournalValue::boolean(true)},
                   {u"has_picture"_s, JournalValue::boolean(account.pictureURL.has_value())}});
    m_failures.remove(remote);
    checks.remove(remote);
    setChecks(std::move(checks));
    AppSettings& settings = m_host.settings();
    m_host.rekeyingQuota([&settings, &remote, &account] {
        QMap<QString, DetectedAccount> detected = settings.detectedAccounts();
        detected.insert(remote, account);
        settings.setDetectedAccounts(detected);
    });
    refreshPictures();
}

void AccountsModel::refreshPictures()
{
    AppSettings& settings = m_host.settings();
    if (!settings.detectAccounts())
        return;
    QList<DetectedAccount> accounts = settings.detectedAccounts().values();
    m_host.tasks().start(m_pictures->sync(std::move(accounts), m_host.tasks().token()));
}

void AccountsModel::finishAccountPass(int number)
{
    endPass(number, std::nullopt);
}

void AccountsModel::endPass(int number, std::optional<std::optional<qint64>> stamp)
{
    if (number != m_passNumber)
        return;
    setAsking(false);
    QHash<QString, AccountCheck> checks = m_checks;
    checks.removeIf([](const auto& entry) { return entry.value().kind == AccountCheck::Kind::checking; });
    setChecks(std::move(checks));
    if (stamp)
        m_host.setConfigStamp(*stamp);
}

QCoro::Task<void> AccountsModel::passEnded()
{
    const std::shared_ptr<Pass> pass = m_pass;
    if (pass)
        co_await pass->ended.wait();
}

void AccountsModel::cancelPass()
{
    if (m_pass)
        m_pass->cancel.cancel();
}

QCoro::Task<Detection> AccountsModel::askOne(Remote remote, CancelToken cancel)
{
    if (!m_parts.http)
        co_return AccountFailure(Case::turnedOff);
    std::shared_ptr<AccountRclone> rclone = m_parts.rclone;
    if (!rclone) {
        const std::optional<RcloneService> service = m_host.service();
        if (!service)
            co_return AccountFailure(Case::rcloneFailed);
        rclone = std::make_shared<RcloneAccountRuns>(*service);
    }
    const AccountDetector asking = detector(std::move(rclone));
    const std::optional<RemoteFacts> facts = factsOf(m_host.facts(), remote.name);
    const std::chrono::nanoseconds limit = m_parts.remoteLimit;
    co_return co_await AccountScan::detect(remote, facts, asking, limit, m_host.clock(), cancel);
}

void AccountsModel::applyDetectSwitch()
{
    if (m_host.settings().detectAccounts()) {
        detectAccounts(false, {});
        return;
    }
    if (m_pass)
        m_pass->cancel.cancel();
    ++m_passNumber;
    m_failures.clear();
    m_asking = false;
    m_checks.clear();
    emit changed();
}

std::optional<AccountFailure> AccountsModel::accountProblem(const Remote& remote) const
{
    const auto check = m_checks.constFind(remote.name);
    if (check == m_checks.cend() || check->kind != AccountCheck::Kind::failed)
        return std::nullopt;
    return check->failure;
}

bool AccountsModel::isCheckingAccount(const Remote& remote) const
{
    return m_checks.value(remote.name, AccountCheck::failed(AccountFailure(Case::turnedOff))).kind ==
           AccountCheck::Kind::checking;
}

void AccountsModel::noteSignInExpired(const QString& remote, const AccountFailure& why)
{
    if (!isListed(remote))
        return;
    m_failures.insert(remote, AccountFailureRecord{m_host.now(), why});
    QHash<QString, AccountCheck> checks = m_checks;
    checks.insert(remote, AccountCheck::failed(why));
    setChecks(std::move(checks));
    Journal::warning(
        JournalArea::account, u"sign_in_marked"_s,
        {{u"remote"_s, JournalValue::remote(remote)}, {u"why"_s, JournalValue::word(why.word())}});
}

void AccountsModel::noteSignInWorks(const QString& remote)
{
    const auto check = m_checks.constFind(remote);
    if (check == m_checks.cend() || !isRenewable(*check))
        return;
    QHash<QString, AccountCheck> checks = m_checks;
    checks.remove(remote);
    m_failures.remove(remote);
    setChecks(std::move(checks));
}

void AccountsModel::noteSignInFailure(const TransferJob& job, const RcloneCause& cause)
{
    std::optional<AccountFailure> why;
    std::optional<QString> named;
    if (const auto* expired = std::get_if<RcloneCause::SignInExpired>(&cause.kind())) {
        why = AccountFailure(Case::signedOut);
        named = expired->remote;
    } else if (const auto* refused = std::get_if<RcloneCause::ClientRefused>(&cause.kind())) {
        why = AccountFailure(Case::clientRefused);
        named = refused->remote;
    }
    if (!why)
        return;
    const JobPlan& plan = job.plan();
    if (!named)
        named =
            RemoteLocation::remoteName(plan.kind == JobPlan::Kind::download ? plan.source : plan.destination);
    if (named)
        noteSignInExpired(*named, *why);
}

QSet<QString> AccountsModel::failedSignIns() const
{
    QSet<QString> out;
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        if (isRenewable(*it) || (it->failure && it->failure->kind() == Case::noToken))
            out.insert(it.key());
    }
    return out;
}

void AccountsModel::forget(const QSet<QString>& remotes)
{
    QHash<QString, AccountCheck> checks = m_checks;
    for (const QString& remote : remotes) {
        checks.remove(remote);
        m_failures.remove(remote);
    }
    setChecks(std::move(checks));
}

void AccountsModel::keepOnly(const QSet<QString>& remotes)
{
    QHash<QString, AccountCheck> checks = m_checks;
    checks.removeIf([&remotes](const auto& entry) { return !remotes.contains(entry.key()); });
    m_failures.removeIf([&remotes](const auto& entry) { return !remotes.contains(entry.key()); });
    setChecks(std::move(checks));
}

void AccountsModel::watchForNewSignIn()
{
    if (m_watch)
        m_watch->cancel();
    m_watch = std::make_unique<CancelToken>(m_host.tasks().token().child());
    m_host.tasks().start(watch(QPointer<AccountsModel>(this), *m_watch));
}

QCoro::Task<void> AccountsModel::watch(QPointer<AccountsModel> self, CancelToken cancel)
{
    const auto tick = self->m_parts.signInWatchTick;
    const int ticks = self->m_parts.signInWatchTicks;
    const auto stillDead = [](const AccountsModel& model) {
        for (const AccountCheck& check : model.m_checks)
            if (check.failure &&
                (check.failure->kind() == Case::signedOut || check.failure->kind() == Case::clientRefused))
                return true;
        return false;
    };
    bool ended = false;
    for (int i = 0; i < ticks && !ended; ++i) {
        if (!self)
            co_return;
        const bool slept = co_await self->m_host.clock().sleepFor(tick, cancel);
        if (!slept || cancel.isCancelled() || !self)
            co_return;
        AccountsHost& host = self->m_host;
        if (host.configModified() == host.configStamp() || !host.accountsMayAsk() || host.loadingRemotes())
            continue;
        co_await host.reloadIfConfigChanged();
        if (!self || cancel.isCancelled())
            co_return;
        co_await self->passEnded();
        if (!self || cancel.isCancelled())
            co_return;
        ended = !stillDead(*self);
    }
    if (self && self->m_watch && !cancel.isCancelled())
        self->m_watch.reset();
}

SignIn AccountsModel::signIn(const Remote& remote) const
{
    const std::optional<AccountIdentity> identity = m_host.accountIdentity(remote);
    const std::optional<AccountFailure> problem = accountProblem(remote);
    AccountStatus status = AccountStatus::unknown(problem);
    if (isCheckingAccount(remote))
        status = AccountStatus::checking(identity);
    else if (identity)
        status = AccountStatus::known(*identity, problem);
    return SignIn::of(remote, factsOf(m_host.facts(), remote.name), status,
                      m_host.settings().detectAccounts());
}

std::optional<AvatarSpec> AccountsModel::avatar(const QList<Remote>& remotes,
                                                const std::optional<QString>& label) const
{
    if (remotes.isEmpty() || (remotes.first().type != u"drive"_s && remotes.first().type != u"dropbox"_s))
        return std::nullopt;
    const QMap<QString, DetectedAccount> detected = m_host.settings().detectedAccounts();
    std::optional<QString> email;
    for (const Remote& remote : remotes) {
        const auto found = detected.constFind(remote.name);
        if (found != detected.cend()) {
            email = found->email;
            break;
        }
    }
    if (email)
        if (std::shared_ptr<const QImage> picture = m_pictures->image(*email))
            return AvatarSpec::ofPicture(std::move(picture));
    return AvatarSpec::of(label ? label : email);
}

AccountTally AccountsModel::accountTally() const
{
    QSet<QString> checking;
    QHash<QString, AccountFailure> problems;
    QList<std::optional<AccountSource>> sources;
    for (const Remote& remote : m_host.remotes()) {
        const auto check = m_checks.constFind(remote.name);
        if (check != m_checks.cend() && check->kind == AccountCheck::Kind::checking)
            checking.insert(remote.name);
        else if (check != m_checks.cend() && check->failure)
            problems.insert(remote.name, *check->failure);
        const std::optional<AccountIdentity> identity = m_host.accountIdentity(remote);
        sources.append(identity ? std::optional(identity->source) : std::nullopt);
    }
    return AccountTally(m_host.remotes(), m_host.facts(), m_host.settings().detectedAccounts(), checking,
                        problems, sources);
}

void AccountsModel::nameAccounts(const QHash<QString, QString>& names)
{
    AppSettings& settings = m_host.settings();
    m_host.rekeyingQuota([&settings, &names] {
        for (auto it = names.cbegin(); it != names.cend(); ++it)
            settings.setAccountName(it.value(), it.key());
    });
}

void AccountsModel::seed(QHash<QString, AccountCheck> checks)
{
    setChecks(std::move(checks));
}

} // namespace Ferrow
