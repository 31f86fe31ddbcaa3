#include "RcloneKit/Setup/RemoteSetup.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Process/ProcessStartError.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Setup/KnownHosts.h"
#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "RcloneKit/Util/Trim.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit::RemoteSetup {

namespace {

using Case = RemoteSetupFailure::Case;

[[noreturn]] void fail(Case c)
{
    throw RemoteSetupFailure(c);
}

// Every setup command passes the guard, runs through the service and fails as a setup failure.
QCoro::Task<ProcessResult> runSetup(RcloneService service, QStringList words, CancelToken token)
{
    SetupCommands::refuseUnsafe(words);
    RunOptions options;
    options.token = token;
    try {
        co_return co_await service.run(words, options);
    } catch (...) {
        throw RemoteSetupFailure::of(std::current_exception());
    }
}

QCoro::Task<QList<Remote>> remotes(RcloneService service, CancelToken token)
{
    try {
        co_return co_await RemoteCommands::listRemotes(service, token);
    } catch (...) {
        throw RemoteSetupFailure::of(std::current_exception());
    }
}

QStringList namesOf(const QList<Remote>& list)
{
    QStringList out;
    out.reserve(list.size());
    for (const Remote& r : list)
        out.append(r.name);
    return out;
}

// The remote, which must still be there; a name that rclone would read as a flag (a hand-edited
// configuration can hold one) is never put on a command line.
const Remote& present(const QList<Remote>& list, const QString& name, bool onCommandLine)
{
    for (const Remote& r : list) {
        if (r.name != name)
            continue;
        if (onCommandLine && name.startsWith(u'-'))
            throw RemoteSetupFailure::ofName(RemoteNameRules::Problem::badStart);
        return r;
    }
    fail(Case::notThere);
}

QStringList menuArguments(const RcloneService& service)
{
    QStringList out{u"config"_s, u"--ask-password=false"_s};
    const auto& path = service.settings().configPath;
    if (path && !path->isEmpty())
        out << u"--config"_s << *path;
    return out;
}

// rclone's sign-in writes these into the remote it signs in; nothing else may have come since.
bool signInKey(const QString& key)
{
    return key == u"token"_s || key == u"team_drive"_s || key == u"root_folder_id"_s;
}

// Newer rclone writes the client keys of a Drive remote, empty, when the sign-in gave none.
bool emptyClientKey(const QString& key, const QJsonValue& value)
{
    return (key == u"client_id"_s || key == u"client_secret"_s) && value.toString().isEmpty();
}

bool stillAsWritten(const QJsonObject& section, const QStringList& createdWith, const QStringList& anyValue,
                    bool partly)
{
    if (createdWith.size() < 4)
        return false;
    if (section.value("type"_L1).toString() != createdWith.at(3) && !(partly && !section.contains("type"_L1)))
        return false;
    QHash<QString, QString> written{{u"type"_s, createdWith.at(3)}};
    for (qsizetype i = 4; i < createdWith.size(); ++i) {
        const QString& word = createdWith.at(i);
        const qsizetype eq = word.indexOf(u'=');
        if (word.startsWith(u'-') || eq <= 0)
            continue;
        written.insert(word.left(eq), word.mid(eq + 1));
    }
    for (auto it = section.begin(); it != section.end(); ++it) {
        if (anyValue.contains(it.key()))
            continue;
        const auto wrote = written.constFind(it.key());
        if (wrote != written.cend() ? it.value().toString() != *wrote
                                    : !signInKey(it.key()) && !emptyClientKey(it.key(), it.value()))
            return false;
    }
    if (partly)
        return true;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        if (!section.contains(it.key()))
            return false;
    return true;
}

QCoro::Task<QJsonObject> sectionOf(RcloneService service, QString name, CancelToken token)
{
    // The dump holds tokens and secrets: it is read here and never kept or journaled.
    const QStringList dumpWords{u"config"_s, u"dump"_s};
    const ProcessResult dump = co_await runSetup(service, dumpWords, token);
    co_return QJsonDocument::fromJson(dump.standardOutput).object().value(name).toObject();
}

} // namespace

QCoro::Task<QStringList> names(RcloneService service, CancelToken token)
{
    const QList<Remote> list = co_await remotes(service, token);
    co_return namesOf(list);
}

