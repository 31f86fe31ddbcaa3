// The worst-case scenes: the main window with the longest names, the most rows, one row and none, and
// the browser's sheets with the most demanding sample data, each holding what its name promises.

#include "Ferrow/Compare/CompareModel.h"
#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/WorstSheets.h"
#include "Ferrow/Uploads/UploadLaterSheet.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Window/StatusSlot.h"
#include "RcloneKit/Setup/SharedDriveChoice.h"
#include "SceneFixture.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using FerrowTest::build;
using FerrowTest::Built;
using FerrowTest::names;
using FerrowTest::selectedNames;
using RcloneKit::RemoteEntry;
using RcloneKit::TransferJob;

namespace {

BrowserModel& sheetPanel(const Built& built)
{
    return *qobject_cast<BrowserModel*>(built.scene.models.at(1).get());
}

QList<RemoteEntry> deleted(const Built& built)
{
    const auto& sheet = sheetPanel(built).sheet();
    if (!sheet)
        return {};
    const auto* del = sheet->as<BrowserSheet::Delete>();
    return del ? del->entries : QList<RemoteEntry>{};
}

} // namespace

TEST(SnapshotWorstCases, TheWorstWindow)
{
    Built worst = build(u"worst-window"_s);
    EXPECT_EQ(worst.app().remotes().size(), Snapshot::worstApp()->remotes().size());
    EXPECT_EQ(worst.view().remote().location(), Snapshot::crewPlace());
    EXPECT_EQ(selectedNames(worst.view().remote()).size(), 3);
    // Positions count in the list as shown: folders first, then by name.
    const QStringList shown = names(worst.view().local().visible());
    EXPECT_EQ(selectedNames(worst.view().local()), shown.mid(4, 2));

    const auto& tasks = worst.app().uploads().tasks();
    ASSERT_GE(tasks.size(), 4);
    const UploadTask& w1 = *tasks.at(tasks.size() - 4);
    ASSERT_EQ(w1.jobs().size(), 1);
    const TransferJob& w = *w1.jobs().first();
    EXPECT_GT(w.stats().bytes, w.stats().totalBytes) << "more sent than the total";
    EXPECT_EQ(w.stats().transfers, 9'999);
    EXPECT_EQ(w.stalledMinutes(), 12);
    ASSERT_EQ(w.stats().transferring.size(), 2);
    EXPECT_EQ(w.stats().transferring.at(0).percentage, 100);
    EXPECT_EQ(w.stats().transferring.at(1).speed, std::nullopt);
    const UploadTask& w2 = *tasks.at(tasks.size() - 3);
    EXPECT_EQ(w2.state().is, UploadTask::State::Case::scheduled);
    EXPECT_EQ(w2.startedAt(), std::nullopt);
    EXPECT_LT(w2.fireDate()->secsTo(worst.app().now().addDays(1)), 2) << "one second short of a day";
    EXPECT_EQ(tasks.last()->state().is, UploadTask::State::Case::failed);
    EXPECT_TRUE(tasks.last()->state().text.contains(u"rate limit"_s, Qt::CaseInsensitive))
        << tasks.last()->state().text.toStdString();

    // The download names wrap at 1,000: the 1,000th is number 000, the 1,001st repeats the first.
    const auto& questions = worst.app().clashes().questions();
    ASSERT_EQ(questions.size(), 1);
    const QStringList& clashing = questions.first().names;
    ASSERT_EQ(clashing.size(), 1'284);
    EXPECT_EQ(clashing.at(0), Snapshot::longClipName());
    EXPECT_EQ(clashing.at(999), u"B002R000_1901015I.MXF"_s);
    EXPECT_EQ(clashing.at(1'000), u"B002R001_1901015I.MXF"_s);
    EXPECT_EQ(clashing.at(1'283), u"B002R284_1901015I.MXF"_s);
    EXPECT_EQ(questions.first().job->state().is, TransferJob::State::Case::running);
}

TEST(SnapshotWorstCases, TheOneHugeAndEmptyWindows)
{
    Built one = build(u"one-window"_s);
    EXPECT_EQ(one.view().remote().visible().size(), 1);
    EXPECT_EQ(one.view().local().visible().size(), 1);
    EXPECT_EQ(selectedNames(one.view().local()), QStringList{u"A001C001_260914_R1PQ.mxf"_s});
    ASSERT_EQ(one.app().clashes().questions().size(), 1);
    EXPECT_EQ(one.app().clashes().questions().first().names, QStringList{u"call-sheet.pdf"_s});

    Built huge = build(u"huge-window"_s);
    EXPECT_EQ(huge.view().local().selection().ids.size(), 10'000);
    EXPECT_EQ(huge.view().remote().filter(), u"v007.01"_s);
    EXPECT_EQ(huge.view().remote().entries().size(), 1'284);
    EXPECT_LT(huge.view().remote().visible().size(), 1'284) << "the filter is on";
    const auto& tasks = huge.app().uploads().tasks();
    ASSERT_FALSE(tasks.isEmpty());
    const TransferJob& h = *tasks.last()->jobs().first();
    EXPECT_EQ(h.planned()->size(), 10'000);
    EXPECT_EQ(h.copiedFiles().size(), 2'431);

    Built empty = build(u"empty-window"_s);
    EXPECT_TRUE(empty.view().remote().visible().isEmpty());
    EXPECT_EQ(empty.view().remote().entries().size(), 18) << "holds entries, shows none";
    EXPECT_TRUE(empty.view().local().entries().isEmpty());
    EXPECT_EQ(empty.app().queue().jobs().size(), build(u"main"_s).app().queue().jobs().size())
        << "nothing added";

    // Every variant shows the status panel, and the brief switch turns its details off.
    for (const QString& name : {u"worst-window"_s, u"one-window"_s, u"huge-window"_s, u"empty-window"_s}) {
        Built built = build(name, {1180, 780}, false, true);
        EXPECT_TRUE(built.view().statusSlot()->shown()) << name.toStdString();
        EXPECT_FALSE(built.app().settings().showTransferDetails()) << name.toStdString();
    }
}

TEST(SnapshotWorstCases, TheWorstSheets)
{
    struct Frame {
        const char* name;
        QSize size;
    };
    for (const Frame& row : {Frame{"worst-delete", {520, 330}}, Frame{"one-delete", {520, 330}},
                             Frame{"worst-rename", {520, 230}}, Frame{"worst-later", {680, 960}},
                             Frame{"worst-pick", {560, 640}}, Frame{"worst-compare", {780, 640}},
                             Frame{"worst-failed", {520, 280}}})
        EXPECT_EQ(build(QString::fromLatin1(row.name), {1600, 1000}).scene.widget->size(), row.size)
            << row.name;

    const QList<RemoteEntry> listing = Snapshot::worstRemoteEntries();
    const qsizetype files =
        std::count_if(listing.cbegin(), listing.cend(), [](const RemoteEntry& e) { return !e.isDir; });
    const QList<RemoteEntry> all = deleted(build(u"worst-delete"_s));
    ASSERT_EQ(all.size(), files + 1'270);
    EXPECT_TRUE(std::none_of(all.cbegin(), all.cend(), [](const RemoteEntry& e) { return e.isDir; }));
    EXPECT_EQ(all.at(files).name(), Snapshot::frames(1, Snapshot::crewPlace()).first().name());
    EXPECT_EQ(names(deleted(build(u"one-delete"_s))), QStringList{Snapshot::longClipName()});

    Built later = build(u"worst-later"_s);
    const auto* sheet = later.scene.widget->findChild<UploadLaterSheet*>();
    ASSERT_TRUE(sheet);
    const auto& items = sheet->draft().items;
    ASSERT_EQ(items.size(), 1 + 8 + 28);
    EXPECT_EQ(items.first(), RcloneKit::LocalItem(Snapshot::cardParent(), true));
    EXPECT_TRUE(items.at(9).path.endsWith(u"/A001C003_260914_R1PQ.mxf"_s));
    EXPECT_TRUE(items.last().path.endsWith(u"/A001C030_260914_R1PQ.mxf"_s));

    Built pick = build(u"worst-pick"_s);
    const auto* setup = pick.scene.widget->findChild<RemoteSetupSheet*>();
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->shown(), u"pickingDrive"_s);
    EXPECT_EQ(setup->model().chosenDrive(), RemoteSetupModel::DriveChoice::shared(u"0A1"_s));
    EXPECT_EQ(setup->model().drives().size(), 14);
    EXPECT_EQ(setup->model().drives().at(0).name, setup->model().drives().at(1).name);

    Built compare = build(u"worst-compare"_s);
    const auto* compareSheet = compare.scene.widget->findChild<CompareSheet*>();
    ASSERT_TRUE(compareSheet);
    const auto* done = std::get_if<CompareModel::Done>(&compareSheet->model().stage());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result.counts().matched, 9'996);
    EXPECT_EQ(done->result.counts().missing, 3);
    EXPECT_EQ(done->result.counts().differ, 1);
    EXPECT_TRUE(compareSheet->model().reportPath().has_value());

    Built failed = build(u"worst-failed"_s);
    ASSERT_TRUE(sheetPanel(failed).sheet());
    const auto* shown = sheetPanel(failed).sheet()->as<BrowserSheet::Failure>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, u"Could not rename "_s + Snapshot::longClipName());
    EXPECT_TRUE(shown->detail.contains(u"permission"_s, Qt::CaseInsensitive)) << shown->detail.toStdString();
}

// The worst case's made-up texts keep the lengths the layouts are judged by, counted in characters
// and in bytes of UTF-8, and the drive list's ids run 0A0 to 0A13.
TEST(SnapshotWorstCases, TheWorstTextsKeepTheirLengths)
{
    struct Length {
        QString text;
        qsizetype characters;
        qsizetype bytes;
    };
    const QList<RcloneKit::SharedDriveChoice> drives = Snapshot::worstDrives();
    const QString interview = u"Phỏng vấn - "_s + Snapshot::Words::vietnameseName();
    for (const Length& row :
         {Length{Snapshot::Words::vietnameseName(), 17, 25}, Length{Snapshot::Words::arabicName(), 9, 17},
          Length{interview, 29, 41}, Length{Snapshot::crewPlace().remote, 60, 60},
          Length{Snapshot::crewPlace().path, 93, 105}, Length{Snapshot::longClipName(), 92, 92},
          Length{drives.at(2).name, 26, 38}, Length{drives.at(3).name, 36, 38},
          Length{drives.at(4).name, 104, 104}, Length{drives.at(6).name, 6, 18}}) {
        EXPECT_EQ(row.text.size(), row.characters) << row.text.toStdString();
        EXPECT_EQ(row.text.toUtf8().size(), row.bytes) << row.text.toStdString();
    }
    EXPECT_EQ(interview.normalized(QString::NormalizationForm_D).toUtf8().size(), 46);
    ASSERT_EQ(drives.size(), 14);
    EXPECT_EQ(drives.first().id, u"0A0"_s);
    EXPECT_EQ(drives.last().id, u"0A13"_s);
    EXPECT_EQ(drives.at(5).name, Snapshot::Words::twoLetterName());

    const QList<RemoteEntry> listing = Snapshot::worstRemoteEntries();
    ASSERT_EQ(listing.size(), 18) << "the reader keeps twins and names spelt two ways";
    EXPECT_EQ(listing.at(0).name().toUtf8().size(), 41);
    EXPECT_EQ(listing.at(1).name().toUtf8().size(), 46);
    EXPECT_EQ(listing.at(8).size, std::nullopt) << "rclone's -1 is no size";
    const QList<RemoteEntry> mac = Snapshot::worstMacEntries(Snapshot::crewPlace());
    ASSERT_EQ(mac.size(), 8);
    EXPECT_EQ(mac.at(0).name().toUtf8().size(), 41);
    EXPECT_EQ(mac.at(6).name().toUtf8().size(), 45);
    EXPECT_TRUE(Snapshot::cardParent().endsWith(u"/Day 01/CARD_A001_ALEXA35"_s));
}
