#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/FocusOrder.h"

#include "Ferrow/Accounts/AccountsSheet.h"
#include "Ferrow/App/ActivityReads.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/DeviceList.h"
#include "Ferrow/BrowserViews/AccountStatusPage.h"
#include "Ferrow/BrowserViews/FileListView.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Services/Terminal.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/Setup/RemoteSetupSheet.h"
#include "Ferrow/StatusViews/StatusPanel.h"
#include "Ferrow/Tuning/TuneSection.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/DockTile.h"
#include "Ferrow/Window/Readouts.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/SidebarLink.h"
#include "Ferrow/Window/StatusSlot.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/UploadSheetLink.h"
#include "Ferrow/Window/WindowActions.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Util/StateFile.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow {

namespace {

// The model's launch; `done` is set once it has ended.
QCoro::Task<void> startModel(AppModel& app, std::shared_ptr<AsyncEvent> done)
{
    co_await app.start();
    done->set();
}

// The row under the top bar: the sidebar, the two browser panels each after a hairline, and the
// status panel after its own while it is on screen. The widths come from `WindowLayout::rowShares`
// for the least widths the parts ask for at the time, so a part whose content needs more room (a
// notice in place of a folder) takes it from the status panel first, then from the sidebar, and no
// part runs past the row; the browser panels share the rest evenly unless one needs more.
class PanelRow final : public ItemListLayout {
public:
    // In the row's order: sidebar, hairline, local panel, hairline, remote panel, then, when there
    // is one, the status panel's hairline and the status panel.
    explicit PanelRow(QWidget* parent) : ItemListLayout(parent) { setSpacing(0); }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

    QSize minimumSize() const override
    {
        const WindowLayout::RowLeast least = leastOf();
        int width = std::min(least.sidebar, WindowLayout::sidebarWidth) + least.local + least.remote + 2;
        if (statusShown())
            width += 1 + WindowLayout::statusLeastWidth;
        return QSize(width, tallest(&QLayoutItem::minimumSize));
    }
    QSize sizeHint() const override
    {
        int width = WindowLayout::sidebarWidth + 2;
        for (const int part : {local, remote})
            width += items().value(part) ? items().value(part)->sizeHint().width() : 0;
        if (statusShown())
            width += 1 + items().value(status)->sizeHint().width();
        return QSize(width, tallest(&QLayoutItem::sizeHint));
    }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        if (items().size() <= remote)
            return;
        const WindowLayout::RowLeast least = leastOf();
        const bool shown = statusShown();
        const WindowLayout::RowShares shares = WindowLayout::rowShares(rect.width(), least, shown);
        const int statusWidth = shown ? *shares.status + 1 : 0;
        const int panels = std::max(0, rect.width() - shares.sidebar - 2 - statusWidth);
        int localWidth = panels / 2;
        if (localWidth < least.local)
            localWidth = std::min(least.local, panels);
        else if (panels - localWidth < least.remote)
            localWidth = std::max(0, panels - least.remote);
        int x = rect.left();
        const auto put = [&](int part, int width) {
            if (QLayoutItem* item = items().value(part); item && !item->isEmpty()) {
                item->setGeometry(QRect(x, rect.top(), width, rect.height()));
                x += width;
            }
        };
        put(sidebar, shares.sidebar);
        put(sidebar + 1, 1);
        put(local, localWidth);
        put(local + 1, 1);
        put(remote, panels - localWidth);
        if (shown) {
            put(status - 1, 1);
            put(status, *shares.status);
        }
    }

private:
    static constexpr int sidebar = 0;
    static constexpr int local = 2;
    static constexpr int remote = 4;
    static constexpr int status = 6;

    bool statusShown() const { return items().size() > status && !items().at(status)->isEmpty(); }
    WindowLayout::RowLeast leastOf() const
    {
        WindowLayout::RowLeast least;
        const auto widthOf = [this](int part) {
            const QLayoutItem* item = items().value(part);
            return item && item->widget() ? item->widget()->minimumSizeHint().width() : 0;
        };
        least.sidebar = widthOf(sidebar);
        least.local = widthOf(local);
        least.remote = widthOf(remote);
        return least;
    }
    int tallest(QSize (QLayoutItem::*size)() const) const
    {
        int height = 0;
        for (const QLayoutItem* item : items())
            if (!item->isEmpty())
                height = std::max(height, (item->*size)().height());
        return height;
    }
};

} // namespace

