#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace Ferrow {

class BrowserModel;
class SidebarHost;

// One of the footer's borderless buttons: a symbol with an optional caption in the secondary style,
// dimmed while off, with the desktop's own tooltip.
class SidebarFooterButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarFooterButton)

public:
    SidebarFooterButton(QString symbol, QString caption, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_symbol;
    bool m_hover = false;
};

// The foot of the sidebar: Add Remote, Refresh and Accounts. Refresh reads the remotes again and asks
// every service who is signed in, then lets the remote panel list its folder again when its listing
// failed for a sign-in that may work now. In a picture the same row is drawn and nothing reacts.
class SidebarFooter final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarFooter)

public:
    // What opens the adding of a remote and the accounts sheet; none keeps its button off.
    struct Commands {
        std::function<void()> addRemote;
        std::function<void()> accounts;
    };
    // Which buttons can act now.
    struct Enabled {
        bool addRemote = false;
        bool refresh = false;
        bool accounts = false;
        bool operator==(const Enabled&) const = default;
    };
    static Enabled enabledFor(bool hasRclone, bool loadingRemotes, bool ready, bool anyRemotes);
    // The tips of Add Remote and Accounts: what each does while it is on, else why it is off. `wired`
    // says whether anything opens the button's sheet.
    static QString addRemoteTip(bool hasRclone, bool loadingRemotes, bool ready, bool wired);
    static QString accountsTip(bool anyRemotes, bool wired);

    static constexpr int kHeight = 50;

    SidebarFooter(const ViewEnv& env, SidebarHost& host, BrowserModel& remote, Commands commands,
                  QWidget* parent = nullptr);

    // Follows the host's state.
    void refreshState();
    Enabled enabled() const;
    // Starts the refresh and returns at once; the work belongs to the host, so it ends even when the
    // footer goes.
    void refresh();

    SidebarFooterButton* addButton() const { return m_add; }
    SidebarFooterButton* refreshButton() const { return m_refresh; }
    SidebarFooterButton* accountsButton() const { return m_accounts; }

private:
    ViewEnv m_env;
    SidebarHost& m_host;
    QPointer<BrowserModel> m_remote;
    Commands m_commands;
    SidebarFooterButton* m_add = nullptr;
    SidebarFooterButton* m_refresh = nullptr;
    SidebarFooterButton* m_accounts = nullptr;
};

} // namespace Ferrow
