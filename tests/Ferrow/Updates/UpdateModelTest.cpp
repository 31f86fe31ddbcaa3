/*
 * Checks how the state of the rclone updater turns into words and faces, then lets a whole update
 * run. An UpdateState first goes straight into UpdateText and MissingRclone. The UpdateModelOnApp
 * tests set states by hand on the model inside an AppModel and watch the journal and the top bar.
 * The last test lets AppModel drive the update itself: a version read from a local HTTPS site, a
 * stubbed fetch, the store on disk, then the install in use and the record in the settings.
 */
#include "Ferrow/Updates/UpdateModel.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/MissingRclone.h"
#include "Ferrow/Window/Readouts.h"

#include "support/JournalCapture.h"
#include "support/Spin.h"
#include "support/StubRelease.h"
#include "support/TlsStandIn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Case = UpdateFailure::Case;

namespace {

// One fixed moment serves both as the time of a failure or check and as the time of reading, so no
// time has passed between them and the promised waits are still whole.
const QDateTime kAt(QDate(2026, 12, 19), QTime(10, 0), QTimeZone::utc());

} // namespace

TEST(UpdateText, TheStatusLineOfEachState)
{
    const UpdateFailure offline(Case::offline);
    struct Row {
        UpdateState state;
        bool enabled;
        std::optional<UpdateHold> hold;
        QString expected;
    };
    // The fraction is clamped: 1.7 reads 100% and -0.2 reads 0%. 0.425 is 42.5 percent and reads
    // 43%, so it is rounded, not cut; without a fraction the percentage is left out. The promised
    // retry depends on the failure (an hour when offline, tomorrow when saving fails, a week after
    // a bad checksum), and the offline row loses it once automatic updates are off.
    const Row rows[] = {
        {UpdateState::current(), true, {}, u"Not checked yet."_s},
        {UpdateState::current(), false, {}, u"Automatic updates are off."_s},
        {UpdateState::downloading(u"1.69.0"_s, 0.5), true, {}, u"Downloading 1.69.0, 50%."_s},
        {UpdateState::downloading(u"1.69.0"_s, 1.7), true, {}, u"Downloading 1.69.0, 100%."_s},
        {UpdateState::downloading(u"1.69.0"_s, -0.2), true, {}, u"Downloading 1.69.0, 0%."_s},
        {UpdateState::downloading(u"1.69.0"_s, 0.425), true, {}, u"Downloading 1.69.0, 43%."_s},
        {UpdateState::downloading(u"1.69.0"_s, std::nullopt), true, {}, u"Downloading 1.69.0."_s},
        {UpdateState::waiting(u"1.69.0"_s), true, UpdateHold::transfers,
         u"Version 1.69.0 is ready. It installs when the transfers are done."_s},
        {UpdateState::waiting(u"1.69.0"_s), true, UpdateHold::scheduledUpload,
         u"Version 1.69.0 is ready. It installs after the scheduled upload."_s},
        {UpdateState::waiting(u"1.69.0"_s), true, UpdateHold::overdueUpload,
         u"Version 1.69.0 is ready. An upload that missed its time is holding it back."_s},
        {UpdateState::waiting(u"1.69.0"_s),
         true,
         {},
         u"Version 1.69.0 is ready. It installs when no upload is running or waiting."_s},
        {UpdateState::failed(offline, kAt),
         true,
         {},
         u"No internet connection. Will try again in an hour."_s},
        {UpdateState::failed(offline, kAt), false, {}, u"No internet connection."_s},
        {UpdateState::failed(UpdateFailure(Case::cannotSave), kAt),
         true,
         {},
         u"The new rclone could not be saved. The disk may be full or locked. Will try again tomorrow."_s},
        {UpdateState::failed(UpdateFailure(Case::checksumMismatch), kAt),
         true,
         {},
         u"The download did not match its checksum and was thrown away. Will skip this version for a week."_s},
        // Nothing was fetched, and another try would fail the same way: no promise of one.
        {UpdateState::failed(UpdateFailure::noReleaseKey(u"/usr/bin/rclone"_s), kAt),
         true,
         {},
         u"This build cannot update rclone: it holds no release key to check a download with. The rclone in "
         u"use is kept current by the system's packages."_s},
        {UpdateState::verifying(u"1.69.0"_s), true, {}, u"Checking the download."_s},
        {UpdateState::installing(u"1.69.0"_s), true, {}, u"Installing 1.69.0."_s},
        {UpdateState::checking(), true, {}, u"Checking for a new version."_s},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UpdateText::line(row.state, row.enabled, kAt, row.hold), row.expected)
            << row.expected.toStdString();
    EXPECT_TRUE(UpdateText::line(UpdateState::upToDate(u"1.69.0"_s, kAt), true, kAt, {})
                    .startsWith(u"Up to date. Checked "_s));

    // A returned sentence is the reason the check is unavailable, and nullopt means it can be
    // used. A failure gives nullopt too, so the user can try again before the promised time.
    EXPECT_EQ(UpdateText::whyCheckIsOff(UpdateState::waiting(u"1"_s)), u"Waiting for transfers to finish."_s);
    EXPECT_EQ(UpdateText::whyCheckIsOff(UpdateState::checking()),
              u"Already working on it. Wait until it is done."_s);
    EXPECT_EQ(UpdateText::whyCheckIsOff(UpdateState::current()), std::nullopt);
    EXPECT_EQ(UpdateText::whyCheckIsOff(UpdateState::failed(offline, kAt)), std::nullopt);
}

