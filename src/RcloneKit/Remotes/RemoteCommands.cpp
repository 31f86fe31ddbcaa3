/*
 * Runs rclone commands as coroutines on RcloneService and turns their output into values, with the
 * failures of the service passing through to the caller. Each command picks its options with one
 * of two helpers, one for commands that name their target exactly and one for the rest. Listing
 * remotes with their facts has two steps: runListing chooses which commands to start and records
 * the choice as a shape, then readListing interprets the output by that shape. An empty list
 * becomes an error only when rclone reports its configuration missing and leftBehind finds a copy
 * beside its place.
 */
#include "RcloneKit/Remotes/RemoteCommands.h"

#include "RcloneKit/Async/Joins.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Remotes/ConfigFacts.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <vector>

namespace RcloneKit::RemoteCommands {

namespace {

// Commands that name a file exactly never take the user's file filters.
RunOptions exactly(CancelToken token)
{
    return RunOptions{FlagSet::common, true, std::move(token)};
}

// The same flag set without the exact mode, for listing, configuration and version commands and
// for mkdir.
RunOptions plainly(CancelToken token)
{
    return RunOptions{FlagSet::common, false, std::move(token)};
}

// One run of a pair started together; a run that may fail without harm gives nothing instead.
QCoro::Task<std::optional<ProcessResult>> runOf(RcloneService service, QStringList command, bool mayFail,
                                                CancelToken token)
{
    // Here an exception travels on to the caller. With mayFail set, the catch below turns it into
    // an empty result, so a failed dump cannot take the remote list down with it.
    if (!mayFail)
        co_return co_await service.run(command, plainly(token));
    try {
        co_return co_await service.run(command, plainly(token));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<QList<Remote>> listRemotes(RcloneService service, CancelToken token)
{
    QList<Remote> remotes;
    QString notes;
    if (service.settings().features.listremotesJson) {
        const QStringList command{QStringLiteral("listremotes"), QStringLiteral("--json")};
        const ProcessResult result = co_await service.run(command, plainly(token));
        // No leftOut is passed here, so unreachable names are dropped without a report.
        // readListing is the path that collects them.
        remotes = Remote::parse(result.standardOutput);
        notes = result.stderrText();
    } else {
        // Older rclone lists names and types only; the descriptions come from the configuration.
        const QStringList command{QStringLiteral("listremotes"), QStringLiteral("--long")};
        const ProcessResult result = co_await service.run(command, plainly(token));
        remotes = Remote::parseLong(result.standardOutput);
        notes = result.stderrText();
        // With no remotes there is nothing to describe, so the second run is saved. When it does
        // run, a failed or unreadable dump fails the whole call.
        if (!remotes.isEmpty()) {
            const QStringList dumpCommand{QStringLiteral("config"), QStringLiteral("dump")};
            const ProcessResult dump = co_await service.run(dumpCommand, plainly(token));
            remotes = Remote::withDescriptions(remotes, dump.standardOutput);
        }
    }
    // An empty list is a valid answer for a user without remotes. It turns into configMissing only
    // when rclone's messages name a missing configuration file and an old copy lies beside that
    // path, which suggests the file was lost rather than never made.
    if (remotes.isEmpty()) {
        if (const auto path = RcloneError::missingConfig(notes); path && leftBehind(*path))
            throw RcloneError::configMissing(*path);
    }
    co_return remotes;
}

QCoro::Task<QString> version(RcloneService service, CancelToken token)
{
    const QStringList command{QStringLiteral("version")};
    const ProcessResult result = co_await service.run(command, plainly(token));
    const auto found = RcloneLocator::version(result.stdoutText());
    if (!found)
        throw RcloneError::unreadable(QStringLiteral("its version"));
    co_return *found;
}

QCoro::Task<QString> configFilePath(RcloneService service, CancelToken token)
{
    // A file named on the command line is rclone's answer once made whole and clean, and an absolute
    // name needs no working folder for that: the run, a tenth of a second before every upload, is
    // saved. A relative name is rclone's to resolve.
    if (const std::optional<QString>& named = service.settings().configPath;
        named && !named->isEmpty() && QDir::isAbsolutePath(*named)) {
        // This path starts no run that could notice a cancel, so the token is asked here.
        token.check();
        co_return QDir::cleanPath(*named);
    }
    const QStringList command{QStringLiteral("config"), QStringLiteral("file")};
    const ProcessResult result = co_await service.run(command, plainly(token));
    const QStringList lines = result.stdoutText().split(u'\n');
    // Reads from the end because rclone prints a sentence first and the path after it. The newline
    // that closes the output leaves an empty last piece, which is skipped, and the next piece up
    // is the path.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QString trimmed = it->trimmed();
        if (!trimmed.isEmpty())
            co_return trimmed;
    }
    throw RcloneError::unreadable(QStringLiteral("the configuration file's place"));
}

QCoro::Task<void> makeFolder(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("mkdir"), argument};
    co_await service.run(command, plainly(token));
}

// Stays in the same folder: the target is the parent's child of the new name, so "docs/a.txt" with
// "b.txt" becomes "docs/b.txt". moveto takes that as the full new name, where move would take it
// as a folder to move into.
QCoro::Task<void> rename(RcloneService service, RemoteLocation location, QString newName, CancelToken token)
{
    const auto parent = location.parent();
    if (!parent)
        co_return;
    const QString from = RcloneService::operand(location.argument());
    const QString to = RcloneService::operand(parent->child(newName).argument());
    const QStringList command{QStringLiteral("moveto"), from, to};
    co_await service.run(command, exactly(token));
}

QCoro::Task<void> deleteFile(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    // deletefile removes one file and refuses a folder, while delete would remove the files inside
    // it.
    const QStringList command{QStringLiteral("deletefile"), argument};
    co_await service.run(command, exactly(token));
}

QCoro::Task<QByteArray> readFile(RcloneService service, RemoteLocation location, qint64 most,
                                 CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    // rclone's default for --count is -1, which means no limit. Raising negative values to 0 keeps
    // a caller's -1 from reading the whole file.
    const QStringList command{QStringLiteral("cat"), QStringLiteral("--count"),
                              QString::number(std::max<qint64>(most, 0)), argument};
    const RunOptions options = exactly(std::move(token));
    const ProcessResult result = co_await service.run(command, options);
    co_return result.standardOutput;
}

QCoro::Task<void> removeEmptyFolder(RcloneService service, RemoteLocation location, CancelToken token)
{
    const QString argument = RcloneService::operand(location.argument());
    const QStringList command{QStringLiteral("rmdir"), argument};
    co_await service.run(command, exactly(token));
}

QCoro::Task<void> copyFile(RcloneService service, QString localPath, RemoteLocation target, CancelToken token)
{
    const QString from = RcloneService::operand(localPath);
    const QString to = RcloneService::operand(target.argument());
    // copyto takes the target as the full name of the file, so the remote name may differ from the
    // local one. With copy it would be a folder.
    QStringList command{QStringLiteral("copyto")};
    // A small file written again whole by its next copy: a copy cut off leaves a short file under
    // its name, which that copy replaces, and never a partial file beside it that nothing removes.
    if (service.settings().features.partialFiles)
        command.append(QStringLiteral("--inplace"));
    command << from << to;
    co_await service.run(command, exactly(token));
}

QCoro::Task<QHash<QString, RemoteFacts>> configFacts(RcloneService service, CancelToken token)
{
    const QStringList command{QStringLiteral("config"), QStringLiteral("dump")};
    const ProcessResult result = co_await service.run(command, plainly(token));
    co_return ConfigFacts::parse(result.standardOutput);
}

// Both results come from one dump, so the facts and the clients describe the same state of the
// configuration. Unlike factsOf below, a dump that cannot be read throws here.
QCoro::Task<ConfigFactsAndClients> configFacts(RcloneService service, std::optional<QString> yours,
                                               CancelToken token)
{
    const QStringList command{QStringLiteral("config"), QStringLiteral("dump")};
    const ProcessResult result = co_await service.run(command, plainly(token));
    ConfigFactsAndClients out{ConfigFacts::parse(result.standardOutput),
                              ConfigFacts::driveClients(result.standardOutput, yours)};
    co_return out;
}

namespace {

// rclone defines a remote for every RCLONE_CONFIG_<NAME>_TYPE of its environment.
bool environmentDefinesRemotes(const RcloneService& service)
{
    // Held in a variable because begin() and end() must belong to the same list.
    const QStringList keys = service.environment().keys();
    return std::any_of(keys.begin(), keys.end(), [](const QString& key) {
        // The prefix has 14 characters and the suffix 5, so more than 19 means a name of at least
        // one character between them. "RCLONE_CONFIG_TYPE" passes both text tests by sharing an
        // underscore, but its 18 characters rule it out.
        return key.size() > 19 && key.startsWith(QLatin1String("RCLONE_CONFIG_")) &&
               key.endsWith(QLatin1String("_TYPE"));
    });
}

// For callers that can show the list without facts: a dump that cannot be read gives none instead
// of an error.
std::optional<ConfigFactsAndClients> factsOf(const QByteArray& dump, const std::optional<QString>& yours)
{
    try {
        return ConfigFactsAndClients{ConfigFacts::parse(dump), ConfigFacts::driveClients(dump, yours)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The shape must match the runs made, since readListing decides by it which output to read and
// how. Only the json shape tolerates a failed dump, as its list does not come from there.
QCoro::Task<ListingRuns> runListing(RcloneService service, CancelToken token)
{
    ListingRuns out;
    const QStringList dumpCommand{QStringLiteral("config"), QStringLiteral("dump")};
    if (service.settings().features.listremotesJson) {
        out.shape = ListingRuns::Shape::json;
        // Two rclone starts that need nothing of each other run side by side: at launch the remotes
        // show one start sooner.
        const QStringList command{QStringLiteral("listremotes"), QStringLiteral("--json")};
        // The lambdas only return runOf's task. runOf takes its arguments by value, so the running
        // task owns them and does not depend on the lambda's captures.
        std::vector<JoinChild<std::optional<ProcessResult>>> both{
            [=](CancelToken child) { return runOf(service, command, false, std::move(child)); },
            [=](CancelToken child) { return runOf(service, dumpCommand, true, std::move(child)); }};
        std::vector<std::optional<ProcessResult>> results = co_await allOf(std::move(both), token);
        // Relies on the results standing in the order of the children above: listremotes first,
        // the dump second.
        out.listed = std::move(results.at(0));
        out.dump = std::move(results.at(1));
    } else if (environmentDefinesRemotes(service)) {
        out.shape = ListingRuns::Shape::environment;
        const QStringList command{QStringLiteral("listremotes"), QStringLiteral("--long")};
        // One after the other, and a failure of either run fails the call, because this shape
        // needs both outputs.
        out.listed = co_await service.run(command, plainly(token));
        out.dump = co_await service.run(dumpCommand, plainly(token));
    } else {
        out.shape = ListingRuns::Shape::dump;
        out.dump = co_await service.run(dumpCommand, plainly(token));
    }
    co_return out;
}

// Starts no command, so it can be called once the user's client is known, and again with another
// one on the same runs.
RemoteListing readListing(const ListingRuns& runs, const std::optional<QString>& yours)
{
    RemoteListing out;
    QString notes;
    // A missing dump is read as empty text. The environment and dump shapes need the dump for the
    // list itself, and withDescriptions and fromDump throw on empty text.
    const QByteArray dump = runs.dump ? runs.dump->standardOutput : QByteArray();
    switch (runs.shape) {
    case ListingRuns::Shape::json:
        if (runs.listed) {
            out.remotes = Remote::parse(runs.listed->standardOutput, &out.leftOut);
            notes = runs.listed->stderrText();
        }
        // The list is already complete at this point, so a missing or unreadable dump costs only
        // the facts.
        if (runs.dump)
            out.facts = factsOf(dump, yours);
        break;
    case ListingRuns::Shape::environment: {
        if (runs.listed)
            notes = runs.listed->stderrText();
        const QList<Remote> listed =
            runs.listed ? Remote::parseLong(runs.listed->standardOutput, &out.leftOut) : QList<Remote>();
        // Reads the dump before factsOf does, so an unreadable one throws here instead of passing
        // as a list without facts.
        out.remotes = Remote::withDescriptions(listed, dump);
        out.facts = factsOf(dump, yours);
        break;
    }
    case ListingRuns::Shape::dump:
        // The dump is the only run of this shape, so its messages are the ones that can tell of a
        // missing configuration.
        if (runs.dump)
            notes = runs.dump->stderrText();
        out.remotes = Remote::fromDump(dump, &out.leftOut);
        out.facts = factsOf(dump, yours);
        break;
    }
    if (out.remotes.isEmpty()) {
        if (const auto path = RcloneError::missingConfig(notes); path && leftBehind(*path))
            throw RcloneError::configMissing(*path);
    }
    return out;
}

QCoro::Task<RemoteListing> listRemotesWithFacts(RcloneService service, std::optional<QString> yours,
                                                CancelToken token)
{
    // The service and token are moved into the task, while `yours` stays in this coroutine until
    // the runs have ended and is needed only for the reading.
    QCoro::Task<ListingRuns> running = runListing(std::move(service), std::move(token));
    const ListingRuns runs = co_await std::move(running);
    co_return readListing(runs, yours);
}

bool leftBehind(const QString& configPath)
{
    const QFileInfo info(configPath);
    const QString name = info.fileName();
    // A path that ends in "/" has no file name. Every entry starts with an empty text, so without
    // this test a file named "2" would count as a copy.
    if (name.isEmpty())
        return false;
    const QDir folder = info.dir();
    if (!folder.exists())
        return false;
    // Hidden entries are asked for because a configuration file whose name starts with a dot has
    // copies that are hidden too.
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(), [&](const QString& entry) {
        // The file itself must be excluded by name: its rest would be empty, and all_of is true
        // for an empty range.
        if (entry == name || !entry.startsWith(name))
            return false;
        const QString rest = entry.mid(name.size());
        // For "rclone.conf", the rests ".old", ".old1" and "2" count as copies. ".bak" does not,
        // since it neither starts with ".old" nor consists of digits.
        return rest.startsWith(QLatin1String(".old")) ||
               std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isNumber(); });
    });
}

} // namespace RcloneKit::RemoteCommands
