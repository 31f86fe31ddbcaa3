/*
 * Moves Drive remotes one after another to the user's own Google client, keeping a copy of each
 * until its new sign-in has been checked. start and tryAgain queue names through begin, runAll
 * takes them in turn, and switchOne copies the remote, signs the original in and asks which
 * account answers. Then keep deletes the copy, or putBack gives it the old name again. A record is
 * written before the copy is made and dropped once the remote is settled; where it cannot be
 * settled the record stays for the launch recovery. stop and cancelCurrent set flags and interrupt
 * the sign-in or check under way, and the run reads the flags between steps.
 */
#include "Ferrow/GoogleClient/ClientSwitchModel.h"

#include "Ferrow/GoogleClient/SwitchSteps.h"
#include "RcloneKit/GoogleClient/ClientSwitchCommands.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"

#include <QRandomGenerator>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

using Case = RemoteSetupFailure::Case;
using FailureCase = AccountFailure::Case;

// Shown where a switch record stays in the settings, since the launch recovery works from that
// record.
const QString kRestart = u"Restart Ferrow to put this remote back first."_s;

// What a failed account check after a sign-in puts the remote back because of.
RemoteSetupFailure putBackReason(const AccountFailure& failure)
{
    // A denial ends in the default branch. switchOne has by then picked out the denials whose
    // reason says that the Drive API is off.
    switch (failure.kind()) {
    case FailureCase::locked:
        return RemoteSetupFailure(Case::configLocked);
    case FailureCase::offline:
        return RemoteSetupFailure(Case::offline);
    case FailureCase::signedOut:
        return RemoteSetupFailure(Case::signedOut);
    case FailureCase::clientRefused:
        return RemoteSetupFailure(Case::clientRefused);
    case FailureCase::rateLimited:
        return RemoteSetupFailure(Case::rateLimited);
    case FailureCase::cancelled:
        return RemoteSetupFailure(Case::cancelled);
    default:
        return RemoteSetupFailure(Case::failed);
    }
}

} // namespace

// begin calls shared_from_this, which needs a model that a shared pointer already owns.
std::shared_ptr<ClientSwitchModel> ClientSwitchModel::make(ClientSwitchHost& app, GoogleClient client)
{
    return std::shared_ptr<ClientSwitchModel>(new ClientSwitchModel(app, std::move(client)));
}

ClientSwitchModel::ClientSwitchModel(ClientSwitchHost& app, GoogleClient client)
    : m_app(app), m_client(std::move(client))
{
    // The rows are a snapshot of this moment; start brings the waiting ones up to date before a
    // run.
    const QMap<QString, DetectedAccount> detected = m_app.settings().detectedAccounts();
    for (const Remote& remote : candidates(m_app)) {
        const auto account = detected.constFind(remote.name);
        m_items.append(Item{
            remote.name, account == detected.cend() ? std::nullopt : std::optional<QString>(account->email),
            ItemState::waiting()});
    }
}

ClientSwitchModel::~ClientSwitchModel() = default;

// Keeps the order of the remote list. Working copies are passed over by name, and so is a remote
// that has no entry among the Drive clients.
QList<Remote> ClientSwitchModel::candidates(const ClientSwitchHost& app)
{
    QList<Remote> out;
    const QHash<QString, DriveClient>& clients = app.driveClients();
    const QHash<QString, AccountCheck>& checks = app.accountChecks();
    for (const Remote& remote : app.remotes()) {
        if (SetupCommands::isBackup(remote.name))
            continue;
        const auto client = clients.constFind(remote.name);
        if (client == clients.cend())
            continue;
        switch (*client) {
        case DriveClient::shared:
        case DriveClient::another:
            out.append(remote);
            break;
        case DriveClient::noSignIn:
            break;
        case DriveClient::yours: {
            // On the own client already: only a sign-in that no longer works is worth a new one.
            const auto check = checks.constFind(remote.name);
            if (check != checks.cend() && check->kind == AccountCheck::Kind::failed && check->failure &&
                (check->failure->kind() == FailureCase::signedOut ||
                 check->failure->kind() == FailureCase::clientRefused))
                out.append(remote);
            break;
        }
        }
    }
    return out;
}