QCoro::Task<void> runConfigMenu(RcloneService service, QStringList answers, QSet<QString> expected,
                                QString sideEffectEvent, CancelToken token, MenuTimings timings,
                                QStringList cues)
{
    for (const QString& answer : answers)
        if (SetupCommands::holdsControl(answer))
            fail(Case::failed);
    const QStringList arguments = menuArguments(service);
    const QString program = service.settings().executable;
    const QProcessEnvironment environment = service.environment();
    MenuRun run;
    try {
        run = co_await ConfigMenu::drive(program, arguments, environment, answers, timings, cues);
    } catch (const ProcessStartError& e) {
        throw RemoteSetupFailure::of(RcloneError::couldNotStart(e.reason()));
    } catch (...) {
        throw RemoteSetupFailure::of(std::current_exception());
    }
    if (token.isCancelled())
        fail(Case::cancelled);
    const QStringList after = co_await names(service, token);
    const QSet<QString> found(after.begin(), after.end());
    if (found != expected) {
        const qint64 gone = (expected - found).size();
        const qint64 added = (found - expected).size();
        Journal::error(JournalArea::remote, sideEffectEvent,
                       {{u"gone"_s, JournalValue::integer(gone)}, {u"new"_s, JournalValue::integer(added)}});
        fail(Case::failed);
    }
    // A copy to a name that another program took meanwhile leaves exactly the names expected, though
    // rclone refused it: a refused or stalled menu never counts as done.
    if (run.refused || run.timedOut)
        fail(Case::failed);
}

namespace {

QString storedPassword(const QJsonObject& section)
{
    return section.value("pass"_L1).toString();
}

// Edits an existing remote through the menu, which ends at its next question after the answers (so
// only the keys answered change), and gives its section afterwards: a run cut short before the last
// answer is told only by what the section holds. Throws notThere, or `failed` for a name the menu would
// misread and for a run with another result than the same names.
QCoro::Task<QJsonObject> editThroughMenu(RcloneService service, QString name, QStringList answers,
                                         QStringList cues, QString sideEffectEvent, CancelToken token,
                                         MenuTimings timings)
{
    const QStringList existing = co_await names(service, token);
    if (!existing.contains(name))
        fail(Case::notThere);
    if (!SetupCommands::menuCanName(name) || name.startsWith(u'-'))
        fail(Case::failed);
    const QSet<QString> expected(existing.begin(), existing.end());
    co_await runConfigMenu(service, answers, expected, sideEffectEvent, token, timings, cues);
    const QJsonObject section = co_await sectionOf(service, name, token);
    co_return section;
}

// Writes the password through the menu (see SetupCommands::passwordAnswers) and checks that the
// section holds a stored password other than `before` afterwards.
QCoro::Task<void> writePassword(RcloneService service, QString name, QString password, QString before,
                                CancelToken token)
{
    QStringList answers = SetupCommands::passwordAnswers(name, password);
    QCoro::Task<QJsonObject> editing =
        editThroughMenu(service, name, std::move(answers), SetupCommands::passwordCues(),
                        u"password_side_effect"_s, token, MenuTimings());
    const QJsonObject section = co_await std::move(editing);
    const QString stored = storedPassword(section);
    if (stored.isEmpty() || stored == before)
        fail(Case::failed);
}

} // namespace

