#include "RcloneKit/Core/RcloneService.h"

#include "RcloneKit/Core/JournalHooks.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/UnknownOptions.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Process/ProcessStartError.h"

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

bool startsAsFlag(const QString& argument)
{
    return argument.startsWith(u'-');
}

RcloneError refusedName()
{
    return RcloneError::failed(1, QStringLiteral("A name that starts with \"-\" cannot be given to rclone."));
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

const QSet<QString>& RcloneService::comparisonVariables()
{
    static const QSet<QString> names = [] {
        QSet<QString> flags{
            // What a check or a copy takes as the same: "--size-only" reads a same-size file with
            // other content as it, "--update" and "--ignore-existing" leave a kept file unread.
            QStringLiteral("--size-only"), QStringLiteral("--ignore-size"),
            QStringLiteral("--ignore-checksum"), QStringLiteral("--checksum"),
            QStringLiteral("--ignore-times"), QStringLiteral("--modify-window"), QStringLiteral("--update"),
            QStringLiteral("--ignore-existing"), QStringLiteral("--one-way"), QStringLiteral("--dry-run"),
            QStringLiteral("--checkfile"), QStringLiteral("--max-depth"),
            // Where a check writes its answer.
            QStringLiteral("--combined"), QStringLiteral("--missing-on-src"),
            QStringLiteral("--missing-on-dst"), QStringLiteral("--match"), QStringLiteral("--differ"),
            QStringLiteral("--error")};
        flags += filterFlags();
        QSet<QString> out;
        for (const QString& flag : std::as_const(flags))
            if (flag.startsWith(QLatin1String("--")))
                out.insert(QStringLiteral("RCLONE_") + flag.mid(2).toUpper().replace(u'-', u'_'));
        return out;
    }();
    return names;
}

QProcessEnvironment RcloneService::withoutComparisonVariables(QProcessEnvironment environment)
{
    for (const QString& name : comparisonVariables())
        environment.remove(name);
    return environment;
}

QString RcloneService::operand(const QString& pathOrLocation)
{
    if (startsAsFlag(pathOrLocation) && isRemoteForm(pathOrLocation))
        throw refusedName();
    return localOperand(pathOrLocation);
}

QString RcloneService::localOperand(const QString& argument)
{
    return argument.startsWith(u'-') && !isRemoteForm(argument) ? QStringLiteral("./") + argument : argument;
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

QStringList RcloneService::userFlags(FlagSet set, bool exact) const
{
    if (set == FlagSet::none)
        return {};
    QStringList flags = m_settings.extraFlags;
    if (set == FlagSet::download)
        flags += m_settings.downloadFlags;
    else if (set == FlagSet::upload)
        flags += m_settings.uploadFlags;
    return exact ? withoutFilters(flags) : flags;
}

QStringList RcloneService::commandLine(const QStringList& arguments, const RunOptions& options) const
{
    return arguments + globalFlags() + userFlags(options.flags, options.exact);
}

QCoro::Task<ProcessResult> RcloneService::run(QStringList arguments, RunOptions options) const
{
    const QStringList line = commandLine(arguments, options);
    const CancelToken token = options.token;
    const QString verb = arguments.value(0);
    const JournalStopwatch watch;
    ProcessSpec spec;
    spec.executable = m_settings.executable;
    spec.arguments = line;
    spec.environment = options.base ? environment(*options.base) : environment();
    spec.letFinish = options.letFinish;
    spec.timeLimit = m_limits.of(verb);
    spec.timings = m_limits.stop;
    spec.onOutput = options.output;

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
    else if (const std::optional<QString> flag = UnknownOptions::flagIn(stderrText)) {
        // rclone stops at a flag it does not know before it reads anything: the flag is the whole story,
        // and the setting that holds it is where it can be mended.
        const std::optional<FlagSet> set = UnknownOptions::holder(m_settings, options.flags, *flag);
        error = RcloneError::failed(result.status, set ? UnknownOptions::runSentence(*flag, *set)
                                                       : UnknownOptions::sentence(*flag));
    } else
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

QCoro::Task<std::unique_ptr<RunningProcess>> RcloneService::launch(QStringList arguments,
                                                                   RunningTimings timings,
                                                                   std::optional<QProcessEnvironment> base,
                                                                   ErrorLineReader reader) const
{
    QProcessEnvironment child = base ? environment(*base) : environment();
    try {
        co_return co_await RunningProcess::launch(m_settings.executable, std::move(arguments),
                                                  std::move(child), timings, reader);
    } catch (const ProcessStartError& e) {
        throw RcloneError::couldNotStart(e.reason());
    }
}

} // namespace RcloneKit
