#include "Ferrow/SettingsWindow/SettingsWindow.h"

#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/GoogleClient/ClientSheets.h"
#include "Ferrow/SettingsWindow/AccountsPage.h"
#include "Ferrow/SettingsWindow/DefaultsPage.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/StatusLinksSection.h"
#include "Ferrow/SettingsWindow/UpdatesPage.h"
#include "Ferrow/SettingsWindow/WebPage.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

constexpr int kPadding = 28;

QList<TabStrip::Tab> stripTabs()
{
    QList<TabStrip::Tab> tabs;
    for (const SettingsTab tab : SettingsTabs::shown()) {
        const SettingsTabs::Face face = SettingsTabs::face(tab);
        tabs.append({SettingsTabs::word(tab), face.title, face.icon, face.tip});
    }
    return tabs;
}

void paintVoid(QWidget& widget)
{
    widget.setAutoFillBackground(true);
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, Palette::void_());
    widget.setPalette(colours);
}

} // namespace

QString SettingsWindow::userConfigHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

int SettingsWindow::heightFor(int pageHeight, std::optional<int> availableHeight)
{
    const int limit = availableHeight ? std::max(*availableHeight - 80, 420) : 720;
    return std::min(limit, pageHeight + chrome);
}

QPoint SettingsWindow::placeOver(const QRect& owner, const QSize& size, const std::optional<QRect>& area,
                                 const QMargins& decoration)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(owner.center());
    if (!area || !area->isValid())
        return placed.topLeft();
    // The room for the window's inside: the free area less the title bar and borders around it. A
    // window taller or wider than that keeps its top and left edges in sight.
    const QRect room = area->marginsRemoved(decoration);
    const int x = std::max(room.left(), std::min(placed.left(), room.right() + 1 - size.width()));
    const int y = std::max(room.top(), std::min(placed.top(), room.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

SettingsWindow::SettingsWindow(const ViewEnv& env, SettingsHost& host, Options options, QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_options(std::move(options)), m_tab(m_options.tab)
{
    setObjectName(u"settingsWindow"_s);
    setWindowTitle(u"Ferrow Settings"_s);
    if (parent)
        setWindowFlag(Qt::Window);
    WindowChrome::apply(*this, env);
    paintVoid(*this);
    // Escape closes the window, as it does a dialog; a sheet over it takes its own Escape first.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    if (!SettingsTabs::shown().contains(m_tab))
        m_tab = SettingsTab::transfers;
    // Read once for the life of this window, never while drawing.
    if (!m_options.configHome.isEmpty())
        m_offer = AppSettings::rcloneBrowserSettings(m_options.configHome);
    m_diagnostics = std::make_shared<DiagnosticsActions>(host.desktop(), m_options.diagnostics);
    // The open sheet outlives the page: changing tabs and back keeps it.
    if (GoogleClientHost* google = host.googleClientHost())
        m_clientSheets = new ClientSheets(env, *google, this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* stripRow = new QWidget(this);
    stripRow->setFixedHeight(stripHeight);
    auto* stripLayout = new QHBoxLayout(stripRow);
    stripLayout->setContentsMargins(kPadding, 0, kPadding, 0);
    m_strip = new TabStrip(env, stripTabs(), SettingsTabs::word(m_tab), stripRow);
    stripLayout->addWidget(m_strip, 1, Qt::AlignVCenter);
    stack->addWidget(stripRow);
    stack->addWidget(new Hairline(false, this));

    m_column = new QWidget();
    m_column->setObjectName(u"pageColumn"_s);
    paintVoid(*m_column);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_columnLayout->setSpacing(kPadding);
    if (env.isSnapshot) {
        // A picture shows the column as far as the window reaches, cut off below, never scrolled.
        m_area = new QWidget(this);
        m_column->setParent(m_area);
        stack->addWidget(m_area, 1);
    } else {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(m_column);
        paintVoid(*m_scroll->viewport());
        stack->addWidget(m_scroll, 1);
        m_column->installEventFilter(this);
    }
    if (m_area)
        m_area->installEventFilter(this);

    connect(m_strip, &TabStrip::picked, this, [this](const QString& id) {
        if (const std::optional<SettingsTab> tab = SettingsTabs::fromWord(id))
            setTab(*tab);
    });
    connect(&host.settings(), &AppSettings::changed, this, &SettingsWindow::react);
    showPage();
    m_layer = new HelpTipLayer(*this, env);
}

TransfersPage* SettingsWindow::transfersPage() const
{
    return qobject_cast<TransfersPage*>(m_page);
}

DefaultsPage* SettingsWindow::defaultsPage() const
{
    return qobject_cast<DefaultsPage*>(m_page);
}

AccountsPage* SettingsWindow::accountsPage() const
{
    return qobject_cast<AccountsPage*>(m_page);
}

UpdatesPage* SettingsWindow::updatesPage() const
{
    return qobject_cast<UpdatesPage*>(m_page);
}

WebPage* SettingsWindow::webPage() const
{
    return qobject_cast<WebPage*>(m_page);
}

void SettingsWindow::setTab(SettingsTab tab)
{
    if (!SettingsTabs::shown().contains(tab))
        return;
    m_strip->setSelection(SettingsTabs::word(tab));
    if (tab == m_tab && m_page)
        return;
    m_tab = tab;
    showPage();
}

void SettingsWindow::showPage()
{
    if (m_page) {
        m_columnLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    if (m_linksSection) {
        m_columnLayout->removeWidget(m_linksSection);
        m_linksSection->hide();
        m_linksSection->deleteLater();
        m_linksSection = nullptr;
    }
    switch (m_tab) {
    case SettingsTab::transfers:
        m_page = new TransfersPage(m_env, m_host, m_options.tuneSection, m_column);
        break;
    case SettingsTab::defaults: {
        auto* page = new DefaultsPage(m_env, m_host, m_offer, m_column);
        connect(page, &DefaultsPage::offerTaken, this, [this] { m_offer.reset(); });
        m_page = page;
        break;
    }
    case SettingsTab::accounts:
        m_page = new AccountsPage(
            m_env, m_host, m_diagnostics,
            [this](ClientSheet sheet) {
                if (m_clientSheets)
                    m_clientSheets->open(sheet);
            },
            m_column);
        break;
    case SettingsTab::updates:
        m_page = new UpdatesPage(m_env, m_host, m_column);
        break;
    case SettingsTab::web:
        m_page = new WebPage(m_env, m_host, m_column);
        break;
    }
    m_page->setObjectName(m_page->objectName().isEmpty() ? SettingsTabs::word(m_tab) + u"Page"_s
                                                         : m_page->objectName());
    m_columnLayout->addWidget(m_page);
    m_page->show();
    // The Web page ends with the status links this computer made.
    if (m_tab == SettingsTab::web) {
        m_linksSection = new StatusLinksSection(m_env, m_host.statusLinks(), m_column);
        m_columnLayout->addWidget(m_linksSection);
        m_linksSection->show();
    }
    measure();
    fit();
}

void SettingsWindow::measure()
{
    // A picture keeps the height it was given; only a live window follows its page.
    if (m_env.isSnapshot)
        return;
    m_columnLayout->activate();
    m_pageHeight = columnHeight();
}

int SettingsWindow::columnHeight() const
{
    // What the scroll view gives the column: the height its text needs at the window's width, but never
    // less than the sum of its rows' least heights, which rows that wrap measure at their narrowest.
    const int forWidth =
        m_column->hasHeightForWidth() ? m_column->heightForWidth(windowWidth) : m_column->sizeHint().height();
    return std::max(forWidth, m_column->minimumSizeHint().height());
}

void SettingsWindow::fit()
{
    int height = 0;
    if (m_options.height) {
        height = *m_options.height;
    } else {
        const std::optional<QRect> area = freeArea();
        height = heightFor(m_pageHeight, area ? std::optional<int>(area->height()) : std::nullopt);
        // Once placed, the window keeps its top edge: a taller page grows it down to the free area's
        // bottom and scrolls past that, unless that leaves less than the least height, when it rises.
        if (const std::optional<int> below = roomBelow(); below && *below >= std::min(height, leastHeight))
            height = std::min(height, *below);
    }
    setFixedSize(windowWidth, height);
    keepOnScreen();
    if (m_area) {
        const int columnHeight =
            std::max(m_column->hasHeightForWidth() ? m_column->heightForWidth(windowWidth)
                                                   : m_column->sizeHint().height(),
                     height - chrome);
        m_column->setGeometry(0, 0, windowWidth, columnHeight);
    }
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_column && event->type() == QEvent::LayoutRequest) {
        // The page grew or shrank (a section came or went, a field took another line).
        const int before = m_pageHeight;
        measure();
        if (m_pageHeight != before)
            fit();
    }
    if (watched == m_area && event->type() == QEvent::Resize)
        fit();
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    measure();
    fit();
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        placeOverOwner();
    }
}

void SettingsWindow::placeOverOwner()
{
    // Left to itself, a window as tall as this one opens at the screen's top-left corner, far from
    // the window it was opened from.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (m_env.isSnapshot || !owner || !isWindow())
        return;
    std::optional<QRect> area;
    if (m_options.screenArea)
        area = m_options.screenArea();
    else if (const QScreen* on = owner->screen())
        area = on->availableGeometry();
    // This window's own frame is not known before it is shown; the owner's, from the same window
    // manager, stands in for it.
    const QRect frame = owner->frameGeometry();
    const QRect inside = owner->geometry();
    const QMargins decoration(inside.left() - frame.left(), inside.top() - frame.top(),
                              frame.right() - inside.right(), frame.bottom() - inside.bottom());
    // The inside is placed; a move would place the frame.
    setGeometry(QRect(placeOver(inside, size(), area, decoration), size()));
}

std::optional<QRect> SettingsWindow::freeArea() const
{
    if (m_options.screenArea)
        return m_options.screenArea();
    if (const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen())
        return on->availableGeometry();
    return std::nullopt;
}

std::optional<int> SettingsWindow::roomBelow() const
{
    if (!m_placed || m_env.isSnapshot || !isWindow() || !isVisible())
        return std::nullopt;
    const std::optional<QRect> area = freeArea();
    if (!area || !area->isValid())
        return std::nullopt;
    const int below = frameGeometry().bottom() - geometry().bottom();
    return area->bottom() + 1 - below - geometry().top();
}

void SettingsWindow::keepOnScreen()
{
    // A page that grows after the window was placed (a check that ends, a program found) grows the
    // window downwards: it moves up as far as the free area asks, as it was placed.
    if (!m_placed || m_env.isSnapshot || !isWindow() || !isVisible())
        return;
    const std::optional<QRect> area = freeArea();
    if (!area || !area->isValid())
        return;
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins decoration(inside.left() - frame.left(), inside.top() - frame.top(),
                              frame.right() - inside.right(), frame.bottom() - inside.bottom());
    const QRect room = area->marginsRemoved(decoration);
    const int x = std::max(room.left(), std::min(inside.left(), room.right() + 1 - inside.width()));
    const int y = std::max(room.top(), std::min(inside.top(), room.bottom() + 1 - inside.height()));
    if (QPoint(x, y) != inside.topLeft())
        setGeometry(QRect(QPoint(x, y), inside.size()));
}

void SettingsWindow::react(const QString& key)
{
    if (!isVisible())
        return;
    if (key == u"simultaneousJobs")
        m_host.applySettings();
    else if (key == u"detectAccounts")
        m_host.applyDetectSwitch();
    else if (key == u"keepRcloneUpdated")
        m_host.rcloneUpdatesSwitched();
    else if (key == u"keepFerrowUpdated")
        m_host.appUpdatesSwitched();
    else if (key == u"webControlOn")
        m_host.webControlSwitched();
}

} // namespace Ferrow