const QSet<QString>& ClientSwitchModel::driveAPIOffCodes()
{
    static const QSet<QString> codes{u"accessNotConfigured"_s, u"SERVICE_DISABLED"_s};
    return codes;
}

// bounded(26) gives 0 to 25, so the letters run from a to z and six of them make 308,915,776
// possible words. Whether a word is already taken is not checked here.
QString ClientSwitchModel::randomLetters()
{
    QString out;
    // bounded() draws again rather than favour some letters.
    for (int i = 0; i < 6; ++i)
        out.append(QChar(u'a' + QRandomGenerator::system()->bounded(26)));
    return out;
}

// The first reason that holds wins: with a locked config and a transfer under way the answer is
// the lock. begin writes the short word to the journal.
std::optional<ClientSwitchModel::Refusal> ClientSwitchModel::refusal() const
{
    if (m_app.isLocked())
        return Refusal{RemoteSetupFailure(Case::configLocked).words(), u"config_locked"_s};
    if (!m_app.service())
        return Refusal{RemoteSetupFailure(Case::couldNotStart).words(), u"could_not_start"_s};
    if (!m_app.isNothingMoving() || m_app.recoveringClientSwitch())
        return Refusal{u"Wait until nothing is moving or scheduled."_s, u"busy"_s};
    return std::nullopt;
}

ClientSwitchModel::Counts ClientSwitchModel::counts() const
{
    Counts out;
    for (const Item& item : m_items) {
        if (item.state.is == ItemState::Case::done)
            ++out.done;
        else if (item.state.is == ItemState::Case::putBack)
            ++out.putBack;
        else if (item.state.is == ItemState::Case::skipped)
            ++out.skipped;
    }
    return out;
}

// A remote that was put back can be tried again at any time, a skipped one only if its skip is not
// marked lasting. An unknown name gives false, as do rows that are waiting, under way or done.
bool ClientSwitchModel::canTryAgain(const QString& name) const
{
    for (const Item& item : m_items)
        if (item.name == name)
            return item.state.is == ItemState::Case::putBack ||
                   (item.state.is == ItemState::Case::skipped && !m_lastingSkips.contains(name));
    return false;
}

// Only waiting rows are removed, so a row that has a result stays after its remote stops being a
// candidate. With a done, b waiting and c the only candidate now, the list becomes a done, c
// waiting. A remote that has a row in whatever state gets no second one.
void ClientSwitchModel::refreshWaiting()
{
    const QList<Remote> now = candidates(m_app);
    QSet<QString> names;
    for (const Remote& remote : now)
        names.insert(remote.name);
    QList<Item> items = m_items;
    items.removeIf([&names](const Item& item) {
        return item.state.is == ItemState::Case::waiting && !names.contains(item.name);
    });
    const QMap<QString, DetectedAccount> detected = m_app.settings().detectedAccounts();
    for (const Remote& remote : now) {
        if (std::any_of(items.cbegin(), items.cend(),
                        [&](const Item& item) { return item.name == remote.name; }))
            continue;
        const auto account = detected.constFind(remote.name);
        items.append(Item{remote.name,
                          account == detected.cend() ? std::nullopt : std::optional<QString>(account->email),
                          ItemState::waiting()});
    }
    // The changes were made on a copy, so the signal goes out only when the rows really differ.
    if (items != m_items) {
        m_items = std::move(items);
        emit changed();
    }
}

void ClientSwitchModel::start()
{
    if (m_isRunning)
        return;
    // When the run is going to be refused the rows are left alone; begin asks again and writes the
    // refusal to the journal.
    if (!refusal())
        refreshWaiting();
    QStringList names;
    for (const Item& item : m_items)
        if (item.state.is == ItemState::Case::waiting)
            names.append(item.name);
    begin(names);
}

