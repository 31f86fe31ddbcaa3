#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Remotes/RackPlan.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace Ferrow {
class AppModel;
class RootView;
class SheetFrame;
} // namespace Ferrow

namespace Ferrow::Snapshot {

// What a scene is asked for: its name, its size in points and the environment it is drawn in.
struct Request {
    QString name = QStringLiteral("main");
    QSizeF size{1180, 780};
    // Pictures of the window are drawn with the transfer details off.
    bool brief = false;
    ViewEnv env;
};

// One built scene: the picture's top widget and the models it shows, which outlive it.
class Scene {
public:
    Scene() = default;
    Scene(Scene&&) = default;
    Scene& operator=(Scene&&) = default;
    // The widget goes first, then the models, the last kept first.
    ~Scene()
    {
        widget.reset();
        while (!models.empty())
            models.pop_back();
    }

    // Keeps a model the scene's widget shows until the widget has gone.
    template <typename T> T& keep(std::unique_ptr<T> model)
    {
        T& kept = *model;
        models.push_back(std::move(model));
        return kept;
    }

    std::vector<std::unique_ptr<QObject>> models;
    std::unique_ptr<QWidget> widget;
    // The main window when the scene draws it.
    RootView* window = nullptr;
};

// The window's menu bar stands where a title bar would be, at its height.
inline constexpr int menuBarHeight = 28;

// The main-window picture of `app`: the window's menu bar over its root view, both panels filled
// (`fill` fills the remote panel, `fillLocal` this computer's, else the sample camera card).
Scene window(const Request& request, std::unique_ptr<AppModel> app,
             const std::function<void(RootView&)>& fill,
             const std::function<void(RootView&)>& fillLocal = {});
// `content` on the snapshot's dark ground, of `size` (the requested one when none).
Scene framed(const Request& request, QWidget* content, Qt::Alignment alignment = Qt::AlignCenter,
             std::optional<QSizeF> size = std::nullopt);
// The same, as the widget of `scene`, whose models `content` shows.
void frame(Scene& scene, const Request& request, QWidget* content, Qt::Alignment alignment = Qt::AlignCenter,
           std::optional<QSizeF> size = std::nullopt);
// A sheet's frame of `size`, centred, drawn in the picture as a part of it rather than as a window
// of its own.
void frameSheet(Scene& scene, const Request& request, SheetFrame* sheet, QSizeF size);

// The name is one of `names`, exactly.
bool isOneOf(const QString& name, std::initializer_list<const char*> names);

// The remote panel at the top of "SharedDrive_Granite", showing the sample listing.
void graniteRemote(RootView& view);
// The first rack unit whose first remote is of `type` and whose label is `label`.
std::optional<RcloneKit::RackUnit> unitOf(const AppModel& app, const QString& type, const QString& label);
// The Granite panel, on the unit's account page when the unit has an account.
void showPage(RootView& view, const std::optional<RcloneKit::RackUnit>& unit);
// The standard remote panel: the sample project folder with its seventh and eighth rows chosen.
void standardRemote(RootView& view);

} // namespace Ferrow::Snapshot
