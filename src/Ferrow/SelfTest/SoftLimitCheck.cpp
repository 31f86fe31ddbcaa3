/*
 * Runs one real rclone copy of a generated tree under a soft time limit and words the outcome as a
 * single report line. The tree and an empty configuration come first, then the copy runs throttled
 * so that the limit can fall in its middle. Afterwards the JSON log is sorted into expected and
 * unexpected errors, and the files that arrived are counted before the folder is removed. No
 * rclone, no folder, a failed start and a cancel each end early with words of their own.
 */
#include "Ferrow/SelfTest/SoftLimitCheck.h"

#include "Ferrow/SelfTest/ReportWords.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/TimeLimit.h"
#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Process/ProcessStartError.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

// 12 files of 1,000,000 bytes at 1 MiB/s need about 11.4 s, which leaves the limit room to strike
// with some files done and others not begun.
constexpr int kFiles = 12;
constexpr qint64 kFileBytes = 1'000'000;

// Each file sits two folders deep in a branch of its own, D1/sub/F1.bin to D12/sub/F12.bin.
void writeTree(const QString& from)
{
    const QByteArray payload(kFileBytes, char(7));
    for (int i = 1; i <= kFiles; ++i) {
        const QString folder = QDir(from).filePath(QStringLiteral("D%1/sub").arg(i));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("F%1.bin").arg(i)));
        if (file.open(QIODevice::WriteOnly))
            file.write(payload);
    }
}

struct Arrived {
    int files = 0;
    bool whole = true;
};

// Size alone tells a whole file from a cut one, and hidden files count too. An absent folder gives
// 0 files with whole still true, so the verdict must also ask for more than zero.
Arrived arrivedIn(const QString& to)
{
    Arrived arrived;
    QDirIterator it(to, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        ++arrived.files;
        if (info.size() != kFileBytes)
            arrived.whole = false;
    }
    return arrived;
}

} // namespace

// Reads the log as one JSON object per line; blank lines, other text and objects without a msg are
// passed over. The limit text counts at any level, while only error and critical lines are sorted
// further.
SoftLimitLines readSoftLimitLines(const QByteArray& errorOutput)
{
    SoftLimitLines lines;
    for (const QByteArray& piece : errorOutput.split('\n')) {
        if (piece.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(piece);
        if (!doc.isObject())
            continue;
        const QJsonObject object = doc.object();
        const QString message = object.value(QStringLiteral("msg")).toString();
        if (message.isEmpty())
            continue;
        if (TimeLimit::isLimitText(message))
            lines.sawLimit = true;
        const QString level = object.value(QStringLiteral("level")).toString();
        if (level != QLatin1String("error") && level != QLatin1String("critical"))
            continue;
        // The first match decides: folder time errors are counted apart and don't spoil the
        // verdict, the two messages expected with the limit are dropped, and the rest are
        // problems.
        if (message.startsWith(QLatin1String("Failed to update directory timestamp or metadata")))
            ++lines.folderTimes;
        else if (message.contains(QLatin1String("max transfer duration reached")))
            continue;
        else if (message.startsWith(QLatin1String("Fatal error received - not attempting retries")))
            continue;
        else
            ++lines.otherProblems;
    }
    return lines;
}

QCoro::Task<QString> softLimitLine(std::optional<QString> rclone, std::optional<QString> folder,
                                   CancelToken token)
{
    if (!rclone)
        co_return QStringLiteral("soft limit: no rclone to try");
    if (!folder)
        co_return QStringLiteral("soft limit: no private folder to copy in");
    const QString from = QDir(*folder).filePath(QStringLiteral("from"));
    const QString to = QDir(*folder).filePath(QStringLiteral("to"));
    const QString config = QDir(*folder).filePath(QStringLiteral("empty.conf"));
    // Each piece of work is named first: GCC 12 destroys a temporary made inside a co_await twice.
    auto prepare = [from, config] {
        writeTree(from);
        QFile empty(config);
        return empty.open(QIODevice::WriteOnly);
    };
    co_await runOffMain(std::move(prepare));
    auto remove = [path = *folder] { return QDir(path).removeRecursively(); };

    ProcessSpec spec;
    spec.executable = *rclone;
    // With the backend's own copy disabled, the bytes stream through rclone, where the bandwidth
    // limit can slow them.
    spec.arguments = QStringList{QStringLiteral("copy"),
                                 from,
                                 to,
                                 QStringLiteral("--disable"),
                                 QStringLiteral("copy"),
                                 QStringLiteral("--bwlimit"),
                                 QStringLiteral("1M"),
                                 QStringLiteral("--transfers"),
                                 QStringLiteral("2"),
                                 QStringLiteral("--ask-password=false"),
                                 QStringLiteral("--use-json-log")} +
                     TransferCommand::softLimitFlags(3);
    // An empty configuration of its own: a locked or broken one of the user's is never read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RCLONE_CONFIG"), config);
    spec.environment = environment;
    // rclone's own limit ends the copy within seconds; this only bounds one that ignores it.
    spec.timeLimit = std::chrono::seconds(60);

    QElapsedTimer elapsed;
    elapsed.start();
    ProcessResult result;
    bool started = true;
    bool stopped = false;
    try {
        result = co_await ProcessRunner::run(spec, token);
    } catch (const ProcessStartError&) {
        started = false;
    } catch (const CancellationError&) {
        stopped = true;
    }
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    // The token is asked as well as the exception, since a cancel can come just as the process
    // ends by itself.
    if (!started || stopped || token.isCancelled()) {
        co_await runOffMain(std::move(remove));
        // A copy cut short by the run's own end proves nothing either way, and rclone did start.
        co_return !started ? QStringLiteral("soft limit: rclone did not start")
                           : QStringLiteral("soft limit: stopped before its end, not judged");
    }
    const SoftLimitLines lines = readSoftLimitLines(result.standardError);
    auto count = [to] { return arrivedIn(to); };
    const Arrived arrived = co_await runOffMain(std::move(count));
    co_await runOffMain(std::move(remove));
    // A death by signal becomes -1, so its number can't pass for an exit code.
    const int status = result.bySignal() ? -1 : result.status;
    // 3 whole files of 12 can pass; 12 of 12 means nothing was cut off, and 0 means nothing was
    // copied.
    const bool ok = arrived.whole && arrived.files > 0 && arrived.files < kFiles &&
                    TimeLimit::reached(status, lines.sawLimit) && lines.otherProblems == 0;
    co_return QStringLiteral("soft limit: exit %1 after %2 s, files %3 of %4 in a tree, whole files only=%5 "
                             "folder time lines=%6 other problem lines=%7 ok=%8")
        .arg(QString::number(status), ReportWords::wholeSeconds(seconds), QString::number(arrived.files),
             QString::number(kFiles), ReportWords::boolean(arrived.whole), QString::number(lines.folderTimes),
             QString::number(lines.otherProblems), ReportWords::boolean(ok));
}

} // namespace Ferrow::SelfTest
