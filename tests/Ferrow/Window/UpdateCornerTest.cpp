// The top bar's update corner: what it shows for each banner of Ferrow's own update, what its buttons
// do, and how it sits among the readouts.

#include "Ferrow/Window/UpdateCorner.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the application around the update model. One flag answers both idle questions:
// while it is false a request to install has to wait, and once a test sets it true the install may
// go ahead. Quitting does nothing, so the test process lives through a hand-over.
class BusyHost final : public AppUpdateHost {
public:
    bool idle = false;
    bool keepsFerrowUpdated() const override { return true; }
    bool isIdleForAppUpdate() const override { return idle; }
    bool isIdleForOwnHandOver() const override { return idle; }
    void quitForHandOver() override {}
};

// Answers any address with version 2.0, newer than the 1.0 the test runs as. It never suspends, so
// the check can finish inside the call that started it, with no event loop.
QCoro::Task<AppUpdateModel::Fetched> offers(QUrl)
{
    co_return AppManifest{*AppVersion::from(u"2.0"_s), QUrl(u"https://mirror.example/f.zip"_s),
                          QString(64, u'a'), 1};
}

} // namespace

TEST(UpdateCorner, TheUpdateButtonArmsTheRequestAndTheOtherTakesItBack)
{
    FerrowTest::WindowEnv w(false);
    // The update's home folder and the pretend application both lie in here, so the test touches
    // no real installation, and the folder is removed at the end.
    QTemporaryDir dir;
    BusyHost host;
    auto clock = std::make_shared<ManualClock>();
    QStringList handedOver;
    AppUpdateModel::Parts parts;
    parts.settings.folders = AppUpdateFolders(dir.filePath(u"home"_s));
    parts.settings.manifests = {QUrl(u"https://mirror.example/latest.json"_s)};
    parts.current = u"1.0"_s;
    parts.clock = clock;
    parts.fetch = offers;
    // Reports the offered version as staged without fetching or unpacking a file, which takes the
    // model straight to "ready".
    parts.stage = [&](AppManifest m, AppStager::Progress) -> QCoro::Task<AppStager::Result> {
        co_return AppStager::Result::ready(m.version);
    };
    // Records the version and then fails. The record proves that the hand-over was reached, and
    // the failure lets the test look at the corner afterwards.
    parts.handOver = [&](AppVersion v, QStringList) -> QCoro::Task<AppHandOver::Result> {
        handedOver.append(v.text());
        co_return AppHandOver::Result::failed(u"it would not start"_s);
    };
    // Where it cannot replace itself the stager's copy is only told of; here the corner needs "ready".
    QDir().mkpath(dir.filePath(u"Ferrow"_s));
    parts.settings.currentApp = dir.filePath(u"Ferrow"_s);
    // The file has to be written and closed before the model is built, so that the model finds the
    // folder complete.
    QFile info(dir.filePath(u"Ferrow/app-info.json"_s));
    info.open(QIODevice::WriteOnly);
    info.write("{}");
    info.close();
    AppUpdateModel model(&host, parts);
    UpdateCorner corner(w.env, model);
    EXPECT_TRUE(corner.isEmpty());
    model.checkNow();
    // This can be asserted right after checkNow() because neither the fetch nor the stage above
    // suspends.
    ASSERT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));
    // The corner is refreshed by hand after each change of the model, before its buttons are read.
    // It is never shown here, so the checks use isVisibleTo(), which tells whether a button would
    // show if the corner did; isVisible() would be false throughout.
    corner.refresh();
    ASSERT_TRUE(corner.updateButton()->isVisibleTo(&corner));
    EXPECT_EQ(corner.updateButton()->look().title, u"Update to 2.0"_s);

    // Emitting the signal runs the connected slots directly, with no need for a shown window or a
    // pointer position. The host is still busy, so this only arms the request.
    emit corner.updateButton()->clicked();
    corner.refresh();
    EXPECT_TRUE(handedOver.isEmpty()) << "transfers run: the request waits";
    ASSERT_TRUE(corner.afterTransfersButton()->isVisibleTo(&corner));
    EXPECT_FALSE(corner.updateButton()->isVisibleTo(&corner));
    EXPECT_EQ(corner.afterTransfersButton()->accessibleName(),
              u"Version 2.0 installs after every transfer is done"_s);

    emit corner.afterTransfersButton()->clicked();
    corner.refresh();
    EXPECT_TRUE(corner.updateButton()->isVisibleTo(&corner)) << "the request is taken back";
    EXPECT_FALSE(model.installWhenIdle());

    // With the host idle the same button hands over within the click. The list holds "2.0" exactly
    // once, so the request taken back above left no second hand-over behind.
    host.idle = true;
    emit corner.updateButton()->clicked();
    EXPECT_EQ(handedOver, QStringList{u"2.0"_s}) << "nothing moves: it installs at once";
    corner.refresh();
    EXPECT_TRUE(corner.isEmpty()) << "a failure is told on the settings page only";
}

