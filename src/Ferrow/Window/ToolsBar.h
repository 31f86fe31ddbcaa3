#pragma once

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Window/WindowLayout.h"
#include "RcloneKit/Remotes/RemoteEntry.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;

namespace Ferrow {

class AppModel;
class BrowserModel;
class CapsButton;

// The panel commands the tools bar offers, each given by the window once the panel can carry it out;
// a command that is not given is not offered.
struct ToolCommands {
    // Upload: what is chosen on the left to the folder open on the right.
    std::function<void()> upload;
    // Download: the given remote entries into the folder open on the left.
    std::function<void(const QList<RcloneKit::RemoteEntry>&)> download;
    std::function<void()> compare;
    // On the active panel's model.
    std::function<void(BrowserModel&)> newFolder;
    std::function<void(BrowserModel&)> rename;
    std::function<void(BrowserModel&)> remove;
    std::function<void(BrowserModel&, const QList<RcloneKit::RemoteEntry>&)> reveal;
};

// The face of each tool for the panels' present state: on or off, and why off.
struct ToolsState {
    bool uploadOn = false;
    QString uploadOff;
    bool downloadOn = false;
    bool compareOn = false;
    QString compareOff;
    // The More menu needs a place open in the active panel.
    bool moreOn = false;
    bool newFolderOn = false;
    bool renameOn = false;
    bool deleteOn = false;
    // "Move to Trash…" on this computer's panel, "Delete…" on the remote one.
    QString deleteTitle;
    bool localTarget = false;
    bool revealOn = false;

    static ToolsState of(const BrowserModel& local, const BrowserModel& remote, Panel active);
    bool operator==(const ToolsState&) const = default;
};

// The "More" face of the menu of the active panel's commands, dimmed while that panel has no place open.
class MoreButton final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoreButton)

public:
    explicit MoreButton(const ViewEnv& env, QWidget* parent = nullptr);
    // Only the symbol, where the top bar is short of room.
    void setCompact(bool compact);
    static int widthFor(bool compact);
    std::optional<TipText> tip() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_compact = false;
};

// The row of browser commands in the top bar: Upload, Download and Compare between the two panels, and
// the More menu on the active one. A command that cannot run is off and its tip says why.
class ToolsBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsBar)

public:
    ToolsBar(const ViewEnv& env, AppModel& app, BrowserModel& local, BrowserModel& remote,
             ToolCommands commands, QWidget* parent = nullptr);

    void setActive(Panel active);
    // The tools show their symbols alone, so that the top bar's readouts keep their room.
    void setCompact(bool compact);
    bool compact() const { return m_compact; }
    // The bar's width with words or, compact, without.
    int widthFor(bool compact) const;
    // Compact: the top bar takes the words away where its row is short, so a window on a small
    // screen is never held wider than the screen by them.
    QSize minimumSizeHint() const override;
    const ToolsState& state() const { return m_state; }
    CapsButton* uploadButton() const { return m_upload; }
    CapsButton* downloadButton() const { return m_download; }
    CapsButton* compareButton() const { return m_compare; }
    MoreButton* moreButton() const { return m_more; }
    // The More menu as it would open now.
    QMenu* buildMenu();

private:
    void refresh();
    BrowserModel& target() const;

    ViewEnv m_env;
    AppModel& m_app;
    BrowserModel& m_local;
    BrowserModel& m_remote;
    ToolCommands m_commands;
    Panel m_active = Panel::remote;
    bool m_compact = false;
    ToolsState m_state;
    CapsButton* m_upload = nullptr;
    CapsButton* m_download = nullptr;
    CapsButton* m_compare = nullptr;
    MoreButton* m_more = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace Ferrow
