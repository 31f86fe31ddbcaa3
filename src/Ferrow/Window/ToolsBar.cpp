#include "Ferrow/Window/ToolsBar.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileMenu.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace RcloneKit;

namespace Ferrow {

namespace {

const QString sharedTop = QStringLiteral(
    "Google takes no files or folders at the top of Shared with me. Open one of the shared folders first.");
const QString expired = QStringLiteral("The sign-in for this remote has expired. Sign in again first.");
const QString refused =
    QStringLiteral("The service refuses this remote's sign-in until it has a client ID of its own.");
const QString noRemote = QStringLiteral("Open a remote first.");

QFont moreFont()
{
    return Fonts::tracked(Fonts::Face::latoBold, 13, 1.56);
}

} // namespace

ToolsState ToolsState::of(const BrowserModel& local, const BrowserModel& remote, Panel active)
{
    ToolsState s;
    s.uploadOn = remote.canReach() && !remote.atSharedWithMeTop();
    if (remote.canReach() && remote.atSharedWithMeTop())
        s.uploadOff = sharedTop;
    else if (remote.signInExpired())
        s.uploadOff = expired;
    else if (remote.signInRefused())
        s.uploadOff = refused;
    else
        s.uploadOff = noRemote;
    s.downloadOn = !remote.selectedEntries().isEmpty();
    s.compareOn = remote.canReach();
    s.compareOff = remote.signInExpired() ? expired : remote.signInRefused() ? refused : noRemote;

    const BrowserModel& target = active == Panel::local ? local : remote;
    const qsizetype chosen = target.selectedEntries().size();
    s.localTarget = active == Panel::local;
    s.moreOn = target.location().has_value();
    s.newFolderOn = s.moreOn && !target.busy() && !target.atSharedWithMeTop();
    s.renameOn = chosen == 1 && !target.busy() && !target.atSharedWithMeTop();
    s.deleteOn = chosen > 0 && !target.atSharedWithMeTop();
    s.deleteTitle = s.localTarget ? QStringLiteral("Move to Trash…") : QStringLiteral("Delete…");
    s.revealOn = chosen > 0;
    return s;
}

MoreButton::MoreButton(const ViewEnv& env, QWidget* parent) : BrandControl(env, 0.97, parent)
{
    setObjectName(QStringLiteral("more"));
    setAccessibleName(QStringLiteral("More"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::optional<TipText> MoreButton::tip() const
{
    if (env().isSnapshot)
        return std::nullopt;
    return TipText{QStringLiteral("New folder, rename and delete, in the panel you are using."),
                   std::nullopt};
}

void MoreButton::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

int MoreButton::widthFor(bool compact)
{
    const int glyph = int(std::ceil(Glyph::frame(15).width()));
    if (compact)
        return 10 + glyph + 10;
    return 10 + glyph + 8 + int(std::ceil(BrandText::measure(QStringLiteral("MORE"), moreFont()).width())) +
           10;
}

QSize MoreButton::sizeHint() const
{
    const QSizeF text = BrandText::measure(QStringLiteral("MORE"), moreFont());
    return QSize(widthFor(m_compact), std::max(36, int(std::ceil(text.height()))));
}

void MoreButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    if (isOn() && hovering() && !env().isSnapshot) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(path, Palette::panel2());
    }
    const QColor color = Palette::withOpacity(Palette::text(), isOn() ? 1.0 : 0.45);
    const qreal glyph = Glyph::frame(15).width();
    Glyph::paint(painter, QPointF(10 + glyph / 2, height() / 2.0), QStringLiteral("ellipsis.circle"), 15,
                 color);
    if (!m_compact)
        BrandText::draw(painter, QRectF(10 + glyph + 8, 0, width() - glyph - 28, height()),
                        QStringLiteral("MORE"), moreFont(), color, Qt::AlignLeft | Qt::AlignVCenter, 1,
                        Cut::none);
}

ToolsBar::ToolsBar(const ViewEnv& env, AppModel& app, BrowserModel& local, BrowserModel& remote,
                   ToolCommands commands, QWidget* parent)
    : QWidget(parent), m_env(env), m_app(app), m_local(local), m_remote(remote),
      m_commands(std::move(commands))
{
    setObjectName(QStringLiteral("toolsBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_state = ToolsState::of(local, remote, m_active);

    CapsButton::Look upload{QStringLiteral("Upload"), QStringLiteral("arrow.up.circle"), true};
    upload.help =
        QStringLiteral("Send what is chosen on the left to the folder open on the right, now or after "
                       "a countdown. With nothing chosen, files are picked first.");
    upload.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::Key_U));
    CapsButton::Look download{QStringLiteral("Download"), QStringLiteral("arrow.down.circle"), true};
    download.help = QStringLiteral("Copy what is chosen on the right into the folder open on the left.");
    download.whyOff = QStringLiteral("Select something to download first.");
    download.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::Key_D));
    CapsButton::Look compare{QStringLiteral("Compare"), QStringLiteral("arrow.left.arrow.right"), false};
    compare.help = QStringLiteral(
        "Check that the folder open on the left is on the remote, file by file, before you delete it.");
    if (m_commands.upload) {
        upload.whyOff = m_state.uploadOff;
        m_upload = new CapsButton(env, upload, this);
        m_upload->setObjectName(QStringLiteral("upload"));
        connect(m_upload, &CapsButton::clicked, this, [this] { m_commands.upload(); });
        row->addWidget(m_upload);
    }
    if (m_commands.download) {
        m_download = new CapsButton(env, download, this);
        m_download->setObjectName(QStringLiteral("download"));
        connect(m_download, &CapsButton::clicked, this,
                [this] { m_commands.download(m_remote.selectedEntries()); });
        row->addWidget(m_download);
    }
    if (m_commands.compare) {
        compare.whyOff = m_state.compareOff;
        m_compare = new CapsButton(env, compare, this);
        m_compare->setObjectName(QStringLiteral("compare"));
        connect(m_compare, &CapsButton::clicked, this, [this] { m_commands.compare(); });
        row->addWidget(m_compare);
    }
    m_more = new MoreButton(env, this);
    row->addWidget(m_more);
    connect(m_more, &MoreButton::clicked, this, [this] {
        if (m_env.isSnapshot)
            return;
        QMenu* menu = buildMenu();
        menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    });
    connect(&local, &BrowserModel::changed, this, &ToolsBar::refresh);
    connect(&remote, &BrowserModel::changed, this, &ToolsBar::refresh);
    refresh();
}