TEST(UpdateCorner, SitsAmongTheReadoutsAndNeverGivesWay)
{
    FerrowTest::WindowEnv w;
    // `shows` is the object name of the child that must be visible, and an empty one means that
    // the whole corner is hidden. `name` labels both the failure trace and the saved picture, so
    // it must differ from row to row.
    const struct {
        const char* name;
        AppUpdateState state;
        bool waiting;
        QString shows;
    } rows[] = {
        {"ready", AppUpdateState::ready(u"2.4.1"_s), false, u"updateNow"_s},
        {"waiting", AppUpdateState::ready(u"2.4.1"_s), true, u"updateAfterTransfers"_s},
        {"downloading", AppUpdateState::downloading(u"2.4.1"_s, 0.4), false, u"updateNote"_s},
        {"available", AppUpdateState::available(u"2.4.1"_s), false, u"updateAvailableNote"_s},
        {"idle", AppUpdateState::idle(), false, QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppModel::SampleOptions options;
        options.appUpdate = row.state;
        options.appUpdateWaiting = row.waiting;
        auto model = AppModel::sample(std::make_shared<MemoryStore>(), options);
        RootView view(w.env, *model, FerrowTest::quietParts());
        view.resize(1280, 800);
        Readouts* readouts = view.topBar()->readouts();
        const FerrowTest::Picture shot =
            FerrowTest::picture(view, u"update-corner-"_s + QString::fromLatin1(row.name));
        EXPECT_TRUE(shot.textsThatDoNotFit().isEmpty())
            << shot.textsThatDoNotFit().join(u"; "_s).toStdString();
        UpdateCorner* corner = readouts->updateCorner();
        ASSERT_NE(corner, nullptr);
        EXPECT_EQ(corner->isVisibleTo(readouts), !row.shows.isEmpty());
        if (!row.shows.isEmpty()) {
            EXPECT_TRUE(corner->findChild<QWidget*>(row.shows)->isVisibleTo(corner));
            // The narrowest row still holds the corner and the problems.
            readouts->setFigures(12'400'000, 3, 299);
            // The figures are set first so that the minimum width is asked for with them in place.
            // At that width the speed is what gives way, while the corner and the problems button
            // stay.
            readouts->resize(readouts->minimumSizeHint().width(), 36);
            EXPECT_TRUE(corner->isVisibleTo(readouts));
            EXPECT_TRUE(readouts->problemsButton()->isVisibleTo(readouts));
            EXPECT_FALSE(readouts->showsSpeed());
        }
    }
}

TEST(UpdateCorner, TheNoteThatThisCopyCannotUpdateItselfAsksToInstallIt)
{
    for (const bool snapshot : {false, true}) {
        FerrowTest::WindowEnv w(snapshot);
        AppUpdateModel model(AppUpdateState::available(u"2.0"_s), u"1.0"_s, false);
        UpdateCorner corner(w.env, model);
        // The corner is never shown, so it is given its size by hand before the note's position is
        // used.
        corner.resize(corner.sizeHint());
        ASSERT_TRUE(corner.availableNote()->isVisibleTo(&corner));
        QSignalSpy asked(&corner, &UpdateCorner::installAsked);
        // The click goes to the corner itself, and the note's geometry is already in the corner's
        // coordinates, so its centre needs no mapping.
        QTest::mouseClick(&corner, Qt::LeftButton, {}, corner.availableNote()->geometry().center());
        // A picture of the bar takes no clicks.
        EXPECT_EQ(asked.size(), snapshot ? 0 : 1) << (snapshot ? "picture" : "window");
        // The spy keeps counting across both clicks, so an unchanged count means that the right
        // button asked for nothing: still 1 in a window, still 0 in a picture.
        QTest::mouseClick(&corner, Qt::RightButton, {}, corner.availableNote()->geometry().center());
        EXPECT_EQ(asked.size(), snapshot ? 0 : 1);
    }
}
