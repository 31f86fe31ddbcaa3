// The root model as the upload tasks' host: the refusals and landing places their tasks add, the quit
// road's count and the awake hold that follows them.
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using namespace Qt::StringLiterals;

// The model is never started and its clock never moves, so no upload runs: one task waits for its
// hour, the other is put in by hand as if it were sending, and the test changes their states only
// by cancelling.
TEST(AppModelUploads, PendingTasksRefuseTheirPlacesCountForTheQuitAndHoldTheComputerAwake)
{
    JournalCapture journal;
    auto clock = std::make_shared<ManualClock>();
    AppModel::Options options;
    options.clock = clock;
    options.wallClock = std::shared_ptr<WallClock>(clock, &clock->wall());
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, options);
    const RemoteLocation into(u"gd"_s, u"Backup"_s);

    UploadSpec later;
    later.name = u"Photos"_s;
    later.items = {LocalItem(u"/x/Photos"_s, true)};
    later.destination = into;
    UploadTask* scheduled = model.uploads().schedule(later, 3600.0);
    ASSERT_EQ(scheduled->state().is, UploadTask::State::Case::scheduled);
    EXPECT_EQ(model.pendingUploads(), 1);
    EXPECT_TRUE(model.power().isHolding());
    const QList<JournalEvent> held = journal.named(u"system.awake_hold"_s);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(fieldOf(held.first(), u"uploads"_s).toInt(), 1);

    UploadSpec running = later;
    running.name = u"Film"_s;
    running.items = {LocalItem(u"/x/Film"_s, true)};
    // Built in the uploading state, with the landing set by hand: its final name `Film` and the
    // temporary name it has until the upload is through.
    auto* sending = new UploadTask(running, UploadTask::State::uploading(1), clock->wall());
    sending->setLandings(QList<Landing>{
        Landing{u"/x/Film"_s, u"Film"_s, u"Film STILL UPLOADING"_s, Landing::Way::title, true}});
    model.uploads().addSamples({sending});

    // The running task gives two places, its final and its temporary name. `Photos`, which is only
    // scheduled, gives none.
    EXPECT_EQ(model.landingNow(),
              (QList<RemoteLocation>{into.child(u"Film"_s), into.child(u"Film STILL UPLOADING"_s)}))
        << "running tasks only";
    // `except` is the id of a task whose places are not counted, and an empty `refusal` means the
    // upload may go ahead.
    struct Row {
        const char* name;
        QString item;
        std::optional<QUuid> except;
        std::optional<QString> refusal;
    };
    // What counts is where an item would land, not where it comes from: `/y/photos` and the
    // scheduled `/x/Photos` both land in `Backup` under names that differ only in case. The
    // refusal spells the name as the new item does.
    const Row rows[] = {
        {"onto a scheduled task, in another letter case", u"/y/photos"_s, std::nullopt,
         u"photos is already set to go to that folder, so wait for that upload or stop it first."_s},
        {"the same, leaving that task out", u"/y/photos"_s, scheduled->id(), std::nullopt},
        {"onto a folder landing under its temporary name", u"/y/Film STILL UPLOADING"_s, std::nullopt,
         u"Film STILL UPLOADING is already set to go to that folder, so wait for that upload or stop it first."_s},
        {"beside them", u"/y/Music"_s, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(model.whyNotUpload({LocalItem(row.item, true)}, into, row.except), row.refusal) << row.name;
    // A refused task is still returned, in the failed state, and the pending count below shows
    // that it adds nothing.
    UploadTask* refused = model.uploads().schedule(later, std::nullopt);
    EXPECT_EQ(refused->state().is, UploadTask::State::Case::failed) << "the center asks the model";

    model.uploads().cancel(*scheduled);
    EXPECT_EQ(model.pendingUploads(), 1);
    // The sending task alone keeps the hold, which goes only with the last pending task.
    EXPECT_TRUE(model.power().isHolding());
    model.uploads().cancel(*sending);
    EXPECT_EQ(model.pendingUploads(), 0);
    EXPECT_FALSE(model.power().isHolding());
    const QList<JournalEvent> released = journal.named(u"system.awake_release"_s);
    // A single release, with no uploads left, shows that the hold was not let go and taken again
    // when the first task was cancelled.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(fieldOf(released.first(), u"uploads"_s).toInt(), 0);
    // Cancelled tasks give their places free: the name refused above is accepted now.
    EXPECT_EQ(model.whyNotUpload({LocalItem(u"/y/Photos"_s, true)}, into), std::nullopt);
}
