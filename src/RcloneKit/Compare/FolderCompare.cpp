#include "RcloneKit/Compare/FolderCompare.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Compare/CheckRun.h"
#include "RcloneKit/Compare/SameFolder.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Transfer/TransferCommand.h"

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
    // Every file matches itself when the remote folder is this folder reached another way, so that is
    // looked at while the folder is scanned, with a marker the scan passes over by the name chosen
    // for it. The look has taken its marker away again before rclone starts, so the check never
    // sees it; a marker that had to take another name is one more file in the first scan than in
    // the second, a change, never a match.
    const QString marker = SameFolder::markerName();
    QCoro::Task<SelfCheck> looking = SameFolder::look(service, folder, remote, token, marker);
    const LocalScan first = co_await LocalScan::ofOffMain(folder, marker);
    SelfCheck self = co_await std::move(looking);
    if (token.isCancelled())
        throw RcloneError::cancelled();
    const int total = static_cast<int>(first.files.size());
    report(progress, Phase::comparing, 0, total);

    CheckRun::TempFiles temporary;
    const QString combined = CheckRun::makeReport(QStringLiteral("compare"));
    temporary.add(combined);
    const QStringList line = arguments(service, folder, remote, combined);
    // The report's lines are taken as rclone writes them, at each statistics line and once more at
    // its end, so that little is left to read when it ends.
    CheckRun::ReportTail tail(combined);
    QHash<QString, FileCheck> checks;
    qsizetype answered = 0;
    const auto take = [&tail, &checks, &answered](bool toEnd) {
        bool restarted = false;
        const QString text = tail.next(toEnd, restarted);
        if (restarted) {
            checks.clear();
            answered = 0;
        }
        for (const CheckedPath& entry : ChecksumCheck::parse(text)) {
            checks.insert(entry.path, entry.check);
            ++answered;
        }
    };
    auto stats = [&progress, total, &take](const TransferStats& s) {
        report(progress, Phase::comparing, static_cast<int>(std::min<qint64>(s.checks, total)), total);
        take(false);
    };
    const CheckRun::Outcome outcome = co_await CheckRun::follow(service, line, stats, retained, token);
    // The second scan, which tells whether the folder changed while rclone read it, runs while the
    // report's last lines are read and the result is built.
    QCoro::Task<LocalScan> rescan = LocalScan::ofOffMain(folder);

    take(true);
    temporary.removeAll();
    const auto failure = [&] {
        return RcloneError::interpret(outcome.status, outcome.stderrLines.join(u'\n'),
                                      service.settings().configPassword.has_value());
    };
    if (answered == 0 && outcome.status != 0 && !(outcome.status == 1 && first.files.isEmpty()))
        throw failure();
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
    CompareResult result(folder, remote.argument(), first, std::move(checks), hash, sizeOnly,
                         std::move(errors), false);
    // What the look found only speaks for a folder that would otherwise be called safe.
    if (result.verdict().kind != CompareVerdict::Kind::safe)
        self = SelfCheck{};
    const LocalScan second = co_await std::move(rescan);
    if (token.isCancelled())
        throw RcloneError::cancelled();
    const bool changed = !first.sameFiles(second);
    co_return std::move(result).settled(changed, std::move(self));
}

} // namespace RcloneKit::FolderCompare
