// A panel's file table with 100,000 camera-named entries at 1280 × 800: the table model and view
// built and one screenful painted, against a plain QListView over a QStringListModel of the same
// names built and painted alike, in the same run (alternating runs, medians). Then the table scrolls
// to the end and back five times, a page at a time, printing its resident memory after each pass,
// which must not grow. The last line is the ratio of the two times.
#include "BrowserBenchSupport.h"

#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/BrowserViews/PanelActions.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStringListModel>
#include <cstdio>
#include <unistd.h>

using namespace RcloneKit;

namespace {

constexpr int kRuns = 5;
constexpr int kPasses = 5;

QString cameraName(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("DSC_%1.JPG").arg(i, 6, 10, QLatin1Char('0'));
    case 1:
        return QStringLiteral("IMG_20260128_%1.HEIC").arg(i, 6, 10, QLatin1Char('0'));
    case 2:
        return QStringLiteral("C%1.MP4").arg(i, 6, 10, QLatin1Char('0'));
    default:
        return QStringLiteral("A001C%1_260128_R1AB.MOV").arg(i, 6, 10, QLatin1Char('0'));
    }
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Built, laid out and painted once; the widget is thrown away after.
template <typename Make> double buildAndPaint(Make make)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QAbstractItemView> view = make();
    view->resize(1280, 800);
    view->show();
    QCoreApplication::processEvents();
    const QPixmap shot = view->grab();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (shot.isNull())
        std::fprintf(stderr, "nothing painted\n");
    return seconds;
}

void scrollThrough(QAbstractItemView& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    const int step = std::max(1, bar->pageStep() * 20);
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        view.viewport()->repaint();
    }
    for (int value = bar->maximum(); value >= 0; value -= step) {
        bar->setValue(value);
        view.viewport()->repaint();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);

    BrowserBench::Host host;
    Ferrow::BrowserModel panel(host, Ferrow::BrowserModel::Side::remote);
    QStringList names;
    QList<RemoteEntry> entries;
    names.reserve(BrowserBench::kFiles);
    entries.reserve(BrowserBench::kFiles);
    const QDateTime when(QDate(2026, 1, 28), QTime(22, 58), Qt::UTC);
    for (int i = 0; i < BrowserBench::kFiles; ++i) {
        names.append(cameraName(i));
        entries.append(RemoteEntry(
            std::nullopt, RemoteLocation(QStringLiteral("cam"), QStringLiteral("card/") + names.last()),
            false, 1000 + i, when));
    }
    panel.loadSample(RemoteLocation(QStringLiteral("cam"), QStringLiteral("card")), entries);
    Ferrow::PanelActions actions;

    std::vector<double> ours;
    std::vector<double> plain;
    for (int run = 0; run < kRuns; ++run) {
        ours.push_back(buildAndPaint([&]() -> std::unique_ptr<QAbstractItemView> {
            return std::make_unique<Ferrow::FinderTable>(panel, actions, Ferrow::ViewEnv{});
        }));
        plain.push_back(buildAndPaint([&]() -> std::unique_ptr<QAbstractItemView> {
            auto view = std::make_unique<QListView>();
            auto* model = new QStringListModel(names, view.get());
            view->setModel(model);
            return view;
        }));
    }
    const double oursMedian = BrowserBench::median(ours);
    const double plainMedian = BrowserBench::median(plain);
    std::printf("table, built and one screen painted: %.1f ms (median of %d)\n", oursMedian * 1e3, kRuns);
    std::printf("plain list, built and one screen painted: %.1f ms (median of %d)\n", plainMedian * 1e3,
                kRuns);

    Ferrow::FinderTable table(panel, actions, Ferrow::ViewEnv{});
    table.resize(1280, 800);
    table.show();
    QCoreApplication::processEvents();
    std::printf("rows shown: %d\n", table.model()->rowCount());
    double first = 0;
    for (int pass = 1; pass <= kPasses; ++pass) {
        scrollThrough(table);
        QCoreApplication::processEvents();
        const double resident = residentMegabytes();
        if (pass == 1)
            first = resident;
        std::printf("pass %d: resident %.2f MB (%+.2f MB from pass 1)\n", pass, resident, resident - first);
    }
    std::printf("list/plain ratio: %.2f\n", oursMedian / plainMedian);
    return 0;
}