RootView::Parts RootView::standardParts()
{
    Parts parts;
    parts.fileList = [](const ViewEnv& env, BrowserModel& browser, PanelActions& actions,
                        std::function<void()> onActivate) -> QWidget* {
        auto* list = new FileListView(browser, actions, env);
        list->setOnActivate(std::move(onActivate));
        return list;
    };
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        parts.bus = bus;
    parts.statusPanel = [](const ViewEnv& env, StatusHost& host, BrowserModel& remote) -> QWidget* {
        auto* panel = new StatusPanel(env, host);
        // Run again sets the same upload up in the sheet: one that went at once starts now again,
        // one that had a start time starts later.
        panel->setRunAgain([&remote](const UploadTask& task) {
            remote.requestUpload({}, task.spec(), !task.scheduledFor().has_value());
        });
        return panel;
    };
    return parts;
}

RootView::Parts RootView::pictureParts()
{
    Parts parts = standardParts();
    parts.bus.reset();
    parts.places = MacDevices::samplePlaces();
    return parts;
}

RootView::RootView(const ViewEnv& env, AppModel& app, Parts parts, QWidget* parent)
    : QWidget(parent), m_env(env), m_app(app), m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("rootView"));
    if (!m_parts.fileList)
        m_parts.fileList = standardParts().fileList;
    if (!m_parts.jobs)
        m_parts.jobs = [&app] { return app.queue().jobs(); };
    // The remote panel's model first, then this computer's; each is the other's partner.
    m_remote = std::make_unique<BrowserModel>(app, BrowserModel::Side::remote);
    m_local = std::make_unique<BrowserModel>(app, BrowserModel::Side::local);
    // They answer the transfer queue's finished jobs too, the remote panel first.
    BrowserModel::link(*m_remote, *m_local);

    m_panelActions = std::make_unique<WindowActions>(app, *m_remote);
    // A file that could not be opened or shown, for want of a file manager or xdg-open, is said over
    // the panel in use, as a terminal that did not open is, with its path to copy.
    if (!m_env.isSnapshot)
        SystemDesktop::setNotice(this, [this](const QString& sentence, const QString& path) {
            if (!m_ending)
                activeModel().setSheet(BrowserSheet::message(sentence, {}, path));
        });

    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::void_());
    setPalette(p);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    ToolCommands tools;
    tools.upload = [this] { m_remote->beginUpload(Pickers::Items::files); };
    tools.compare = [this] { m_remote->beginCompare(); };
    tools.download = [this](const QList<RemoteEntry>& entries) { m_remote->download(entries); };
    tools.newFolder = [](BrowserModel& model) { model.requestNewFolder(); };
    tools.rename = [](BrowserModel& model) { model.requestRename(); };
    tools.remove = [](BrowserModel& model) { model.requestDelete(); };
    tools.reveal = [](BrowserModel& model, const QList<RemoteEntry>& entries) {
        model.revealInFileManager(entries);
    };
    m_topBar = new TopBar(env, app, m_local.get(), m_remote.get(), tools, this);
    column->addWidget(m_topBar);

    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("panelsRow"));
    m_row->installEventFilter(this);
    auto* row = new PanelRow(m_row);
    row->addWidget(makeSidebar());
    row->addWidget(new Hairline(true, m_row));
    m_localPanel = new LocalPanel(
        env, app, *m_local, m_parts.fileList, *m_panelActions, [this] { activate(Panel::local); }, m_row);
    row->addWidget(m_localPanel);
    row->addWidget(new Hairline(true, m_row));
    m_remotePanel = new RemotePanel(
        env, app, *m_remote, m_parts.fileList, *m_panelActions, [this] { activate(Panel::remote); }, m_row);
    auto* page = new AccountStatusView(env, *m_sidebarLink, *m_remote);
    m_pageFeedback = new FeedbackKeeper(
        env, app.feedbackPace(), [&app] { return FeedbackBox::through(app.logSending()); }, app.tasks(),
        this);
    page->setFeedback([this](const QString& id, const std::optional<RcloneKit::RackUnit>& unit) {
        const QString email =
            unit ? FeedbackBox::email(unit->remotes, m_app.settings().detectedAccounts()) : QString();
        m_pageFeedback->open({id, email, false}, window());
    });
    // The form belongs to the page: leaving the page for a place lets it go.
    connect(m_remote.get(), &BrowserModel::changed, m_pageFeedback, [this] {
        if (!m_remote->statusAccount())
            m_pageFeedback->forget();
    });
    m_remotePanel->setAccountPage(page);
    row->addWidget(m_remotePanel);
    if (m_parts.statusPanel) {
        m_statusLine = new Hairline(true, m_row);
        m_status = m_parts.statusPanel(env, app.statusHost(), *m_remote);
        if (auto* panel = qobject_cast<StatusPanel*>(m_status))
            panel->setPlaceSheet([this](SheetFrame& frame) {
                SheetPlace::place(
                    frame, [this] { return sheetArea(); }, this);
            });
        m_statusSlot = new StatusSlot(env, m_status, m_statusLine, m_row);
        row->addWidget(m_statusLine);
        row->addWidget(m_statusSlot);
    }
    column->addWidget(m_row, 1);

    m_layer = new HelpTipLayer(*this, env);
    SheetCommands answers;
    answers.compare = [this](BrowserModel& model, const CompareDraft& draft, QWidget* window) {
        return CompareSheet::make(m_env, model, m_app, draft, window);
    };
    answers.uploadLater = [this](BrowserModel& model, const UploadLaterDraft& draft, QWidget* window) {
        return PanelUploadSheet::present(m_env, m_app, model, draft, window);
    };
    answers.rename = [](BrowserModel& model, const RemoteEntry& entry, const QString& name) {
        model.rename(entry, name);
    };
    answers.createFolder = [](BrowserModel& model, const QString& name) { model.createFolder(name); };
    answers.confirmDelete = [](BrowserModel& model, const QList<RemoteEntry>& entries) {
        model.confirmDelete(entries);
    };
    answers.accounts = [this](BrowserModel&, QWidget* window) {
        return AccountsSheet::make(m_env, m_app.accounts(), window);
    };
    answers.remoteSetup = [this](BrowserModel& model, const BrowserSheet& sheet, QWidget* window) {
        return remoteSetupSheet(model, sheet, window);
    };
    if (!env.isSnapshot)
        answers.configureInTerminal = [this] {
            return m_app.install() &&
                   Terminal::runRcloneConfig(m_app.install()->url, m_app.settings().configPath());
        };
    m_remoteSheets = std::make_unique<SheetHost>(env, *m_remote, answers, this);
    m_localSheets = std::make_unique<SheetHost>(env, *m_local, answers, this);
    // The keyboard goes back to the list the sheet was over, as it was before the sheet opened.
    for (const auto& [host, panel] :
         {std::pair{m_remoteSheets.get(), static_cast<BrowserPanel*>(m_remotePanel)},
          std::pair{m_localSheets.get(), static_cast<BrowserPanel*>(m_localPanel)}})
        connect(host, &SheetHost::closed, this, [panel] {
            if (auto* list = qobject_cast<FileListView*>(panel->folder()->fileList()))
                list->takeFocus();
        });
    m_password = std::make_unique<PasswordHost>(env, app, this);
    for (SheetHost* host : {m_remoteSheets.get(), m_localSheets.get()})
        host->setArea([this] { return sheetArea(); });
    m_password->setArea([this] { return sheetArea(); });
    m_dock = std::make_unique<DockTile>(env.isSnapshot ? std::nullopt : m_parts.bus, this,
                                        QApplication::windowIcon());
    makeActions();

    m_seenRemotes = app.remotes();
    m_seenReloads = app.configReloads();
    connect(&app, &AppModel::changed, this, &RootView::followApp);
    connect(m_remote.get(), &BrowserModel::changed, this, &RootView::followRemote);
    connect(&app.queue(), &TransferQueue::jobsChanged, this, &RootView::watchQueue);
    connect(&app.uploads(), &UploadTaskCenter::listChanged, this, &RootView::readSoon);
    if (!env.isSnapshot) {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && m_launched)
                m_app.tasks().start(m_app.reloadIfConfigChanged());
        });
    }
    activate(Panel::remote);
    m_localPanel->setActive(false);
    m_remotePanel->setActive(true);
    fillSidebar();
    placeStatus();
    watchQueue();
    readQueue();
}