TEST(UpdateText, WhereTheProgramInUseComesFrom)
{
    const RcloneInstall own{.url = u"/home/u/.local/share/Ferrow/rclone/rclone"_s,
                            .origin = RcloneInstall::Origin::ferrow};
    const RcloneInstall brew{.url = u"/home/linuxbrew/.linuxbrew/bin/rclone"_s};
    const RcloneInstall plain{.url = u"/usr/bin/rclone"_s};
    EXPECT_EQ(UpdateText::source(own, std::nullopt, own.url), u"Ferrow's own copy, from rclone.org"_s);
    EXPECT_EQ(UpdateText::source(brew, std::nullopt, brew.url),
              u"Homebrew: /home/linuxbrew/.linuxbrew/bin/rclone"_s);
    // A path equal to the chosen one is named as the user's choice, ahead of the Homebrew rule
    // that the same path met just above.
    EXPECT_EQ(UpdateText::source(brew, brew.url, brew.url),
              u"Chosen by you: /home/linuxbrew/.linuxbrew/bin/rclone"_s);
    // The third path lies in a Cellar folder and so makes this Homebrew's, while the text still
    // shows the install's own path, /usr/bin/rclone.
    EXPECT_EQ(UpdateText::source(plain, std::nullopt, u"/opt/x/Cellar/rclone/1.69/bin/rclone"_s),
              u"Homebrew: /usr/bin/rclone"_s);
    EXPECT_EQ(UpdateText::source(plain, std::nullopt, plain.url),
              u"Found on this computer: /usr/bin/rclone"_s);
}

