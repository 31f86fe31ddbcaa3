#include "RcloneKit/Compare/CheckCommand.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Compare/CheckRun.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QFile>
#include <QUuid>
#include <algorithm>

namespace RcloneKit {

UploadCheck UploadCheck::operator+(const UploadCheck& other) const
{
    UploadCheck sum{tally + other.tally, files};
    for (auto it = other.files.constBegin(); it != other.files.constEnd(); ++it)
        sum.files.insert(it.key(), it.value());
    return sum;
}

namespace CheckCommand {

namespace {

bool checkable(const JobPlan& plan)
{
    return plan.kind == JobPlan::Kind::upload && plan.arguments.size() == 3 &&
           plan.arguments.at(0) == QLatin1String("copy");
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

std::optional<QStringList> arguments(const RcloneService& service, const JobPlan& plan,
                                     const std::optional<QString>& filesFrom, const QString& combined)
{
    if (!checkable(plan))
        return std::nullopt;
    const RcloneSettings& settings = service.settings();
    QStringList line{QStringLiteral("check"),
                     RcloneService::localOperand(plan.arguments.at(1)),
                     RcloneService::operand(plan.arguments.at(2)),
                     QStringLiteral("--one-way"),
                     QStringLiteral("--combined"),
                     combined};
    if (filesFrom)
        line << QStringLiteral("--files-from-raw") << *filesFrom;
    else
        line << QStringLiteral("--filter") << QStringLiteral("- ") + TransferCommand::refusedNames();
    line += service.globalFlags();
    line << QStringLiteral("--stats") << QStringLiteral("500ms") << QStringLiteral("--stats-log-level")
         << QStringLiteral("NOTICE") << QStringLiteral("--log-level") << QStringLiteral("INFO")
         << QStringLiteral("--transfers") << QString::number(std::max(settings.transfers, 1));
    line += settings.speedFlags;
    const QStringList user = CheckRun::withoutCheckFlags(settings.extraFlags + settings.uploadFlags);
    line += filesFrom ? RcloneService::withoutFilters(user) : user;
    return line;
}

QCoro::Task<UploadCheck> check(RcloneService service, JobPlan plan,
                               std::function<void(const TransferStats&)> progress, CancelToken token)
{
    CheckRun::TempFiles temporary;
    if (!checkable(plan)) {
        UploadCheck unchecked;
        unchecked.tally.notChecked = static_cast<int>(plan.lands.size());
        co_return unchecked;
    }
    const QString combined = CheckRun::makeReport(QStringLiteral("check"));
    temporary.add(combined);
    std::optional<QString> list;
    if (plan.filesFrom) {
        list = FilesFromList::write(*plan.filesFrom, QUuid::createUuid());
        temporary.add(*list);
    }
    const std::optional<QStringList> line = arguments(service, plan, list, combined);

    const CheckRun::Outcome outcome =
        co_await CheckRun::follow(service, *line, std::move(progress), nullptr, token);
    // A check of many files reads a line for each: they are read and counted off the main thread.
    const auto parseAll = [combined, prefix = plan.reportPrefix] {
        UploadCheck read;
        for (const CheckedPath& entry : ChecksumCheck::parse(readText(combined), prefix)) {
            switch (entry.check) {
            case FileCheck::match:
                ++read.tally.matched;
                break;
            case FileCheck::differs:
                ++read.tally.differ;
                break;
            case FileCheck::missing:
                ++read.tally.missing;
                break;
            case FileCheck::unreadable:
                ++read.tally.unreadable;
                break;
            }
            read.files.insert(entry.path, entry.check);
        }
        return read;
    };
    UploadCheck result = co_await runOffMain(parseAll);
    const auto failure = [&] {
        return RcloneError::interpret(outcome.status, outcome.stderrLines.join(u'\n'),
                                      service.settings().configPassword.has_value());
    };
    if (result.files.isEmpty() && outcome.status != 0)
        throw failure();

    result.tally.hash = ChecksumCheck::hash(outcome.lines);
    result.tally.sizeOnly = result.tally.hash ? ChecksumCheck::sizeOnly(outcome.lines) : 0;
    result.tally.problems = ChecksumCheck::problems(outcome.lines);
    if (outcome.status != 0 && outcome.status != 1 && result.tally.problems.isEmpty())
        result.tally.problems = {failure().errorDescription()};
    co_return result;
}

void countKeptBack(UploadCheck& check, const QList<PlannedFile>& planned,
                   const std::optional<QString>& prefix, const RcloneSettings& settings)
{
    if (check.tally.notChecked > 0 || !check.tally.problems.isEmpty() || check.tally.skipped)
        return;
    int unanswered = 0;
    for (const PlannedFile& file : planned)
        if (!check.files.contains(prefix ? *prefix + u'/' + file.name : file.name))
            ++unanswered;
    if (unanswered == 0)
        return;
    check.tally.keptBack += unanswered;
    for (const QString& flag : settings.extraFlags + settings.uploadFlags) {
        const QString name = flag.left(flag.indexOf(u'='));
        if ((RcloneService::filterFlags().contains(name) || name == QLatin1String("--max-depth")) &&
            !check.tally.keptBackBy.contains(name))
            check.tally.keptBackBy.append(name);
    }
}

} // namespace CheckCommand

} // namespace RcloneKit
