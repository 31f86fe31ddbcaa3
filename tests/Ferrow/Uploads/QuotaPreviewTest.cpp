// The daily-limit preview: the verdict of an upload against what is left of the day's limit, its
// words, the measuring of the chosen items off the main thread (a newer list cancels the walk under
// way and its late result is dropped), and pictures of the three verdicts.

#include "Ferrow/Uploads/QuotaPreview.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Transfer/FolderSnapshot.h"
#include "UploadSheetTestHost.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::CancelToken;
using RcloneKit::LocalItem;
using RcloneKit::MeterFigures;
using Case = QuotaVerdict::Case;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QDateTime now(QDate(2026, 12, 18), QTime(14, 30), utc);
constexpr qint64 GB = 1'000'000'000;

MeterFigures used(qint64 bytes, std::optional<QDateTime> stop = std::nullopt)
{
    MeterFigures f;
    f.used = bytes;
    f.cap = 750 * GB;
    f.since = now.addSecs(-3600);
    f.oldestOutAt = now.addSecs(20 * 3600);
    f.stopAt = stop;
    return f;
}

// A measure the test answers by hand, keeping the token of every walk it was asked for.
struct HandMeasure {
    struct Walk {
        CancelToken token;
        std::shared_ptr<QPromise<qint64>> answer;
    };
    std::vector<Walk> walks;

    QuotaPreview::Measure measure()
    {
        return [this](QList<LocalItem>, CancelToken token) {
            auto promise = std::make_shared<QPromise<qint64>>();
            promise->start();
            walks.push_back({token, promise});
            return promise->future();
        };
    }
    void answer(std::size_t walk, qint64 size)
    {
        walks.at(walk).answer->addResult(size);
        walks.at(walk).answer->finish();
    }
};

// Spins the event loop until the condition holds or ten seconds have passed.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

} // namespace

// What fits and what does not, with the words the line says.
TEST(QuotaVerdict, FitsTooBigOrStoppedWithItsWords)
{
    const QDateTime today = QDateTime(QDate(2026, 12, 18), QTime(14, 5), utc);
    const QDateTime earlier = QDateTime(QDate(2026, 12, 15), QTime(8, 0), utc);
    struct Row {
        const char* name;
        std::optional<MeterFigures> figures;
        qint64 size;
        Case verdict;
        QString words;
    };
    const QList<Row> rows{
        {"nothing counted, a 750 GB limit", std::nullopt, 82'400'000'000, Case::fits,
         u"This upload is 82 GB and fits."_s},
        {"exactly what is left", used(700 * GB), 50 * GB, Case::fits, u"This upload is 50 GB and fits."_s},
        {"one byte more", used(700 * GB), 50 * GB + 1, Case::tooBig,
         u"This upload is 50 GB, more than is left. The file that passes the limit still finishes, then Google stops."_s},
        {"a meter over its cap leaves nothing", used(800 * GB), 1, Case::tooBig,
         u"This upload is <0.1 GB, more than is left. The file that passes the limit still finishes, then Google stops."_s},
        {"empty folders over the cap", used(800 * GB), 0, Case::fits, u"This upload is 0 GB and fits."_s},
        {"stopped today", used(10 * GB, today), 2 * GB, Case::stopped,
         u"This upload is 2.0 GB. Google said stop today at 14:05, so this one may be refused too."_s},
        {"stopped on a day without a day word", used(10 * GB, earlier), 1'500 * GB, Case::tooBig,
         u"This upload is 1.5 TB, more than is left. The file that passes the limit still finishes, then Google stops."_s},
        {"stopped, and empty folders only", used(800 * GB, earlier), 0, Case::stopped,
         u"This upload is 0 GB. Google said stop on 2026-12-15 at 08:00, so this one may be refused too."_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto verdict = QuotaVerdict::of(row.size, row.figures, 750 * GB);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->is, row.verdict);
        EXPECT_EQ(verdict->words(row.size, now, utc), row.words);
        EXPECT_EQ(verdict->icon(), row.verdict == Case::fits ? u"checkmark.circle.fill"_s
                                                             : u"exclamationmark.triangle.fill"_s);
    }
    EXPECT_EQ(QuotaVerdict::of(std::nullopt, std::nullopt, 750 * GB), std::nullopt) << "measuring";
}

