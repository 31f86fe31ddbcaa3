#include "RcloneKit/Core/RcloneService.h"

#include "RcloneKit/Core/JournalHooks.h"
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/FolderSize.h"
#include "RcloneKit/Listing/Listing.h"
#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Process/ProcessStartError.h"
#include "RcloneKit/Remotes/ConfigFacts.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace RcloneKit {

namespace {

using namespace std::chrono_literals;

// A run this long or longer is journaled as slow.
constexpr qint64 kSlowMs = 5000;

const QStringList& pathCompletion()
{
    static const QStringList folders{QStringLiteral("/home/linuxbrew/.linuxbrew/bin"),
                                     QStringLiteral("/usr/local/bin"),
                                     QStringLiteral("/usr/bin"),
                                     QStringLiteral("/bin"),
                                     QStringLiteral("/usr/sbin"),
                                     QStringLiteral("/sbin")};
    return folders;
}

// rclone reads "name:path" as a remote when the name has no "/" in it.
bool isRemoteForm(const QString& argument)
{
    const qsizetype colon = argument.indexOf(u':');
    return colon >= 0 && !argument.left(colon).contains(u'/');
}

// The fix of `operand` that never fails: a remote-form argument is left for the caller to refuse.
QString localOperand(const QString& argument)
{
    return argument.startsWith(u'-') && !isRemoteForm(argument) ? QStringLiteral("./") + argument : argument;
}

bool startsAsFlag(const QString& argument)
{
    return argument.startsWith(u'-');
}

RcloneError refusedName()
{
    return RcloneError::failed(1, QStringLiteral("A name that starts with \"-\" cannot be given to rclone."));
}

QStringList nonEmptyLines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// --- The journal event of one command. ---

void recordCommand(JournalLevel level, JournalFields fields)
{
    Journal::log(level, JournalArea::rclone, QStringLiteral("cmd"), std::move(fields));
}

} // namespace

std::chrono::milliseconds RcloneLimits::of(const QString& verb) const
{
    static const QSet<QString> quickVerbs{QStringLiteral("version"), QStringLiteral("config"),
                                          QStringLiteral("listremotes"), QStringLiteral("obscure")};
    static const QSet<QString> changeVerbs{QStringLiteral("mkdir"), QStringLiteral("moveto"),
                                           QStringLiteral("deletefile"), QStringLiteral("rmdir")};
    if (quickVerbs.contains(verb))
        return quick;
    if (changeVerbs.contains(verb))
        return change;
    return walk;
}

RcloneService::RcloneService(RcloneSettings settings, RcloneLimits limits)
    : m_settings(std::move(settings)), m_limits(limits)
{}

const QSet<QString>& RcloneService::filterFlags()
{
    static const QSet<QString> flags{
        QStringLiteral("--exclude"),
        QStringLiteral("--exclude-from"),
        QStringLiteral("--include"),
        QStringLiteral("--include-from"),
        QStringLiteral("--filter"),
        QStringLiteral("-f"),
        QStringLiteral("--filter-from"),
        QStringLiteral("--files-from"),
        QStringLiteral("--files-from-raw"),
        QStringLiteral("--files-from0"),
        QStringLiteral("--exclude-if-present"),
        QStringLiteral("--min-size"),
        QStringLiteral("--max-size"),
        QStringLiteral("--min-age"),
        QStringLiteral("--max-age"),
        QStringLiteral("--hash-filter"),
        QStringLiteral("--metadata-include"),
        QStringLiteral("--metadata-include-from"),
        QStringLiteral("--metadata-exclude"),
        QStringLiteral("--metadata-exclude-from"),
        QStringLiteral("--metadata-filter"),
        QStringLiteral("--metadata-filter-from"),
    };
    return flags;
}

QStringList RcloneService::withoutFilters(const QStringList& arguments)
{
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& element = arguments.at(i);
        const qsizetype eq = element.indexOf(u'=');
        if (!filterFlags().contains(eq < 0 ? element : element.left(eq))) {
            out.append(element);
            continue;
        }
        if (eq < 0)
            ++i; // its value goes with it
    }
    return out;
}

QString RcloneService::operand(const QString& pathOrLocation)
{
    if (startsAsFlag(pathOrLocation) && isRemoteForm(pathOrLocation))
        throw refusedName();
    return localOperand(pathOrLocation);
}