namespace {

using PendingSignIns::ServerChange;

// Notes a change before rclone writes anything; a change goes on without its note, whose loss only
// matters should Ferrow die during it.
void note(const std::optional<QString>& notes, const QString& name, const ServerChange& change)
{
    if (!notes)
        return;
    const PendingSignIns::Record record{name,       NewRemoteKind::server, QDateTime::currentDateTimeUtc(),
                                        ::getpid(), std::nullopt,          change};
    if (const auto why = PendingSignIns::add(*notes, record))
        Journal::warning(JournalArea::remote, u"setup_pending_unwritten"_s,
                         {{u"why"_s, JournalValue::message(*why)}});
}

void forget(const std::optional<QString>& notes, const QString& name)
{
    if (notes)
        PendingSignIns::remove(*notes, name);
}

// Runs the steps of a change between its note and the note's end. A failure undoes the change and is
// thrown again; its note stays when rclone could not be asked, so the next launch tries again.
QCoro::Task<void> runNoted(RcloneService service, QString name, ServerChange change,
                           std::optional<QString> notes, std::function<QCoro::Task<void>()> steps)
{
    note(notes, name, change);
    std::exception_ptr error;
    try {
        co_await steps();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        forget(notes, name);
        co_return;
    }
    const Undo how = co_await undoServerChange(service, name, change, false);
    if (how != Undo::failed)
        forget(notes, name);
    std::rethrow_exception(error);
}

// rclone's SSH client asks a server for the kind of key it likes best, and takes a key of a kind the
// file does not list for a changed one: where rclone can be told, it asks for the kinds listed.
void askForKnownKinds(ServerRemote& remote, const RcloneFeatures& features)
{
    if (!features.hostKeyAlgorithms)
        return;
    remote.hostKeyAlgorithms = remote.knownHosts.isEmpty()
                                   ? QStringList()
                                   : KnownHosts::algorithms(KnownHosts::keyTypes(
                                         remote.knownHosts, Trim::blanks(remote.host), remote.port));
}

} // namespace

QCoro::Task<void> createServer(RcloneService service, QString name, QString label, ServerRemote remote,
                               CancelToken token, std::optional<QString> notes)
{
    const QStringList existing = co_await names(service, token);
    if (const auto p = RemoteNameRules::problem(name, existing, false, service.settings().features))
        throw RemoteSetupFailure::ofName(*p);
    if (const auto p = RemoteNameRules::labelProblem(label))
        throw RemoteSetupFailure::ofName(*p);
    if (const auto p = remote.problem(true))
        throw RemoteSetupFailure::ofServer(*p);
    const auto* password = remote.auth.asPassword();
    if (password && !SetupCommands::menuCanName(name))
        fail(Case::failed);
    askForKnownKinds(remote, service.settings().features);
    const QStringList words = SetupCommands::createServer(name, Trim::blanks(label), remote);
    SetupCommands::refuseUnsafe(words);
    // A run cut short leaves some of the keys, a refused menu a remote that cannot log in: what this
    // wrote goes again then, the stored password whatever it became.
    const ServerChange change{ServerChange::Is::add, words, password != nullptr, QString()};
    const std::optional<QString> typed = password ? std::optional(password->text) : std::nullopt;
    // Named: g++ 12 destroys a temporary twice inside a co_await expression.
    QCoro::Task<void> running = runNoted(service, name, change, notes, [=]() -> QCoro::Task<void> {
        co_await runSetup(service, words, token);
        if (typed)
            co_await writePassword(service, name, *typed, QString(), token);
    });
    co_await std::move(running);
}

QCoro::Task<void> updateServer(RcloneService service, QString name, ServerRemote remote, CancelToken token,
                               std::optional<QString> notes)
{
    const QList<Remote> list = co_await remotes(service, token);
    present(list, name, true);
    if (const auto p = remote.problem(false))
        throw RemoteSetupFailure::ofServer(*p);
    const auto* password = remote.auth.asPassword();
    if (password && !SetupCommands::menuCanName(name))
        fail(Case::failed);
    const QJsonObject before = co_await sectionOf(service, name, token);
    // A file of the remote's own that lists the server stays: its check is never dropped for none.
    const QString ownHosts = before.value(u"known_hosts_file"_s).toString();
    if (remote.knownHosts.isEmpty() && !ownHosts.isEmpty() &&
        KnownHosts::knows(ownHosts, Trim::blanks(remote.host), remote.port))
        remote.knownHosts = ownHosts;
    askForKnownKinds(remote, service.settings().features);
    const QStringList words = SetupCommands::updateServer(name, remote);
    SetupCommands::refuseUnsafe(words);
    const QString storedBefore = storedPassword(before);
    const bool dropsPassword = remote.auth.asKeyFile() && !storedBefore.isEmpty();
    ServerChange change{ServerChange::Is::edit,
                        {},
                        password != nullptr || dropsPassword,
                        PendingSignIns::passwordPrint(storedBefore)};
    for (const QString& word : words.mid(3)) {
        const qsizetype eq = word.indexOf(u'=');
        if (eq > 0 && !word.startsWith(u'-'))
            change.words << word.left(eq + 1) + before.value(word.left(eq)).toString();
    }
    const std::optional<QString> typed = password ? std::optional(password->text) : std::nullopt;
    // Named: g++ 12 destroys a temporary twice inside a co_await expression.
    QCoro::Task<void> running = runNoted(service, name, change, notes, [=]() -> QCoro::Task<void> {
        co_await runSetup(service, words, token);
        if (typed) {
            co_await writePassword(service, name, *typed, storedBefore, token);
        } else if (dropsPassword) {
            const QStringList clear = SetupCommands::clearPassword(name);
            co_await runSetup(service, clear, token);
        }
    });
    co_await std::move(running);
}

