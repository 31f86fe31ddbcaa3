#include "RcloneKit/Transfer/TransferFiles.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Line = TransferFiles::Line;

namespace {

void writeFile(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(bytes, 'x'));
}

JobPlan upload(const QString& source, QStringList arguments = {},
               std::optional<QStringList> filesFrom = std::nullopt)
{
    JobPlan plan;
    plan.kind = JobPlan::Kind::upload;
    plan.source = source;
    plan.arguments = arguments.isEmpty() ? QStringList{u"copy"_s, source, u"gd:x"_s} : arguments;
    plan.filesFrom = std::move(filesFrom);
    return plan;
}

CurrentTransfer moving(const QString& name, qint64 bytes, qint64 size)
{
    CurrentTransfer t;
    t.name = name;
    t.bytes = bytes;
    t.size = size;
    return t;
}

TransferStats run(qint64 bytes, qint64 total, double speed, std::optional<qint64> eta = std::nullopt)
{
    TransferStats s;
    s.bytes = bytes;
    s.totalBytes = total;
    s.speed = speed;
    s.eta = eta;
    return s;
}

} // namespace

TEST(PlannedFiles, ListsTheRegularFilesOfAFolderInByteOrder)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"Shot"_s);
    writeFile(root + u"/B"_s, 1);
    writeFile(root + u"/Z"_s, 2);
    writeFile(root + u"/a"_s, 3);
    writeFile(root + u"/.hidden"_s, 4);
    writeFile(root + u"/.DS_Store"_s, 5);
    writeFile(root + u"/deep/THUMBS.DB"_s, 6);
    writeFile(root + u"/deep/er/ünï.mov"_s, 7);
    ASSERT_TRUE(QDir().mkpath(root + u"/empty"_s));
    ASSERT_TRUE(QFile::link(root + u"/a"_s, root + u"/link"_s));
    ASSERT_TRUE(QFile::link(root + u"/deep"_s, root + u"/folderlink"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/fifo"_s).constData(), 0600), 0);

    const auto files = PlannedFiles::of(upload(root + u"/"_s));
    ASSERT_TRUE(files);
    EXPECT_EQ(*files,
              (QList<PlannedFile>{
                  {u".hidden"_s, 4}, {u"B"_s, 1}, {u"Z"_s, 2}, {u"a"_s, 3}, {u"deep/er/ünï.mov"_s, 7}}));

    EXPECT_EQ(PlannedFiles::of(upload(dir.filePath(u"missing"_s))), QList<PlannedFile>());
    EXPECT_EQ(PlannedFiles::of(upload(root + u"/a"_s)), QList<PlannedFile>())
        << "a file is no folder to walk";

    const auto single = PlannedFiles::of(upload(root, {u"copyto"_s, root + u"/Z"_s, u"gd:x/Z"_s}));
    EXPECT_EQ(single, (QList<PlannedFile>{{u"Z"_s, 2}}));
    const auto gone = PlannedFiles::of(upload(root, {u"copyto"_s, root + u"/gone"_s, u"gd:x/gone"_s}));
    EXPECT_EQ(gone, (QList<PlannedFile>{{u"gone"_s, 0}}));

    const auto listed = PlannedFiles::of(
        upload(root, {}, QStringList{u"Z"_s, u"gone"_s, u".DS_Store"_s, u"link"_s, u"deep"_s}));
    EXPECT_EQ(listed, (QList<PlannedFile>{
                          {u"Z"_s, 2}, {u"gone"_s, 0}, {u".DS_Store"_s, 5}, {u"link"_s, 0}, {u"deep"_s, 0}}))
        << "a limited run lists its names as they stand";
    EXPECT_EQ(PlannedFiles::of(upload(root, {}, QStringList())), QList<PlannedFile>());

    JobPlan download = upload(root);
    download.kind = JobPlan::Kind::download;
    EXPECT_EQ(PlannedFiles::of(download), std::nullopt);
    download.kind = JobPlan::Kind::delete_;
    EXPECT_EQ(PlannedFiles::of(download), std::nullopt);

    EXPECT_EQ(FerrowTest::runTask(PlannedFiles::ofOffMain(upload(root + u"/deep"_s))),
              (QList<PlannedFile>{{u"er/ünï.mov"_s, 7}}));
}

TEST(TransferFiles, SortsTheLinesOfAJob)
{
    const QList<PlannedFile> planned{{u"a"_s, 10}, {u"b"_s, 20}, {u"c"_s, 30}, {u"d"_s, 40}};
    struct Case {
        const char* what;
        std::optional<QList<PlannedFile>> planned;
        QStringList copied;
        QList<CurrentTransfer> moving;
        bool ended;
        QHash<QString, qint64> tries;
        QHash<QString, qint64> sizes;
        TransferFiles files;
    };
    const CurrentTransfer bMoving = moving(u"b"_s, 5, 0);
    const CurrentTransfer xMoving = moving(u"x"_s, 5, 99);
    const CurrentTransfer yMoving = moving(u"y"_s, 5, 0);
    const CurrentTransfer aMoving = moving(u"a"_s, 5, 10);
    const Case cases[] = {
        {"a running job",
         planned,
         {u"a"_s},
         {bMoving},
         false,
         {{u"b"_s, 2}},
         {{u"b"_s, 7}},
         {{Line{u"b"_s, 20, bMoving, 2}},
          {Line{u"c"_s, 30, std::nullopt, 1}, Line{u"d"_s, 40, std::nullopt, 1}},
          {Line{u"a"_s, 10, std::nullopt, 1}},
          {}}},
        {"after its end the planned rest is skipped",
         planned,
         {u"a"_s},
         {},
         true,
         {},
         {},
         {{},
          {},
          {Line{u"a"_s, 10, std::nullopt, 1}},
          {Line{u"b"_s, 20, std::nullopt, 1}, Line{u"c"_s, 30, std::nullopt, 1},
           Line{u"d"_s, 40, std::nullopt, 1}}}},
        {"newest first; a name copied twice stands at its latest copy",
         std::nullopt,
         {u"p"_s, u"q"_s, u"p"_s},
         {},
         false,
         {{u"p"_s, 3}},
         {},
         {{},
          {},
          {Line{u"p"_s, std::nullopt, std::nullopt, 3}, Line{u"q"_s, std::nullopt, std::nullopt, 1}},
          {}}},
        {"copied and moving: done only",
         planned,
         {u"a"_s},
         {aMoving, aMoving},
         false,
         {},
         {},
         {{},
          {Line{u"b"_s, 20, std::nullopt, 1}, Line{u"c"_s, 30, std::nullopt, 1},
           Line{u"d"_s, 40, std::nullopt, 1}},
          {Line{u"a"_s, 10, std::nullopt, 1}},
          {}}},
        {"a moving size wins, then planned, then the ledger's, else none",
         std::nullopt,
         {},
         {xMoving, yMoving},
         false,
         {},
         {{u"x"_s, 1}},
         {{Line{u"x"_s, 99, xMoving, 1}, Line{u"y"_s, std::nullopt, yMoving, 1}}, {}, {}, {}}},
        {"a download has no waiting or skipped lines", std::nullopt, {}, {}, true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const TransferFiles files =
            TransferFiles::sort(c.planned, c.copied, c.moving, c.ended, c.tries, c.sizes);
        EXPECT_EQ(files, c.files) << c.what;
        EXPECT_EQ(files.total(), c.files.total()) << c.what;
    }
}

TEST(TransferFigures, AddsTheFiguresOfSeveralRuns)
{
    struct Case {
        const char* what;
        QList<TransferStats> runs;
        double speed;
        std::optional<qint64> secondsLeft;
    };
    const Case cases[] = {
        {"nothing", {}, 0, std::nullopt},
        {"speeds under 1 B/s count as 0", {run(0, 0, 2'000'000), run(0, 0, 0.5, 3)}, 2'000'000, std::nullopt},
        {"what is left at the summed speed",
         {run(0, 5'000'000, 500), run(0, 5'000'000, 500, 5)},
         1000,
         10'000},
        {"more than a day left shows none, whatever a run says",
         {run(0, 100'000'000, 1000, 60)},
         1000,
         std::nullopt},
        {"rounded up", {run(0, 1'500, 1000)}, 1000, 2},
        {"all sent: the runs' longest time left stands",
         {run(10, 10, 5, 4), run(10, 10, 5, 9), run(0, 0, 5, 90'000)},
         15,
         9},
        {"too slow to judge: none", {run(0, 10, 0.9, 4)}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const TransferFigures f = TransferFigures::adding(c.runs);
        EXPECT_DOUBLE_EQ(f.speed, c.speed) << c.what;
        EXPECT_EQ(f.secondsLeft, c.secondsLeft) << c.what;
    }

    TransferStats a = run(100, 400, 10);
    a.transfers = 1;
    a.totalTransfers = 3;
    a.errors = 1;
    TransferStats b = run(50, 100, 10);
    b.transfers = 2;
    b.totalTransfers = 2;
    b.errors = 2;
    const TransferFigures sum = TransferFigures::adding({a, b});
    EXPECT_EQ(sum.bytes, 150);
    EXPECT_EQ(sum.totalBytes, 500);
    EXPECT_EQ(sum.files, 3);
    EXPECT_EQ(sum.totalFiles, 5);
    EXPECT_EQ(sum.errors, 3);
    EXPECT_EQ(sum.secondsLeft, 18);
    EXPECT_DOUBLE_EQ(*sum.fraction(), 0.3);
    const QDateTime now(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(sum.finishes(now), now.addSecs(18));
    EXPECT_EQ(TransferFigures().finishes(now), std::nullopt);

    TransferFigures f;
    EXPECT_EQ(f.fraction(), std::nullopt);
    f.bytes = 150;
    f.totalBytes = 100;
    EXPECT_EQ(f.fraction(), 1.0);
}