void ClientSwitchModel::begin(const QStringList& names)
{
    if (m_isRunning || names.isEmpty())
        return;
    if (const std::optional<Refusal> refused = refusal()) {
        Journal::info(
            JournalArea::remote, u"client_switch_run"_s,
            {{u"step"_s, JournalValue::word(u"refused"_s)}, {u"why"_s, JournalValue::word(refused->word)}});
        return;
    }
    m_queue = names;
    m_stopping = false;
    // Set before the task starts, so a second start or begin returns at once even if the task has
    // not reached its first step.
    setRunning(true);
    m_app.setClientSwitchRunning(true);
    Journal::info(
        JournalArea::remote, u"client_switch_run"_s,
        {{u"step"_s, JournalValue::word(u"start"_s)}, {u"remotes"_s, JournalValue::integer(names.size())}});
    // The task gets its own shared pointer, which keeps the model alive until the run ends even if
    // the sheet and the window let go of it.
    m_app.tasks().start(runAll(shared_from_this()));
}

QCoro::Task<void> ClientSwitchModel::runAll(std::shared_ptr<ClientSwitchModel> self)
{
    ClientSwitchHost& app = self->m_app;
    const CancelToken lifetime = app.tasks().token();
    // Its answers would land in the middle of the switch.
    co_await app.endAccountPass();
    self->m_recheck.clear();
    // The queue is read afresh on each turn, so a name that tryAgain appends while the loop is
    // going is taken in the same run.
    while (!self->m_stopping && !self->m_queue.isEmpty() && !lifetime.isCancelled()) {
        const QString name = self->m_queue.takeFirst();
        const auto item = std::find_if(self->m_items.cbegin(), self->m_items.cend(),
                                       [&name](const Item& i) { return i.name == name; });
        if (item == self->m_items.cend() || item->state.is != ItemState::Case::waiting)
            continue;
        // Copied out, because the rows can change while switchOne is suspended and the iterator
        // would then point at nothing valid.
        const Item taken = *item;
        const Outcome outcome = co_await self->switchOne(taken);
        if (outcome == Outcome::switched)
            self->m_recheck.insert(name);
        else if (outcome == Outcome::stop)
            self->m_stopping = true;
    }
    self->m_queue.clear();
    self->setLink(std::nullopt);
    // Second and last attempt of this run at the copies that could not be deleted the first time.
    if (const std::optional<RcloneService> service = app.service()) {
        const QList<std::pair<QString, QString>> leftovers = self->m_leftovers;
        for (const auto& [copy, remote] : leftovers) {
            const bool gone = co_await self->dropCopy(copy, remote, *service, 2);
            if (gone)
                self->dropLeftover(copy);
        }
    }
    // Only this run's list is emptied. A copy that also withstood the second attempt keeps its
    // name in the settings.
    self->m_leftovers.clear();
    app.setClientSwitchRunning(false);
    const Counts counts = self->counts();
    Journal::info(JournalArea::remote, u"client_switch_run"_s,
                  {{u"step"_s, JournalValue::word(u"end"_s)},
                   {u"done"_s, JournalValue::integer(counts.done)},
                   {u"put_back"_s, JournalValue::integer(counts.putBack)},
                   {u"skipped"_s, JournalValue::integer(counts.skipped)},
                   {u"stopped"_s, JournalValue::boolean(self->m_stopping)}});
    // Holds the remotes that were switched, and those whose copy had vanished when they were to be
    // put back: for both, the account known so far may no longer be right.
    const QSet<QString> recheck = self->m_recheck;
    co_await app.reloadRemotes(false, recheck);
    // Comes after the reload, so begin starts no further run while the remote list is still the
    // one from before the switch.
    self->setRunning(false);
}