QCoro::Task<Undo> undoServerChange(RcloneService service, QString name, ServerChange change,
                                   bool keepFinished)
{
    try {
        const QList<Remote> list = co_await remotes(service, {});
        if (!std::any_of(list.begin(), list.end(), [&](const Remote& r) { return r.name == name; }))
            co_return Undo::absent;
        present(list, name, true);
        const CancelToken none;
        const QJsonObject section = co_await sectionOf(service, name, none);
        const QString stored = storedPassword(section);
        const QStringList anyValue{u"pass"_s};
        if (change.is == ServerChange::Is::edit) {
            if (change.passwordLast && PendingSignIns::passwordPrint(stored) != change.passwordBefore)
                co_return Undo::finished;
            QStringList words{u"config"_s, u"update"_s, name};
            words << change.words << u"--no-obscure"_s << u"--non-interactive"_s;
            co_await runSetup(service, words, none);
            co_return Undo::undone;
        }
        const bool whole = stillAsWritten(section, change.words, anyValue, false) &&
                           (!change.passwordLast || !stored.isEmpty());
        if (keepFinished && whole)
            co_return Undo::finished;
        if (!stillAsWritten(section, change.words, anyValue, true))
            co_return Undo::leftAlone;
        const QStringList words = SetupCommands::remove(name);
        co_await runSetup(service, words, none);
        co_return Undo::undone;
    } catch (...) {
        co_return Undo::failed;
    }
}

QCoro::Task<void> setLabel(RcloneService service, QString name, QString label, CancelToken token)
{
    const QList<Remote> list = co_await remotes(service, token);
    const QString type = present(list, name, true).type;
    if (const auto p = RemoteNameRules::labelProblem(label))
        throw RemoteSetupFailure::ofName(*p);
    const QStringList words = SetupCommands::setLabel(name, Trim::blanks(label), type);
    co_await runSetup(service, words, token);
}

QCoro::Task<void> removeRemote(RcloneService service, QString name, CancelToken token)
{
    const QList<Remote> list = co_await remotes(service, token);
    present(list, name, true);
    const QStringList words = SetupCommands::remove(name);
    co_await runSetup(service, words, token);
}

namespace {

QCoro::Task<void> renameChecked(RcloneService service, QString from, QString to, bool workingCopy,
                                CancelToken token, MenuTimings timings)
{
    QStringList existing = co_await names(service, token);
    if (!existing.contains(from))
        fail(Case::notThere);
    if (from == to)
        co_return;
    existing.removeAll(from);
    if (const auto p = RemoteNameRules::problem(to, existing, workingCopy, service.settings().features))
        throw RemoteSetupFailure::ofName(*p);
    if (!SetupCommands::menuCanName(from))
        fail(Case::failed);
    QSet<QString> expected(existing.begin(), existing.end());
    expected.insert(to);
    const QStringList answers = SetupCommands::renameAnswers(from, to);
    const QString event = u"rename_side_effect"_s;
    co_await runConfigMenu(service, answers, expected, event, token, timings);
}

} // namespace

QCoro::Task<void> renameRemote(RcloneService service, QString from, QString to, CancelToken token,
                               MenuTimings timings)
{
    return renameChecked(std::move(service), std::move(from), std::move(to), false, std::move(token),
                         timings);
}

QCoro::Task<void> moveAside(RcloneService service, QString from, QString to, CancelToken token,
                            MenuTimings timings)
{
    return renameChecked(std::move(service), std::move(from), std::move(to), true, std::move(token), timings);
}

