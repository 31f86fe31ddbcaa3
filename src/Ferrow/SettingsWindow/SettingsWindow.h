#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Services/DiagnosticsActions.h"
#include "Ferrow/Settings/RcloneBrowserSettings.h"
#include "Ferrow/SettingsWindow/SettingsTab.h"
#include "Ferrow/SettingsWindow/TransfersPage.h"

#include <QMargins>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace Ferrow {

class AccountsPage;
class ClientSheets;
class DefaultsPage;
class HelpTipLayer;
class SettingsHost;
class StatusLinksSection;
class TabStrip;
class UpdatesPage;
class WebPage;

// The settings window: a strip of tabs over the chosen page, 680 wide, as tall as its page until the
// screen's free height stops it, after which the page scrolls. While it is shown, a change of a
// setting that a model acts on reaches that model at once. It reads the other front end's settings
// once, when it is made, for the Defaults page to offer.
class SettingsWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindow)

public:
    static constexpr int windowWidth = 680;
    static constexpr int stripHeight = 76;
    // The strip and the hairline under it.
    static constexpr int chrome = stripHeight + 1;
    // The least height a window grows down to before it rises to show a taller page.
    static constexpr int leastHeight = 420;

    struct Options {
        SettingsTab tab = SettingsTab::transfers;
        // A fixed height for the whole window; none lets it follow the page.
        std::optional<int> height;
        // The user's configuration folder, where the other front end keeps its settings; empty reads none.
        QString configHome;
        // The free area of the screen the window is on; none gives the screen's own, or no screen.
        std::function<std::optional<QRect>()> screenArea;
        TransfersPage::SectionMaker tuneSection;
        // Where the log rows find the journal; the defaults are the application's.
        DiagnosticsActions::Options diagnostics;
    };
    // The configuration folder of this user: $XDG_CONFIG_HOME, else ~/.config.
    static QString userConfigHome();

    SettingsWindow(const ViewEnv& env, SettingsHost& host, Options options, QWidget* parent = nullptr);

    // The window's height for a page column of `pageHeight` on a screen whose free area is
    // `availableHeight` high (none: no screen).
    static int heightFor(int pageHeight, std::optional<int> availableHeight);
    // Where a window of `size` opens over the window `owner` (its inside): centred on it, then moved
    // as little as keeps it and the window manager's `decoration` around it inside the free area
    // `area` (none: no screen, and it stays centred).
    static QPoint placeOver(const QRect& owner, const QSize& size, const std::optional<QRect>& area,
                            const QMargins& decoration);

    SettingsTab tab() const { return m_tab; }
    void setTab(SettingsTab tab);
    // What the Defaults page offers to import; none once taken or when nothing was found.
    const std::optional<RcloneBrowserSettings>& offer() const { return m_offer; }
    // The height of the page column as last measured.
    int pageHeight() const { return m_pageHeight; }

    TabStrip* strip() const { return m_strip; }
    QWidget* page() const { return m_page; }
    TransfersPage* transfersPage() const;
    DefaultsPage* defaultsPage() const;
    AccountsPage* accountsPage() const;
    UpdatesPage* updatesPage() const;
    // The status-link section, on the Web page only.
    StatusLinksSection* linksSection() const { return m_linksSection; }
    WebPage* webPage() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    HelpTipLayer* tipLayer() const { return m_layer; }
    // The Google client sheets this window shows; none without a Google client host.
    ClientSheets* clientSheets() const { return m_clientSheets; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showPage();
    void measure();
    int columnHeight() const;
    void fit();
    void react(const QString& key);
    // Opens over the window it belongs to; without one the window manager places it.
    void placeOverOwner();
    void keepOnScreen();
    // The height from the placed window's top to the free area's bottom, less its border below.
    std::optional<int> roomBelow() const;
    std::optional<QRect> freeArea() const;

    ViewEnv m_env;
    SettingsHost& m_host;
    Options m_options;
    SettingsTab m_tab;
    std::optional<RcloneBrowserSettings> m_offer;
    std::shared_ptr<DiagnosticsActions> m_diagnostics;
    int m_pageHeight = 480;
    bool m_placed = false;
    TabStrip* m_strip = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_area = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_page = nullptr;
    StatusLinksSection* m_linksSection = nullptr;
    HelpTipLayer* m_layer = nullptr;
    ClientSheets* m_clientSheets = nullptr;
};

} // namespace Ferrow