// Each way out before beginSwitch leaves the remote untouched and has nothing to undo. After it,
// each way out passes through failedCopy, putBack or keep, which clear the marks and decide
// whether the record stays.
QCoro::Task<ClientSwitchModel::Outcome> ClientSwitchModel::switchOne(Item item)
{
    const QString name = item.name;
    // A cancel counts for one remote only and is forgotten when the next begins; m_stopping counts
    // for the whole run.
    m_cancelled = false;
    setLink(std::nullopt);
    // Read again rather than taken from the row, since an account may have been detected after the
    // rows were made. The sign-in is later held against this value.
    const QMap<QString, DetectedAccount> detected = m_app.settings().detectedAccounts();
    const auto account = detected.constFind(name);
    const std::optional<QString> expect =
        account == detected.cend() ? std::nullopt : std::optional<QString>(account->email);
    for (Item& row : m_items)
        if (row.name == name) {
            row = Item{name, expect, ItemState::signingIn()};
            emit changed();
            break;
        }

    // The record maps the copy to its remote, so the remote is looked for among the values.
    // Finding it means that an earlier switch was never settled, and a new copy might then be made
    // of a half-switched remote.
    const QMap<QString, QString> backups = m_app.settings().clientSwitchBackups();
    if (std::find(backups.cbegin(), backups.cend(), name) != backups.cend())
        co_return skip(name, kRestart, u"kept_record"_s, true, Outcome::next);
    if (!SetupCommands::menuCanName(name))
        co_return skip(name, u"A name that is only digits cannot be switched here."_s, u"digits"_s, true,
                       Outcome::next);
    const std::optional<RcloneService> found = m_app.service();
    if (!found) {
        const RemoteSetupFailure why(Case::couldNotStart);
        co_return skip(name, why.words(), why.word(), false, Outcome::stop);
    }
    const RcloneService service = *found;
    const CancelToken token = m_app.tasks().token();

    QStringList before;
    std::exception_ptr listFailed;
    try {
        before = co_await RemoteSetup::names(service, token);
    } catch (...) {
        listFailed = std::current_exception();
    }
    if (listFailed) {
        // Without a list of names neither the remote nor a free working name can be checked, so
        // the run ends before anything is written.
        const RemoteSetupFailure why = RemoteSetupFailure::of(listFailed);
        co_return skip(name, why.words(), why.word(), false, Outcome::stop);
    }
    if (!before.contains(name)) {
        const RemoteSetupFailure why(Case::notThere);
        co_return skip(name, why.words(), u"not_there"_s, true, Outcome::next);
    }
    // The remote's own name is taken out, or it would count as a name already in use.
    QStringList others = before;
    others.removeAll(name);
    if (const auto problem = RemoteNameRules::problem(name, others, false, service.settings().features))
        co_return skip(name, RemoteNameRules::words(*problem), u"name_problem"_s, true, Outcome::next);
    const std::optional<QString> chosen = freeCopyName(before);
    if (!chosen)
        co_return skip(name, RemoteSetupFailure(Case::failed).words(), u"working_name"_s, false,
                       Outcome::next);
    const QString copy = *chosen;
    // Nothing has been written yet, so a stopped remote simply goes back to waiting for the next
    // start. This is tested before m_cancelled because stop sets both flags, and the remote would
    // otherwise end up as skipped.
    if (m_stopping) {
        set(name, ItemState::waiting());
        co_return Outcome::stop;
    }
    if (m_cancelled)
        co_return skip(name, RemoteSetupFailure(Case::cancelled).words(), u"cancelled"_s, false,
                       Outcome::next);

    // Recorded before rclone writes anything: a process that dies from here on leaves the record, and
    // the next launch gives the remote back its copy.
    m_app.beginSwitch(name, copy);
    m_app.hide(copy);
    reach(u"recorded"_s);
    // Carried out of the handler because C++ does not allow co_await inside a catch block, and
    // failedCopy has to be awaited.
    std::exception_ptr copyFailed;
    try {
        if (makeCopy)
            co_await makeCopy(service, name, copy);
        else
            co_await RemoteSetup::copyRemote(service, name, copy, token);
    } catch (...) {
        copyFailed = std::current_exception();
    }
    // Named: g++ 12 destroys a temporary inside a co_await expression twice.
    const RemoteSetupFailure cancelled(Case::cancelled);
    if (copyFailed) {
        const RemoteSetupFailure why = RemoteSetupFailure::of(copyFailed);
        co_return co_await failedCopy(name, copy, why, before, service);
    }
    reach(u"copied"_s);
    // The copy exists from here on, so an interruption has to go through putBack; a plain skip
    // would leave the copy and the record behind.
    if (interrupted())
        co_return co_await putBack(name, copy, service, cancelled, false);

    const std::optional<RemoteSetupFailure> signInFailure = co_await signIn(name, service);
    if (signInFailure) {
        const RemoteSetupFailure why = *signInFailure;
        // These two failures end the run. After another sign-in failure the run goes on with the
        // next remote, provided this one could be put back.
        const bool stopRun = why.kind() == Case::signInRefused || why.kind() == Case::signInBusy;
        co_return co_await putBack(name, copy, service, why, stopRun);
    }
    reach(u"signed_in"_s);
    if (interrupted())
        co_return co_await putBack(name, copy, service, cancelled, false);

    set(name, ItemState::checking());
    // Used as it stands only if the remote list has lost the name in the meantime; otherwise the
    // listed remote replaces it.
    Remote remote{name, u"drive"_s, std::nullopt};
    for (const Remote& listed : m_app.remotes())
        if (listed.name == name) {
            remote = listed;
            break;
        }
    const Detection answer = co_await ask(remote);
    // Tested before the answer is read, so an interruption puts the remote back even if the right
    // account has answered.
    if (interrupted())
        co_return co_await putBack(name, copy, service, cancelled, false);

    if (const auto* signedIn = std::get_if<DetectedAccount>(&answer)) {
        // Addresses that differ only in capitals count as the same account. If no account was on
        // record, whichever one signed in is accepted.
        if (expect && signedIn->email.compare(*expect, Qt::CaseInsensitive) != 0) {
            const RemoteSetupFailure another(Case::anotherAccount);
            co_return co_await putBack(name, copy, service, another, false);
        }
        co_return co_await keep(name, copy, service);
    }
    const AccountFailure& failure = std::get<AccountFailure>(answer);
    // Google switches an API on for a whole project, so the remaining remotes would meet the same
    // denial with this client; the run stops here.
    if (failure.kind() == FailureCase::denied && driveAPIOffCodes().contains(failure.reason())) {
        const RemoteSetupFailure off(Case::driveAPIOff);
        co_return co_await putBack(name, copy, service, off, true);
    }
    const RemoteSetupFailure because = putBackReason(failure);
    co_return co_await putBack(name, copy, service, because, false);
}