QCoro::Task<void> copyRemote(RcloneService service, QString from, QString to, CancelToken token,
                             MenuTimings timings)
{
    const QStringList existing = co_await names(service, token);
    if (!existing.contains(from))
        fail(Case::notThere);
    if (const auto p = RemoteNameRules::problem(to, existing, true, service.settings().features))
        throw RemoteSetupFailure::ofName(*p);
    if (!SetupCommands::menuCanName(from))
        fail(Case::failed);
    QSet<QString> expected(existing.begin(), existing.end());
    expected.insert(to);
    const QStringList answers = SetupCommands::copyAnswers(from, to);
    const QString event = u"copy_side_effect"_s;
    co_await runConfigMenu(service, answers, expected, event, token, timings);
}

QCoro::Task<void> writeClient(RcloneService service, QString name, GoogleClient client, CancelToken token,
                              MenuTimings timings)
{
    QStringList answers = SetupCommands::clientAnswers(name, client);
    QCoro::Task<QJsonObject> editing =
        editThroughMenu(service, name, std::move(answers), SetupCommands::clientCues(),
                        u"client_side_effect"_s, token, timings);
    const QJsonObject section = co_await std::move(editing);
    if (section.value("client_id"_L1).toString() != client.id ||
        section.value("client_secret"_L1).toString() != client.secret)
        fail(Case::failed);
}

QCoro::Task<void> prepareOwnClient(RcloneService service, QString name, GoogleClient client,
                                   MenuTimings timings)
{
    const QStringList written = SetupCommands::signIn(name, NewRemoteKind::googleDrive, client);
    SetupCommands::refuseUnsafe(written);
    if (!SetupCommands::menuCanName(name))
        fail(Case::failed);
    const QStringList words = SetupCommands::createForClient(name, client);
    const CancelToken none;
    co_await runSetup(service, words, none);
    std::exception_ptr error;
    try {
        co_await writeClient(service, name, client, none, timings);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    // The secret may or may not have been taken before the menu stopped.
    QStringList made = written;
    made.removeAll(u"client_secret="_s + client.secret);
    const QStringList secretKey{u"client_secret"_s};
    co_await discardIfAsWritten(service, name, made, secretKey);
    std::rethrow_exception(error);
}

QCoro::Task<QString> freeName(RcloneService service, QString seed, QStringList alsoTaken, CancelToken token)
{
    const QStringList existing = co_await names(service, token);
    co_return RemoteNameRules::freeName(seed, existing + alsoTaken, service.settings().features);
}

QCoro::Task<QList<SharedDriveChoice>> sharedDrives(RcloneService service, QString name, CancelToken token)
{
    const QList<Remote> list = co_await remotes(service, token);
    present(list, name, true);
    const QStringList words = SetupCommands::sharedDrives(name);
    const ProcessResult result = co_await runSetup(service, words, token);
    co_return SharedDriveChoice::parse(result.standardOutput);
}

QCoro::Task<void> setSharedDrive(RcloneService service, QString name, std::optional<QString> id,
                                 CancelToken token)
{
    const QList<Remote> list = co_await remotes(service, token);
    present(list, name, true);
    const QStringList words = SetupCommands::sharedDrive(name, id);
    co_await runSetup(service, words, token);
}

QCoro::Task<Discard> discardIfAsWritten(RcloneService service, QString name, QStringList createdWith,
                                        QStringList anyValue, bool partly)
{
    try {
        const QList<Remote> list = co_await remotes(service, {});
        if (!std::any_of(list.begin(), list.end(), [&](const Remote& r) { return r.name == name; }))
            co_return Discard::absent;
        present(list, name, true);
        const CancelToken none;
        const QJsonObject section = co_await sectionOf(service, name, none);
        if (!stillAsWritten(section, createdWith, anyValue, partly))
            co_return Discard::leftAlone;
        const QStringList words = SetupCommands::remove(name);
        co_await runSetup(service, words, {});
        co_return Discard::removed;
    } catch (const RemoteSetupFailure& f) {
        // A name rclone would read as a flag was never ours to remove.
        co_return f.kind() == RemoteSetupFailure::Case::nameProblem ? Discard::leftAlone : Discard::failed;
    } catch (...) {
        co_return Discard::failed;
    }
}

QCoro::Task<void> discardHalfMade(RcloneService service, QString name, QStringList createdWith)
{
    co_await discardIfAsWritten(std::move(service), std::move(name), std::move(createdWith), {});
}

} // namespace RcloneKit::RemoteSetup