QProcessEnvironment RcloneService::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    QStringList pieces = env.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    for (const QString& folder : pathCompletion())
        if (!pieces.contains(folder))
            pieces.append(folder);
    env.insert(QStringLiteral("PATH"), pieces.join(u':'));
    if (m_settings.configPassword)
        env.insert(QStringLiteral("RCLONE_CONFIG_PASS"), *m_settings.configPassword);
    return env;
}

QStringList RcloneService::globalFlags() const
{
    QStringList flags{QStringLiteral("--ask-password=false"), QStringLiteral("--use-json-log")};
    if (m_settings.configPath && !m_settings.configPath->isEmpty())
        flags << QStringLiteral("--config") << *m_settings.configPath;
    return flags;
}

QStringList RcloneService::userFlags(std::optional<JobPlan::Kind> kind, bool exact) const
{
    QStringList flags = m_settings.extraFlags;
    if (kind == JobPlan::Kind::download)
        flags += m_settings.downloadFlags;
    else if (kind == JobPlan::Kind::upload)
        flags += m_settings.uploadFlags;
    return exact ? withoutFilters(flags) : flags;
}

QStringList RcloneService::commandLine(const QStringList& arguments, std::optional<JobPlan::Kind> kind,
                                       bool exact) const
{
    return arguments + globalFlags() + userFlags(kind, exact);
}

bool RcloneService::leftBehind(const QString& configPath)
{
    const QFileInfo info(configPath);
    const QString name = info.fileName();
    if (name.isEmpty())
        return false;
    const QDir folder = info.dir();
    if (!folder.exists())
        return false;
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(entries.begin(), entries.end(), [&](const QString& entry) {
        if (entry == name || !entry.startsWith(name))
            return false;
        const QString rest = entry.mid(name.size());
        return rest.startsWith(QLatin1String(".old")) ||
               std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isNumber(); });
    });
}

QCoro::Task<ProcessResult> RcloneService::run(QStringList arguments, std::optional<JobPlan::Kind> kind,
                                              bool exact, CancelToken token) const
{
    const QStringList line = commandLine(arguments, kind, exact);
    const QString verb = arguments.value(0);
    const JournalStopwatch watch;
    ProcessSpec spec;
    spec.executable = m_settings.executable;
    spec.arguments = line;
    spec.environment = environment();
    spec.letFinish = true;
    spec.timeLimit = m_limits.of(verb);
    spec.timings = m_limits.stop;

    ProcessResult result;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        result = co_await ProcessRunner::run(spec, token);
    } catch (const ProcessStartError& e) {
        failure = std::make_exception_ptr(RcloneError::couldNotStart(e.reason()));
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    const qint64 ms = watch.milliseconds();
    const auto common = [&] {
        return JournalFields{{QStringLiteral("verb"), JournalValue::word(verb)},
                             {QStringLiteral("args"), JournalValue::command(line)},
                             {QStringLiteral("ok"), JournalValue::boolean(false)}};
    };

    if (cancelled || (!failure && token.isCancelled())) {
        recordCommand(JournalLevel::debug, {{QStringLiteral("verb"), JournalValue::word(verb)},
                                            {QStringLiteral("ok"), JournalValue::boolean(false)},
                                            {QStringLiteral("cancelled"), JournalValue::boolean(true)},
                                            {QStringLiteral("ms"), JournalValue::integer(ms)}});
        throw RcloneError::cancelled();
    }
    if (failure) {
        JournalFields fields = common();
        QString word = QStringLiteral("error");
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const RcloneError& e) {
            word = e.word();
            text = e.errorDescription();
        } catch (const std::exception& e) {
            text = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
        fields.append({QStringLiteral("cause"), JournalValue::word(word)});
        fields.append({QStringLiteral("err"), JournalValue::message(text)});
        recordCommand(JournalLevel::error, std::move(fields));
        std::rethrow_exception(failure);
    }

    if (result.end().isCleanExit() && !result.timedOut) {
        JournalFields fields = common();
        fields[2].value = JournalValue::boolean(true);
        fields.append({QStringLiteral("ms"), JournalValue::integer(ms)});
        if (ms >= kSlowMs)
            fields.append({QStringLiteral("slow"), JournalValue::boolean(true)});
        recordCommand(ms >= kSlowMs ? JournalLevel::info : JournalLevel::debug, std::move(fields));
        co_return result;
    }

    const QString stderrText = result.stderrText();
    RcloneError error = RcloneError::failed(result.status, QString());
    if (result.timedOut)
        error = RcloneError::failed(result.status, QStringLiteral("rclone did not finish in time."));
    else if (result.bySignal())
        error = RcloneError::failed(
            result.status, QStringLiteral("rclone ended unexpectedly (signal %1).").arg(result.signal));
    else
        error = RcloneError::interpret(result.status, stderrText, m_settings.configPassword.has_value());
    JournalFields fields = common();
    fields.append({QStringLiteral("status"), JournalValue::integer(result.status)});
    if (result.bySignal())
        fields.append({QStringLiteral("signal"), JournalValue::integer(result.signal)});
    if (result.timedOut)
        fields.append({QStringLiteral("timed_out"), JournalValue::boolean(true)});
    fields.append({QStringLiteral("cause"), JournalValue::word(error.word())});
    fields.append({QStringLiteral("ms"), JournalValue::integer(ms)});
    fields.append({QStringLiteral("err"), JournalValue::message(JournalHooks::lastWords(stderrText))});
    recordCommand(JournalLevel::warning, std::move(fields));
    throw error;
}