QCoro::Task<ClientSwitchModel::Outcome> ClientSwitchModel::failedCopy(QString name, QString copy,
                                                                      RemoteSetupFailure failure,
                                                                      QStringList before,
                                                                      RcloneService service)
{
    // The copy counts as present until a listing shows that it is not. If the listing fails too,
    // the record is kept, so that a copy nobody could see is not forgotten.
    bool mayBeThere = true;
    QStringList now;
    try {
        now = co_await RemoteSetup::names(service, m_app.tasks().token());
        mayBeThere = now.contains(copy);
    } catch (...) {
        mayBeThere = true;
    }
    m_app.endSwitch(name, copy, mayBeThere);
    m_app.unhide(copy);
    if (mayBeThere)
        co_return skip(name, kRestart, failure.word(), true, Outcome::stop);
    // Compared as sets, so order does not matter: a, b before and b, a now lets the run go on,
    // while a, b, c now stops it, because the config changed in a way this step cannot account
    // for.
    const QSet<QString> was(before.cbegin(), before.cend());
    const QSet<QString> is(now.cbegin(), now.cend());
    co_return skip(name, failure.words(), failure.word(), false, was == is ? Outcome::next : Outcome::stop);
}

QCoro::Task<std::optional<RemoteSetupFailure>> ClientSwitchModel::signIn(QString name, RcloneService service)
{
    std::unique_ptr<SignInRun> run;
    try {
        if (makeSignIn)
            run = co_await makeSignIn(service, name, m_client);
        else
            run = co_await ClientSwitchCommands::startClientSwitch(service, name, m_client);
    } catch (...) {
        co_return RemoteSetupFailure::of(std::current_exception());
    }
    run->limit(signInLimit);
    // Borrowed so that cancelCurrent can reach the sign-in. The local pointer owns it, so this one
    // is cleared before the function returns.
    m_run = run.get();
    SignInRun* watched = run.get();
    // The application's end stops the sign-in, so this run ends with it.
    const CancelRegistration onEnd(m_app.tasks().token(), watched, [watched] { watched->stop(); });
    // A cancel that came while the sign-in was being started found m_run still null and could not
    // stop it, so that is made up for here.
    if (interrupted())
        run->stop();
    // Starts out as a failure, so a sign-in whose events run out without a final one is not taken
    // for a success. An empty result means signed in.
    std::optional<RemoteSetupFailure> out = RemoteSetupFailure(Case::signInFailed);
    while (true) {
        const std::optional<SignInRun::Event> event = co_await run->next();
        if (!event)
            break;
        // A link and a missing browser are only news on the way and the loop goes on; the first
        // event of another sort settles the result.
        if (const auto* link = event->asLink()) {
            setLink(link->url);
            reach(u"signing_in"_s);
            continue;
        }
        if (event->isNoBrowser())
            continue;
        if (const auto* failed = event->asFailed())
            out = failed->failure;
        else
            out = std::nullopt;
        break;
    }
    m_run = nullptr;
    setLink(std::nullopt);
    co_return out;
}