RootView::~RootView()
{
    SystemDesktop::clearNotice(this);
    if (qApp)
        qApp->removeEventFilter(this);
    // Each panel's model waits for its last work by running the event loop as it goes, while the
    // other model may be freed already: no part of the view is painted from here on, since the panels
    // and their feet read both models.
    setUpdatesEnabled(false);
    // The panels' models wait for their own work below, running the event loop while this view's
    // parts are going: a reading asked for before then reads nothing.
    m_ending = true;
    // The launch and the loop end before the models they use.
    m_tasks.drain();
    // The models' waits run the event loop while this view's members go one by one: an upload pass
    // that queues its jobs then must not reach a list of watched jobs already freed.
    for (QObject* sender : std::initializer_list<QObject*>{&m_app, &m_app.queue(), &m_app.uploads(),
                                                           m_remote.get(), m_local.get()})
        disconnect(sender, nullptr, this, nullptr);
    if (qApp)
        disconnect(qApp, nullptr, this, nullptr);
    if (m_pageFeedback)
        disconnect(m_remote.get(), nullptr, m_pageFeedback, nullptr);
    for (const QPointer<QObject>& job : std::as_const(m_watchedJobs))
        if (job)
            disconnect(job, nullptr, this, nullptr);
    m_watchedJobs.clear();
    // The sidebar reads the panels' models and its link, which go before the children do.
    delete m_sidebar;
    m_sidebar = nullptr;
    // So do the panels and their feet: the second model's wait for its work runs the event loop, and a
    // layout then asks a foot for its size from the model already gone.
    m_row->removeEventFilter(this);
    delete m_row;
    m_row = nullptr;
    m_localPanel = nullptr;
    m_remotePanel = nullptr;
    m_statusLine = nullptr;
    m_status = nullptr;
    m_statusSlot = nullptr;
}