QCoro::Task<QList<Remote>> RcloneService::listRemotes(CancelToken token) const
{
    QList<Remote> remotes;
    QString notes;
    if (m_settings.features.listremotesJson) {
        const QStringList command{QStringLiteral("listremotes"), QStringLiteral("--json")};
        const ProcessResult result = co_await run(command, {}, false, token);
        remotes = Remote::parse(result.standardOutput);
        notes = result.stderrText();
    } else {
        // Older rclone lists names and types only; the descriptions come from the configuration.
        const QStringList command{QStringLiteral("listremotes"), QStringLiteral("--long")};
        const ProcessResult result = co_await run(command, {}, false, token);
        remotes = Remote::parseLong(result.standardOutput);
        notes = result.stderrText();
        if (!remotes.isEmpty()) {
            const QStringList dumpCommand{QStringLiteral("config"), QStringLiteral("dump")};
            const ProcessResult dump = co_await run(dumpCommand, {}, false, token);
            remotes = Remote::withDescriptions(remotes, dump.standardOutput);
        }
    }
    if (remotes.isEmpty()) {
        if (const auto path = RcloneError::missingConfig(notes); path && leftBehind(*path))
            throw RcloneError::configMissing(*path);
    }
    co_return remotes;
}

QCoro::Task<QString> RcloneService::version(CancelToken token) const
{
    const QStringList command{QStringLiteral("version")};
    const ProcessResult result = co_await run(command, {}, false, token);
    const auto found = RcloneLocator::version(result.stdoutText());
    if (!found)
        throw RcloneError::unreadable(QStringLiteral("its version"));
    co_return *found;
}

QCoro::Task<QString> RcloneService::configFilePath(CancelToken token) const
{
    const QStringList command{QStringLiteral("config"), QStringLiteral("file")};
    const ProcessResult result = co_await run(command, {}, false, token);
    const QStringList lines = result.stdoutText().split(u'\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QString trimmed = it->trimmed();
        if (!trimmed.isEmpty())
            co_return trimmed;
    }
    throw RcloneError::unreadable(QStringLiteral("the configuration file's place"));
}

QCoro::Task<QList<RemoteEntry>> RcloneService::list(RemoteLocation location, CancelToken token) const
{
    const QString argument = operand(location.argument());
    const QStringList command{QStringLiteral("lsjson"), argument, QStringLiteral("--no-mimetype")};
    const ProcessResult result = co_await run(command, {}, false, token);
    QList<RemoteEntry> entries = co_await Listing::parseOffMain(result.standardOutput, location);
    co_return entries;
}

QCoro::Task<qint64> RcloneService::folderSize(RemoteLocation location, CancelToken token) const
{
    const QString argument = operand(location.argument());
    const QStringList command{QStringLiteral("size"), argument, QStringLiteral("--json"),
                              QStringLiteral("--fast-list")};
    const ProcessResult result = co_await run(command, {}, false, token);
    co_return FolderSize::parse(result.standardOutput);
}

