#pragma once

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Browser/BrowserSheet.h"
#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

class QWidget;

namespace Ferrow {

class AppModel;
class BrowserModel;

// What the user's answer in a panel's sheet calls on the panel's model, each given once the model can
// carry it out; without one, the answer only closes the sheet.
struct SheetCommands {
    std::function<void(BrowserModel&, const RcloneKit::RemoteEntry&, const QString&)> rename;
    std::function<void(BrowserModel&, const QString&)> createFolder;
    std::function<void(BrowserModel&, const QList<RcloneKit::RemoteEntry>&)> confirmDelete;
    // Makes the compare sheet of a draft over the window; it clears the panel's sheet when closed.
    std::function<SheetFrame*(BrowserModel&, const CompareDraft&, QWidget*)> compare;
    // Makes the upload sheet of a draft over the window; it clears the panel's sheet when closed.
    std::function<SheetFrame*(BrowserModel&, const UploadLaterDraft&, QWidget*)> uploadLater;
    // Makes the accounts sheet over the window; it clears the panel's sheet when closed.
    std::function<SheetFrame*(BrowserModel&, QWidget*)> accounts;
    // Makes the remote setup sheet (adding, editing, renaming or removing a remote) over the window; it
    // clears the panel's sheet when closed. Without it, adding a remote points to rclone's own dialogue.
    std::function<SheetFrame*(BrowserModel&, const BrowserSheet&, QWidget*)> remoteSetup;
    // Runs rclone's configuration dialogue in a terminal window; false when none could be opened.
    std::function<bool()> configureInTerminal;
};

// Where a sheet opens over the window: in the middle of `area` (the room between the sidebar and the
// status panel, below the panels' heads), as far inside it as the sheet's width allows, so that no
// sheet covers the sidebar or the status panel's head; a sheet wider than the room starts at its left
// edge. Never outside `window`. All rectangles in the same (global) coordinates.
namespace SheetPlace {
QPoint topLeft(const QSize& sheet, const QRect& window, const QRect& area);
// Puts a sheet in its room before it opens; a dialog that was moved is not centred again by Qt.
void place(SheetFrame& frame, const std::function<QRect()>& area, QWidget* window);
} // namespace SheetPlace

// The words of the sheet that tells how to add a remote: rclone's own dialogue in a terminal.
namespace AddRemoteWords {
inline constexpr auto title = "Add a remote in a terminal";
// The command to type, with the configuration Ferrow reads when it is not rclone's own default.
QString command(const std::optional<QString>& configPath);
QString detail(const std::optional<QString>& configPath, bool opens);
} // namespace AddRemoteWords

// The words of the deletion sheet.
namespace DeleteWords {
// "Delete this folder?", "Delete 5 items?", "Move this file to the Trash?", "Move 6 items to the Trash?"
QString title(const QList<RcloneKit::RemoteEntry>& entries, bool toTrash);
// "from " and the place: its shown form on a remote, its path ("/" when empty) on this computer.
QString from(const RcloneKit::RemoteLocation& place, bool toTrash);
// A lone name with a break chance after each "_".
QString breakable(const QString& name);
// The names listed for two or more entries: the first 5 when there are 6 or more, with "and N more".
QStringList listed(const QList<RcloneKit::RemoteEntry>& entries);
std::optional<QString> more(const QList<RcloneKit::RemoteEntry>& entries);
} // namespace DeleteWords

// The sheets of one panel's model: it opens the sheet the model asks for, replaces it when the model
// asks for another, and clears the model's sheet when the user closes it. Sheets that belong to views
// not built yet are cleared at once, so the panel never waits on one.
class SheetHost final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetHost)

public:
    SheetHost(const ViewEnv& env, BrowserModel& browser, SheetCommands commands, QWidget* window);
    ~SheetHost() override;

    // The open sheet, or none.
    SheetFrame* open() const { return m_open; }
    std::optional<QString> openId() const { return m_openId; }
    // The room sheets open in (see SheetPlace); none leaves the placing to the dialog.
    void setArea(std::function<QRect()> area) { m_area = std::move(area); }

signals:
    // A sheet went away and none took its place: the panel's list may take the focus back.
    void closed();

private:
    void follow();
    SheetFrame* make(const BrowserSheet& sheet);
    void close();

    ViewEnv m_env;
    BrowserModel& m_browser;
    SheetCommands m_commands;
    QPointer<QWidget> m_window;
    QPointer<SheetFrame> m_open;
    std::optional<QString> m_openId;
    std::function<QRect()> m_area;
};

// The password sheet of a locked rclone configuration, open while the root model asks for it.
class PasswordHost final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasswordHost)

public:
    PasswordHost(const ViewEnv& env, AppModel& app, QWidget* window);
    ~PasswordHost() override;

    SheetFrame* open() const { return m_open; }
    BrandField* field() const { return m_field; }
    void setArea(std::function<QRect()> area) { m_area = std::move(area); }
    // Takes the typed text, empties the field and hands the text to the root model.
    void go();

private:
    void follow();
    void close();

    ViewEnv m_env;
    AppModel& m_app;
    QPointer<QWidget> m_window;
    QPointer<SheetFrame> m_open;
    QPointer<BrandField> m_field;
    // The prompt the open sheet was made for, so a "wrong" after "needed" makes it anew.
    int m_shownFor = -1;
    std::function<QRect()> m_area;
};

} // namespace Ferrow