BrowserModel& RootView::activeModel() const
{
    return m_active == Panel::local ? *m_local : *m_remote;
}

void RootView::activate(Panel panel)
{
    const bool changed = panel != m_active;
    m_active = panel;
    m_localPanel->setActive(panel == Panel::local);
    m_remotePanel->setActive(panel == Panel::remote);
    m_topBar->setActive(panel);
    if (changed)
        emit activeChanged(&activeModel());
}

QAction* RootView::action(const QString& name) const
{
    return m_commands->action(name);
}

void RootView::makeActions()
{
    m_commands = std::make_unique<BrowserCommands>(
        m_app, [this] { return &activeModel(); }, this);
    m_commands->follow(*m_remote);
    m_commands->follow(*m_local);
    connect(this, &RootView::activeChanged, m_commands.get(), &BrowserCommands::refresh);
    connect(m_commands.get(), &BrowserCommands::settingsAsked, this, &RootView::openSettings);
    connect(m_topBar, &TopBar::settingsAsked, this, &RootView::openSettings);
}

void RootView::openSettings()
{
    if (m_env.isSnapshot)
        return;
    if (!m_settingsWindow) {
        SettingsWindow::Options options;
        options.configHome = SettingsWindow::userConfigHome();
        options.tuneSection = [this](QWidget* parent) -> QWidget* {
            auto* section = new TuneSection(m_env, m_app.tune(), parent);
            // The queue, the upload tasks and the remotes decide whether a test may start.
            connect(&m_app, &AppModel::changed, section, &TuneSection::refresh);
            return section;
        };
        m_settingsWindow = new SettingsWindow(m_env, m_app, std::move(options), window());
        m_settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

SettingsWindow* RootView::settingsWindow() const
{
    return m_settingsWindow.data();
}

SheetFrame* RootView::remoteSetupSheet(BrowserModel& panel, const BrowserSheet& sheet, QWidget* window)
{
    RemoteSetupModel::Mode mode = RemoteSetupModel::Mode::add();
    if (const auto* edit = sheet.as<BrowserSheet::EditRemote>())
        mode = RemoteSetupModel::Mode::edit(edit->remote);
    else if (const auto* rename = sheet.as<BrowserSheet::RenameRemote>())
        mode = RemoteSetupModel::Mode::rename(rename->remote);
    else if (const auto* remove = sheet.as<BrowserSheet::RemoveRemote>())
        mode = RemoteSetupModel::Mode::remove(remove->remote);
    QPointer<BrowserModel> where(&panel);
    // A terminal that did not open is said over the panel; without rclone nothing opens and nothing is said.
    const auto inTerminal = [this, where](const std::function<bool()>& open, const QString& sentence) {
        if (!m_app.install() || m_env.isSnapshot)
            return;
        if (!open() && where)
            where->setSheet(BrowserSheet::message(sentence));
    };
    SetupSheetLinks links;
    links.otherKind = [this, inTerminal] {
        inTerminal([this] { return m_app.addRemote(); },
                   Terminal::noTerminalSentence(AddRemoteWords::command(m_app.settings().configPath())));
    };
    links.signInAgain = [this, inTerminal](const QString& remote) {
        inTerminal([this, remote] { return m_app.signInAgain(remote); }, Terminal::noTerminalSentence());
    };
    links.accountIdentity = [this](const Remote& remote) { return m_app.accountIdentity(remote); };
    links.avatar = [this](const QList<Remote>& remotes, const QString& label) {
        return m_app.accounts().avatar(remotes, label);
    };
    links.watchApp = [this](QObject* context, std::function<void()> follow) {
        connect(&m_app, &AppModel::changed, context, std::move(follow));
    };
    return RemoteSetupSheet::make(m_env, RemoteSetupModel::make(m_app, panel, std::move(mode)),
                                  std::move(links), window);
}

QWidget* RootView::makeSidebar()
{
    m_sidebarLink = std::make_unique<SidebarLink>(m_app, *m_remote, m_parts.jobs);
    SidebarCommands commands;
    commands.addRemote = [this] { m_remote->setSheet(BrowserSheet::AddRemote{}); };
    commands.accounts = [this] { m_remote->setSheet(BrowserSheet::Accounts{}); };
    commands.renameRemote = [this](const Remote& remote) {
        m_remote->setSheet(BrowserSheet::RenameRemote{remote});
    };
    commands.editRemote = [this](const Remote& remote) {
        m_remote->setSheet(BrowserSheet::EditRemote{remote});
    };
    commands.removeRemote = [this](const Remote& remote) {
        m_remote->setSheet(BrowserSheet::RemoveRemote{remote});
    };
    m_sidebar = new SidebarView(m_env, *m_sidebarLink, *m_remote, *m_local, commands, m_row);
    // Its width is the row's to give (see PanelRow): 298 points, or less on a row too short for
    // every part's least.
    m_sidebar->setMaximumWidth(WindowLayout::sidebarWidth);
    connect(m_sidebar, &SidebarView::opened, this,
            [this](BrowserModel* panel) { activate(panel == m_local.get() ? Panel::local : Panel::remote); });
    if (m_parts.places) {
        m_sidebar->setPlaces(*m_parts.places);
    } else if (!m_env.isSnapshot) {
        m_devices = std::make_unique<DeviceList>();
        connect(m_devices.get(), &DeviceList::placesChanged, m_sidebar,
                [this] { m_sidebar->setPlaces(m_devices->places()); });
    }
    auto note = [this](const QString& name) {
        auto* label = new QLabel(m_sidebar);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setFont(Fonts::face(Fonts::Face::latoRegular, 13));
        label->setContentsMargins(18, 6, 18, 6);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, Palette::textSecondary());
        label->setPalette(lp);
        m_sidebar->addNote(label);
        return label;
    };
    m_settingsProblem = note(QStringLiteral("settingsProblem"));
    m_leftOut = note(QStringLiteral("remotesLeftOut"));
    m_uploadsUnread = note(QStringLiteral("uploadsUnread"));
    m_quotaUnread = note(QStringLiteral("quotaUnread"));
    return m_sidebar;
}

void RootView::fillSidebar()
{
    if (!m_sidebar)
        return;
    m_sidebar->refresh();
    // One sentence, shown while the problem lasts, however often the store meets it again.
    const QString settingsProblem = settingsProblemText();
    m_settingsProblem->setText(settingsProblem);
    m_settingsProblem->setVisible(!settingsProblem.isEmpty());
    const QString leftOut = leftOutText();
    m_leftOut->setText(leftOut);
    m_leftOut->setVisible(!leftOut.isEmpty());
    const QString uploadsUnread = uploadsUnreadText();
    m_uploadsUnread->setText(uploadsUnread);
    m_uploadsUnread->setVisible(!uploadsUnread.isEmpty());
    const QString quotaUnread = quotaUnreadText();
    m_quotaUnread->setText(quotaUnread);
    m_quotaUnread->setVisible(!quotaUnread.isEmpty());
}

QString RootView::quotaUnreadText() const
{
    const auto& unread = m_app.quota().unread();
    if (!unread)
        return {};
    QString text =
        QStringLiteral("The daily upload counts could not be read, so the daily meters start again "
                       "from zero.");
    if (unread->aside)
        text += QStringLiteral(" The damaged file was set aside as %1.").arg(*unread->aside);
    return text;
}

namespace {

// What stood in a state file's place, as the window says it, from the state files' word for it.
QString standingThere(const QString& kind)
{
    if (kind == u"link")
        return QStringLiteral("a link that leads to no file of yours");
    if (kind == u"huge")
        return QStringLiteral("a link to a file far too large to be it");
    if (kind == u"folder")
        return QStringLiteral("a folder");
    if (kind == u"fifo")
        return QStringLiteral("a named pipe");
    if (kind == u"socket")
        return QStringLiteral("a socket");
    if (kind == u"foreign")
        return QStringLiteral("another user's file");
    return QStringLiteral("a device");
}

} // namespace

QString RootView::uploadsUnreadText() const
{
    const std::optional<UploadTaskStore::Unread> unread = m_app.uploadStore().unread();
    if (!unread)
        return {};
    const QString file = m_app.uploadStore().file().value_or(QString());
    if (const std::optional<QString> refused = RcloneKit::StateFile::foundAt(file)) {
        if (unread->aside)
            return QStringLiteral("The upload tasks were not read: their file (%1) was %2. Ferrow moved it "
                                  "aside as %3, untouched, so no tasks are listed.")
                .arg(file, standingThere(*refused), *unread->aside);
        return QStringLiteral("The upload tasks were not read: their file (%1) is %2 and could not be moved "
                              "aside, so no tasks are listed and tasks made now will not be kept.")
            .arg(file, standingThere(*refused));
    }
    if (unread->closed) {
        QString text =
            QStringLiteral("The upload tasks could not be read, so none are listed: Ferrow may not "
                           "open %1.")
                .arg(*unread->closed);
        if (unread->aside)
            text += QStringLiteral(" The file was set aside as %1.").arg(*unread->aside);
        return text;
    }
    // Every task the damaged text still holds was read (its end cut right after one, padding).
    QString text =
        unread->entries == 0
            ? QStringLiteral("The upload task list was damaged; every task still in it could be read and is "
                             "listed.")
        : unread->kept == 0 ? QStringLiteral("The upload tasks could not be read, so none are listed.")
        : unread->kept == 1
            ? QStringLiteral("Some upload tasks could not be read, so only the one that could is listed.")
            : QStringLiteral("Some upload tasks could not be read, so only the %1 that could are listed.")
                  .arg(unread->kept);
    if (unread->aside)
        text += QStringLiteral(" The damaged file was set aside as %1.").arg(*unread->aside);
    return text;
}

QString RootView::settingsProblemText() const
{
    const SettingsStore& store = m_app.settings().store();
    const auto problem = store.problem();
    if (!problem)
        return {};
    // What stood in the file's place and was no file of the user's is set aside or left unread as a
    // damaged or an unreadable file is; the state files' routine tells what it was.
    if (const std::optional<QString> refused = RcloneKit::StateFile::foundAt(store.place());
        refused && *problem != SettingsProblem::saveFailed) {
        const QString there = standingThere(*refused);
        if (const std::optional<QString> aside = store.asidePlace())
            return QStringLiteral("Ferrow did not read its settings file (%1): it was %2. Ferrow moved it "
                                  "aside as %3, untouched, and uses the standard settings.")
                .arg(store.place(), there, *aside);
        return QStringLiteral("Ferrow did not read its settings file (%1): it is %2 and could not be moved "
                              "aside, so Ferrow uses the standard settings for now. Changes made now will "
                              "not be kept.")
            .arg(store.place(), there);
    }
    switch (*problem) {
    case SettingsProblem::unreadable:
        return QStringLiteral(
                   "Ferrow could not read its settings file (%1), so it uses the standard settings "
                   "for now. Changes made now may not be kept.")
            .arg(store.place());
    case SettingsProblem::damaged: {
        const std::optional<QString> aside = store.asidePlace();
        if (!aside)
            return QStringLiteral("Ferrow could not read all of its settings file (%1) and could not set it "
                                  "aside, so it uses the standard settings for now. Changes made now may "
                                  "replace that file.")
                .arg(store.place());
        return QStringLiteral(
                   "Ferrow could not read all of its settings file (%1). The settings it could read "
                   "are kept; the others are back to their standard values. The damaged file was "
                   "set aside as %2.")
            .arg(store.place(), *aside);
    }
    case SettingsProblem::saveFailed:
        return QStringLiteral("Ferrow could not save its settings to %1. Changes made now will be lost when "
                              "Ferrow quits.")
            .arg(store.place());
    }
    return {};
}

QString RootView::leftOutText() const
{
    const QStringList& names = m_app.leftOutRemotes();
    if (names.isEmpty())
        return {};
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(u'"' + name + u'"');
    const QString list = QLocale(QLocale::English).createSeparatedList(quoted);
    if (names.size() == 1)
        return QStringLiteral("The remote %1 is not offered: rclone cannot reach a remote whose name holds "
                              "\":\" or \",\". Rename it in rclone's configuration to use it here.")
            .arg(list);
    return QStringLiteral("The remotes %1 are not offered: rclone cannot reach a remote whose name holds "
                          "\":\" or \",\". Rename them in rclone's configuration to use them here.")
        .arg(list);
}

void RootView::placeStatus()
{
    if (!m_statusSlot)
        return;
    // The hairline and the panel come and go together; the browser panels take the width back.
    m_statusSlot->setPanelWidth(WindowLayout::statusPanelWidth(m_rowWidth));
    m_statusSlot->setShown(m_app.showTransfers());
}

void RootView::followApp()
{
    fillSidebar();
    placeStatus();
    // Changes only: the first value was noted when the view was made.
    if (m_app.remotes() != m_seenRemotes) {
        m_seenRemotes = m_app.remotes();
        if (!m_env.isSnapshot && !m_parts.afterStart)
            m_remote->restoreLastPlace();
    }
    if (m_app.configReloads() != m_seenReloads) {
        m_seenReloads = m_app.configReloads();
        m_remote->retryAfterSignIn();
    }
}

void RootView::followRemote()
{
    window()->setWindowTitle(WindowLayout::title(*m_remote));
    fillSidebar();
}

QRect RootView::sheetArea() const
{
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int left = origin.x();
    if (m_sidebar && m_sidebar->isVisible())
        left = m_sidebar->mapToGlobal(QPoint(m_sidebar->width(), 0)).x();
    int right = origin.x() + width();
    if (m_statusSlot && m_statusSlot->isVisible() && m_statusSlot->shown())
        right = m_statusSlot->mapToGlobal(QPoint(0, 0)).x();
    int top = m_row ? m_row->mapToGlobal(QPoint(0, 0)).y() : origin.y();
    if (m_localPanel && m_localPanel->title())
        top = m_localPanel->title()->mapToGlobal(QPoint(0, m_localPanel->title()->height())).y();
    return QRect(QPoint(left, top), QPoint(right - 1, origin.y() + height() - 1));
}

void RootView::readQueue()
{
    read(false);
}

void RootView::read(bool forChange)
{
    const QueueReads::Jobs jobs = m_parts.jobs();
    // An upload task counts once, by itself; its jobs are left out of the jobs' counts.
    const UploadTaskCenter& uploads = m_app.uploads();
    const int problems = QueueReads::problemCount(jobs) + ActivityReads::problemCount(uploads.tasks());
    const int active = QueueReads::activeCount(jobs) + uploads.pendingCount();
    const std::optional<QDateTime> nextFire = uploads.nextFire();
    m_topBar->setFigures(QueueReads::activeSpeed(jobs), problems, active,
                         ReadoutText::startsIn(nextFire, now()));
    m_needsTime = active > 0 || nextFire.has_value();
    if (m_needsTime)
        m_wake.setSoon();
    // The lamps of the sidebar's remotes follow the same jobs.
    if (m_sidebar) {
        QList<LampState> lamps;
        for (const Remote& remote : m_app.remotes())
            lamps.append(m_sidebarLink->lamp(remote.name));
        if (!forChange || lamps != m_seenLamps)
            m_sidebar->refresh();
        m_seenLamps = std::move(lamps);
    }
    if (!m_env.isSnapshot && !m_parts.afterStart) {
        QList<DockState::Check> checks;
        for (const UploadTask* task : uploads.tasks())
            if (task && task->state().is == UploadTask::State::Case::verifying)
                checks.append({task->checkProgress() ? task->checkProgress()->done : 0,
                               task->checkProgress() ? task->checkProgress()->total : 0});
        m_dock->update(DockState::of(problems, jobs, checks));
        // A check under way moves the bar too.
        if (!checks.isEmpty() && !m_needsTime) {
            m_needsTime = true;
            m_wake.setSoon();
        }
    }
}

void RootView::watchQueue()
{
    QSet<QUuid> present;
    for (const TransferQueue::Job& job : m_app.queue().jobs()) {
        present.insert(job->id());
        QPointer<QObject>& watched = m_watchedJobs[job->id()];
        if (watched == job.get())
            continue;
        watched = job.get();
        connect(job.get(), &TransferJob::changed, this, &RootView::readSoon);
    }
    // A job that left the queue may live on elsewhere (a question about its files); it no longer counts.
    for (auto it = m_watchedJobs.begin(); it != m_watchedJobs.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value())
            disconnect(it.value(), nullptr, this, nullptr);
        it = m_watchedJobs.erase(it);
    }
    readSoon();
}