TEST(MissingRcloneFace, FollowsTheUpdatersState)
{
    using Face = MissingRclone::Face;
    const QString arrow = u"arrow.down.circle"_s;
    const QString warning = u"exclamationmark.triangle.fill"_s;
    const QString first = u"Getting rclone for the first time."_s;
    const QString notFound = u"rclone was not found on this computer."_s;
    struct Row {
        UpdateState state;
        bool automatic;
        Face expected;
    };
    // With automatic updates on, a state before the first download reads as getting rclone; with
    // them off the same state is a warning. Up to date is a warning too, since this face is for a
    // missing rclone. Being offline or a site error keeps the arrow, while a bad checksum gets the
    // warning symbol.
    const Row rows[] = {
        {UpdateState::current(), true, {first, false, arrow, false, false}},
        {UpdateState::current(), false, {notFound, true, warning, true, true}},
        {UpdateState::waiting(u"1.69.0"_s), true, {first, false, arrow, false, false}},
        {UpdateState::downloading(u"1.69.0"_s, 0.5), true, {first + u" 50%"_s, false, arrow, false, false}},
        {UpdateState::downloading(u"1.69.0"_s, std::nullopt), true, {first, false, arrow, false, false}},
        {UpdateState::upToDate(u"1.69.0"_s, kAt), true, {notFound, true, warning, true, true}},
        {UpdateState::failed(UpdateFailure(Case::offline), kAt),
         true,
         {u"No internet connection. Ferrow needs it once to get rclone."_s, false, arrow, true, true}},
        {UpdateState::failed(UpdateFailure::siteError(503), kAt),
         true,
         {u"The download site had a problem (code 503)."_s, false, arrow, true, true}},
        {UpdateState::failed(UpdateFailure(Case::checksumMismatch), kAt),
         true,
         {u"The download did not match its checksum and was thrown away."_s, true, warning, true, true}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MissingRclone::face(row.state, row.automatic, true), row.expected)
            << row.expected.text.toStdString();
    // Without an updater there is nothing to download.
    EXPECT_FALSE(MissingRclone::face(UpdateState::current(), false, false).download);
    // The defaults give the same face as automatic updates off with an updater, apart from the
    // last flag, which is false here.
    EXPECT_EQ(MissingRclone::face(), (Face{notFound, true, warning, true, false}));
}

namespace {

// Holds an AppModel on a throw-away home with settings kept in memory and no candidate paths, so
// neither the user's settings nor an rclone installed on the computer can change the outcome.
class UpdateModelOnApp : public ::testing::Test {
protected:
    UpdateModelOnApp()
    {
        AppModel::Options options;
        options.home = dir.path();
        options.candidates = QStringList{};
        // An updater face without a way to the site: the states are set by hand.
        options.updates = UpdateModel::Parts{.store = RcloneStore(dir.filePath(u"rclone"_s))};
        model = std::make_unique<AppModel>(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()),
                                           RcloneStore(dir.filePath(u"rclone"_s)), std::move(options));
    }

    // Declared before the model, so the folder exists when the constructor builds paths from it
    // and is removed only after the model is gone.
    QTemporaryDir dir;
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(UpdateModelOnApp, JournalsOnlyChangesItsFieldsShow)
{
    FerrowTest::JournalCapture journal;
    UpdateModel& updates = *model->updates();
    EXPECT_EQ(updates.line(kAt), u"Not checked yet."_s);
    updates.setState(UpdateState::downloading(u"1.69.0"_s, 0.2));
    // This call moves only the fraction, from 0.2 to 0.7, which the journal fields do not show.
    // Three calls therefore leave two events, and the first has the fields of the 0.2 state.
    updates.setState(UpdateState::downloading(u"1.69.0"_s, 0.7));
    updates.setState(UpdateState::failed(UpdateFailure(Case::offline), kAt));
    const QList<JournalEvent> seen = journal.named(u"update.rclone"_s);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].fields, UpdateState::downloading(u"1.69.0"_s, 0.2).journalFields());
    EXPECT_EQ(seen[1].fields.at(1).value.text(), u"offline"_s);
    EXPECT_FALSE(updates.updater());
}

TEST_F(UpdateModelOnApp, TheTopBarSaysWhileRcloneIsBeingUpdated)
{
    ViewEnv env;
    Readouts readouts(env, *model);
    readouts.resize(900, 36);
    readouts.show();
    readouts.setFigures(0, 0);
    EXPECT_FALSE(readouts.showsRcloneNote());
    model->updates()->setState(UpdateState::downloading(u"1.69.0"_s, std::nullopt));
    EXPECT_TRUE(readouts.showsRcloneNote());
    EXPECT_EQ(readouts.rcloneNote()->text(), u"Updating rclone"_s);
    // First to give way on a narrow bar, before the speed.
    readouts.setFigures(12'400'000, 0);
    // The width is measured after the figures are set, because the hint follows the text shown.
    // Four pixels beyond the speed's own width leave no room for the note.
    readouts.resize(readouts.speedItem()->sizeHint().width() + 4, 36);
    EXPECT_FALSE(readouts.showsRcloneNote());
    EXPECT_TRUE(readouts.showsSpeed());
    model->updates()->setState(UpdateState::installed(u"1.69.0"_s, kAt));
    // Back to the full width, so the note's absence now comes from the installed state and not
    // from a lack of room.
    readouts.resize(900, 36);
    EXPECT_FALSE(readouts.showsRcloneNote());
}

