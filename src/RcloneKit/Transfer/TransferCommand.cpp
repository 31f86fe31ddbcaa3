#include "RcloneKit/Transfer/TransferCommand.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/PartialFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace RcloneKit::TransferCommand {

namespace {

// A plan's verb and operands (each passed through `fixOperand`), then which files it takes: its
// files-from list, or for a whole-folder upload the filter that keeps refused names out.
QStringList verbAndFiles(const JobPlan& plan, const std::optional<QString>& filesFrom,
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

QStringList nonEmptyLines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

bool hasLineBreak(const QString& name)
{
    return name.contains(u'\n') || name.contains(u'\r');
}

// Of the named files (as the dry run named them), those at the plan's destination: on this computer's
// disk for a download, by one listing of the remote for an upload, with `options` (the dry run's). A
// remote spells a line break its own way, so such a name cannot be looked for and counts as there.
QCoro::Task<QStringList> atDestination(RcloneService service, JobPlan plan, QStringList names,
                                       RunOptions options)
{
    const QString target = plan.arguments.value(2);
    const bool single = plan.arguments.value(0) == QLatin1String("copyto");
    if (plan.kind == JobPlan::Kind::download) {
        auto look = [target, single, names] {
            QStringList found;
            for (const QString& name : names) {
                struct stat st {};
                const QByteArray path = QFile::encodeName(single ? target : nameUnder(target, name));
                if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
                    found.append(name);
            }
            return found;
        };
        co_return co_await runOffMain(std::move(look));
    }
    QStringList untold;
    QStringList looked;
    for (const QString& name : names)
        (hasLineBreak(name) || (single && hasLineBreak(target)) ? untold : looked).append(name);
    if (looked.isEmpty())
        co_return untold;
    QStringList command{QStringLiteral("lsjson"), RcloneService::operand(target)};
    std::optional<QString> list;
    if (single) {
        command << QStringLiteral("--stat");
    } else {
        list = FilesFromList::write(looked, QUuid::createUuid());
        command << QStringLiteral("-R") << QStringLiteral("--files-only")
                << QStringLiteral("--files-from-raw") << *list;
    }
    options.exact = true;
    std::optional<ProcessResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service.run(command, options);
    } catch (const RcloneError& error) {
        // Nothing there: the folder or the file itself is missing.
        if (!error.errorDescription().contains(QLatin1String("not found"), Qt::CaseInsensitive))
            failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (list)
        QFile::remove(*list);
    if (failure)
        std::rethrow_exception(failure);
    QSet<QString> there;
    if (result) {
        const QJsonDocument document = QJsonDocument::fromJson(result->stdoutText().toUtf8());
        const QJsonArray entries = document.isArray() ? document.array() : QJsonArray{document.object()};
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            if (entry.isEmpty() || entry.value(QLatin1String("IsDir")).toBool())
                continue;
            there.insert(single ? looked.value(0) : entry.value(QLatin1String("Path")).toString());
        }
    }
    QStringList found;
    for (const QString& name : names)
        if (there.contains(name) || untold.contains(name))
            found.append(name);
    co_return found;
}

} // namespace

const QSet<QString>& refusedFileNames()
{
    static const QSet<QString> names{QStringLiteral(".ds_store"), QStringLiteral("desktop.ini"),
                                     QStringLiteral("thumbs.db"), QStringLiteral(".dropbox"),
                                     QStringLiteral(".dropbox.attr")};
    return names;
}

bool isRefusedFileName(const char* name, std::size_t length)
{
    // The refused names are short; most names are ruled out by their length alone.
    static const std::size_t longest = [] {
        qsizetype most = 0;
        for (const QString& refused : refusedFileNames())
            most = std::max(most, refused.toUtf8().size());
        return std::size_t(most);
    }();
    if (length > longest)
        return false;
    // An ASCII name (nearly every one) is compared byte by byte, ignoring case: a lower-case string of
    // every name cost a big tree's walk a fifth of its time. Any other name is lowered as text, which
    // is how it was always judged.
    static const std::vector<std::string> ascii = [] {
        std::vector<std::string> out;
        for (const QString& refused : refusedFileNames())
            out.push_back(refused.toStdString());
        return out;
    }();
    const auto isAsciiByte = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (std::all_of(name, name + length, isAsciiByte)) {
        return std::any_of(ascii.begin(), ascii.end(), [&](const std::string& refused) {
            return refused.size() == length && ::strncasecmp(refused.data(), name, length) == 0;
        });
    }
    return refusedFileNames().contains(QString::fromUtf8(name, qsizetype(length)).toLower());
}

const QString& refusedNames()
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

QStringList softLimitFlags(int seconds)
{
    return {QStringLiteral("--max-duration"), QString::number(std::max(seconds, 1)) + u's',
            QStringLiteral("--cutoff-mode"), QStringLiteral("soft")};
}