QCoro::Task<void> RcloneService::makeFolder(RemoteLocation location, CancelToken token) const
{
    const QString argument = operand(location.argument());
    const QStringList command{QStringLiteral("mkdir"), argument};
    co_await run(command, {}, false, token);
}

QCoro::Task<void> RcloneService::rename(RemoteLocation location, QString newName, CancelToken token) const
{
    const auto parent = location.parent();
    if (!parent)
        co_return;
    const QString from = operand(location.argument());
    const QString to = operand(parent->child(newName).argument());
    const QStringList command{QStringLiteral("moveto"), from, to};
    co_await run(command, {}, true, token);
}

QCoro::Task<void> RcloneService::deleteFile(RemoteLocation location, CancelToken token) const
{
    const QString argument = operand(location.argument());
    const QStringList command{QStringLiteral("deletefile"), argument};
    co_await run(command, {}, true, token);
}

QCoro::Task<void> RcloneService::copyFile(QString localPath, RemoteLocation target, CancelToken token) const
{
    const QString from = operand(localPath);
    const QString to = operand(target.argument());
    const QStringList command{QStringLiteral("copyto"), from, to};
    co_await run(command, {}, true, token);
}

QCoro::Task<QHash<QString, RemoteFacts>> RcloneService::configFacts(CancelToken token) const
{
    const QStringList command{QStringLiteral("config"), QStringLiteral("dump")};
    const ProcessResult result = co_await run(command, {}, false, token);
    co_return ConfigFacts::parse(result.standardOutput);
}

QCoro::Task<RcloneService::ConfigFactsAndClients> RcloneService::configFacts(std::optional<QString> yours,
                                                                             CancelToken token) const
{
    const QStringList command{QStringLiteral("config"), QStringLiteral("dump")};
    const ProcessResult result = co_await run(command, {}, false, token);
    ConfigFactsAndClients out{ConfigFacts::parse(result.standardOutput),
                              ConfigFacts::driveClients(result.standardOutput, yours)};
    co_return out;
}

// --- Transfers ---

const QSet<QString>& RcloneService::refusedFileNames()
{
    static const QSet<QString> names{QStringLiteral(".ds_store"), QStringLiteral("desktop.ini"),
                                     QStringLiteral("thumbs.db"), QStringLiteral(".dropbox"),
                                     QStringLiteral(".dropbox.attr")};
    return names;
}

const QString& RcloneService::refusedNames()
{
    static const QString rule = [] {
        QStringList names = refusedFileNames().values();
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
        for (QString& name : names)
            name.replace(u'.', QStringLiteral("\\."));
        return QStringLiteral("{{(?i)(") + names.join(u'|') + QStringLiteral(")}}");
    }();
    return rule;
}

QStringList RcloneService::softLimitFlags(int seconds)
{
    return {QStringLiteral("--max-duration"), QString::number(std::max(seconds, 1)) + u's',
            QStringLiteral("--cutoff-mode"), QStringLiteral("soft")};
}

QStringList RcloneService::verbAndFiles(const JobPlan& plan, const std::optional<QString>& filesFrom,
                                        QString (*fixOperand)(const QString&))
{
    QStringList line;
    for (qsizetype i = 0; i < plan.arguments.size(); ++i)
        line.append(i == 0 ? plan.arguments.at(i) : fixOperand(plan.arguments.at(i)));
    if (filesFrom)
        line << QStringLiteral("--files-from-raw") << *filesFrom;
    else if (plan.kind == JobPlan::Kind::upload && plan.arguments.value(0) == QLatin1String("copy"))
        line << QStringLiteral("--filter") << QStringLiteral("- ") + refusedNames();
    return line;
}

