#include "Ferrow/BrowserViews/SidebarFooter.h"

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarHost.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

constexpr qreal kGlyph = 14;
constexpr qreal kGap = 6;

QFont captionFont()
{
    return Fonts::face(Fonts::Face::latoRegular, 14);
}

QCoro::Task<void> refreshRemotes(SidebarHost& host, QPointer<BrowserModel> remote)
{
    host.setRenewedSignIns(host.failedSignIns());
    co_await host.reloadRemotes(true, {});
    if (remote)
        remote->retryAfterSignIn();
}

} // namespace

SidebarFooterButton::SidebarFooterButton(QString symbol, QString caption, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    setText(caption);
    setAccessibleName(caption);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SidebarFooterButton::sizeHint() const
{
    const qreal icon = kGlyph * Glyph::kFrame;
    qreal width = icon;
    // A symbol alone keeps its accessible name but shows no caption.
    if (!text().isEmpty() && property("captioned").toBool())
        width += kGap + BrandText::measure(text(), captionFont()).width();
    return QSize(static_cast<int>(std::ceil(width)) + 4, 28);
}

void SidebarFooterButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = m_hover && isEnabled() ? Palette::text() : Palette::textSecondary();
    if (!isEnabled())
        colour = Palette::withOpacity(colour, 0.4);
    const qreal icon = kGlyph * Glyph::kFrame;
    Glyph::paint(painter, QPointF(2 + icon / 2, height() / 2.0), m_symbol, kGlyph, colour);
    if (!text().isEmpty() && property("captioned").toBool())
        BrandText::draw(painter, QRectF(2 + icon + kGap, 0, width() - icon - kGap - 2, height()), text(),
                        captionFont(), colour, Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
    // Only Tab brings the focus here.
    if (hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        BrandControl::paintFocusRing(painter, shape);
    }
}

void SidebarFooterButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarFooterButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

SidebarFooter::Enabled SidebarFooter::enabledFor(bool hasRclone, bool loadingRemotes, bool ready,
                                                 bool anyRemotes)
{
    return {hasRclone, !loadingRemotes && ready, anyRemotes};
}

QString SidebarFooter::addRemoteTip(bool hasRclone, bool loadingRemotes, bool ready, bool wired)
{
    if (!hasRclone)
        return u"Adding a remote needs rclone, and Ferrow has not found it."_s;
    if (loadingRemotes)
        return u"Wait a moment: the list of remotes is being read."_s;
    if (!ready)
        return u"Adding a remote waits until rclone's configuration is open."_s;
    if (!wired)
        return u"Adding a remote here is still to come. Run \u201Crclone config\u201D in a terminal, then click Refresh."_s;
    return u"Add a Google Drive, a Dropbox or a server."_s;
}

QString SidebarFooter::accountsTip(bool anyRemotes, bool wired)
{
    if (!anyRemotes)
        return u"There are no remotes yet, so no one is signed in."_s;
    if (!wired)
        return u"The list of accounts is still to come. Each remote's tip says who it is signed in as."_s;
    return u"See who each remote is signed in as, and type a name to show instead of the address found."_s;
}

SidebarFooter::SidebarFooter(const ViewEnv& env, SidebarHost& host, BrowserModel& remote, Commands commands,
                             QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_remote(&remote), m_commands(std::move(commands))
{
    setObjectName(u"sidebarFooter"_s);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(14);
    m_add = new SidebarFooterButton(u"plus.circle"_s, u"Add Remote"_s, this);
    m_add->setObjectName(u"addRemote"_s);
    m_add->setProperty("captioned", true);
    m_refresh = new SidebarFooterButton(u"arrow.clockwise"_s, u"Refresh"_s, this);
    m_refresh->setObjectName(u"refreshRemotes"_s);
    m_accounts = new SidebarFooterButton(u"person.text.rectangle"_s, u"Accounts"_s, this);
    m_accounts->setObjectName(u"accounts"_s);
    for (SidebarFooterButton* button : {m_add, m_refresh, m_accounts})
        button->updateGeometry();
    row->addWidget(m_add);
    row->addStretch(1);
    row->addWidget(m_refresh);
    row->addWidget(m_accounts);
    if (!env.drawsAppKit) {
        // The picture's row: the same three items, none of them a control.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        for (SidebarFooterButton* button : {m_add, m_refresh, m_accounts})
            button->setFocusPolicy(Qt::NoFocus);
        return;
    }
    // The window's own refresh key reads the open folder again, not the remotes, so no key is named.
    m_refresh->setToolTip(u"Read the list again, and ask Google Drive and Dropbox who is signed in."_s);
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        if (m_commands.addRemote && enabled().addRemote)
            m_commands.addRemote();
    });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (enabled().refresh)
            refresh();
    });
    connect(m_accounts, &QAbstractButton::clicked, this, [this] {
        if (m_commands.accounts && enabled().accounts)
            m_commands.accounts();
    });
    refreshState();
}

SidebarFooter::Enabled SidebarFooter::enabled() const
{
    Enabled on =
        enabledFor(m_host.hasRclone(), m_host.loadingRemotes(), m_host.ready(), !m_host.remotes().isEmpty());
    on.addRemote = on.addRemote && bool(m_commands.addRemote);
    on.accounts = on.accounts && bool(m_commands.accounts);
    return on;
}

void SidebarFooter::refreshState()
{
    if (!m_env.drawsAppKit)
        return;
    const Enabled on = enabled();
    m_add->setEnabled(on.addRemote);
    m_refresh->setEnabled(on.refresh);
    m_accounts->setEnabled(on.accounts);
    m_add->setToolTip(addRemoteTip(m_host.hasRclone(), m_host.loadingRemotes(), m_host.ready(),
                                   bool(m_commands.addRemote)));
    m_accounts->setToolTip(accountsTip(!m_host.remotes().isEmpty(), bool(m_commands.accounts)));
}

void SidebarFooter::refresh()
{
    m_host.tasks().start(refreshRemotes(m_host, m_remote));
}

} // namespace Ferrow
