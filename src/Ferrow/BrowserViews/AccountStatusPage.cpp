/*
 * Turns the sidebar's models into a plain value, the AccountStatusLook, and that value into
 * widgets. refresh() works out a new look, compares it with the one kept in m_look and calls
 * build() only when they differ; build() then replaces the whole widget tree held in m_shown. A
 * timer loop, started when the view is first shown, drops m_look before it refreshes, so the
 * meter's words move on even if no model changed. Presses go back out through the browser model or
 * the feedback callback. In a snapshot there is no timer and no scroll area, so the page is drawn
 * once for one moment.
 */
#include "Ferrow/BrowserViews/AccountStatusPage.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/BrowserViews/SidebarHost.h"
#include "Ferrow/Diagnostics/FeedbackAvatarButton.h"
#include "Ferrow/Rack/MeterWell.h"
#include "RcloneKit/Async/Periodic.h"
#include "RcloneKit/Remotes/FactsOf.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/RemoteKind.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

constexpr int kAvatar = 48;
constexpr int kBadge = 22;
// How far the badge hangs out past the avatar. It spans 48 - 22 + 4 = 30 to 52 both ways, so a
// widget that holds avatar and badge must be 52 on each side, which is kAvatar + kBadgeShift.
constexpr int kBadgeShift = 4;
constexpr qreal kCorner = 12;
// The content stops growing here on a wide panel. PageClip has no layout to apply this limit, so
// it reads it back through maximumWidth().
constexpr int kMaxWidth = 640;

const QString kNoLimit = u"This service has no daily upload limit that Ferrow counts."_s;
const QString kNothingMoved = u"Ferrow has not transferred anything for this account in the last 24 hours."_s;

std::optional<RemoteFacts> factsOf(const SidebarHost& host, const QString& name)
{
    return RcloneKit::factsOf(host.facts(), name);
}

QFont regular(qreal size)
{
    return Fonts::face(Fonts::Face::latoRegular, size);
}

QFont bold(qreal size)
{
    return Fonts::face(Fonts::Face::latoBold, size);
}

// The least width of a remote row's words: about eleven characters of its name, so the narrowest page
// still names each remote (a longer name takes its second line, then is cut in the middle). This
// is what sets the page's own least width.
int nameRoom()
{
    return static_cast<int>(std::ceil(QFontMetricsF(bold(15)).averageCharWidth() * 11));
}

// Its children are cut to a rectangle with round corners; `fill` paints the rectangle first.
class RoundedBox final : public QWidget {
public:
    // Without a fill the box paints nothing and only cuts its children, as for the meter, which
    // has its own look.
    RoundedBox(std::optional<QColor> fill, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    // Painting round corners would not keep children out of them; a mask cuts the children too.
    // The mask is a fixed region in the widget's own coordinates, so it has to be made again for
    // each new size.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCorner, kCorner);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_fill)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCorner, kCorner);
        painter.fillPath(path, *m_fill);
    }

private:
    std::optional<QColor> m_fill;
};

// The account's avatar with its service's mark on the lower right.
void paintBadged(QPainter& painter, const ViewEnv& env, const AvatarSpec& spec,
                 const std::optional<ServiceMark::Remote>& badge)
{
    painter.setRenderHint(QPainter::Antialiasing);
    AccountAvatar::paint(painter, QPointF(kAvatar / 2.0, kAvatar / 2.0), spec, kAvatar);
    if (!badge)
        return;
    const QRectF circle(kAvatar - kBadge + kBadgeShift, kAvatar - kBadge + kBadgeShift, kBadge, kBadge);
    painter.setBrush(Palette::inset());
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::void_(), 2));
    // The pen is 2 wide and lies half on each side of its line. Pulling the circle in by 1 puts
    // the ring's outer edge on the rim of the disc instead of 1 beyond it.
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    // The mark is 16 square around the disc's centre: the disc runs from 30 to 52, its centre is
    // 41, and the mark runs from 33 to 49.
    const QRectF mark(circle.center().x() - 8, circle.center().y() - 8, 16, 16);
    ServiceMark::paint(painter, env.logos ? *env.logos : Logos::standard(), *badge, mark);
}

// The badged avatar as a picture alone, where no feedback form can be opened.
class BadgedAvatar final : public QWidget {
public:
    BadgedAvatar(const ViewEnv& env, AvatarSpec spec, std::optional<ServiceMark::Remote> badge,
                 QWidget* parent)
        : QWidget(parent), m_env(env), m_spec(std::move(spec)), m_badge(std::move(badge))
    {
        setObjectName(u"statusAvatar"_s);
        setFixedSize(kAvatar + kBadgeShift, kAvatar + kBadgeShift);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintBadged(painter, m_env, m_spec, m_badge);
    }

private:
    ViewEnv m_env;
    AvatarSpec m_spec;
    std::optional<ServiceMark::Remote> m_badge;
};