QStringList RcloneService::arguments(const JobPlan& plan, const std::optional<QString>& filesFrom,
                                     std::optional<int> softLimit) const
{
    using Kind = JobPlan::Kind;
    QStringList line = verbAndFiles(plan, filesFrom, localOperand);
    const QString verb = plan.arguments.value(0);
    if (plan.keepsExisting)
        line << QStringLiteral("--ignore-existing");
    if (plan.kind == Kind::upload)
        line << QStringLiteral("--drive-stop-on-upload-limit");
    line += globalFlags();
    const QString level = plan.kind == Kind::delete_
                              ? (plan.recordsFiles ? QStringLiteral("INFO") : QStringLiteral("NOTICE"))
                              : QStringLiteral("DEBUG");
    line << QStringLiteral("--stats") << QStringLiteral("500ms") << QStringLiteral("--stats-log-level")
         << QStringLiteral("NOTICE") << QStringLiteral("--log-level") << level
         << QStringLiteral("--transfers") << QString::number(std::max(m_settings.transfers, 1));
    line += m_settings.speedFlags;
    if (softLimit)
        line += softLimitFlags(*softLimit);
    const bool exact =
        filesFrom.has_value() || verb == QLatin1String("copyto") || verb == QLatin1String("deletefile");
    line += userFlags(plan.kind == Kind::delete_ ? std::nullopt : std::optional<Kind>(plan.kind), exact);
    if (plan.kind != Kind::delete_ && m_settings.features.partialSuffix)
        line << QStringLiteral("--partial-suffix")
             << QStringLiteral(".p") + plan.id.toString(QUuid::WithoutBraces).left(8).toLower();
    return line;
}

QCoro::Task<std::unique_ptr<RunningProcess>> RcloneService::launch(JobPlan plan,
                                                                   std::optional<QString> filesFrom,
                                                                   std::optional<int> softLimit,
                                                                   RunningTimings timings) const
{
    for (qsizetype i = 1; i < plan.arguments.size(); ++i)
        operand(plan.arguments.at(i));
    try {
        co_return co_await RunningProcess::launch(
            m_settings.executable, arguments(plan, filesFrom, softLimit), environment(), timings);
    } catch (const ProcessStartError& e) {
        throw RcloneError::couldNotStart(e.reason());
    }
}

QCoro::Task<int> RcloneService::foundCount(JobPlan plan, QString filesFrom, CancelToken token) const
{
    // -R: without it lsf reads only the top level of the list and misses every nested name.
    const QStringList command{QStringLiteral("lsf"),
                              operand(plan.source),
                              QStringLiteral("-R"),
                              QStringLiteral("--files-only"),
                              QStringLiteral("--files-from-raw"),
                              filesFrom};
    const ProcessResult result = co_await run(command, plan.kind, true, token);
    QSet<QString> names;
    for (const QString& name : nonEmptyLines(result.stdoutText()))
        names.insert(name);
    static const QStringList kept{QStringLiteral("Can't follow symlink"),
                                  QStringLiteral("Can't transfer non file/directory"),
                                  QStringLiteral("Duplicate object found in source"),
                                  QStringLiteral("Duplicate directory found in source")};
    for (const LogLine& line : LogParser::parseAll(result.stderrText())) {
        if (!line.object)
            continue;
        const bool notSent =
            std::any_of(kept.begin(), kept.end(),
                        [&](const QString& p) { return line.message.startsWith(p); }) ||
            line.message.contains(QLatin1String("disallowed - not uploading"), Qt::CaseInsensitive);
        if (notSent)
            names.insert(*line.object);
    }
    co_return static_cast<int>(names.size());
}

QCoro::Task<QStringList> RcloneService::clashes(JobPlan plan, std::optional<QString> filesFrom,
                                                CancelToken token) const
{
    QStringList line = verbAndFiles(plan, filesFrom, operand);
    const QString verb = plan.arguments.value(0);
    line << QStringLiteral("--dry-run");
    const ProcessResult result =
        co_await run(line, plan.kind, filesFrom.has_value() || verb == QLatin1String("copyto"), token);
    co_return clashNames(result.stderrText());
}

QStringList RcloneService::clashNames(const QString& log)
{
    QStringList names;
    QSet<QString> seen;
    for (const LogLine& line : LogParser::parseAll(log)) {
        if (!line.object || !line.message.startsWith(QLatin1String("Skipped copy as --dry-run")))
            continue;
        if (!seen.contains(*line.object)) {
            seen.insert(*line.object);
            names.append(*line.object);
        }
    }
    return names;
}

} // namespace RcloneKit