QCoro::Task<Detection> ClientSwitchModel::ask(Remote remote)
{
    // A token of its own lets cancelCurrent end this check alone, while the end of the application
    // still reaches it through the parent.
    const CancelToken cancel = m_app.tasks().token().child();
    m_asking = cancel;
    Detection answer = AccountFailure(FailureCase::cancelled);
    if (check)
        answer = co_await check(remote);
    else
        answer = co_await m_app.askAccount(remote, cancel);
    m_asking.reset();
    // A cancel overrides whatever came back. The replaceable check is not given the token and may
    // well return an account after the cancel.
    if (cancel.isCancelled())
        answer = AccountFailure(FailureCase::cancelled);
    co_return answer;
}

QCoro::Task<ClientSwitchModel::Outcome> ClientSwitchModel::keep(QString name, QString copy,
                                                                RcloneService service)
{
    // A copy that cannot be deleted does not undo the switch. Its name is stored as a leftover
    // before endSwitch drops the record, so the settings name it throughout.
    const bool gone = co_await dropCopy(copy, name, service, 1);
    if (!gone)
        addLeftover(copy, name);
    m_app.endSwitch(name, copy, false);
    m_app.unhide(copy);
    m_app.noteSignInWorks(name);
    set(name, ItemState::done());
    note(name, u"done"_s, std::nullopt);
    co_return Outcome::switched;
}