class WarningMark final : public QWidget {
public:
    explicit WarningMark(QWidget* parent) : QWidget(parent) { setFixedSize(Glyph::frame(13).toSize()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyph::paint(painter, QRectF(rect()).center(), u"exclamationmark.triangle.fill"_s, 13,
                     Palette::flag());
    }
};

// Puts a heading above `body` and returns the box that holds both. The body may come with another
// parent; from here on the box owns it.
QWidget* section(const QString& heading, QWidget* body, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new Eyebrow(heading, Palette::textTertiary(), std::nullopt, std::nullopt, box), 0,
                      Qt::AlignLeft);
    body->setParent(box);
    column->addWidget(body);
    return box;
}

// The page in a picture, which is never scrolled: the page stands at its top, as tall as it needs at
// the width it is given (its rows are never squeezed), and is cut at the clip's foot. Its least width
// is the page's.
class PageClip final : public QWidget {
public:
    PageClip(QWidget* body, QWidget* parent) : QWidget(parent), m_body(body)
    {
        setObjectName(u"pageClip"_s);
        body->setParent(this);
        // With the height ignored, the layout gives the clip whatever is left under the header. A
        // long page then cannot make the picture taller.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    }
    QSize sizeHint() const override { return m_body->sizeHint(); }
    QSize minimumSizeHint() const override { return QSize(m_body->minimumSizeHint().width(), 0); }

protected:
    // The clip has no layout of its own, so a layout request from the body would otherwise change
    // nothing on screen.
    bool event(QEvent* event) override
    {
        // The page's content asks again when a part of it chose another arrangement at its width.
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Does by hand what a layout would do: picks the width first, because the height of wrapped
    // words depends on it, then the height.
    void place()
    {
        // The least width wins over both limits. With a body that takes 260 to 640, a clip 800
        // wide gives it 640, one 400 wide gives 400, and one 200 wide still gives 260, cut at the
        // right.
        const int across =
            std::max(std::min(width(), m_body->maximumWidth()), m_body->minimumSizeHint().width());
        const int down =
            m_body->hasHeightForWidth() ? m_body->heightForWidth(across) : m_body->sizeHint().height();
        m_body->setGeometry(0, 0, across, std::max(down, m_body->minimumSizeHint().height()));
    }

    // A child of the clip, which deletes it.
    QWidget* m_body;
};

BrandLabel* sentence(const QString& text, QWidget* parent)
{
    auto* label = new BrandLabel(text, {regular(15), Palette::textSecondary(), 1000, Cut::none}, parent);
    label->setObjectName(u"transferText"_s);
    return label;
}

} // namespace

// Units without an account key are passed over, so they match no id, not even an empty one. The
// result is a copy and stays good after `units` is gone.
std::optional<RackUnit> AccountStatusLook::unitOf(const QList<RackUnit>& units, const QString& id)
{
    for (const RackUnit& unit : units)
        if (const std::optional<QString> key = unit.accountID(); key && *key == id)
            return unit;
    return std::nullopt;
}

// Only reads the host. Everything the comparison in refresh() should notice has to end up in the
// returned value.
AccountStatusLook AccountStatusLook::of(const SidebarHost& host, const BrowserModel::StatusAccount& account,
                                        const QDateTime& now)
{
    AccountStatusLook look;
    look.title = account.title;
    const std::optional<RackUnit> unit = unitOf(RackPlan::units(host.rackInput()), account.id);
    // The account's unit can be gone while its page is still open. The look then has its title
    // only, the header shows no avatar or service, and content() shows one sentence instead of the
    // sections.
    if (!unit)
        return look;
    look.found = true;
    // The first remote stands for the whole account in the badge and the service's name. A unit
    // with no remotes leaves the avatar unset, and the header then starts with the words.
    if (!unit->remotes.isEmpty()) {
        const Remote& first = unit->remotes.first();
        const std::optional<RemoteFacts> facts = factsOf(host, first.name);
        look.avatar = host.avatar(unit->remotes, account.title);
        look.badge = ServiceMark::Remote{first.type, facts ? facts->provider : std::nullopt,
                                         facts ? facts->vendor : std::nullopt};
        look.service = RemoteDirectory::serviceName(first, facts);
    }
    // Three outcomes: no cap gives the sentence about no limit; a cap with figures gives the
    // meter; a cap without figures gives the sentence that nothing was moved. The last test looks
    // at the figures and not at the meter, so it covers every way of having none.
    if (!unit->cap)
        look.transferText = kNoLimit;
    else if (unit->meter)
        look.figures = host.meterFigures(*unit->meter, *unit->cap, now);
    if (unit->cap && !look.figures)
        look.transferText = kNothingMoved;
    // Left null when a sentence shows. If the time were set there too, two looks that show the
    // same would differ at each refresh and the page would be rebuilt for nothing.
    if (look.figures)
        look.meterNow = now;

    // Used both to sort the remotes and to name each row's kind, so the words of a row agree with
    // its place in the list.
    const auto kindOf = [&host](const Remote& remote) { return RemoteKind::of(remote, host.scope(remote)); };
    for (const Remote& remote : DriveListOrder::sorted(unit->remotes, kindOf)) {
        const std::optional<RemoteFacts> facts = factsOf(host, remote.name);
        const SignIn signIn = host.signIn(remote);
        Row row;
        row.remote = remote;
        row.provider = facts ? facts->provider : std::nullopt;
        row.vendor = facts ? facts->vendor : std::nullopt;
        row.label = remote.label();
        row.kind = kindOf(remote).title;
        // Only an expired sign-in gets the visible warning. The spoken text below takes whatever
        // words the sign-in has for its state, so it can say more than the row shows.
        if (signIn.kind == SignIn::Case::expired)
            row.warning = signIn.words();
        row.lamp = host.lamp(remote.name);
        row.tip = u"Open "_s + row.label + u"."_s;
        // What a screen reader says for the row, joined by commas: the remote's name, its kind,
        // then the states that apply, such as "photos, kind, moving files". It starts from the
        // remote's name, while the row shows its label.
        QStringList spoken{remote.name, row.kind};
        if (const std::optional<QString> words = signIn.spoken())
            spoken.append(*words);
        if (row.lamp == LampState::moving)
            spoken.append(u"moving files"_s);
        if (row.lamp == LampState::problem)
            spoken.append(u"something did not work"_s);
        row.spoken = spoken.join(u", "_s);
        look.rows.append(row);
    }
    return look;
}

StatusRemoteRow::StatusRemoteRow(const ViewEnv& env, AccountStatusLook::Row row, QWidget* parent)
    : BrandControl(env, 0.97, parent), m_row(std::move(row))
{
    setObjectName(u"statusRemote"_s);
    setAccessibleName(m_row.spoken);
    setMinimumHeight(40);
    // The row may grow in height but is never squeezed below what its words need, so a two-line
    // name or a warning makes the row taller.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(18, 8, 18, 8);
    line->setSpacing(12);
    line->addWidget(new LogoBezel(env, m_row.remote, m_row.provider, m_row.vendor, this));

    auto* words = new QWidget(this);
    words->setMinimumWidth(nameRoom());
    auto* column = new QVBoxLayout(words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* name =
        new BrandLabel(NameWrap::breakable(m_row.label), {bold(15), Palette::text(), 2, Cut::middle}, words);
    name->setObjectName(u"remoteLabel"_s);
    column->addWidget(name);
    auto* kind = new BrandLabel(m_row.kind, {regular(13), Palette::textSecondary()}, words);
    kind->setObjectName(u"remoteKind"_s);
    m_kind = kind;
    column->addWidget(kind);
    if (m_row.warning) {
        auto* warning = new QWidget(words);
        warning->setObjectName(u"signInWarning"_s);
        auto* marks = new QHBoxLayout(warning);
        marks->setContentsMargins(0, 0, 0, 0);
        marks->setSpacing(6);
        marks->addWidget(new WarningMark(warning));
        marks->addWidget(new BrandLabel(*m_row.warning, {regular(15), Palette::text()}, warning), 1);
        column->addWidget(warning);
    }
    line->addWidget(words, 1);
    auto* lamp = new RemoteLamp(env, m_row.lamp, false, this);
    lamp->setObjectName(u"remoteLamp"_s);
    line->addWidget(lamp);
    // Children take no pointer of their own, so the whole row answers it.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hover changes two things: the kind's colour, set here, and the row's ground, which
    // paintEvent() draws after update(). `kind` is a child of the row and the connection ends with
    // the row, so the pointer stays good.
    connect(this, &BrandControl::hoverChanged, this, [this, kind](bool over) {
        kind->setColor(over ? Palette::text() : Palette::textSecondary());
        update();
    });
}

std::optional<TipText> StatusRemoteRow::tip() const
{
    return TipText{m_row.tip, std::nullopt, TipSide::below};
}

// Fills a plain rectangle. At the first and last row the corners are cut by the mask of the
// RoundedBox that holds the list.
void StatusRemoteRow::paintEvent(QPaintEvent*)
{
    if (!hovering())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Palette::hover());
}

AccountStatusView::AccountStatusView(const ViewEnv& env, SidebarHost& host, BrowserModel& browser,
                                     QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_browser(browser)
{
    setObjectName(u"accountPage"_s);
    // The panel's own ground, also where the page is drawn alone.
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Palette::void_());
    setPalette(ground);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Has to come last, because build() adds the page to m_column. With no status account it
    // builds nothing and the view starts empty.
    refresh();
}

AccountStatusView::~AccountStatusView() = default;

void AccountStatusView::setFeedback(std::function<void(const QString&, const std::optional<RackUnit>&)> open)
{
    m_feedback = std::move(open);
    // header() chooses between a button and a plain picture while it builds, so the page is built
    // again although its look is the same. Before the first look there is nothing to redo, and the
    // next build sees the new callback.
    if (m_look)
        build(*m_look);
}

QList<StatusRemoteRow*> AccountStatusView::rows() const
{
    // Searches the present page only. A page that was just replaced is still a child of the view
    // until the event loop deletes it, and its rows must not be counted.
    return m_shown ? m_shown->findChildren<StatusRemoteRow*>() : QList<StatusRemoteRow*>();
}

void AccountStatusView::refresh()
{
    const std::optional<BrowserModel::StatusAccount>& account = m_browser.statusAccount();
    // With no account open, the last page and its look stay as they are.
    if (!account)
        return;
    AccountStatusLook look = AccountStatusLook::of(m_host, *account, m_host.now());
    // The meter's words follow the clock only at its ticks; a model change alone keeps its time.
    if (m_look && look.figures && m_look->figures && look.title == m_look->title)
        look.meterNow = m_look->meterNow;
    if (m_look == look)
        return;
    m_look = look;
    build(look);
}

void AccountStatusView::build(const AccountStatusLook& look)
{
    // Later: the press of one of its rows may be what changed the models.
    if (m_shown) {
        // Deletion waits for the event loop, so the old page is hidden at once; otherwise it would
        // share the column with the new one until then.
        m_shown->hide();
        m_shown->deleteLater();
    }
    // Set before header() is called, which takes m_shown as its parent.
    m_shown = new QWidget(this);
    auto* page = new QVBoxLayout(m_shown);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(header(look));
    page->addWidget(new Hairline(false, m_shown));
    QWidget* body = content(look);
    // Both branches take over `body`, which content() returns without a parent.
    if (m_env.isSnapshot) {
        page->addWidget(new PageClip(body, m_shown), 1);
    } else {
        auto* scroll = new QScrollArea(m_shown);
        scroll->setObjectName(u"pageScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto* inside = new QVBoxLayout(holder);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(body);
        // Takes up the spare height when the viewport is taller than the page, so the page stays
        // at the top and its sections are not spread out.
        inside->addStretch(1);
        // The scroll area now owns the holder. The holder's layout is in place before this call,
        // as QScrollArea needs in order to size and show its widget.
        scroll->setWidget(holder);
        scroll->viewport()->setAutoFillBackground(false);
        // The page's least width as in a picture, with room for the scroll bar beside it: the page
        // scrolls down, never sideways.
        scroll->setMinimumWidth(body->minimumSizeHint().width() +
                                scroll->verticalScrollBar()->sizeHint().width());
        page->addWidget(scroll, 1);
    }
    m_column->addWidget(m_shown);
}

QWidget* AccountStatusView::header(const AccountStatusLook& look)
{
    auto* header = new QWidget(m_shown);
    header->setObjectName(u"pageHeader"_s);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(12);
    if (look.avatar) {
        QWidget* avatar = nullptr;
        if (m_feedback) {
            // The button paints long after this call, when `look` may be gone, so the environment,
            // the avatar and the badge are captured by value.
            auto picture = [env = m_env, spec = *look.avatar, badge = look.badge](QPainter& painter) {
                paintBadged(painter, env, spec, badge);
            };
            auto* button =
                new FeedbackAvatarButton(m_env, QSize(kAvatar + kBadgeShift, kAvatar + kBadgeShift),
                                         QRectF(0, 0, kAvatar, kAvatar), std::move(picture), header);
            // Account and unit are looked up at the press, not captured: a model change that
            // leaves the look equal builds nothing, so values caught here could be old. The unit
            // passed on is empty if the account has left the rack.
            connect(button, &FeedbackAvatarButton::clicked, this, [this] {
                const std::optional<BrowserModel::StatusAccount>& account = m_browser.statusAccount();
                if (account)
                    m_feedback(account->id,
                               AccountStatusLook::unitOf(RackPlan::units(m_host.rackInput()), account->id));
            });
            avatar = button;
        } else {
            avatar = new BadgedAvatar(m_env, *look.avatar, look.badge, header);
        }
        // Button and picture get the same name, so the avatar is found by it in either form.
        avatar->setObjectName(u"statusAvatar"_s);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
    }
    auto* words = new QWidget(header);
    auto* column = new QVBoxLayout(words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* title =
        new BrandLabel(NameWrap::breakable(look.title), {bold(18), Palette::text(), 2, Cut::middle}, words);
    title->setObjectName(u"pageTitle"_s);
    column->addWidget(title);
    if (look.service) {
        auto* service = new BrandLabel(*look.service, {regular(15), Palette::textSecondary()}, words);
        service->setObjectName(u"pageService"_s);
        column->addWidget(service);
    }
    row->addWidget(words, 1, Qt::AlignVCenter);
    header->setAccessibleName(look.service ? look.title + u", "_s + *look.service : look.title);
    return header;
}

QWidget* AccountStatusView::content(const AccountStatusLook& look)
{
    // Has no parent yet; the caller must hand it to a widget or layout that will own it.
    auto* content = new QWidget;
    content->setObjectName(u"pageContent"_s);
    content->setMaximumWidth(kMaxWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(36);
    if (!look.found) {
        auto* gone = new BrandLabel(u"This account is not in the list any more."_s,
                                    {regular(15), Palette::textTertiary(), 1000, Cut::none}, content);
        gone->setObjectName(u"accountGone"_s);
        column->addWidget(gone);
        return content;
    }

    QWidget* transferred = nullptr;
    if (look.figures) {
        // No fill, since the box is here only to round the corners of the meter inside it.
        auto* box = new RoundedBox(std::nullopt, content);
        auto* inside = new QVBoxLayout(box);
        inside->setContentsMargins(0, 0, 0, 0);
        MeterWell::Look meter;
        meter.title = look.title;
        meter.figures = *look.figures;
        meter.limitGB = m_host.dailyLimitGB();
        // The look's time and not the clock's, so the words shown belong to the same moment that
        // refresh() compares.
        meter.now = look.meterNow;
        meter.alone = false;
        auto* well = new MeterWell(m_env, meter, box);
        well->setObjectName(u"pageMeter"_s);
        inside->addWidget(well);
        transferred = box;
    } else {
        transferred = sentence(look.transferText, content);
    }
    column->addWidget(section(u"Transferred"_s, transferred, content));

    auto* list = new RoundedBox(Palette::panel2(), content);
    list->setObjectName(u"remoteList"_s);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < look.rows.size(); ++i) {
        // Lines go between rows only: three rows get two lines, and one row gets none.
        if (i > 0)
            rows->addWidget(new Hairline(false, list));
        auto* row = new StatusRemoteRow(m_env, look.rows[i], list);
        // Copied into the handler, because `look` need not live until the row is pressed.
        const QString name = look.rows[i].remote.name;
        connect(row, &BrandControl::clicked, this, [this, name] { m_browser.open(name); });
        rows->addWidget(row);
    }
    column->addWidget(section(u"Remotes"_s, list, content));
    return content;
}

void AccountStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_looping is never cleared, so hiding and showing the view again does not start a second
    // loop beside the first. A snapshot gets no loop and keeps the time it was built for.
    if (m_looping || m_env.isSnapshot)
        return;
    m_looping = true;
    m_tasks.start(redrawLoop());
}

// Not a coroutine itself; it returns the task that repeatEvery() makes. A clock in the environment
// takes the place of the host's.
QCoro::Task<void> AccountStatusView::redrawLoop()
{
    ContinuousClock& clock = m_env.clock ? *m_env.clock : m_host.clock();
    return repeatEvery(clock, std::chrono::seconds(kRedrawSeconds), m_tasks.token(), [this] {
        // Checked before the reset: refresh() would return early without an account, and m_look
        // would then be empty while a page still stands.
        if (!m_browser.statusAccount())
            return;
        // With no earlier look, refresh() can neither put the old meter time back nor find the
        // looks equal, so each tick builds the page with the present time.
        m_look.reset();
        refresh();
    });
}

} // namespace Ferrow