void RootView::readSoon()
{
    if (m_readPending || m_ending)
        return;
    m_readPending = true;
    // A change after a quiet spell is read at once; an upload of many small files changes its job at
    // every file, and such a burst is read at most ten times a second.
    const qint64 since = m_lastRead.isValid() ? m_lastRead.elapsed() : kReadEvery;
    QTimer::singleShot(int(std::clamp<qint64>(kReadEvery - since, 0, kReadEvery)), this, [this] {
        m_readPending = false;
        if (m_ending)
            return;
        m_lastRead.start();
        read(true);
    });
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followRemote();
    if (m_launched || m_env.isSnapshot)
        return;
    m_launched = true;
    m_tasks.start(launch());
    if (!m_parts.afterStart) {
        m_keepsTime = true;
        if (auto* panel = qobject_cast<StatusPanel*>(m_status))
            panel->followTime([this] { return now(); });
        m_tasks.start(dockLoop());
    }
}

QDateTime RootView::now()
{
    if (!m_keepsTime || !m_needsTime || !m_now.isValid())
        m_now = m_app.wallClock().now();
    return m_now;
}

QCoro::Task<void> RootView::launch()
{
    const CancelToken token = m_tasks.token();
    // The model's launch is the model's own work. A view that goes away stops waiting for it at once:
    // waiting would run the event loop inside its window's teardown, and the places would be opened
    // into a window being taken apart.
    const auto started = std::make_shared<AsyncEvent>();
    m_app.tasks().start(startModel(m_app, started));
    {
        CancelRegistration cancelled(token, started.get(), [raw = started.get()] { raw->set(); });
        co_await started->wait();
    }
    if (token.isCancelled())
        co_return;
    if (m_parts.afterStart) {
        co_await m_parts.afterStart(m_app, *m_remote, token);
        co_return;
    }
    m_remote->restoreLastPlace();
    m_local->restoreLastPlace();
    if (InstallForUser* offer = m_app.installForUser())
        co_await offer->offerAtLaunch(token);
}