// The lines of an account with nothing counted, and of one with a meter.
TEST(QuotaPreview, NothingCountedOrTheMeter)
{
    UploadSheetTest::brand();
    UploadSheetTest::Host host;
    ViewEnv env;
    env.reduceMotion = true;
    const RcloneKit::Remote drive = host.listed.first();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(u"a.bin"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    QDir(dir.path()).mkpath(u"inner"_s);
    QFile more(dir.filePath(u"inner/b.bin"_s));
    ASSERT_TRUE(more.open(QIODevice::WriteOnly));
    more.write(QByteArray(766, 'y'));
    more.close();

    // The snapshot measure walks the folder off the main thread.
    QuotaPreview preview(env, host, drive, {LocalItem(dir.path(), true)});
    preview.setZone(utc);
    EXPECT_EQ(preview.verdictText(), u"Counting the files"_s);
    EXPECT_EQ(preview.nothingCountedText(), u"Nothing counted yet. 750 GB left, as far as this app knows."_s);
    EXPECT_FALSE(preview.showsMeter());
    ASSERT_TRUE(spinUntil([&] { return preview.size().has_value(); }));
    EXPECT_EQ(preview.size(), 2000);
    EXPECT_EQ(preview.verdictText(), u"This upload is <0.1 GB and fits."_s);

    // No items: the meter's lines alone, no verdict.
    QuotaPreview none(env, host, drive, {});
    EXPECT_EQ(none.verdictText(), std::nullopt);

    // A meter for the account shows instead of the nothing-counted line.
    host.meters.insert(RcloneKit::RemoteDirectory::accountKey(drive, std::nullopt), used(100 * GB));
    preview.redraw();
    EXPECT_TRUE(preview.showsMeter());
    EXPECT_EQ(preview.nothingCountedText(), std::nullopt);
}

// Picking items again cancels the walk under way; its late answer never becomes the size.
TEST(QuotaPreview, ANewerItemListCancelsTheOlderWalk)
{
    UploadSheetTest::brand();
    UploadSheetTest::Host host;
    HandMeasure hand;
    ViewEnv env;
    env.reduceMotion = true;
    QuotaPreview preview(env, host, host.listed.first(), {LocalItem(u"/home/ann/Big"_s, true)},
                         hand.measure());
    preview.setZone(utc);
    ASSERT_EQ(hand.walks.size(), 1u);
    preview.setItems({LocalItem(u"/home/ann/Small"_s, true)});
    ASSERT_EQ(hand.walks.size(), 2u);
    EXPECT_TRUE(hand.walks[0].token.isCancelled()) << "the walk checks this flag at every folder";
    EXPECT_FALSE(hand.walks[1].token.isCancelled());
    EXPECT_EQ(preview.verdictText(), u"Counting the files"_s);

    hand.answer(0, 900 * GB);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.size(), std::nullopt) << "the older list's size is dropped";
    EXPECT_EQ(preview.verdictText(), u"Counting the files"_s);
    hand.answer(1, 82'400'000'000);
    ASSERT_TRUE(spinUntil([&] { return preview.size().has_value(); }));
    EXPECT_EQ(preview.size(), 82'400'000'000);
    EXPECT_EQ(preview.verdict(), (QuotaVerdict{Case::fits, {}}));
}

// The walk itself stops at the next folder once cancelled.
TEST(QuotaPreview, ACancelledWalkStopsAtTheNextFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& sub : {u"a"_s, u"b"_s}) {
        QDir(dir.path()).mkpath(sub);
        QFile f(dir.filePath(sub + u"/file"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("123");
    }
    const QList<LocalItem> items{LocalItem(dir.path(), true)};
    CancelToken token;
    EXPECT_EQ(RcloneKit::FolderSnapshot::take(items, &token).files.size(), 2);
    token.cancel();
    EXPECT_TRUE(RcloneKit::FolderSnapshot::take(items, &token).files.isEmpty());
}

// The three verdicts and an account with nothing counted, drawn and looked at at two widths; a
// picture stands an upload of 82.4 GB in for the measuring.
TEST(QuotaPreview, PicturesOfTheVerdicts)
{
    UploadSheetTest::brand();
    UploadSheetTest::Host host;
    ViewEnv env;
    env.reduceMotion = true;
    env.isSnapshot = true;
    RcloneKit::Remote drive = host.listed.first();
    const QList<LocalItem> items{LocalItem(u"/home/ann/Shoot"_s, true)};
    const QString key = RcloneKit::RemoteDirectory::accountKey(drive, std::nullopt);
    struct Shot {
        QString name;
        std::optional<MeterFigures> meter;
        Case verdict;
    };
    for (const Shot& shot : QList<Shot>{{u"fits"_s, used(100 * GB), Case::fits},
                                        {u"too-big"_s, used(700 * GB), Case::tooBig},
                                        {u"stopped"_s, used(100 * GB, now.addSecs(-1500)), Case::stopped},
                                        {u"nothing-counted"_s, std::nullopt, Case::fits}}) {
        SCOPED_TRACE(shot.name.toStdString());
        host.meters.clear();
        if (shot.meter)
            host.meters.insert(key, *shot.meter);
        QuotaPreview preview(env, host, drive, items, QuotaPreview::snapshotMeasure());
        preview.setZone(utc);
        ASSERT_TRUE(preview.verdict());
        EXPECT_EQ(preview.verdict()->is, shot.verdict);
        // Narrow, and as wide as the upload sheet's row: the boxes keep their width there, and the
        // height asked for the row's width is what their wrapped verdict takes inside them.
        for (const int width : {320, 620}) {
            preview.setFixedWidth(width);
            preview.setFixedHeight(preview.heightForWidth(width));
            const auto picture =
                FerrowTest::picture(preview, u"preview-"_s + shot.name + u"-"_s + QString::number(width), 2);
            EXPECT_EQ(FerrowTest::faults(picture, preview), QStringList()) << width << " wide";
        }
    }
}
