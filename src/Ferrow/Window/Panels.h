#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Window/CloudHeading.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;

namespace Ferrow {

class AccountStatusView;
class AppModel;
class BrandField;
class BrowserModel;
class MissingRclone;
class Notice;
class PanelActions;

// Makes the file list of a panel, given its model, what the list asks of the program and the action
// that makes the panel the active one.
using FileListMaker =
    std::function<QWidget*(const ViewEnv&, BrowserModel&, PanelActions&, std::function<void()>)>;

// A panel's title strip: the remote's mark and heading, or the panel's own eyebrow, dim while the panel
// is not the active one.
class PanelTitle final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelTitle)

public:
    struct Look {
        QString text;
        QString icon;
        bool active = false;
        std::optional<CloudHeading> heading;
        std::optional<RcloneKit::RemoteFacts> facts;
        bool operator==(const Look&) const = default;
    };
    PanelTitle(const ViewEnv& env, QWidget* parent = nullptr);
    void showLook(const Look& look);
    const Look& look() const { return m_look; }
    // The text drawn as the title.
    QString shownText() const;

private:
    ViewEnv m_env;
    std::optional<Look> m_shown;
    Look m_look;
    QWidget* m_content = nullptr;
};

// The foot of a folder panel: the longest summary that fits, and the filter field.
class PanelFoot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelFoot)

public:
    PanelFoot(const ViewEnv& env, BrowserModel& browser, QWidget* parent = nullptr);
    BrandField* filter() const { return m_filter; }
    // The summary shown at the foot's present width.
    QString shownSummary() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    // The filter gives up room, down to its least, before the shortest summary leaves one line.
    void fitFilter();

    BrowserModel& m_browser;
    QWidget* m_summary = nullptr;
    BrandField* m_filter = nullptr;
    // The summary's size hints last given to the layout: a key press that changes only the figures
    // it shows lays out nothing.
    QSize m_summaryHint;
    QSize m_summaryMinimum;
};

// A panel's body: the path bar's slot, the file list, a hairline and the foot. Any click inside it
// makes its panel the active one.
class FolderPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderPanel)

public:
    FolderPanel(const ViewEnv& env, BrowserModel& browser, const FileListMaker& list, PanelActions& actions,
                std::function<void()> activate, QWidget* parent = nullptr);
    QWidget* pathBar() const { return m_pathBar; }
    QWidget* fileList() const { return m_list; }
    PanelFoot* foot() const { return m_foot; }

private:
    QWidget* m_pathBar = nullptr;
    QWidget* m_list = nullptr;
    PanelFoot* m_foot = nullptr;
};

// One browser panel in its frame: a 2-point band of the accent colour round the active one, the same
// geometry for both states, so nothing moves when the active side changes.
class BrowserPanel : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserPanel)

public:
    BrowserPanel(const ViewEnv& env, AppModel& app, BrowserModel& browser, QWidget* parent = nullptr);

    void setActive(bool active);
    bool active() const { return m_active; }
    // What the frame shows: the remote panel shows itself inactive while an account page is open.
    bool shownActive() const { return m_shownActive; }
    BrowserModel& browser() const { return m_browser; }
    PanelTitle* title() const { return m_title; }
    // The folder panel, where a click makes this panel the active one.
    FolderPanel* folder() const { return m_folder; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Looks again at what the panel shows.
    virtual void refresh() = 0;
    void setShownActive(bool active);

    ViewEnv m_env;
    AppModel& m_app;
    BrowserModel& m_browser;
    PanelTitle* m_title = nullptr;
    FolderPanel* m_folder = nullptr;
    QWidget* m_topRule = nullptr;
    bool m_active = false;
    bool m_shownActive = false;
};

// The left panel: this computer's folders.
class LocalPanel final : public BrowserPanel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalPanel)

public:
    LocalPanel(const ViewEnv& env, AppModel& app, BrowserModel& browser, const FileListMaker& list,
               PanelActions& actions, std::function<void()> activate, QWidget* parent = nullptr);

protected:
    void refresh() override;
};

// The right panel: a remote's folders, or in their place the state that keeps them from showing: no
// rclone, remotes that could not be read, a locked configuration, an account's page.
class RemotePanel final : public BrowserPanel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemotePanel)

public:
    enum class Form { noRclone, error, locked, account, folder };
    // The form for the models' present state.
    static Form formOf(const AppModel& app, const BrowserModel& browser);

    RemotePanel(const ViewEnv& env, AppModel& app, BrowserModel& browser, const FileListMaker& list,
                PanelActions& actions, std::function<void()> activate, QWidget* parent = nullptr);
    Form form() const { return m_form; }
    QWidget* shownContent() const;
    Notice* errorNotice() const { return m_error; }
    MissingRclone* missing() const { return m_missing; }
    // The account page shown while the panel's model has a status account; the panel takes it.
    void setAccountPage(AccountStatusView* page);
    AccountStatusView* accountPage() const { return m_page; }

protected:
    void refresh() override;

private:
    QStackedWidget* m_stack = nullptr;
    MissingRclone* m_missing = nullptr;
    Notice* m_error = nullptr;
    Notice* m_locked = nullptr;
    QWidget* m_account = nullptr;
    AccountStatusView* m_page = nullptr;
    Form m_form = Form::folder;
};

} // namespace Ferrow