QCoro::Task<void> RootView::dockLoop()
{
    const CancelToken token = m_tasks.token();
    ContinuousClock& clock = m_env.clock ? *m_env.clock : m_app.clock();
    while (!token.isCancelled()) {
        // One reading a pass, for the top bar and the status panel alike.
        m_now = m_app.wallClock().now();
        readQueue();
        if (auto* panel = qobject_cast<StatusPanel*>(m_status))
            panel->tick();
        if (!m_needsTime) {
            // At rest nothing moves with the time: every change reads the queue by itself (readSoon),
            // and the reading that finds something timed wakes the loop again.
            m_wake.reset();
            {
                CancelRegistration cancelled(token, &m_wake, [this] { m_wake.set(); });
                co_await m_wake.wait();
            }
            continue;
        }
        const std::chrono::milliseconds half(500);
        QCoro::Task<bool> sleeping = clock.sleepFor(half, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept || token.isCancelled())
            co_return;
    }
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While the view goes, an animation may still size it after its row is gone.
    if (m_ending || !m_row)
        return;
    m_rowWidth = m_row->width();
    placeStatus();
}

bool RootView::focusNextPrevChild(bool next)
{
    // Qt's own chain follows the order the widgets were made in, and the view makes some of them again
    // as it goes (the path bars' crumbs, the tool bar's buttons, the status rows).
    return FocusOrder::step(*this, next) || QWidget::focusNextPrevChild(next);
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row && event->type() == QEvent::Resize) {
        m_rowWidth = m_row->width();
        placeStatus();
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // A click anywhere in a folder panel also makes its panel the active one; an account page does not.
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            FolderPanel* localFolder = m_localPanel->folder();
            FolderPanel* remoteFolder = m_remotePanel->folder();
            if (localFolder && (widget == localFolder || localFolder->isAncestorOf(widget)))
                activate(Panel::local);
            else if (remoteFolder && m_remotePanel->form() == RemotePanel::Form::folder &&
                     (widget == remoteFolder || remoteFolder->isAncestorOf(widget)))
                activate(Panel::remote);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Ferrow
