// The sample builders behind the scenes: listings, places, selections, jobs, tasks and verdicts hold
// the facts the scenes count on, and their edges behave as the panels and the listing reader do.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "RcloneKit/Async/Clock.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using RcloneKit::RemoteEntry;
using RcloneKit::RemoteLocation;
using RcloneKit::TransferJob;

namespace {

// Keeps the order of the entries and any duplicates, so comparing the result with a list checks
// the sequence as well as the names.
QStringList names(const QList<RemoteEntry>& entries)
{
    QStringList out;
    for (const RemoteEntry& entry : entries)
        out.append(entry.name());
    return out;
}

// Walks the visible rows rather than the selection, so names come out in row order whatever order
// they were chosen in, and a selected id with no visible row adds nothing.
QStringList selected(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.visible())
        if (panel.selection().ids.contains(row.id))
            out.append(row.name());
    return out;
}

} // namespace

TEST(SnapshotSamples, ListingsAndPlaces)
{
    const auto entries = Snapshot::sampleEntries();
    // Fatal on purpose: the fixed indexes below are out of range in a shorter list.
    ASSERT_EQ(entries.size(), 13);
    EXPECT_EQ(entries.at(4).location.path, u"Projects/2026/Kickoff/Selects"_s);
    EXPECT_TRUE(entries.at(4).isDir);
    // A folder's size is absent, which is not the same as a size of zero.
    EXPECT_EQ(entries.at(4).size, std::nullopt);
    EXPECT_EQ(entries.last().name(), u"!UPLOAD FINISHED REPORT 2026-09-30 2241.txt"_s);
    EXPECT_EQ(entries.last().size, 1100);

    const RemoteLocation day(u"gdrive"_s, u"A-Roll"_s);
    // A trailing slash marks a folder and is dropped from the entry's name.
    const auto made = Snapshot::made(
        {u"Day_01/"_s, u"Day_02/"_s, u"A001_C001_0612AB.mov"_s, u"A001_C002_0612CD.mov"_s}, day);
    EXPECT_EQ(names(made),
              (QStringList{u"Day_01"_s, u"Day_02"_s, u"A001_C001_0612AB.mov"_s, u"A001_C002_0612CD.mov"_s}));
    EXPECT_TRUE(made.at(0).isDir && made.at(1).isDir);
    // Sizes grow with the position in the list: index 2 gets 4 times 1,870,000,000 and index 3
    // gets 5 times that.
    EXPECT_EQ(made.at(2).size, 7'480'000'000);
    EXPECT_EQ(made.at(3).size, 9'350'000'000);
    // The time follows the index too, as hour 13 + index and minute 12 × index: index 1 gives
    // 14:12 and index 3 gives 16:36.
    EXPECT_EQ(made.at(1).modified->time(), QTime(14, 12));
    EXPECT_EQ(made.at(3).modified->time(), QTime(16, 36));
    EXPECT_EQ(made.at(3).modified->date(), QDate(2026, 9, 28));
    // Twelve equal names make the last index 11, and 13 + 11 is hour 24, so that entry is left
    // without a date.
    const QStringList many(12, u"f.txt"_s);
    EXPECT_EQ(Snapshot::made(many, day).last().modified, std::nullopt) << "hour 24 is no time of the day";

    struct Shared {
        const char* path;
        QStringList expected;
    };
    const QStringList cuts{u"Cut_v1.mov"_s, u"Cut_v2.mov"_s, u"notes.txt"_s};
    const QStringList top{u"Client_A_Review"_s, u"Client_B_Deliverables"_s, u"Shot list (shared).pdf"_s};
    // The path's ending decides, with case respected: "ShortCuts" matches without a slash before
    // "Cuts", while "Cuts/More" and "cuts" fall back to the top listing, as the empty path does.
    for (const Shared& row : {Shared{"Client_A_Review/Cuts", cuts}, Shared{"ShortCuts", cuts},
                              Shared{"Cuts/More", top}, Shared{"cuts", top}, Shared{"", top}}) {
        const RemoteLocation place(u"gdrive"_s, QString::fromLatin1(row.path), true);
        const auto listed = Snapshot::sampleShared(place);
        EXPECT_EQ(names(listed), row.expected) << row.path;
        EXPECT_TRUE(listed.first().location.sharedWithMe) << row.path;
    }

    const RemoteLocation place(u"gdrive"_s, u"Renders"_s);
    EXPECT_TRUE(Snapshot::lsjson({}, place).isEmpty());
    const auto unknown =
        Snapshot::lsjson({{u"clip.mov"_s, -1, u"2026-10-21T09:14:00-07:00"_s, false}}, place);
    ASSERT_EQ(unknown.size(), 1);
    EXPECT_EQ(unknown.first().size, std::nullopt) << "a negative size reads as none";
    // The reader puts the place's own path in front of the listed name.
    EXPECT_EQ(unknown.first().location.path, u"Renders/clip.mov"_s);

    // Frames count from 1 and are padded to five digits, so 10,000 frames end at 10000 and the
    // names keep one length throughout.
    EXPECT_TRUE(Snapshot::frames(1, place).first().name().endsWith(u"v007.00001.exr"_s));
    const auto sequence = Snapshot::frames(10'000, place);
    EXPECT_TRUE(sequence.last().name().endsWith(u"v007.10000.exr"_s));
    EXPECT_EQ(sequence.first().modified, sequence.last().modified);
    EXPECT_EQ(sequence.at(4).name().size(), 43);
}

TEST(SnapshotSamples, ChoosingAndUnfoldingRows)
{
    // Declared before the panel built on it, so the panel is destroyed first.
    auto app = Snapshot::defaultApp();
    BrowserModel panel(*app, BrowserModel::Side::local);
    Snapshot::fillMac(panel);
    ASSERT_EQ(panel.visible().size(), 9);
    EXPECT_EQ(selected(panel), (QStringList{u"A001_C003_0612XJ.mov"_s, u"A001_C004_0612QK.mov"_s}));

    // The first index replaces the two rows chosen by the fill; 99 lies beyond the nine rows and
    // is skipped.
    Snapshot::choose(panel, {5, 99});
    EXPECT_EQ(selected(panel), QStringList{u"A001_C003_0612XJ.mov"_s});
    // Clears the row left by the previous call, which the Ctrl-click for the second index would
    // otherwise add to.
    panel.setSelection({});
    Snapshot::choose(panel, {99, 3});
    EXPECT_EQ(selected(panel), QStringList{u"A001_C001_0612AB.mov"_s})
        << "the Ctrl-click lands in an empty selection";

    Snapshot::unfoldSample(panel, u"NoSuchFolder"_s, {u"a.mov"_s}, u"CARD_001"_s, {u"b.mov"_s});
    EXPECT_TRUE(panel.unfolded().isEmpty()) << "a first name not found unfolds nothing, whatever the second";
    // The reverse case: the first folder stays unfolded although the second name is not found.
    Snapshot::unfoldSample(panel, u"CARD_001"_s, {u"CLIP/"_s}, u"Missing"_s, {u"b.mov"_s});
    EXPECT_EQ(panel.unfolded().size(), 1);
}

TEST(SnapshotSamples, AccountsOfTheSampleModels)
{
    auto main = Snapshot::mainApp();
    EXPECT_EQ(main->remotes().size(), 10);
    const auto detected = main->settings().detectedAccounts();
    EXPECT_EQ(detected.value(u"dropbox"_s).facts.type, u"dropbox"_s)
        << "a remote without facts keeps its type";
    EXPECT_TRUE(detected.value(u"SharedDrive_Client_A"_s).facts.sharedDrive);
    EXPECT_TRUE(main->accountChecks().isEmpty());

    // An account is kept only for a remote the model has, and "nobody" is none of them.
    EXPECT_TRUE(Snapshot::sampleDetected({{u"nobody"_s, u"a@b.c"_s}}, *main).isEmpty());

    auto worst = Snapshot::worstApp();
    EXPECT_EQ(worst->remotes().size(), 17);
    EXPECT_EQ(worst->accountChecks().size(), 1);
    EXPECT_EQ(worst->queue().jobs().size(), 2);

    auto many = Snapshot::manyApp();
    EXPECT_EQ(many->remotes().size(), 13);
    EXPECT_EQ(many->accountChecks().value(u"SharedDrive_Delta"_s).kind, AccountCheck::Kind::failed);
}

TEST(SnapshotSamples, JobsTasksAndVerdicts)
{
    const auto jobs = Snapshot::sampleJobs();
    ASSERT_EQ(jobs.size(), 5);
    using Case = TransferJob::State::Case;
    // Gathered into one list so that a single comparison covers both the states and their order.
    QList<Case> states;
    for (const auto& job : jobs)
        states.append(job->state().is);
    EXPECT_EQ(states, (QList<Case>{Case::running, Case::queued, Case::done, Case::failed, Case::stopped}));
    // A queued job already carries a start time, so a start time alone does not mean it is
    // running; the scheduled task below has none.
    EXPECT_TRUE(jobs.at(1)->startedAt().has_value());
    EXPECT_FALSE(jobs.at(1)->finishedAt().has_value());
    EXPECT_TRUE(jobs.at(2)->finishedAt().has_value());
    // Qt compares a null and an empty string as equal, so either would pass here.
    EXPECT_EQ(jobs.at(4)->plan().destination, QString());

    // The builder supplies what the call leaves out: a fixed title unrelated to "/a", no bytes
    // moved, and an end five minutes after the start.
    const auto failed = Snapshot::job(RcloneKit::JobPlan::Kind::upload, u"/a"_s, u"b:c"_s,
                                      TransferJob::State::failed(u"No."_s));
    EXPECT_EQ(failed->plan().title, u"Kickoff_v3"_s);
    EXPECT_EQ(failed->stats().bytes, 0);
    EXPECT_EQ(failed->startedAt()->secsTo(*failed->finishedAt()), 300);

    // Outlives the tasks and verdicts built with it, since they are deleted before the test
    // returns.
    RcloneKit::SystemWallClock wall;
    const auto tasks = Snapshot::sampleTasks(wall);
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks.at(0)->state().is, UploadTask::State::Case::uploading);
    EXPECT_EQ(tasks.at(1)->state().is, UploadTask::State::Case::scheduled);
    EXPECT_EQ(tasks.at(2)->state().is, UploadTask::State::Case::finished);
    EXPECT_FALSE(tasks.at(1)->startedAt().has_value());
    // 5,381 seconds is 1 h 29 min 41 s from now; the margin of 2 absorbs the time that passes
    // between building the sample and reading the clock.
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(*tasks.at(1)->scheduledFor()), 5'381, 2);
    // Both ends belong to the sample, so the 41 min 12 s between them is checked exactly.
    EXPECT_EQ(tasks.at(2)->startedAt()->secsTo(*tasks.at(2)->finishedAt()), 2'472);
    const auto& running = tasks.at(0)->jobs().first();
    // Of the 24 planned files 8 are copied and 2 are on their way, which leaves 14 still to start.
    EXPECT_EQ(running->planned()->size(), 24);
    EXPECT_EQ(running->copiedFiles().size(), 8);
    EXPECT_EQ(running->stats().transferring.size(), 2);
    EXPECT_TRUE(running->stats().transferring.first().name.contains(u"B002R005"_s));
    EXPECT_NEAR(tasks.at(0)->startedAt()->secsTo(*running->startedAt()), 229, 1);

    const auto verdicts = Snapshot::sampleVerdicts(wall);
    ASSERT_EQ(verdicts.size(), 5);
    EXPECT_EQ(verdicts.at(0)->reportPath(), verdicts.at(3)->reportPath());
    // The last verdict is the bare one, with neither a report nor a checksum; the first and the
    // fourth name the same report.
    EXPECT_FALSE(verdicts.at(4)->reportPath().has_value());
    EXPECT_FALSE(verdicts.at(4)->checksum().has_value());
    EXPECT_EQ(verdicts.at(0)->spec().items, verdicts.at(2)->spec().items);
    EXPECT_EQ(verdicts.at(2)->summary().passes.first().problems.first().size(), 216);
    // The lists hold plain pointers that this test owns. Deletion comes last because the job read
    // through "running" is reached through the first task.
    qDeleteAll(tasks);
    qDeleteAll(verdicts);
}