TEST(UpdateRecordStore, KeepsTheRecordAndWritesItToTheSettingsFromTheEventLoop)
{
    AppSettings settings(std::make_shared<MemoryStore>());
    UpdateRecordStore store({}, [&](const UpdateRecord& record) {
        // The callback only queues the write, so it happens when the event loop next runs. record
        // is captured by value because the reference may be gone by then; settings is held by
        // reference and must outlive the queued call.
        QMetaObject::invokeMethod(
            qApp, [&settings, record] { settings.setUpdateRecord(record.toJson()); }, Qt::QueuedConnection);
    });
    const UpdateRecord record{.lastCheck = kAt};
    store.save(record);
    EXPECT_EQ(store.load(), record);
    EXPECT_TRUE(settings.updateRecord().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(UpdateRecord::fromJson(settings.updateRecord()), record);
}

TEST(UpdateModelFirstLaunch, ACleanComputerGetsItsOwnRcloneAndANewerOneReplacesIt)
{
    FerrowTest::TestAuthority authority;
    ASSERT_TRUE(authority.isValid());
    FerrowTest::TlsStandIn site(authority);
    site.answer(u"/version.txt"_s, {.body = "rclone v1.69.0\n"});
    HttpsUpdateNetwork::Options o;
    // The site's certificate comes from the test's own authority, so that root has to be added for
    // the connection to be accepted, and localhost is the one host allowed.
    o.allowedHosts = {u"localhost"_s};
    o.extraRoots = {authority.ca()};
    QTemporaryDir dir;
    // release, fetches and seen are captured by reference in the fetcher and the changed handler,
    // so they are declared before the model and outlive it.
    FerrowTest::StubRelease release;
    int fetches = 0;
    std::vector<UpdateState> seen;

    AppModel::Options options;
    options.home = dir.path();
    options.candidates = QStringList{};
    options.updates = UpdateModel::Parts{
        .store = RcloneStore(dir.filePath(u"rclone"_s)),
        .network = std::make_shared<HttpsUpdateNetwork>(o),
        .source = ReleaseSource(site.url(u"/"_s)),
        .makeFetcher = [&](const std::optional<RcloneInstall>&) -> std::unique_ptr<ReleaseFetcher> {
            return std::make_unique<FerrowTest::StubFetcher>(release, &fetches, std::vector<double>{0.4});
        }};
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()),
                   RcloneStore(dir.filePath(u"rclone"_s)), std::move(options));
    // Connected before start and keeping each state, because the downloading state can pass
    // between two polls of spinUntil.
    QObject::connect(model.updates(), &UpdateModel::changed,
                     [&] { seen.push_back(model.updates()->state()); });
    model.tasks().start(model.start());

    // No rclone anywhere: the first pass comes at once and ends with the own copy in use.
    const auto passEnded = [&] {
        // Not running is true before the first pass as well; the state having left current is what
        // tells a finished pass from one yet to begin.
        return !model.updates()->updater()->isRunning() &&
               model.updates()->state().kind() != UpdateState::Kind::current;
    };
    ASSERT_TRUE(FerrowTest::spinUntil(passEnded, std::chrono::seconds(60)));
    ASSERT_EQ(model.updates()->state().kind(), UpdateState::Kind::installed)
        << model.updates()->line(QDateTime::currentDateTimeUtc()).toStdString();
    EXPECT_EQ(model.phase(), AppModel::Phase::ready);
    ASSERT_TRUE(model.install());
    EXPECT_EQ(model.install()->origin, RcloneInstall::Origin::ferrow);
    EXPECT_EQ(model.install()->version, u"1.69.0"_s);
    const bool showedProgress = std::any_of(seen.begin(), seen.end(), [](const UpdateState& s) {
        return s.kind() == UpdateState::Kind::downloading && s.fraction() == 0.4;
    });
    EXPECT_TRUE(showedProgress);
    // The settings may get the record only after the pass has ended, so it is waited for before it
    // is read.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !model.settings().updateRecord().isEmpty(); }));
    EXPECT_EQ(UpdateRecord::fromJson(model.settings().updateRecord())->installedVersion, u"1.69.0"_s);

    // A newer release later: asked for now, it replaces the own copy, keeping the one before.
    site.answer(u"/version.txt"_s, {.body = "rclone v1.70.0\n"});
    // Set together with the site's answer and before the check: the site announces the newer
    // version, and the stub release has to agree with it.
    release.says = u"1.70.0"_s;
    model.updates()->checkNow();
    ASSERT_TRUE(
        FerrowTest::spinUntil([&] { return model.install() && model.install()->version == u"1.70.0"_s; },
                              std::chrono::seconds(60)));
    // One fetch for each version, so neither pass fetched twice.
    EXPECT_EQ(fetches, 2);
    // A new RcloneStore on the same path knows only what is on disk, so the earlier copy must
    // really lie there.
    EXPECT_TRUE(RcloneStore(dir.filePath(u"rclone"_s)).hasPrevious());
}
