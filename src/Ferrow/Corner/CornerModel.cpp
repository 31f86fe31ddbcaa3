/*
 * Keeps the signed-in state of the account corner and moves it along with coroutines owned by
 * m_tasks. The constructor starts restore and signIn starts run; either can lead to fetchPicture,
 * whose download ends in setPicture and the picture file. signIn and signOut raise m_attempt, by
 * which restore and run notice that they were overtaken, while fetch compares the account's uid
 * instead. These three look at m_closing after their waits, before they touch the model again.
 */
#include "Ferrow/Corner/CornerModel.h"

#include "Ferrow/Accounts/AccountThumbnail.h"
#include "Ferrow/Services/LibSecretStore.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace Ferrow {

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

void journal(const QString& state)
{
    Journal::info(JournalArea::account, u"corner"_s, {{u"state"_s, JournalValue::word(state)}});
}

std::shared_ptr<const QImage> decoded(const QByteArray& bytes)
{
    QImage image = QImage::fromData(bytes);
    // Bytes that are no readable image give a null pointer, which callers take as having no
    // picture.
    if (image.isNull())
        return nullptr;
    return std::make_shared<const QImage>(std::move(image));
}

// Neither awaited nor kept by the model: the session finishes forgetting on its own.
QCoro::Task<void> signOutOf(std::shared_ptr<CornerSession> session)
{
    // The session is a by-value parameter, so the coroutine's frame holds it until the sign-out
    // has ended.
    auto forgetting = session->signOut();
    co_await std::move(forgetting);
}

} // namespace

std::unique_ptr<CornerModel> CornerModel::live(const QString& support)
{
    auto clock = std::make_shared<BootClock>();
    Parts parts;
    // The clock and the secret store are handed on below as plain references, so this list is what
    // owns them.
    parts.keep.push_back(clock);
    // Without the cloud project there is nobody to sign in with: no secret is read or kept, and no
    // request is made.
    if (const std::optional<WebControlConfig>& config = WebControlConfig::production()) {
        auto secrets = std::make_shared<LibSecretStore>();
        parts.keep.push_back(secrets);
        const QString account = QString::fromLatin1(SecretCornerStore::googleAccount);
        parts.session =
            std::make_shared<CornerSession>(*config, std::make_shared<NetworkWire>(),
                                            std::make_shared<SecretCornerStore>(*secrets, account), *clock);
        // A second store over the same secrets and account as the session's own. The constructor
        // takes this one for its single read.
        parts.store = std::make_shared<SecretCornerStore>(*secrets, account);
    }
    GoogleLoopback::Options options;
    options.limit = loopbackLimit;
    parts.loopback = std::make_shared<GoogleLoopback>(
        std::make_shared<NetworkWire>(), *clock, [](const QUrl& url) { QDesktopServices::openUrl(url); },
        options);
    parts.client = CornerClient::resourceClient();
    parts.pictureFile = QDir(support).filePath(pictureName);
    parts.fetcher = std::make_shared<NetworkPictureFetcher>();
    return std::make_unique<CornerModel>(std::move(parts));
}

std::shared_ptr<CornerSession> CornerModel::lastingSession() const
{
    if (!m_parts.session)
        return nullptr;
    // The session is the second member, so it goes before what it leans on.
    using Held = std::pair<std::vector<std::shared_ptr<void>>, std::shared_ptr<CornerSession>>;
    auto held = std::make_shared<Held>(m_parts.keep, m_parts.session);
    // The aliasing constructor: the pointer leads to the session but shares ownership of the pair,
    // so any copy keeps both halves alive.
    return std::shared_ptr<CornerSession>(held, held->second.get());
}

CornerModel::CornerModel(Parts parts, QObject* parent) : QObject(parent), m_parts(std::move(parts))
{
    // Moved out of m_parts, so the model holds no store once the restore task is done with it.
    std::shared_ptr<CornerStore> store = std::move(m_parts.store);
    if (!store)
        return;
    // Set before the call: a QCoro task runs at once up to its first real wait, so a store that
    // answers immediately has restore clear the flag before start is reached. Set afterwards, it
    // would stay on.
    m_restoring = true;
    m_tasks.start(restore(std::move(store)));
}

CornerModel::CornerModel(std::optional<CornerIdentity> shown, std::optional<QImage> picture, QObject* parent)
    : QObject(parent)
{
    if (shown)
        m_phase = Phase::signedIn(std::move(*shown));
    // A null image counts as none, so that avatar falls back to the initial or the symbol.
    if (picture && !picture->isNull())
        m_picture = std::make_shared<const QImage>(std::move(*picture));
}

