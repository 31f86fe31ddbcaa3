/*
 * Pictures of the main window are made by setting a sample AppModel to the state the request's
 * name asks for and then moving it into `window`. `missing` and `updating` set only the model,
 * while `corner` and `feedback` also lay a popover or sheet over the finished window through
 * `overlay`. Those two take a reference to the model before the move, since the part drawn on top
 * needs it afterwards. Names are compared as plain text, and a name that matches no special case
 * gets the default state of its scene.
 */
#include "Ferrow/Snapshots/WindowStates.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/FeedbackBox.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Snapshots/SampleApps.h"
#include "Ferrow/Snapshots/SampleWords.h"
#include "Ferrow/Snapshots/SampleWork.h"
#include "Ferrow/Window/CornerPopover.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/TopBar.h"

#include <QGraphicsDropShadowEffect>

using namespace RcloneKit;

namespace Ferrow::Snapshot {

namespace {

// A part drawn over the window, as a sheet or popover stands over it, with its shadow; a negative x
// centres it.
void overlay(Scene& scene, QWidget* part, QPoint at)
{
    // The window's widget becomes the parent and so the owner of the part. Qt hides a widget when
    // its parent changes, which is why `show` is needed at the end.
    part->setParent(scene.widget.get(), Qt::Widget);
    auto* shadow = new QGraphicsDropShadowEffect(part);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    // The part takes ownership of the effect.
    part->setGraphicsEffect(shadow);
    // The size has to be settled before the move, because centring reads the width: a part 520
    // wide in a window 1200 wide goes to x 340. Only x is centred; y is used as given.
    part->adjustSize();
    part->move(at.x() < 0 ? (scene.widget->width() - part->width()) / 2 : at.x(), at.y());
    part->raise();
    part->show();
}

const QString rcloneNow = QStringLiteral("1.76.0");

} // namespace

Scene missing(const Request& request)
{
    const QString& name = request.name;
    AppModel::SampleOptions options;
    options.withoutRclone = true;
    std::unique_ptr<AppModel> app = AppModel::sample(std::make_shared<MemoryStore>(), options);
    // "missing" and "missing-off" keep this state; the latter differs only in the setting switched
    // off below.
    UpdateState state = UpdateState::current();
    if (name == QLatin1String("missing-offline"))
        state = UpdateState::failed(UpdateFailure(UpdateFailure::Case::offline), app->now());
    else if (name == QLatin1String("missing-getting"))
        state = UpdateState::downloading(QStringLiteral("1.75.1"), 0.41);
    app->showUpdates(state, {});
    if (name == QLatin1String("missing-off"))
        app->settings().setKeepRcloneUpdated(false);
    return window(request, std::move(app), {});
}

Scene updating(const Request& request)
{
    const QString& name = request.name;
    // "main-app-crowded" shares the prefix but is left out here: it uses the smaller set-up of
    // `mainApp`, and it shows rclone's download together with the app's own update.
    const bool ferrowUpdate =
        name.startsWith(QLatin1String("main-app-")) && name != QLatin1String("main-app-crowded");
    std::unique_ptr<AppModel> app = ferrowUpdate ? manyApp() : mainApp();
    const QDateTime now = app->now();
    if (name == QLatin1String("main-updated")) {
        // The record and the state carry the same version and the same moment, two hours before
        // `now`, so that the two agree.
        UpdateRecord record;
        record.installedVersion = rcloneNow;
        record.installedAt = now.addSecs(-7'200);
        record.installedBy = UpdateCheck::rcloneSignature;
        app->showUpdates(UpdateState::installed(rcloneNow, now.addSecs(-7'200)), record);
    } else if (!ferrowUpdate) {
        // Reached by "main-updating" and "main-app-crowded". The download is given no fraction,
        // unlike the 0.41 in `missing`.
        app->showUpdates(UpdateState::downloading(rcloneNow, std::nullopt), {});
    }
    if (name.startsWith(QLatin1String("main-app-"))) {
        // "main-app-ready", "main-app-waiting" and "main-app-crowded" stay at `ready`; the waiting
        // one is told apart by the last argument of AppUpdateModel.
        AppUpdateState state = AppUpdateState::ready(QStringLiteral("2.7.0"));
        if (name == QLatin1String("main-app-available"))
            state = AppUpdateState::available(QStringLiteral("2.7.0"));
        else if (name == QLatin1String("main-app-downloading"))
            state = AppUpdateState::downloading(QStringLiteral("2.7.0"), 0.4);
        app->showAppUpdates(std::make_unique<AppUpdateModel>(state, QStringLiteral("2.6.0"),
                                                             name == QLatin1String("main-app-waiting")));
        app->uploads().addSamples(sampleTasks(app->wallClock()));
    }
    // Adds a failed upload to the sample tasks. Its message is taken from RcloneError, so the row
    // follows the wording used there.
    if (name == QLatin1String("main-app-crowded")) {
        JobPlan plan;
        plan.id = QUuid::createUuid();
        plan.kind = JobPlan::Kind::upload;
        plan.title = QStringLiteral("notes.txt");
        plan.source = Words::home() + QStringLiteral("/Desktop");
        plan.destination = QStringLiteral("dropbox:Shared");
        TransferJob::Sample values;
        values.state = TransferJob::State::failed(RcloneError::offline().errorDescription());
        values.seconds = 9;
        values.hold = TransferJob::Hold::dailyLimit;
        app->queue().addSamples({TransferJob::sample(std::move(plan), values)});
    }
    // The remote to open goes with the sample app chosen at the top, so the two choices must
    // change together.
    if (ferrowUpdate)
        return window(request, std::move(app), graniteRemote);
    return window(request, std::move(app), standardRemote);
}

Scene corner(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = mainApp();
    const bool worst = name == QLatin1String("corner-menu-worst");
    // For the names ending in "-out" no corner is set, so it stays as `mainApp` made it.
    // "corner-menu-worst" differs from the other signed-in names only in its longer address and
    // name.
    if (!name.endsWith(QLatin1String("-out"))) {
        CornerIdentity identity;
        identity.uid = QStringLiteral("u");
        identity.email = worst ? Words::veryLongAddress() : Words::studio();
        identity.name = worst ? Words::longDisplayName() : Words::studioName();
        app->showCorner(std::make_unique<CornerModel>(identity, std::nullopt));
    }
    AppModel& root = *app;
    Scene scene = window(request, std::move(app), standardRemote);
    if (!name.startsWith(QLatin1String("corner-menu")))
        return scene;
    // The feedback entry gets a callback that does nothing, and the time last sent is a fixed
    // text, so it does not change from run to run.
    CornerPopover::Options options;
    options.feedback = [] {};
    options.shownSent = QStringLiteral("Last sent 2026-12-02 18:41");
    auto* popover = new CornerPopover(request.env, root.corner(), nullptr, root.tasks(), options);
    // Sized first because its width sets its place: 300 wide in a window 1280 wide, it starts at x
    // 962. Should the result be negative, `overlay` would centre the popover instead.
    popover->adjustSize();
    // Hung below the top bar, its right edge under the bar's, as the window opens it: the disc
    // and the Status button stay in sight.
    overlay(scene, popover,
            {scene.widget->width() - popover->width() - 18, menuBarHeight + TopBar::barHeight});
    return scene;
}

Scene feedback(const Request& request)
{
    const QString& name = request.name;
    std::unique_ptr<AppModel> app = manyApp();
    const std::optional<RackUnit> unit = unitOf(*app, QStringLiteral("drive"), Words::studio());
    AppModel& root = *app;
    // `unit` is captured by value, so the callback does not depend on this function's local.
    Scene scene = window(request, std::move(app), [unit](RootView& view) { showPage(view, unit); });
    // Empty when the unit was not found and also when it has no account ID.
    const QString account = unit ? unit->accountID().value_or(QString()) : QString();
    const QString email =
        name == QLatin1String("feedback-worst") ? Words::veryLongAddress() : Words::studio();
    // Sends nothing: the picture's Send answers at once that nothing went.
    FeedbackBox::Send send = [](FeedbackDraft) -> QCoro::Task<FeedbackOutcome> {
        co_return FeedbackOutcome::of(FeedbackOutcome::Kind::empty);
    };
    // The scene keeps the box, as the sheet made at the end is given a reference to it.
    auto& box =
        scene.keep(std::make_unique<FeedbackBox>(account, email, root.feedbackPace(), std::move(send)));
    if (isOneOf(name, {"feedback-typed", "feedback-notsent"}))
        box.setText(
            QStringLiteral("The upload of the Thursday selects stopped at 97 percent twice. It said rate "
                           "limited, then started over."));
    // A run of 84 characters repeated 48 times gives 4'032 characters without a single space, so a
    // line can't break between words.
    if (name == QLatin1String("feedback-worst"))
        box.setText(
            QStringLiteral("Uploading_the_interview_selects_to_the_shared_drive_stopped_at_ninety_seven_"
                           "percent_")
                .repeated(48));
    if (name == QLatin1String("feedback-sent"))
        box.pictured(FeedbackBox::Phase::sent());
    else if (name == QLatin1String("feedback-notsent"))
        box.pictured(FeedbackBox::Phase::notSent(QStringLiteral("Not sent: no connection")));
    // The negative x asks `overlay` to centre the sheet; its top is 28 below the window's.
    overlay(scene, FeedbackSheet::make(request.env, box, root.tasks(), nullptr), {-1, 28});
    return scene;
}

} // namespace Ferrow::Snapshot
