#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

namespace Ferrow {

class AppModel;
class CapsButton;
class Notice;

// What the remote panel shows while no usable rclone is found: what is happening with rclone and the
// ways out: pick an rclone program on this computer, or look again.
class MissingRclone final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MissingRclone)

public:
    // What the panel says and offers.
    struct Face {
        QString text;
        bool problem = true;
        QString icon;
        bool buttons = true;
        bool download = false;
        bool operator==(const Face&) const = default;
    };
    // The face while Ferrow keeps no rclone of its own to fetch: the plain sentence, a problem, with
    // "Choose rclone" and "Check again".
    static Face face();
    // The face for the state of the updater fetching Ferrow's own copy; `automatic` when the setting
    // keeps rclone updated. "Download rclone" is offered only when there is an updater.
    static Face face(const RcloneKit::UpdateState& state, bool automatic, bool canDownload);

    MissingRclone(const ViewEnv& env, AppModel& app, QWidget* parent = nullptr);

    // Where the picker opens: the folder of the rclone on PATH, else /usr/bin.
    static QString pickerStart();
    // Asks for a file; tests answer in its place. The standard one shows the file dialog.
    std::function<std::optional<QUrl>(const QString& startingAt)> choose;

    void chooseRclone();
    void checkAgain();
    void download();
    // Shows the face for the updater's state now.
    void refresh();

    Notice* notice() const { return m_notice; }

private:
    const ViewEnv& m_env;
    AppModel& m_app;
    Notice* m_notice = nullptr;
    std::optional<Face> m_shown;
};

} // namespace Ferrow