CornerModel::~CornerModel()
{
    // Raised before anything is cancelled. A task resumed by the cancels or by the drain then
    // returns without changing the model or emitting changed.
    m_closing = true;
    if (m_running)
        m_running->cancel();
    if (m_parts.loopback)
        m_parts.loopback->cancel();
    m_tasks.drain();
}

bool CornerModel::canSignIn() const
{
    return m_parts.client && m_parts.loopback && m_parts.session;
}

AvatarSpec CornerModel::avatar() const
{
    if (m_picture)
        return AvatarSpec::ofPicture(m_picture);
    if (!m_phase.isSignedIn())
        return {};
    const CornerIdentity& identity = *m_phase.identity;
    return AvatarSpec::of(identity.name.isEmpty() ? identity.email : identity.name);
}

// Like the two setters below, emits changed for a real difference only. A signIn after a failed
// try emits twice, for the cleared problem and for the waiting phase; after a cancelled try, which
// left no problem, once.
void CornerModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = std::move(phase);
    emit changed();
}

void CornerModel::setProblem(std::optional<QString> problem)
{
    if (m_problem == problem)
        return;
    m_problem = std::move(problem);
    emit changed();
}

void CornerModel::setPicture(std::shared_ptr<const QImage> picture)
{
    // Compares pointers, not pixels: a newly decoded image is a change even when it looks the
    // same.
    if (m_picture == picture)
        return;
    m_picture = std::move(picture);
    emit changed();
}

QCoro::Task<void> CornerModel::restore(std::shared_ptr<CornerStore> store)
{
    // Zero at construction. If the user presses sign-in while the store is still loading,
    // m_attempt becomes 1 and the identity found is dropped below.
    const quint64 attempt = m_attempt;
    CornerLoad load;
    try {
        auto loading = store->load();
        load = co_await std::move(loading);
    } catch (...) {
        // A store that fails is treated as an empty one: the corner stays signed out and shows no
        // problem.
        load = {};
    }
    if (m_closing)
        co_return;
    m_restoring = false;
    // A sign-in or a sign-out the user started meanwhile says more than what was kept before it.
    if (attempt != m_attempt || !load.identity) {
        // Needed even with nothing restored, since restoring() has just turned false.
        emit changed();
        co_return;
    }
    const CornerIdentity identity = *load.identity;
    // Set directly rather than through setPhase, so that the phase and its picture reach the views
    // in one signal.
    m_phase = Phase::signedIn(identity);
    if (m_parts.pictureFile) {
        if (const StateFile::Contents read = StateFile::read(*m_parts.pictureFile);
            read.kind == StateFile::Contents::Kind::read)
            m_picture = decoded(read.bytes);
    }
    emit changed();
    // A file that is missing, unreadable or not an image leaves m_picture null, and all of these
    // end in a download.
    if (!m_picture)
        fetchPicture(identity);
}

void CornerModel::signIn()
{
    if (!canSignIn())
        return;
    if (m_running)
        m_running->cancel();
    // An older run that resumes after this finds its number out of date and leaves the phase and
    // the problem to the new one.
    const quint64 attempt = ++m_attempt;
    setProblem(std::nullopt);
    setPhase(Phase::waiting());
    const CancelToken cancel = m_tasks.token().child();
    m_running = cancel;
    m_tasks.start(run(attempt, cancel));
}

QCoro::Task<void> CornerModel::run(quint64 attempt, CancelToken cancel)
{
    // The parts stay whole for this task even when the model goes first.
    const std::shared_ptr<GoogleLoopback> loopback = m_parts.loopback;
    const std::shared_ptr<CornerSession> session = m_parts.session;
    // signIn, the one caller, has checked canSignIn, so the client is there to copy.
    const CornerClient client = *m_parts.client;
    std::optional<CornerIdentity> identity;
    std::exception_ptr error;
    try {
        auto browsing = loopback->run(client, cancel);
        const QString token = co_await std::move(browsing);
        // Throws when a cancel came along with the browser's answer, so that no exchange is begun
        // with that token.
        cancel.check();
        auto exchanging = session->signIn(token, cancel);
        identity = co_await std::move(exchanging);
        // A sign-out or a newer sign-in that came during the exchange wins over its answer.
        cancel.check();
    } catch (...) {
        // Kept for after the block, so that success and failure pass the same tests for a closing
        // model and a newer attempt.
        error = std::current_exception();
    }
    if (m_closing)
        co_return;
    const bool current = attempt == m_attempt;
    if (!error && current) {
        setPhase(Phase::signedIn(*identity));
        journal(u"in"_s);
        fetchPicture(*identity);
        co_return;
    }
    // A run that succeeded but was overtaken carries no error; it is journalled as cancelled.
    const Ending ending = error ? endingOf(error) : Ending{std::nullopt, u"cancelled"_s};
    // Only the latest attempt speaks for the corner; one that was overtaken leaves its word alone.
    if (current) {
        setPhase(Phase::signedOut());
        setProblem(ending.problem);
    }
    journal(ending.word);
}

