// Every scene of the snapshot renderer built and drawn in one process, as the renderer does for one
// picture: the sample models, the window or sheet, its layout and its drawing at scale 2. Each scene's
// first build is not counted (it loads fonts and glyphs); the figure is the median of the runs after
// it. The program ends with status 1 when "main" takes longer than one second.
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Brand/StillPicture.h"
#include "Ferrow/Snapshots/SceneTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 5;

double seconds(Ferrow::Snapshot::Request request)
{
    QElapsedTimer timer;
    timer.start();
    Ferrow::Snapshot::Scene scene = Ferrow::Snapshot::makeScene(request);
    scene.widget->setAttribute(Qt::WA_DontShowOnScreen);
    scene.widget->show();
    const Ferrow::StillPicture still = Ferrow::StillPicture::draw(*scene.widget, 2);
    const double taken = double(timer.nsecsElapsed()) / 1e9;
    return still.image.isNull() ? -1 : taken;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    Ferrow::BrandServices brand(app);
    Ferrow::Snapshot::Request request;
    request.env = brand.env();
    request.env.isSnapshot = true;
    request.env.reduceMotion = true;
    double mainSeconds = 0;
    for (const QString& name : Ferrow::Snapshot::sceneNames()) {
        request.name = name;
        seconds(request);
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(seconds(request));
        std::sort(runs.begin(), runs.end());
        const double median = runs[runs.size() / 2];
        std::printf("%-24s %8.3f s\n", name.toUtf8().constData(), median);
        if (name == QLatin1String("main"))
            mainSeconds = median;
    }
    std::printf("main: %.3f s (target 1 s)\n", mainSeconds);
    return mainSeconds > 0 && mainSeconds <= 1.0 ? 0 : 1;
}
