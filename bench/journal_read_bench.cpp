// Reading a full journal back for the diagnostic report: 50 MB in 26 files of 2,000,000 bytes,
// written by the real writer with the events of a long upload day (progress, files, commands, some
// warnings and errors). Every line is parsed and passed through the report builder, the files read
// in parallel. Measured against `wc -l` of the same files with a warm cache; medians of several runs.
// The read's peak memory must not grow with the journal: 12 MB and 50 MB hold about the same.

#include "HeapCount.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/JournalWriter.h"
#include "RcloneKit/Journal/ReadBack/JournalReportBuilder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kJournalBytes = 50'000'000;
constexpr int kFiles = 26;
constexpr int kRuns = 9;

JournalWriter::Limits benchLimits()
{
    JournalWriter::Limits limits;
    limits.files = kFiles;
    limits.fileBytes = 2'000'000;
    limits.burst = INT_MAX;
    return limits;
}

JournalEvent event(qint64 i, qint64 atMs)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    const QString remote = i % 3 == 0 ? u"Studio Drive"_s : u"nas"_s;
    switch (i % 50) {
    case 0:
        return {time,
                JournalLevel::info,
                JournalArea::rclone,
                u"cmd"_s,
                {{u"ok"_s, JournalValue::boolean(true)},
                 {u"verb"_s, JournalValue::word(u"lsjson"_s)},
                 {u"status"_s, JournalValue::integer(0)},
                 {u"ms"_s, JournalValue::integer(i % 3000)},
                 {u"cmd"_s,
                  JournalValue::command({u"lsjson"_s, remote + u":Projects/2026"_s, u"--fast-list"_s})}}};
    case 17:
        return {time,
                JournalLevel::warning,
                JournalArea::transfer,
                u"retry"_s,
                {{u"remote"_s, JournalValue::remote(remote)},
                 {u"cause"_s, JournalValue::word(u"rateLimited"_s)},
                 {u"msg"_s, JournalValue::message(u"googleapi: Error 403: User rate limit exceeded, "
                                                  u"userRateLimitExceeded"_s)}}};
    case 33:
        return {time,
                JournalLevel::error,
                JournalArea::transfer,
                u"end"_s,
                {{u"state"_s, JournalValue::word(i % 100 == 33 ? u"failed"_s : u"done"_s)},
                 {u"kind"_s, JournalValue::word(u"upload"_s)},
                 {u"again"_s, JournalValue::integer(i % 4)},
                 {u"landed_files"_s, JournalValue::integer(120)},
                 {u"resends"_s, JournalValue::integer(i % 3)},
                 {u"landed"_s, JournalValue::bytes(8'000'000'000)},
                 {u"bytes"_s, JournalValue::bytes(8'100'000'000)},
                 {u"lost"_s, JournalValue::bytes(100'000'000)}}};
    default:
        break;
    }
    if (i % 2 == 0)
        return {time,
                JournalLevel::info,
                JournalArea::transfer,
                u"progress"_s,
                {{u"job"_s, JournalValue::word(u"3f2a9c1d"_s)},
                 {u"remote"_s, JournalValue::remote(remote)},
                 {u"bytes"_s, JournalValue::bytes(i * 65'536)},
                 {u"total"_s, JournalValue::bytes(80'000'000'000)},
                 {u"rate"_s, JournalValue::number(41'943'040.5)},
                 {u"files"_s, JournalValue::integer(i / 100)},
                 {u"eta"_s, JournalValue::seconds(3600.25)}}};
    return {time,
            JournalLevel::debug,
            JournalArea::transfer,
            u"file"_s,
            {{u"dst"_s, JournalValue::location(remote + u":Projects/2026/Trailer/Renders/shot_"_s +
                                               QString::number(i % 10'000) + u".mov"_s)},
             {u"size"_s, JournalValue::bytes(1'500'000'000)},
             {u"n"_s, JournalValue::integer(i)}}};
}

qint64 folderBytes(const QString& folder, int files)
{
    qint64 total = 0;
    for (int slot = 0; slot < files; ++slot)
        total += QFileInfo(folder + u'/' + JournalFiles::slotName(slot)).size();
    return total;
}

void writeJournal(const QString& folder)
{
    JournalWriter writer(folder, benchLimits(), true);
    writer.setRemotes({{u"Studio Drive"_s, u"drive"_s}, {u"nas"_s, u"sftp"_s}});
    writer.setServers({{u"nas"_s, u"nas.studio.lan:22"_s}});
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch() - 86'400'000;
    qint64 i = 0;
    while (folderBytes(folder, kFiles) < kJournalBytes || !QFileInfo::exists(folder + u"/ferrow.25.log"_s)) {
        for (int k = 0; k < 20'000; ++k, ++i)
            writer.record(event(i, startMs + i * 50));
        writer.flush();
    }
}

struct Read {
    double medianMs = 0;
    qint64 peakBytes = 0;
    qint64 lines = 0;
};

Read readBack(const QString& folder, int files)
{
    JournalReader::Limits limits = benchLimits();
    limits.files = files;
    std::vector<double> times;
    Read out;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const JournalReportBuilder builder = JournalReportBuilder::read(folder, limits, 120);
        const auto end = std::chrono::steady_clock::now();
        out.lines = builder.count();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    out.medianMs = times[times.size() / 2];

    BenchHeap::counting = true;
    const long long before = BenchHeap::held.load();
    BenchHeap::peak.store(before);
    {
        const JournalReportBuilder builder = JournalReportBuilder::read(folder, limits, 120);
        out.peakBytes = BenchHeap::peak.load() - before;
    }
    BenchHeap::counting = false;
    return out;
}

std::pair<double, qint64> wcLines(const QString& folder)
{
    QStringList arguments{u"-l"_s};
    for (int slot = kFiles - 1; slot >= 0; --slot)
        arguments << folder + u'/' + JournalFiles::slotName(slot);
    std::vector<double> times;
    qint64 lines = 0;
    for (int run = 0; run < kRuns; ++run) {
        QProcess wc;
        const auto start = std::chrono::steady_clock::now();
        wc.start(u"wc"_s, arguments);
        wc.waitForFinished(-1);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        const QList<QByteArray> out = wc.readAllStandardOutput().trimmed().split('\n');
        lines = out.last().trimmed().split(' ').first().toLongLong();
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], lines};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeJournal(dir.path());
    const qint64 bytes = folderBytes(dir.path(), kFiles);

    // Warm the cache for both readers.
    wcLines(dir.path());
    readBack(dir.path(), kFiles);

    const Read small = readBack(dir.path(), 6);
    const Read full = readBack(dir.path(), kFiles);
    const auto [wcMs, wcCount] = wcLines(dir.path());
    const double mb = 1'000'000.0;
    std::printf("journal: %d files, %.1f MB, %lld lines (wc -l)\n", kFiles, double(bytes) / mb,
                static_cast<long long>(wcCount));
    std::printf("read %.1f MB (6 files): median %.1f ms, peak heap %.2f MB, %lld lines\n",
                double(folderBytes(dir.path(), 6)) / mb, small.medianMs, double(small.peakBytes) / mb,
                static_cast<long long>(small.lines));
    std::printf("read %.1f MB (%d files): median %.1f ms, peak heap %.2f MB, %lld lines\n",
                double(bytes) / mb, kFiles, full.medianMs, double(full.peakBytes) / mb,
                static_cast<long long>(full.lines));
    std::printf("wc -l: median %.1f ms\n", wcMs);
    std::printf("read/wc ratio: %.1f\n", full.medianMs / wcMs);
    return full.lines == wcCount ? 0 : 1;
}
