// Every scene of the snapshot renderer built and drawn in one process, as the renderer does for one
// picture: the sample models, the window or sheet, its layout and its drawing at scale 2. Each scene's
// first build is not counted (it loads fonts and glyphs); the figure is the median of the runs after
// it. The program ends with status 1 when a scene with a target misses it: "main" and "worst-compare"
// one second, "huge-window" (10,000 rows of this computer, all selected) three.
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

struct Target {
    const char* name;
    double seconds;
};
constexpr Target kTargets[] = {{"main", 1.0}, {"worst-compare", 1.0}, {"huge-window", 3.0}};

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
    bool met = true;
    for (const QString& name : Ferrow::Snapshot::sceneNames()) {
        request.name = name;
        seconds(request);
        std::vector<double> runs;
        for (int run = 0; run < kRuns; ++run)
            runs.push_back(seconds(request));
        std::sort(runs.begin(), runs.end());
        const double median = runs[runs.size() / 2];
        std::printf("%-24s %8.3f s\n", name.toUtf8().constData(), median);
        for (const Target& target : kTargets)
            if (name == QLatin1String(target.name)) {
                std::printf("%s: %.3f s (target %.0f s)\n", target.name, median, target.seconds);
                met = met && median > 0 && median <= target.seconds;
            }
    }
    return met ? 0 : 1;
}
