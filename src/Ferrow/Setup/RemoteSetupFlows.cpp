/*
 * Drives the sheet that adds, edits, renames or removes a remote: plain calls such as go(),
 * remove() or useChosenDrive() check that they may run, then start coroutines that await rclone
 * and move the model from step to step. A new server is made in one go, while a browser sign-in
 * passes through signing in, picking a drive (Google Drive alone) and naming. Between sign-in and
 * naming the remote exists half made, and m_madeRemote holds its name until finishNaming()
 * completes it or discardIfUnfinished() takes it away. A hidden name and a note on disk go with
 * that half-made state and are cleared with it. closed() can come during an await, so the sign-in
 * and drive-listing flows look at m_isOpen again afterwards.
 */
#include "Ferrow/Setup/RemoteSetupModel.h"

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "RcloneKit/Util/Trim.h"

#include <QDateTime>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

// Every flow sets the working step at once and runs its rclone work in one task that holds the model;
// a throw ends it in the failed step with the setup failure of the error. Between its awaits a task
// runs on the main thread, so the views never see a half-changed state.
namespace Ferrow {

namespace {

using Case = RemoteSetupModel::Step::Case;
using M = RemoteSetupModel::Mode::Case;

} // namespace

void RemoteSetupModel::startFlow(QCoro::Task<void> (*flow)(std::shared_ptr<RemoteSetupModel>))
{
    // The flow gets its own shared pointer, which keeps the model alive through its awaits, so the
    // model must be owned by a shared_ptr. Callers set the step first: a QCoro task runs at once
    // up to its first suspension, and a step set afterwards could overwrite one the flow had
    // already reached.
    m_app.tasks().start(flow(shared_from_this()));
}

void RemoteSetupModel::fail(std::exception_ptr error)
{
    setStep(Step::failedWith(RemoteSetupFailure::of(error)));
}

// For errors that closing the sheet may itself cause: closed() cancels the token, the awaited
// command throws, and there is no sheet left to show it.
void RemoteSetupModel::failUnlessClosed(std::exception_ptr error)
{
    if (m_isOpen)
        fail(error);
}

// Rebuilds the sign-in's command words from m_kind and m_client, so both must still be what they
// were when the sign-in started; the clean-up passes these words to discardHalfMade().
QStringList RemoteSetupModel::signInWords(const QString& name) const
{
    return SetupCommands::signIn(name, m_kind.value_or(NewRemoteKind::googleDrive), m_client);
}

void RemoteSetupModel::noteSignIn(const QString& name)
{
    const std::optional<QString> path = m_app.pendingSignIns();
    if (!path || !m_kind)
        return;
    PendingSignIns::Record record{name, *m_kind, QDateTime::currentDateTimeUtc(), ::getpid(), std::nullopt};
    if (m_client)
        record.clientId = m_client->id;
    // A sign-in goes on without its note: the user is at hand to see the remote it makes.
    if (const auto why = PendingSignIns::add(*path, record))
        Journal::warning(JournalArea::remote, u"setup_pending_unwritten"_s,
                         {{u"why"_s, JournalValue::message(*why)}});
}

// The counterpart of noteSignIn(). It comes after the remote is discarded or fully named; dropped
// earlier, a crash in between would leave a half-made remote with no note of it.
void RemoteSetupModel::forgetSignIn(const QString& name)
{
    if (const std::optional<QString> path = m_app.pendingSignIns())
        PendingSignIns::remove(*path, name);
}

void RemoteSetupModel::go()
{
    if (whyNot())
        return;
    switch (m_mode.is) {
    // Removal has its own entry, remove(), so the general action does nothing in this mode.
    case M::remove:
        return;
    case M::rename:
        rename();
        return;
    case M::add:
        if (!m_kind)
            return;
        if (*m_kind == NewRemoteKind::server) {
            if (m_app.service()) {
                setStep(Step::of(Case::working));
                // The same action serves two steps of a browser sign-in: from the form it starts
                // signIn(), from naming it runs finishNaming(). The naming test must come first
                // and before the step changes to working, or confirming the name would start a
                // second sign-in.
                startFlow(&RemoteSetupModel::addServer);
            }
        } else if (m_step.is == Case::naming) {
            if (m_app.service() && m_madeRemote) {
                setStep(Step::of(Case::working));
                startFlow(&RemoteSetupModel::finishNaming);
            }
        } else if (m_app.service()) {
            // Fixed before the flow starts, since signIn(), the note and signInWords() all read
            // m_client. Kinds other than Google Drive get none, which also clears one left from an
            // earlier try.
            m_client = *m_kind == NewRemoteKind::googleDrive ? m_app.googleClient() : std::nullopt;
            setStep(Step::of(Case::working));
            startFlow(&RemoteSetupModel::signIn);
        }
        return;
    case M::edit:
        // An empty m_kind compares unequal to server, so it needs no check of its own. The check
        // of m_mode.remote does matter: saveServer() dereferences it.
        if (m_kind == NewRemoteKind::server && m_app.service() && m_mode.remote) {
            setStep(Step::of(Case::working));
            startFlow(&RemoteSetupModel::saveServer);
        }
        return;
    }
}

void RemoteSetupModel::choose(NewRemoteKind kind)
{
    update(m_kind, std::optional(kind));
    setStep(Step::of(Case::form));
}

// Repeats the checks of go(), so a direct call is held to the same conditions; renameFlow()
// dereferences the remote and the service without asking again.
void RemoteSetupModel::rename()
{
    if (!m_app.service() || m_mode.is != M::rename || !m_mode.remote || whyNot())
        return;
    setStep(Step::of(Case::working));
    startFlow(&RemoteSetupModel::renameFlow);
}

void RemoteSetupModel::remove()
{
    if (!m_app.service() || m_mode.is != M::remove || !m_mode.remote)
        return;
    setStep(Step::of(Case::working));
    startFlow(&RemoteSetupModel::removeFlow);
}

QCoro::Task<void> RemoteSetupModel::addServer(std::shared_ptr<RemoteSetupModel> self)
{
    // The form's values are copied before the first await, so typing while rclone works cannot mix
    // two versions of the server. The trimmed label is what the user sees; the remote's own name
    // is derived from it by freeName(), given the names already held.
    const std::optional<RcloneService> service = self->m_app.service();
    const ServerRemote server = self->server();
    const QString label = Trim::blanks(self->m_name);
    const QStringList held = self->namesHeld();
    const CancelToken token = self->m_token;
    QString name;
    try {
        name = co_await RemoteSetup::freeName(*service, label, held, token);
        co_await RemoteSetup::createServer(*service, name, label, server, token,
                                           self->m_app.pendingSignIns());
    } catch (...) {
        self->fail(std::current_exception());
        co_return;
    }
    const std::optional<QString> opening = name;
    co_await finish(self, opening, std::nullopt);
}

QCoro::Task<void> RemoteSetupModel::saveServer(std::shared_ptr<RemoteSetupModel> self)
{
    const std::optional<RcloneService> service = self->m_app.service();
    const ServerRemote server = self->server();
    const QString name = self->m_mode.remote->name;
    const CancelToken token = self->m_token;
    try {
        co_await RemoteSetup::updateServer(*service, name, server, token, self->m_app.pendingSignIns());
    } catch (...) {
        self->fail(std::current_exception());
        co_return;
    }
    // The name is unchanged by an edit, so it is passed for reopening: a browser already showing
    // this remote loads it again with the new settings.
    const std::optional<QString> reopening = name;
    co_await finish(self, std::nullopt, reopening);
}

QCoro::Task<void> RemoteSetupModel::renameFlow(std::shared_ptr<RemoteSetupModel> self)
{
    const QString name = self->m_mode.remote->name;
    const bool written = co_await writeLabel(self, name);
    if (!written)
        co_return;
    co_await self->m_app.reloadRemotes(false, {});
    if (self->m_browser)
        self->m_browser->setSheet(std::nullopt);
}

// Returns true once the label is written. On an error it sets the failed step itself, so callers
// just stop. The name is taken by value because a reference could dangle across the await.
QCoro::Task<bool> RemoteSetupModel::writeLabel(std::shared_ptr<RemoteSetupModel> self, QString name)
{
    const std::optional<RcloneService> service = self->m_app.service();
    const QString label = Trim::blanks(self->m_name);
    const CancelToken token = self->m_token;
    try {
        co_await RemoteSetup::setLabel(*service, name, label, token);
    } catch (...) {
        self->fail(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> RemoteSetupModel::removeFlow(std::shared_ptr<RemoteSetupModel> self)
{
    const std::optional<RcloneService> service = self->m_app.service();
    const QString name = self->m_mode.remote->name;
    const CancelToken token = self->m_token;
    try {
        co_await RemoteSetup::removeRemote(*service, name, token);
    } catch (...) {
        self->fail(std::current_exception());
        co_return;
    }
    // Reached only when rclone has removed the remote; after a failure the application and the
    // browser keep it. The browser is looked up after the reload, since it may have changed during
    // the await.
    self->m_app.remoteRemoved(name);
    co_await self->m_app.reloadRemotes(false, {});
    if (self->m_browser) {
        self->m_browser->forget(name);
        self->m_browser->setSheet(std::nullopt);
    }
}

QCoro::Task<void> RemoteSetupModel::signIn(std::shared_ptr<RemoteSetupModel> self)
{
    const std::optional<RcloneService> service = self->m_app.service();
    const NewRemoteKind kind = *self->m_kind;
    const std::optional<GoogleClient> client = self->m_client;
    const QString seed = kind == NewRemoteKind::googleDrive ? u"Google Drive"_s
                         : kind == NewRemoteKind::dropbox   ? u"Dropbox"_s
                                                            : u"Server"_s;
    const QStringList held = self->namesHeld();
    const CancelToken token = self->m_token;
    QString name;
    try {
        name = co_await RemoteSetup::freeName(*service, seed, held, token);
    } catch (...) {
        self->failUnlessClosed(std::current_exception());
        co_return;
    }
    // Closed while the name was looked for: nothing was started or written.
    if (!self->m_isOpen)
        co_return;
    // Hidden before rclone can write it, so a reload during the sign-in does not list a half-made
    // remote. The matching unhide() comes with a failed start, a failed sign-in, a discard or a
    // finished naming.
    self->m_app.hide(name);
    // Noted before rclone writes anything: a Ferrow that dies from here on leaves a note for the next
    // launch, which removes what this sign-in wrote.
    self->noteSignIn(name);
    std::unique_ptr<SignInRun> started;
    try {
        if (self->makeSignIn)
            started = co_await self->makeSignIn(*service, name, kind, client);
        else
            started = co_await RemoteSetup::startSignIn(*service, name, kind, client);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        self->forgetSignIn(name);
        self->m_app.unhide(name);
        self->failUnlessClosed(error);
        co_return;
    }
    started->limit(self->signInLimit);
    // Kept in the model so that closed() can stop it. The loop below works through the plain
    // pointer, so m_run must stay set until a final event has been read.
    self->m_run = std::move(started);
    SignInRun* run = self->m_run.get();
    if (self->m_isOpen)
        self->setStep(Step::of(Case::signingIn));
    // The sheet's close and the application's end stop the sign-in, so this task ends with them; a
    // sheet closed while rclone was being started stops it at once, before it can sign anyone in.
    const CancelRegistration onEnd(token, run, [run] { run->stop(); });
    // A link or a missing browser is news, not an end. For the events link, no browser, signed in,
    // the first fills m_link, the second sets m_browserNotOpened, and the third falls through the
    // tests below to signedIn().
    while (true) {
        const std::optional<SignInRun::Event> event = co_await run->next();
        if (!event)
            break;
        if (const auto* link = event->asLink()) {
            self->update(self->m_link, std::optional(link->url));
            continue;
        }
        if (event->isNoBrowser()) {
            self->update(self->m_browserNotOpened, true);
            continue;
        }
        if (const auto* failed = event->asFailed()) {
            const RemoteSetupFailure why = failed->failure;
            const QStringList words = self->signInWords(name);
            // The note is dropped after this await, not before: if the application dies during the
            // clean-up, the next launch still finds it.
            co_await RemoteSetup::discardHalfMade(*service, name, words);
            self->m_run.reset();
            self->forgetSignIn(name);
            self->m_app.unhide(name);
            // A cancel after the sheet closed is the expected end and stays silent. Other
            // failures, and a cancel while the sheet is open, reach the failed step.
            if (why.kind() == RemoteSetupFailure::Case::cancelled && !self->m_isOpen)
                co_return;
            self->setStep(Step::failedWith(why));
            co_return;
        }
        self->m_run.reset();
        // Signed in just as the sheet closed: the remote was made for a sheet no one sees.
        if (!self->m_isOpen) {
            // m_madeRemote is not set yet, so discardIfUnfinished() in closed() found nothing to
            // do and the remote is discarded once, here.
            co_await discard(self, name);
            co_return;
        }
        co_await signedIn(self, name);
        co_return;
    }
}

QCoro::Task<void> RemoteSetupModel::signedIn(std::shared_ptr<RemoteSetupModel> self, QString name)
{
    // From here closing the sheet discards the remote, and tryAgain() resumes with it instead of
    // signing in anew.
    self->m_madeRemote = name;
    if (self->m_kind == NewRemoteKind::googleDrive) {
        co_await loadDrives(self, name);
        co_return;
    }
    // Dropbox has no drive to pick, so that part counts as done and a failed naming returns to
    // naming.
    self->m_driveWritten = true;
    self->setName(u"Dropbox"_s);
    self->setStep(Step::of(Case::naming));
}

QCoro::Task<void> RemoteSetupModel::loadDrives(std::shared_ptr<RemoteSetupModel> self, QString name)
{
    const std::optional<RcloneService> service = self->m_app.service();
    if (!service)
        co_return;
    self->setStep(Step::of(Case::working));
    const CancelToken token = self->m_token;
    QList<SharedDriveChoice> drives;
    std::optional<RemoteSetupFailure> problem;
    try {
        if (self->listDrives)
            drives = co_await self->listDrives(*service, name);
        else
            drives = co_await RemoteSetup::sharedDrives(*service, name, token);
    } catch (...) {
        // Kept rather than shown as a failed step: the drive step opens with the problem, and the
        // list can be asked for again.
        problem = RemoteSetupFailure::of(std::current_exception());
    }
    if (!self->m_isOpen)
        co_return;
    self->takeDrives(std::move(drives), std::move(problem));
}

// startFlow() takes flows whose sole argument is the model; this one needs a name too, so its
// callers hand it to the task list themselves.
QCoro::Task<void> RemoteSetupModel::loadDrivesFlow(std::shared_ptr<RemoteSetupModel> self, QString name)
{
    co_await loadDrives(std::move(self), std::move(name));
}

void RemoteSetupModel::takeDrives(QList<SharedDriveChoice> drives, std::optional<RemoteSetupFailure> problem)
{
    if (problem)
        drives.clear();
    // Must be read before the list is moved away. With no problem in add mode, an empty list
    // selects the personal drive, while two drives leave the choice open and useChosenDrive() does
    // nothing until one is picked. After a problem the list is empty too, but that says nothing
    // about the account, so nothing is selected.
    const bool none = drives.isEmpty();
    update(m_drives, std::move(drives));
    update(m_drivesProblem, problem);
    update(m_driveFilter, QString());
    // An account without shared drives has only its own to add; an edit chooses nothing for the user.
    if (!problem && none && m_mode.is != M::edit)
        update(m_chosenDrive, std::optional(DriveChoice::personal()));
    else
        update(m_chosenDrive, std::optional<DriveChoice>());
    setStep(Step::of(Case::pickingDrive));
}

void RemoteSetupModel::chooseDrive()
{
    if (m_mode.is != M::edit || !m_mode.remote)
        return;
    m_app.tasks().start(loadDrivesFlow(shared_from_this(), m_mode.remote->name));
}

void RemoteSetupModel::listDrivesAgain()
{
    const QString name =
        m_mode.is == M::edit && m_mode.remote ? m_mode.remote->name : m_madeRemote.value_or(QString());
    m_app.tasks().start(loadDrivesFlow(shared_from_this(), name));
}

void RemoteSetupModel::useChosenDrive()
{
    if (!m_app.service() || !m_chosenDrive)
        return;
    setStep(Step::of(Case::working));
    startFlow(&RemoteSetupModel::useDrive);
}

QCoro::Task<void> RemoteSetupModel::useDrive(std::shared_ptr<RemoteSetupModel> self)
{
    const std::optional<RcloneService> service = self->m_app.service();
    const DriveChoice choice = *self->m_chosenDrive;
    const bool editing = self->m_mode.is == M::edit && self->m_mode.remote;
    const QString name = editing ? self->m_mode.remote->name : self->m_madeRemote.value_or(QString());
    const CancelToken token = self->m_token;
    // A shared drive must be in the list last loaded: with A and B listed, a choice of C fails
    // before anything is written.
    if (choice.sharedId) {
        const QList<SharedDriveChoice>& listed = self->m_drives;
        const bool known = std::any_of(listed.begin(), listed.end(),
                                       [&](const SharedDriveChoice& d) { return d.id == *choice.sharedId; });
        if (!known) {
            self->setStep(Step::failedWith(RemoteSetupFailure(RemoteSetupFailure::Case::failed)));
            co_return;
        }
    }
    // A new remote left on the personal drive needs no write. An edit writes even an empty shared
    // id, because the remote may have pointed at a shared drive before.
    if (choice.sharedId || editing) {
        try {
            co_await RemoteSetup::setSharedDrive(*service, name, choice.sharedId, token);
        } catch (...) {
            self->fail(std::current_exception());
            co_return;
        }
    }
    if (editing) {
        const std::optional<QString> reopening = name;
        co_await finish(self, std::nullopt, reopening);
        co_return;
    }
    // Set after the write succeeded, so a failed write makes tryAgain() load the drives again
    // rather than go to naming.
    self->m_driveWritten = true;
    self->setName(self->suggestedName(choice));
    self->setStep(Step::of(Case::naming));
}

QCoro::Task<void> RemoteSetupModel::finishNaming(std::shared_ptr<RemoteSetupModel> self)
{
    // Copied first, because closing the sheet during the await empties m_madeRemote.
    const QString name = *self->m_madeRemote;
    // A name that was not written keeps the remote half made, so Try again returns to naming.
    const bool written = co_await writeLabel(self, name);
    if (!written)
        co_return;
    // Cleared before the reload in finish(): the remote is complete now, and a sheet closed during
    // that await must not discard it.
    self->m_madeRemote.reset();
    self->forgetSignIn(name);
    self->m_app.unhide(name);
    const std::optional<QString> opening = name;
    co_await finish(self, opening, std::nullopt);
}

QCoro::Task<void> RemoteSetupModel::finish(std::shared_ptr<RemoteSetupModel> self,
                                           std::optional<QString> opening, std::optional<QString> reopening)
{
    // The reload comes first because a new remote is opened only if the fresh list has it. The
    // browser is read afterwards and no await follows, so the pointer is used within one stretch
    // on the main thread.
    co_await self->m_app.reloadRemotes(false, {});
    BrowserModel* browser = self->m_browser;
    if (!browser)
        co_return;
    if (opening) {
        const QList<Remote>& listed = self->m_app.remotes();
        if (std::any_of(listed.begin(), listed.end(), [&](const Remote& r) { return r.name == *opening; }))
            browser->open(*opening);
    }
    if (reopening) {
        // Saving one remote while the browser shows another leaves the browser where it is.
        const std::optional<RemoteLocation> shown = browser->location();
        if (shown && shown->remote == *reopening)
            browser->go(*shown, false);
    }
    browser->setSheet(std::nullopt);
}

// Returns to the last point that need not be repeated. A failed label after sign-in goes to
// naming, a failed shared drive write to the drive list, and a failed server creation to the form.
void RemoteSetupModel::tryAgain()
{
    if (m_madeRemote) {
        if (m_driveWritten)
            setStep(Step::of(Case::naming));
        else
            m_app.tasks().start(loadDrivesFlow(shared_from_this(), *m_madeRemote));
        return;
    }
    if (m_mode.is == M::add && !m_kind)
        setStep(Step::of(Case::choose));
    else
        setStep(Step::of(Case::form));
}

void RemoteSetupModel::tryOwnClientAgain()
{
    m_app.tasks().start(reloadOwnClient(shared_from_this()));
}

QCoro::Task<void> RemoteSetupModel::reloadOwnClient(std::shared_ptr<RemoteSetupModel> self)
{
    co_await self->m_app.loadGoogleClient();
    // The client is held by the application, not by this model, so views are told here to read it
    // again.
    emit self->changed();
}

void RemoteSetupModel::useSharedClient()
{
    update(m_sharedClientChosen, true);
}

void RemoteSetupModel::discardIfUnfinished()
{
    if (m_mode.is != M::add || !m_madeRemote || !m_app.service())
        return;
    // Emptied before the task starts, so a second call finds nothing and the remote is not
    // discarded twice.
    const QString name = *std::exchange(m_madeRemote, std::nullopt);
    m_app.tasks().start(discard(shared_from_this(), name));
}

QCoro::Task<void> RemoteSetupModel::discard(std::shared_ptr<RemoteSetupModel> self, QString name)
{
    const std::optional<RcloneService> service = self->m_app.service();
    const QStringList words = self->signInWords(name);
    // Takes no token: closed() has cancelled m_token by the time a discard runs. The name is
    // unhidden after the removal and before the reload, so the half-made remote does not turn up
    // in the list.
    co_await RemoteSetup::discardHalfMade(*service, name, words);
    self->forgetSignIn(name);
    self->m_app.unhide(name);
    co_await self->m_app.reloadRemotes(false, {});
}

void RemoteSetupModel::openSignInPage()
{
    if (m_link)
        m_app.desktop().openAddress(*m_link);
}

void RemoteSetupModel::closed()
{
    // Comes first, because cancelling or stopping may resume a flow, which then has to see that
    // the sheet is closed.
    m_isOpen = false;
    // Whatever the flow awaits now (a name, rclone starting the sign-in, a command) ends, and the flow
    // removes what it made.
    m_token.cancel();
    if (m_run)
        m_run->stop();
    // Covers a remote that is signed in but waits for its drive or name, when no sign-in is
    // running that could clean up after itself.
    discardIfUnfinished();
}

} // namespace Ferrow
