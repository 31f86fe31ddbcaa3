// What following a transfer costs beside reading its log: a real rclone copy of 2,000 small files from
// one local folder to another, run with the transfer flags (DEBUG, statistics every 500 ms), is
// recorded once; its lines are then replayed (a) through LogParser::parse alone and (b) through a
// download job of a transfer queue, over a child that writes them as rclone would: the process
// event, the parse, the folding of statistics, the per-file ledger, the progress watch and its event,
// the stall look and the bytes hook. The job's ledger already holds 100,000 files when the
// recording arrives, as at the end of a long download; that part is timed apart and taken off.
//
// Prints lines per second of both and last "progress/parse ratio: R", the time per line through the
// job over the time per line through the parser alone.
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneSettings.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr int kFiles = 2000;
constexpr int kLedgerFiles = 100'000;
// The recording is replayed this many times over, so that a run of the child is long beside its start.
constexpr int kReplays = 8;
constexpr int kRounds = 5;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The lines of one real copy, as rclone writes them to its error output.
QList<QByteArray> record(const QString& rclone, const QString& folder)
{
    const QString source = folder + u"/src"_s, target = folder + u"/dst"_s;
    QDir().mkpath(source);
    for (int i = 0; i < kFiles; ++i)
        writeFile(source + u"/file %1.txt"_s.arg(i, 4, 10, QLatin1Char('0')),
                  QByteArray::number(i).repeated(40));
    writeFile(folder + u"/rclone.conf"_s, {});
    QProcess copy;
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.start(rclone, {u"copy"_s, source, target, u"--config"_s, folder + u"/rclone.conf"_s,
                        u"--use-json-log"_s, u"--log-level"_s, u"DEBUG"_s, u"--stats"_s, u"500ms"_s,
                        u"--stats-log-level"_s, u"NOTICE"_s, u"--transfers"_s, u"4"_s});
    copy.waitForFinished(120000);
    QList<QByteArray> lines = copy.readAllStandardError().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// A child in rclone's place that writes the file given to it to its error output, whatever it is asked.
QString replayer(const QString& folder)
{
    const QString path = folder + u"/replay-rclone"_s;
    writeFile(path, "#!/bin/sh\nexec cat \"$FERROW_REPLAY\" >&2\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Seconds for one download job to read the file through the replaying child, from add to its end.
double throughJob(const QString& program, const QString& replay, const QString& folder)
{
    qputenv("FERROW_REPLAY", QFile::encodeName(replay));
    RcloneSettings settings;
    settings.executable = program;
    settings.features = RcloneFeatures::of(u"1.60.1"_s);
    settings.configPath = folder + u"/rclone.conf"_s;
    TransferQueue queue;
    queue.serviceProvider = [settings] { return std::optional<RcloneService>(RcloneService(settings)); };
    qint64 told = 0;
    queue.onDownloadedBytes = [&told](const TransferJob&, qint64 bytes) { told += bytes; };
    JobPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = JobPlan::Kind::download;
    plan.title = u"src"_s;
    plan.source = u"local:"_s + folder + u"/src"_s;
    plan.destination = folder + u"/dst"_s;
    plan.arguments = {u"copy"_s, plan.source, plan.destination};
    QElapsedTimer timer;
    timer.start();
    const auto jobs = queue.add({plan});
    while (queue.tasksPending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (jobs[0]->ledger().files().size() < kLedgerFiles)
        std::fprintf(stderr, "the job's ledger holds only %lld files\n",
                     static_cast<long long>(jobs[0]->ledger().files().size()));
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir folder;
    const QString rclone = QStandardPaths::findExecutable(u"rclone"_s);
    if (rclone.isEmpty() || !folder.isValid()) {
        std::fputs("needs Debian's rclone and a temporary folder\n", stderr);
        return 1;
    }
    const QList<QByteArray> recorded = record(rclone, folder.path());
    std::printf("recorded %lld lines of a copy of %d files\n", static_cast<long long>(recorded.size()),
                kFiles);

    // (a) The parser alone.
    QList<QString> texts;
    for (const QByteArray& line : recorded)
        texts.append(QString::fromUtf8(line));
    std::vector<double> parseTimes;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        int parsed = 0;
        for (int replay = 0; replay < kReplays; ++replay)
            for (const QString& text : texts)
                parsed += LogParser::parse(text).has_value() ? 1 : 0;
        parseTimes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (parsed == 0)
            return 1;
    }
    const double lines = static_cast<double>(recorded.size()) * kReplays;
    const double perLineParse = median(parseTimes) / lines;

    // (b) The job's road: 100,000 files landed before the recording, then the recording, against the
    // same 100,000 files alone.
    QByteArray ledger;
    for (int i = 0; i < kLedgerFiles; ++i)
        ledger += R"x({"level":"info","msg":"Copied (new)","object":"earlier/)x" + QByteArray::number(i) +
                  R"x(.bin","objectType":"*local.Object","size":1024,"source":"operations/copy.go:1",)x"
                  R"x("time":"2026-12-18T19:06:14.0+00:00"})x"
                  "\n";
    QByteArray withRecording = ledger;
    for (int replay = 0; replay < kReplays; ++replay)
        for (const QByteArray& line : recorded)
            withRecording += line + '\n';
    const QString ledgerFile = folder.filePath(u"ledger.log"_s), fullFile = folder.filePath(u"full.log"_s);
    writeFile(ledgerFile, ledger);
    writeFile(fullFile, withRecording);
    const QString program = replayer(folder.path());
    std::vector<double> jobTimes;
    for (int round = 0; round < kRounds; ++round) {
        const double before = throughJob(program, ledgerFile, folder.path());
        const double full = throughJob(program, fullFile, folder.path());
        jobTimes.push_back(full - before);
    }
    const double perLineJob = std::max(median(jobTimes), 0.0) / lines;

    std::printf("parse: %.0f lines/s\n", 1.0 / perLineParse);
    std::printf("job: %.0f lines/s\n", 1.0 / perLineJob);
    std::printf("progress/parse ratio: %.2f\n", perLineJob / perLineParse);
    return 0;
}
