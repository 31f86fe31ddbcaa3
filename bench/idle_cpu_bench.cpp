// What Ferrow costs at rest: the real window, offscreen, over the real root model on a throw-away
// rclone configuration (one local remote), launched and left alone. The process's own CPU (every
// thread, rclone's children not counted) is read with getrusage over several spans of rest; the
// figure is the median of the spans, in milliseconds of CPU per second of rest, and is the last line.
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandServices.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/RootWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kSpans = 5;
constexpr int kSpanMs = 2000;

double ownCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the launch reads and writes stays in a folder of its own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    const QDir root(home.path());
    for (const char* sub : {"config", "data", "cache", "files"})
        root.mkpath(QString::fromLatin1(sub));
    QFile config(root.filePath(QStringLiteral("rclone.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write("[local]\ntype = local\n");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("RCLONE_CONFIG", QFile::encodeName(config.fileName()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    Ferrow::BrandServices brand(app);
    std::unique_ptr<Ferrow::AppModel> model = Ferrow::AppModel::live(false, false);
    Ferrow::AppDelegate delegate;
    Ferrow::RootView::Parts parts = Ferrow::RootView::standardParts();
    parts.bus.reset();
    Ferrow::RootWindow window(*model, delegate, brand.env(), parts);
    window.resize(1280, 800);
    window.show();

    QElapsedTimer launch;
    launch.start();
    while (model->phase() == Ferrow::AppModel::Phase::starting && launch.elapsed() < 20'000)
        runFor(50);
    if (model->phase() != Ferrow::AppModel::Phase::ready) {
        std::fputs("rclone did not start: no figure\n", stderr);
        return 1;
    }
    // The remote list, the places and the first paints come and go before the rest is measured.
    runFor(3000);

    std::vector<double> spans;
    for (int span = 0; span < kSpans; ++span) {
        QElapsedTimer wall;
        wall.start();
        const double before = ownCpuMs();
        runFor(kSpanMs);
        const double used = ownCpuMs() - before;
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        spans.push_back(used / seconds);
        std::printf("span %d: %.2f ms of CPU in %.2f s\n", span + 1, used, seconds);
    }
    double sum = 0;
    for (double span : spans)
        sum += span;
    std::printf("remotes listed: %lld\n", static_cast<long long>(model->remotes().size()));
    std::printf("mean of the spans: %.2f ms per s\n", sum / double(spans.size()));
    std::printf("idle cpu ms per s: %.2f\n", median(spans));
    return 0;
}