void ToolsBar::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    for (CapsButton* button : {m_upload, m_download, m_compare})
        if (button)
            button->setIconOnly(compact);
    m_more->setCompact(compact);
}

QSize ToolsBar::minimumSizeHint() const
{
    return QSize(widthFor(true), QWidget::minimumSizeHint().height());
}

int ToolsBar::widthFor(bool compact) const
{
    int width = 0;
    int count = 0;
    for (CapsButton* button : {m_upload, m_download, m_compare}) {
        if (!button)
            continue;
        CapsButton::Look look = button->look();
        look.iconOnly = compact;
        width += CapsButton::sizeOf(look).width();
        ++count;
    }
    width += MoreButton::widthFor(compact);
    ++count;
    return width + layout()->spacing() * (count - 1);
}

void ToolsBar::setActive(Panel active)
{
    if (m_active == active)
        return;
    m_active = active;
    refresh();
}

BrowserModel& ToolsBar::target() const
{
    return m_active == Panel::local ? m_local : m_remote;
}

void ToolsBar::refresh()
{
    m_state = ToolsState::of(m_local, m_remote, m_active);
    if (m_upload) {
        m_upload->setEnabledLook(m_state.uploadOn);
        // The reason shown while off follows the remote panel's state.
        CapsButton::Look look = m_upload->look();
        if (look.whyOff != m_state.uploadOff) {
            look.whyOff = m_state.uploadOff;
            auto* fresh = new CapsButton(m_env, look, this);
            fresh->setObjectName(QStringLiteral("upload"));
            fresh->setEnabledLook(m_state.uploadOn);
            connect(fresh, &CapsButton::clicked, this, [this] { m_commands.upload(); });
            delete layout()->replaceWidget(m_upload, fresh);
            delete m_upload;
            m_upload = fresh;
        }
    }
    if (m_download)
        m_download->setEnabledLook(m_state.downloadOn);
    if (m_compare) {
        CapsButton::Look look = m_compare->look();
        if (look.whyOff != m_state.compareOff) {
            look.whyOff = m_state.compareOff;
            auto* fresh = new CapsButton(m_env, look, this);
            fresh->setObjectName(QStringLiteral("compare"));
            connect(fresh, &CapsButton::clicked, this, [this] { m_commands.compare(); });
            delete layout()->replaceWidget(m_compare, fresh);
            delete m_compare;
            m_compare = fresh;
        }
        m_compare->setEnabledLook(m_state.compareOn);
    }
    m_more->setOn(m_state.moreOn);
}

QMenu* ToolsBar::buildMenu()
{
    delete m_menu;
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("moreMenu"));
    BrowserModel* target = &this->target();
    const ToolsState& s = m_state;
    auto add = [this](const QString& title, const QString& symbol, bool on, std::function<void()> act) {
        QAction* action = m_menu->addAction(FileMenu::symbol(symbol), title);
        action->setEnabled(on);
        connect(action, &QAction::triggered, this, std::move(act));
        return action;
    };
    if (m_commands.newFolder)
        add(QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"), s.newFolderOn,
            [this, target] { m_commands.newFolder(*target); });
    if (m_commands.rename)
        add(QStringLiteral("Rename…"), QStringLiteral("pencil"), s.renameOn,
            [this, target] { m_commands.rename(*target); });
    if (m_commands.remove)
        add(s.deleteTitle, QStringLiteral("trash"), s.deleteOn,
            [this, target] { m_commands.remove(*target); });
    if (!m_menu->isEmpty())
        m_menu->addSeparator();
    // The same switch as the lists' menus and the menu bar: both panels start or stop sizing.
    QAction* sizes = add(QStringLiteral("Calculate All Sizes"), QStringLiteral("sum"), true, [this, target] {
        FileMenu::setCalculateAllSizes(*target, !m_app.settings().calculateAllSizes());
    });
    sizes->setCheckable(true);
    sizes->setChecked(m_app.settings().calculateAllSizes());
    if (s.localTarget && m_commands.reveal) {
        m_menu->addSeparator();
        add(QStringLiteral("Show in File Manager"), QStringLiteral("folder"), s.revealOn,
            [this, target] { m_commands.reveal(*target, target->selectedEntries()); });
    }
    m_menu->setEnabled(s.moreOn);
    return m_menu;
}

} // namespace Ferrow
