#include "RcloneKit/Compare/FolderCompare.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Compare/CheckRun.h"
#include "RcloneKit/Compare/SameFolder.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QFile>
#include <QSet>
#include <algorithm>

namespace RcloneKit::FolderCompare {

namespace {

// Only the lines that can explain a problem, and the hash lines, are kept of a long run's output.
bool retained(const LogLine& line)
{
    return isProblem(line.level) || line.message.startsWith(QLatin1String("Using ")) ||
           line.message.endsWith(QLatin1String("could not be checked"));
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void report(const std::function<void(const CompareProgress&)>& progress, CompareProgress::Phase phase,
            int done, int total)
{
    if (progress)
        progress(CompareProgress{phase, done, total});
}

} // namespace

QStringList arguments(const RcloneService& service, const QString& local, const RemoteLocation& remote,
                      const QString& combined)
{
    const RcloneSettings& settings = service.settings();
    QStringList line{QStringLiteral("check"),
                     RcloneService::localOperand(local),
                     RcloneService::operand(remote.argument()),
                     QStringLiteral("--one-way"),
                     QStringLiteral("--combined"),
                     combined,
                     QStringLiteral("--filter"),
                     QStringLiteral("- ") + TransferCommand::refusedNames()};
    line += service.globalFlags();
    line << QStringLiteral("--stats") << QStringLiteral("500ms") << QStringLiteral("--stats-log-level")
         << QStringLiteral("NOTICE") << QStringLiteral("--log-level") << QStringLiteral("INFO")
         << QStringLiteral("--transfers") << QString::number(std::max(settings.transfers, 1));
    line += settings.speedFlags;
    line += CheckRun::withoutCheckFlags(settings.extraFlags);
    return line;
}

QCoro::Task<CompareResult> compare(RcloneService service, QString folder, RemoteLocation remote,
                                   std::function<void(const CompareProgress&)> progress, CancelToken token)
{
    using Phase = CompareProgress::Phase;
    report(progress, Phase::counting, 0, 0);
    auto sweep = [folder] {
        SameFolder::sweep(folder);
        return true;
    };
    co_await runOffMain(std::move(sweep));
    const LocalScan first = co_await LocalScan::ofOffMain(folder);
    if (token.isCancelled())
        throw RcloneError::cancelled();
    const int total = static_cast<int>(first.files.size());
    report(progress, Phase::comparing, 0, total);

    CheckRun::TempFiles temporary;
    const QString combined = CheckRun::makeReport(QStringLiteral("compare"));
    temporary.add(combined);
    const QStringList line = arguments(service, folder, remote, combined);
    auto stats = [&progress, total](const TransferStats& s) {
        report(progress, Phase::comparing, static_cast<int>(std::min<qint64>(s.checks, total)), total);
    };
    const CheckRun::Outcome outcome = co_await CheckRun::follow(service, line, stats, retained, token);

    const QList<CheckedPath> parsed = ChecksumCheck::parse(readText(combined));
    temporary.removeAll();
    const auto failure = [&] {
        return RcloneError::interpret(outcome.status, outcome.stderrLines.join(u'\n'),
                                      service.settings().configPassword.has_value());
    };
    QHash<QString, FileCheck> checks;
    if (!parsed.isEmpty() || outcome.status == 0) {
        for (const CheckedPath& entry : parsed)
            checks.insert(entry.path, entry.check);
    } else if (!(outcome.status == 1 && first.files.isEmpty())) {
        throw failure();
    }
    const std::optional<QString> hash = ChecksumCheck::hash(outcome.lines);
    const int sizeOnly = hash ? ChecksumCheck::sizeOnly(outcome.lines) : 0;

    QSet<QString> explained;
    bool allMatch = true;
    for (auto it = checks.constBegin(); it != checks.constEnd(); ++it) {
        if (it.value() != FileCheck::match) {
            explained.insert(it.key());
            allMatch = false;
        }
    }
    QStringList errors = ChecksumCheck::otherErrors(outcome.lines, explained);
    if (errors.isEmpty() && outcome.status == 1 && allMatch)
        errors = {QStringLiteral("It ended with an error it did not explain.")};
    else if (errors.isEmpty() && outcome.status != 0 && outcome.status != 1)
        errors = {failure().errorDescription()};

    report(progress, Phase::finishing, total, total);
    // A folder that would be called safe is looked at once more: every file matches itself when the
    // remote folder is this folder reached another way. The marker this leaves is gone again before
    // the second scan.
    const bool wouldBeSafe =
        CompareResult(folder, remote.argument(), first, checks, hash, sizeOnly, errors, false)
            .verdict()
            .kind == CompareVerdict::Kind::safe;
    SelfCheck self;
    if (wouldBeSafe)
        self = co_await SameFolder::look(service, folder, remote, token);
    if (token.isCancelled())
        throw RcloneError::cancelled();

    const LocalScan second = co_await LocalScan::ofOffMain(folder);
    if (token.isCancelled())
        throw RcloneError::cancelled();
    const bool changed = !first.sameFiles(second);
    co_return CompareResult(folder, remote.argument(), first, std::move(checks), hash, sizeOnly,
                            std::move(errors), changed, std::move(self));
}

} // namespace RcloneKit::FolderCompare