QCoro::Task<ClientSwitchModel::Outcome> ClientSwitchModel::putBack(QString name, QString copy,
                                                                   RcloneService service,
                                                                   RemoteSetupFailure because, bool stopRun)
{
    setLink(std::nullopt);
    const CancelToken token = m_app.tasks().token();
    QStringList listed;
    try {
        listed = co_await RemoteSetup::names(service, token);
    } catch (...) {
        // What exists is unknown without a listing, so nothing is moved and the record stays.
        co_return putBackFailed(name, copy, RemoteSetupFailure::of(std::current_exception()));
    }
    const Outcome after = stopRun ? Outcome::stop : Outcome::next;
    // There is nothing left to give back, so the record is dropped too: the launch recovery would
    // look for the same missing copy.
    if (!listed.contains(copy)) {
        m_app.endSwitch(name, copy, false);
        m_app.unhide(copy);
        Journal::error(JournalArea::remote, u"client_switch_put_back_failed"_s,
                       {{u"remote"_s, JournalValue::remote(name)},
                        {u"cause"_s, JournalValue::word(u"copy_not_found"_s)}});
        m_recheck.insert(name);
        co_return skip(name, u"The backup copy was not found. The remote was left as it is."_s,
                       u"copy_not_found"_s, false, after);
    }

    // The switched remote steps aside before the copy takes its name and is deleted only after: a
    // failed or cut-off step leaves both, and the record, never the copy alone under a hidden name.
    std::optional<QString> aside;
    // If the remote itself is missing, its name is free already; aside stays empty and there is
    // nothing to delete afterwards.
    if (listed.contains(name)) {
        aside = freeCopyName(listed);
        if (!aside)
            co_return putBackFailed(name, copy, RemoteSetupFailure(Case::failed));
        // Named before it exists, so that a process that dies after the move deletes it at the next
        // launch.
        QStringList leftovers = m_app.settings().clientSwitchLeftovers();
        leftovers.append(*aside);
        m_app.settings().setClientSwitchLeftovers(leftovers);
        // Written out at once, because the name has to be stored before giveBack begins to move
        // anything.
        m_app.settings().store().flush();
    }
    std::exception_ptr failed;
    try {
        co_await SwitchSteps::giveBack(service, name, copy, aside, token, reached);
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed)
        co_return putBackFailed(name, copy, RemoteSetupFailure::of(failed));
    reach(u"renamed"_s);
    // The record goes only after giveBack has succeeded; until then it is what a later launch
    // would restore the remote from.
    m_app.endSwitch(name, copy, false);
    m_app.unhide(copy);
    if (aside) {
        // The remote has its old name again, so a failure here does not change the result. The
        // name is in the settings already, which is why only the run's own list is added to for
        // the second attempt.
        const bool gone = co_await dropCopy(*aside, name, service, 1);
        if (gone)
            dropLeftover(*aside);
        else
            m_leftovers.append({*aside, name});
    }
    set(name, ItemState::putBack(because));
    note(name, u"put_back"_s, because.word());
    co_return after;
}

ClientSwitchModel::Outcome ClientSwitchModel::putBackFailed(const QString& name, const QString& copy,
                                                            const RemoteSetupFailure& why)
{
    // Passing true keeps the record. The skip is lasting and the run stops, so the remote is left
    // to the launch recovery.
    m_app.endSwitch(name, copy, true);
    m_app.unhide(copy);
    Journal::error(JournalArea::remote, u"client_switch_put_back_failed"_s,
                   {{u"remote"_s, JournalValue::remote(name)}, {u"cause"_s, JournalValue::word(why.word())}});
    return skip(name, kRestart, u"put_back_failed"_s, true, Outcome::stop);
}

// Answers whether the copy is gone, so one that was not there to begin with counts as deleted. The
// attempt number and the name of the remote it belongs to serve the journal alone.
QCoro::Task<bool> ClientSwitchModel::dropCopy(QString copy, QString of, RcloneService service, int attempt)
{
    std::exception_ptr failed;
    try {
        if (removeCopy)
            co_await removeCopy(service, copy);
        else
            co_await RemoteSetup::removeRemote(service, copy, m_app.tasks().token());
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed)
        co_return true;
    const RemoteSetupFailure why = RemoteSetupFailure::of(failed);
    if (why.kind() == Case::notThere)
        co_return true;
    Journal::error(JournalArea::remote, u"client_switch_copy_left"_s,
                   {{u"remote"_s, JournalValue::remote(of)},
                    {u"attempt"_s, JournalValue::integer(attempt)},
                    {u"cause"_s, JournalValue::word(why.word())}});
    co_return false;
}

ClientSwitchModel::Outcome ClientSwitchModel::skip(const QString& name, const QString& sentence,
                                                   const QString& why, bool lasting, Outcome outcome)
{
    // The mark is settled before the row is set, so canTryAgain already answers correctly when
    // listeners hear of the new state. It has its own signal because set stays silent when the
    // sentence is the same as before.
    const bool changedLasting = lasting ? !m_lastingSkips.contains(name) : m_lastingSkips.contains(name);
    if (lasting)
        m_lastingSkips.insert(name);
    else
        m_lastingSkips.remove(name);
    if (changedLasting)
        emit changed();
    set(name, ItemState::skipped(sentence));
    note(name, u"skipped"_s, why);
    return outcome;
}