// Rethrows the stored exception to sort it by type. A WebAuthFailure of another kind and any
// unknown exception fall through to the last return and read as refused; the two cancelled cases
// alone give no sentence to show.
CornerModel::Ending CornerModel::endingOf(std::exception_ptr error)
{
    const QString noConnection = u"Not signed in: no connection"_s;
    const QString saidNo = u"Not signed in: Google said no"_s;
    try {
        std::rethrow_exception(error);
    } catch (const GoogleLoopback::Stop& stop) {
        switch (stop.kind()) {
        case GoogleLoopback::Stop::Case::cancelled:
            return {std::nullopt, u"cancelled"_s};
        case GoogleLoopback::Stop::Case::timedOut:
            return {u"Not signed in: the browser took too long"_s, u"timeout"_s};
        case GoogleLoopback::Stop::Case::unreachable:
            return {noConnection, u"unreachable"_s};
        case GoogleLoopback::Stop::Case::refused:
            return {saidNo, u"refused"_s};
        }
    } catch (const WebAuthFailure& failure) {
        if (failure.kind() == WebAuthFailure::Case::unreachable)
            return {noConnection, u"unreachable"_s};
    } catch (const CancellationError&) {
        return {std::nullopt, u"cancelled"_s};
    } catch (...) {
    }
    return {saidNo, u"refused"_s};
}

void CornerModel::signOut()
{
    // The token stays in m_running after its sign-in has ended, so true means that one was started
    // since the last sign-out, not that it still waits.
    const bool wasRunning = m_running.has_value();
    std::optional<CancelToken> running = std::exchange(m_running, std::nullopt);
    // Raised before the cancels below, so that a run they resume cannot write its own phase or
    // problem over this one.
    ++m_attempt;
    setPhase(Phase::signedOut());
    setProblem(std::nullopt);
    setPicture(nullptr);
    if (m_parts.pictureFile)
        StateFile::remove(*m_parts.pictureFile);
    // Recorded before the wait is ended, whose own word follows it.
    journal(u"out"_s);
    if (wasRunning)
        running->cancel();
    if (m_parts.loopback)
        m_parts.loopback->cancel();
    // Runs on as a task; the corner already shows signed out and does not wait for it.
    if (const std::shared_ptr<CornerSession> session = m_parts.session)
        m_tasks.start(signOutOf(session));
}

void CornerModel::fetchPicture(const CornerIdentity& identity)
{
    if (!m_parts.fetcher || !identity.picture)
        return;
    const QString address = *identity.picture;
    // Written exactly so: a picture never comes over plain HTTP, whatever the answer's case.
    if (!address.startsWith(u"https://"_s) || !QUrl(address, QUrl::StrictMode).isValid())
        return;
    m_tasks.start(fetch(identity, address));
}

// Both parameters are copies in the coroutine's frame, because the identity fetchPicture was given
// by reference may be gone before the download ends.
QCoro::Task<void> CornerModel::fetch(CornerIdentity identity, QString address)
{
    const std::shared_ptr<AccountPictureFetcher> fetcher = m_parts.fetcher;
    const CancelToken cancel = m_tasks.token();
    auto fetching = fetcher->fetch(address, cancel);
    const std::optional<QByteArray> data = co_await std::move(fetching);
    if (!data || m_closing)
        co_return;
    const QByteArray bytes = *data;
    auto shrinking = runOffMain([bytes] { return AccountThumbnail::normalized(bytes); });
    const std::optional<QByteArray> png = co_await std::move(shrinking);
    if (!png || m_closing)
        co_return;
    // A picture that arrives after a sign-out, or after another account signed in, belongs to nobody
    // shown here.
    if (!m_phase.isSignedIn() || m_phase.identity->uid != identity.uid)
        co_return;
    std::shared_ptr<const QImage> picture = decoded(*png);
    if (!picture)
        co_return;
    setPicture(std::move(picture));
    // Written only once the bytes have decoded, and in the shrunken form, so the next restore
    // reads the same picture that is shown now.
    if (m_parts.pictureFile)
        StateFile::write(*m_parts.pictureFile, *png);
}

} // namespace Ferrow
