/*
 * Sets widgets on a dark ground of fixed size and returns them as a `Scene` that owns the picture.
 * `window` builds the whole main window around an app model, while `framed` and `frameSheet` pass
 * a single widget to `frame`. The remaining functions look up names and rack units or load the
 * remote panel of a view that already exists. Models have to be stored in the scene, because its
 * widget still refers to them until it is destroyed.
 */
#include "Ferrow/Snapshots/Scene.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Snapshots/SampleListings.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/RootView.h"

#include <QBoxLayout>
#include <QMenuBar>
#include <algorithm>

namespace Ferrow::Snapshot {

namespace {

std::unique_ptr<QWidget> ground(const Request& request, const QString& name)
{
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName(name);
    frame->setAutoFillBackground(true);
    // Works on a copy, as the widget hands out its palette read-only; the colour counts only once
    // the copy is set back.
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Palette::void_());
    frame->setPalette(palette);
    // Sizes are not checked: a size the platform cannot draw ends the run as a drawing failure.
    frame->setFixedSize(std::max(0, qRound(request.size.width())),
                        std::max(0, qRound(request.size.height())));
    return frame;
}

} // namespace

Scene window(const Request& request, std::unique_ptr<AppModel> app,
             const std::function<void(RootView&)>& fill, const std::function<void(RootView&)>& fillLocal)
{
    Scene scene;
    std::unique_ptr<QWidget> frame = ground(request, QStringLiteral("snapshotWindow"));
    auto* column = new QVBoxLayout(frame.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QMenuBar(frame.get());
    // On platforms with a global menu bar, a native one would leave the window and be absent from
    // the picture.
    bar->setNativeMenuBar(false);
    bar->setFixedHeight(menuBarHeight);
    auto* view = new RootView(request.env, *app, RootView::pictureParts(), frame.get());
    view->commands().fill(*bar);
    column->addWidget(bar);
    // Takes the height left under the bar: 752 of the default 780.
    column->addWidget(view, 1);
    view->activate(Panel::remote);
    // Calling an empty function object would throw, so without `fill` the remote panel stays as it
    // was built.
    if (fill)
        fill(*view);
    if (fillLocal)
        fillLocal(*view);
    else
        fillMac(view->local());
    if (request.brief)
        app->settings().setShowTransferDetails(false);
    view->readQueue();
    scene.window = view;
    // `app` is null after this move, so uses of it belong above; the model itself stays at its
    // address, and the view's reference holds.
    scene.models.push_back(std::move(app));
    scene.widget = std::move(frame);
    return scene;
}

Scene framed(const Request& request, QWidget* content, Qt::Alignment alignment, std::optional<QSizeF> size)
{
    Scene scene;
    frame(scene, request, content, alignment, size);
    return scene;
}

void frame(Scene& scene, const Request& request, QWidget* content, Qt::Alignment alignment,
           std::optional<QSizeF> size)
{
    Request sized = request;
    if (size)
        sized.size = *size;
    // Replaces and destroys a widget the scene already had, so `content` must not be a child of
    // that one.
    scene.widget = ground(sized, QStringLiteral("snapshotFrame"));
    auto* layout = new QVBoxLayout(scene.widget.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(scene.widget.get());
    layout->addWidget(content, 1, alignment);
}

void frameSheet(Scene& scene, const Request& request, SheetFrame* sheet, QSizeF size)
{
    // Drops the sheet's parent and window flags. It has no owner until `frame` adopts it.
    sheet->setParent(nullptr, Qt::Widget);
    frame(scene, request, sheet, Qt::AlignCenter, size);
}

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&name](const char* one) { return name == QLatin1String(one); });
}

std::optional<RcloneKit::RackUnit> unitOf(const AppModel& app, const QString& type, const QString& label)
{
    // The empty check must precede `constFirst`, which needs an element. A unit without a label
    // doesn't match, even when `label` is empty.
    for (const RcloneKit::RackUnit& unit : app.rackUnits())
        if (!unit.remotes.isEmpty() && unit.remotes.constFirst().type == type && unit.label == label)
            return unit;
    return std::nullopt;
}

void showPage(RootView& view, const std::optional<RcloneKit::RackUnit>& unit)
{
    // Loaded first, so the panel still shows the listing when the unit, its account or its label
    // is absent.
    graniteRemote(view);
    if (unit && unit->accountID() && unit->label)
        view.remote().showStatus(*unit->accountID(), *unit->label);
}

void graniteRemote(RootView& view)
{
    view.remote().loadSample(RcloneKit::RemoteLocation(QStringLiteral("SharedDrive_Granite"), QString()),
                             sampleEntries());
}

void standardRemote(RootView& view)
{
    view.remote().loadSample(samplePlace(), sampleEntries());
    // Needs the rows loaded above; positions count from 0, so 6 is the seventh row.
    pickTwo(view.remote(), 6);
}

} // namespace Ferrow::Snapshot