FlagSet flagSet(JobPlan::Kind kind)
{
    switch (kind) {
    case JobPlan::Kind::download:
        return FlagSet::download;
    case JobPlan::Kind::upload:
        return FlagSet::upload;
    case JobPlan::Kind::delete_:
        break;
    }
    return FlagSet::common;
}

QStringList arguments(const RcloneService& service, const JobPlan& plan,
                      const std::optional<QString>& filesFrom, std::optional<int> softLimit)
{
    using Kind = JobPlan::Kind;
    const RcloneSettings& settings = service.settings();
    QStringList line = verbAndFiles(plan, filesFrom, RcloneService::localOperand);
    const QString verb = plan.arguments.value(0);
    if (plan.keepsExisting)
        line << QStringLiteral("--ignore-existing");
    if (plan.kind == Kind::upload)
        line << QStringLiteral("--drive-stop-on-upload-limit");
    line += service.globalFlags();
    // The job reads each file's landing and every problem, all at INFO or above. rclone's DEBUG
    // lines cost a run of small files a tenth of its time, and of them the job read only the retry
    // notes: a resend still shows as the file's falling progress.
    const QString level =
        plan.kind == Kind::delete_ && !plan.recordsFiles ? QStringLiteral("NOTICE") : QStringLiteral("INFO");
    line << QStringLiteral("--stats") << QStringLiteral("500ms") << QStringLiteral("--stats-log-level")
         << QStringLiteral("NOTICE") << QStringLiteral("--log-level") << level
         << QStringLiteral("--transfers") << QString::number(std::max(settings.transfers, 1));
    line += settings.speedFlags;
    if (softLimit)
        line += softLimitFlags(*softLimit);
    const bool exact =
        filesFrom.has_value() || verb == QLatin1String("copyto") || verb == QLatin1String("deletefile");
    line += service.userFlags(flagSet(plan.kind), exact);
    if (plan.kind != Kind::delete_ && settings.features.partialSuffix)
        line << QStringLiteral("--partial-suffix") << PartialFiles::suffix(plan.id);
    return line;
}

QCoro::Task<std::unique_ptr<RunningProcess>> launch(RcloneService service, JobPlan plan,
                                                    std::optional<QString> filesFrom,
                                                    std::optional<int> softLimit, RunningTimings timings)
{
    for (qsizetype i = 1; i < plan.arguments.size(); ++i)
        RcloneService::operand(plan.arguments.at(i));
    co_return co_await service.launch(arguments(service, plan, filesFrom, softLimit), timings, std::nullopt,
                                      &readOnPipe);
}

std::optional<LogLine> readLine(const QString& text)
{
    // rclone escapes every quote inside a value, so the level's key and value can only be the line's own.
    if (text.contains(QStringLiteral("\"level\":\"debug\"")) &&
        !text.contains(QStringLiteral("low level retry")))
        return std::nullopt;
    return LogParser::parse(text);
}

std::shared_ptr<const void> readOnPipe(const QString& text)
{
    std::optional<LogLine> line = readLine(text);
    return line ? std::make_shared<const LogLine>(std::move(*line)) : nullptr;
}

QCoro::Task<QSet<QString>> found(RcloneService service, JobPlan plan, QString filesFrom, CancelToken token)
{
    // -R: without it lsf reads only the top level of the list and misses every nested name.
    const QStringList command{
        QStringLiteral("lsf"),          RcloneService::operand(plan.source), QStringLiteral("-R"),
        QStringLiteral("--files-only"), QStringLiteral("--files-from-raw"),  filesFrom};
    const RunOptions options{flagSet(plan.kind), true, token};
    const ProcessResult result = co_await service.run(command, options);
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
    co_return names;
}

QCoro::Task<QStringList> clashes(RcloneService service, JobPlan plan, std::optional<QString> filesFrom,
                                 CancelToken token)
{
    QStringList line = verbAndFiles(plan, filesFrom, RcloneService::operand);
    const QString verb = plan.arguments.value(0);
    line << QStringLiteral("--dry-run");
    const bool exact = filesFrom.has_value() || verb == QLatin1String("copyto");
    RunOptions options{flagSet(plan.kind), exact, token};
    // A kept file that differs is asked about whatever our environment says ("RCLONE_SIZE_ONLY").
    options.base = RcloneService::withoutComparisonVariables(QProcessEnvironment::systemEnvironment());
    const ProcessResult result = co_await service.run(line, options);
    // The dry run would also copy what is not at the destination at all: a file the copy could not
    // read, or one moved away since. Only a file there that differs is a clash.
    const QStringList names = clashNames(result.stderrText());
    if (names.isEmpty())
        co_return names;
    co_return co_await atDestination(std::move(service), std::move(plan), names, std::move(options));
}

QStringList clashNames(const QString& log)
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

} // namespace RcloneKit::TransferCommand
