// The status panel at launch with 30 finished upload tasks whose report notes were built from an error
// sentence of 15,000 characters: the time from making the panel to its first full layout and picture,
// then of a refresh and a relayout at the same width. Runs alternate; the figures are medians.
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "StatusBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTasks = 30;
constexpr int kRuns = 9;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    Ferrow::Fonts::registerAll();

    QString sentence;
    while (sentence.size() < 15'000)
        sentence += u"Failed to copy: the remote said the quota of the shared drive was reached again. "_s;
    StatusBench::Host host;
    QList<Ferrow::UploadTask*> tasks;
    for (int i = 0; i < kTasks; ++i) {
        RcloneKit::UploadSpec spec(
            u"render %1"_s.arg(i), {RcloneKit::LocalItem(u"/home/ann/render %1"_s.arg(i), true)},
            RcloneKit::RemoteLocation(u"render"_s, u"shots"_s), RcloneKit::UploadOptions());
        auto* task = new Ferrow::UploadTask(std::move(spec), Ferrow::UploadTask::State::finished(),
                                            host.manual.wall());
        task->setReportNote(u"The report could not be sent to render: "_s + sentence);
        tasks.append(task);
    }
    host.center->addSamples(tasks);

    Ferrow::ViewEnv env;
    env.reduceMotion = true;
    std::vector<double> first;
    std::vector<double> again;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        Ferrow::StatusPanel panel(env, host);
        panel.resize(420, 900);
        panel.show();
        panel.refreshNow();
        panel.repaint();
        QCoreApplication::processEvents();
        first.push_back(double(timer.nsecsElapsed()) / 1e9);

        timer.restart();
        panel.refreshNow();
        panel.layout()->invalidate();
        panel.layout()->activate();
        panel.repaint();
        QCoreApplication::processEvents();
        again.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::printf("status panel made and shown (%d tasks with 15,000-character notes): %.2f ms\n", kTasks,
                StatusBench::median(first) * 1000);
    std::printf("the same panel refreshed and laid out again: %.2f ms\n", StatusBench::median(again) * 1000);
    return 0;
}