std::optional<QString> ClientSwitchModel::freeCopyName(const QStringList& listed) const
{
    const QMap<QString, QString> backups = m_app.settings().clientSwitchBackups();
    const QStringList leftovers = m_app.settings().clientSwitchLeftovers();
    // A name found only in the settings is taken as well, though rclone no longer lists it: a new
    // copy under a leftover's name could be deleted at the next launch.
    return SwitchSteps::freeCopyName(letters, [&](const QString& candidate) {
        return listed.contains(candidate) || backups.contains(candidate) || leftovers.contains(candidate);
    });
}

// The settings outlive the process, while m_leftovers gives this run its second attempt at the
// end.
void ClientSwitchModel::addLeftover(const QString& copy, const QString& remote)
{
    QStringList leftovers = m_app.settings().clientSwitchLeftovers();
    leftovers.append(copy);
    m_app.settings().setClientSwitchLeftovers(leftovers);
    m_leftovers.append({copy, remote});
}

void ClientSwitchModel::dropLeftover(const QString& copy)
{
    QStringList leftovers = m_app.settings().clientSwitchLeftovers();
    if (leftovers.removeAll(copy) > 0)
        m_app.settings().setClientSwitchLeftovers(leftovers);
}

void ClientSwitchModel::tryAgain(const QString& name)
{
    if (!canTryAgain(name))
        return;
    // During a run the name joins the end of the queue, and no second run is begun.
    if (m_isRunning) {
        set(name, ItemState::waiting());
        m_queue.append(name);
        return;
    }
    // Asked before the row goes back to waiting, so a refused retry leaves its result and sentence
    // in view.
    if (refusal())
        return;
    set(name, ItemState::waiting());
    begin({name});
}

void ClientSwitchModel::cancelCurrent()
{
    if (!m_isRunning)
        return;
    // The flag covers the moments when neither a sign-in nor a check is there to be interrupted. A
    // put-back under way does not read it and goes on to its end.
    m_cancelled = true;
    if (m_run)
        m_run->stop();
    if (m_asking)
        m_asking->cancel();
}

void ClientSwitchModel::stop()
{
    if (!m_isRunning)
        return;
    // Set ahead of the cancel, so a step that resumes because of it already finds that the run is
    // to end.
    m_stopping = true;
    cancelCurrent();
}

void ClientSwitchModel::openSignInPage()
{
    if (m_link)
        m_app.desktop().openAddress(*m_link);
}

void ClientSwitchModel::showSample(QList<Item> items, std::optional<QUrl> link, QSet<QString> lasting)
{
    m_items = std::move(items);
    m_link = std::move(link);
    m_lastingSkips = std::move(lasting);
    // Follows from the rows, as no task is started: one row signing in or being checked makes the
    // model look busy.
    m_isRunning = std::any_of(m_items.cbegin(), m_items.cend(), [](const Item& item) {
        return item.state.is == ItemState::Case::signingIn || item.state.is == ItemState::Case::checking;
    });
    emit changed();
}

// A name without a row is ignored, and setting the state a row already has sends no signal.
void ClientSwitchModel::set(const QString& name, ItemState state)
{
    for (Item& item : m_items)
        if (item.name == name) {
            if (item.state == state)
                return;
            item.state = std::move(state);
            emit changed();
            return;
        }
}

void ClientSwitchModel::setLink(std::optional<QUrl> link)
{
    if (link == m_link)
        return;
    m_link = std::move(link);
    emit changed();
}

void ClientSwitchModel::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit changed();
}

void ClientSwitchModel::note(const QString& name, const QString& state,
                             const std::optional<QString>& why) const
{
    JournalFields fields{{u"remote"_s, JournalValue::remote(name)}, {u"state"_s, JournalValue::word(state)}};
    if (why)
        fields.append({u"why"_s, JournalValue::word(*why)});
    Journal::info(JournalArea::remote, u"client_switch"_s, fields);
}

} // namespace Ferrow
