// What turning an account picture into its thumbnail costs: a 4000 × 3000 photograph stored as a JPEG
// of about 2 MiB (the largest picture accepted), made into the 128-pixel PNG, on a worker thread as
// the picture store runs it. The target is 60 ms a picture.
#include "Ferrow/Accounts/AccountThumbnail.h"
#include "RcloneKit/Accounts/AccountPictureRules.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent>
#include <benchmark/benchmark.h>

namespace {

QByteArray g_photo;

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Gradients with grain, so the JPEG is as large as a real photograph's; the best quality that stays
// within the picture cap.
QByteArray photograph()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(42);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = static_cast<int>(noise.bounded(48));
            line[x] = qRgb((x / 16 + grain) % 256, (y / 12 + grain / 2) % 256, ((x + y) / 28 + grain) % 256);
        }
    }
    QByteArray best;
    for (int quality = 95; quality >= 10; quality -= 5) {
        best = jpeg(image, quality);
        if (best.size() <= RcloneKit::AccountPictureRules::maxBytes)
            break;
    }
    return best;
}

void BM_ThumbnailOnAWorker(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<QByteArray> png =
            QtConcurrent::run(&Ferrow::AccountThumbnail::normalized, g_photo).result();
        if (!png)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(png);
    }
    state.counters["jpeg_bytes"] = static_cast<double>(g_photo.size());
}
BENCHMARK(BM_ThumbnailOnAWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_photo = photograph();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
