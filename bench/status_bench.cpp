// The status panel at a statistics tick: 400 single-file jobs running, 30 upload tasks each with a
// running pass job, and one job of 48,000 file lines with its detail open, every job's figures moved, then
// the panel redrawn (figures, groups, rows and the visible detail), against setting a QStringListModel shown
// in a list view of the same size to the same 48,000 names. Runs alternate; the figures are medians. The last
// line is the ratio of the two times.
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "StatusBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardPaths>
#include <QStringListModel>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSmallJobs = 400;
constexpr int kTasks = 30;
constexpr int kLines = 48'000;
constexpr int kRuns = 15;

RcloneKit::JobPlan plan(const QString& title)
{
    RcloneKit::JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = RcloneKit::JobPlan::Kind::upload;
    p.title = title;
    p.source = u"/home/ann/shots/"_s + title;
    p.destination = u"render:shots"_s;
    p.arguments = {u"copy"_s, p.source, p.destination};
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    Ferrow::Fonts::registerAll();

    StatusBench::Host host;
    QList<RcloneKit::JobPlan> plans;
    plans.append(plan(u"Reel 1"_s));
    for (int i = 0; i < kSmallJobs; ++i)
        plans.append(plan(u"take %1.exr"_s.arg(i)));
    auto jobs = host.transfers->add(plans);
    QList<Ferrow::UploadTask*> tasks;
    for (int i = 0; i < kTasks; ++i) {
        const auto pass = host.transfers->add({plan(u"render %1"_s.arg(i))}, true).first();
        RcloneKit::UploadSpec spec(
            u"render %1"_s.arg(i), {RcloneKit::LocalItem(u"/home/ann/render %1"_s.arg(i), true)},
            RcloneKit::RemoteLocation(u"render"_s, u"shots"_s), RcloneKit::UploadOptions());
        auto* task = new Ferrow::UploadTask(std::move(spec), Ferrow::UploadTask::State::uploading(1),
                                            host.manual.wall());
        task->setJobs({pass});
        tasks.append(task);
        jobs.append(pass);
    }
    host.center->addSamples(tasks);
    QStringList names;
    names.reserve(kLines);
    for (const auto& job : jobs) {
        job->begin();
        RcloneKit::TransferStats stats;
        stats.totalBytes = job == jobs.first() ? qint64(kLines) * 12'000'000 : 12'000'000;
        stats.speed = 1'000'000;
        job->seeStats(stats);
    }
    const auto& big = jobs.first();
    for (int i = 0; i < kLines; ++i) {
        const QString name = u"reel1/take %1.exr"_s.arg(i, 5, 10, QChar(u'0'));
        names.append(name);
        RcloneKit::LogLine line;
        line.level = RcloneKit::LogLevel::info;
        line.message = u"Copied (new)"_s;
        line.object = name;
        line.size = 12'000'000;
        big->note(line);
    }

    Ferrow::ViewEnv env;
    env.reduceMotion = true;
    Ferrow::StatusPanel panel(env, host);
    panel.resize(420, 900);
    panel.show();
    QCoreApplication::processEvents();

    QStringListModel plainModel;
    QListView plainView;
    plainView.setUniformItemSizes(true);
    plainView.setModel(&plainModel);
    plainView.resize(380, 248);
    plainView.show();
    QCoreApplication::processEvents();

    std::vector<double> status;
    std::vector<double> plain;
    qint64 tick = 0;
    for (int run = 0; run < kRuns; ++run) {
        ++tick;
        for (const auto& job : jobs) {
            RcloneKit::TransferStats stats = job->stats();
            stats.bytes = std::min(stats.totalBytes, stats.bytes + 100'000 * tick);
            stats.eta = 100 + tick;
            if (job == jobs.first()) {
                // Four files of the long job in flight, as rclone lists them at every tick.
                stats.transferring.clear();
                for (int f = 0; f < 4; ++f) {
                    const qint64 moved = std::min<qint64>(12'000'000, 250'000 * tick + f * 1'000'000);
                    stats.transferring.append({u"reel1/next %1.exr"_s.arg(f), moved, 12'000'000,
                                               moved * 100 / 12'000'000, 250'000.0, 40 - tick});
                }
            }
            job->seeStats(stats);
        }
        QElapsedTimer timer;
        timer.start();
        panel.refreshNow();
        panel.repaint();
        QCoreApplication::processEvents();
        status.push_back(double(timer.nsecsElapsed()) / 1e9);

        timer.restart();
        QStringList fresh;
        fresh.reserve(kLines);
        for (const QString& name : names)
            fresh.append(name);
        plainModel.setStringList(fresh);
        plainView.repaint();
        QCoreApplication::processEvents();
        plain.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    const double s = StatusBench::median(status);
    const double p = StatusBench::median(plain);
    std::printf("status panel refresh (%d jobs, %d tasks, %d lines): %.2f ms\n", kSmallJobs + 1, kTasks,
                kLines, s * 1000);
    std::printf("QStringListModel set to %d names: %.2f ms\n", kLines, p * 1000);
    std::printf("status/plain ratio: %.2f\n", s / p);
    return 0;
}
