/*
 * Shows the sidebar as a two-level tree and turns clicks and keys in it into moves of the local
 * and remote panels. SidebarView rebuilds finished rows from the host, the places and the current
 * time, hands them to the model or to the still picture, then restores folding and selection. A
 * user's selection travels back through selectionEdited, choose and act, where act runs a turn
 * later and moves a panel, and the panels' change signals lead to refresh again. The selection
 * shown therefore follows the panels rather than the clicks, with m_left overriding it for one
 * turn. m_applying keeps the view's own selection changes from being taken for the user's.
 */
#include "Ferrow/BrowserViews/SidebarView.h"
#include "RcloneKit/Async/Periodic.h"

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarHost.h"
#include "Ferrow/BrowserViews/SidebarPainter.h"
#include "Ferrow/BrowserViews/SidebarPicture.h"
#include "Ferrow/Rack/DevicesBlock.h"
#include "Ferrow/Rack/OpenMeter.h"
#include "RcloneKit/Transfer/TransferTips.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace SidebarMenu {

// The flags in `offers` decide which of the optional commands appear, while "Files at once" is
// there for every remote. The divider is added together with the remove entry, so a menu without
// removal never ends in a bare separator.
QList<Entry> remoteItems(const Remote& remote, const Offers& offers)
{
    QList<Entry> out;
    if (offers.rename)
        out.append({Item::rename, u"Rename Remote…"_s, u"pencil"_s});
    if (offers.edit)
        out.append({Item::edit, u"Edit Remote…"_s, u"person.text.rectangle"_s});
    if (remote.type == u"drive" || remote.type == u"dropbox")
        out.append({Item::signInAgain, u"Sign In Again"_s, u"person.badge.key"_s});
    out.append({Item::filesAtOnce, u"Files at once"_s, u"arrow.up.arrow.down"_s});
    if (offers.remove) {
        out.append({Item::divider, {}, {}});
        out.append({Item::remove, u"Remove Remote…"_s, u"trash"_s});
    }
    return out;
}

// The value 0 stands for "no pin" both here and in addPinMenu, so a real choice must not be 0.
// With `pinned` at 4 and choices 2, 4 and 8, `marked` is 4: Automatic stays unmarked and the entry
// for 4 gets the mark. Without a pin `marked` falls to 0 and Automatic takes it.
QList<PinItem> pinItems(const TuneModel::PinMenu& menu)
{
    const int marked = menu.pinned.value_or(0);
    QList<PinItem> out{
        {u"Automatic ("_s + QString::number(menu.automatic) + u')', 0, Tip::pinAutomatic(), marked == 0}};
    for (const int n : menu.choices)
        out.append({QString::number(n), n, Tip::pinChoice(n), marked == n});
    return out;
}

} // namespace SidebarMenu

namespace {

// The pixmap has 32 device pixels at a ratio of 2, so the painter works in a 16 by 16 logical
// square whose centre is (8, 8). The text colour is read once here, so an icon already made keeps
// its colour if the palette changes later.
QIcon symbolIcon(const QString& name)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Glyph::paint(painter, QPointF(8, 8), name, 16 / Glyph::kFrame, Palette::text());
    return QIcon(pixmap);
}

// Draws every row through the sidebar's painter, at the height its kind and the row size give.
class SidebarDelegate final : public QStyledItemDelegate {
public:
    SidebarDelegate(const ViewEnv& env, SidebarModel& model, SidebarList& list)
        : QStyledItemDelegate(&list), m_env(env), m_model(model), m_list(list)
    {}

    // The selected and hovered flags come from the option that SidebarList::drawRow has prepared,
    // while folding and row size are asked of the list itself. An index without a row paints
    // nothing, matching the zero height from sizeHint.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const SidebarRow* row = m_model.row(index);
        if (!row)
            return;
        SidebarPainter::State state;
        state.size = m_list.rowSize();
        state.selected = option.state.testFlag(QStyle::State_Selected);
        state.hovered = option.state.testFlag(QStyle::State_MouseOver);
        state.expanded = m_list.isExpanded(index);
        SidebarPainter::paint(*painter, option.rect, *row, state,
                              m_env.logos ? *m_env.logos : Logos::standard());
    }

    // The width of 200 is nominal, because drawRow stretches the painted rectangle to the
    // viewport. The height depends on the row's content and on the row size, which is why the list
    // turns uniform row heights off.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const SidebarRow* row = m_model.row(index);
        return QSize(200, row ? SidebarPainter::height(*row, m_list.rowSize()) : 0);
    }

private:
    ViewEnv m_env;
    SidebarModel& m_model;
    SidebarList& m_list;
};

} // namespace

// --- SidebarList

SidebarList::SidebarList(const ViewEnv& env, SidebarModel& model, QWidget* parent) : QTreeView(parent)
{
    setObjectName(u"sidebarList"_s);
    setAccessibleName(u"Sidebar"_s);
    setModel(&model);
    setItemDelegate(new SidebarDelegate(env, model, *this));
    setHeaderHidden(true);
    // With no root decoration and no indentation the tree reserves no space for branches, so
    // remotes and section heads start at the same left edge.
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setItemsExpandable(true);
    // mousePressEvent already folds on a single press, so the tree's own double-click folding
    // would toggle the section a further time.
    setExpandsOnDoubleClick(false);
    // The mode limits what the user's input can select, not what code selects through the
    // selection model. applySelection relies on that to mark a device and a remote at the same
    // time.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The column's flat material shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    setPalette(p);
}

void SidebarList::setRowSize(SidebarRowSize size)
{
    if (size == m_rowSize)
        return;
    m_rowSize = size;
    // The tree keeps the row heights it has measured, so a new size needs a fresh layout that asks
    // sizeHint again. A repaint alone would draw the new size into the old heights.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void SidebarList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The cast holds because the constructor installs a SidebarModel; giving this list another
    // kind of model would break it here, in keyPressEvent and in choosable.
    const auto* model = static_cast<const SidebarModel*>(this->model());
    const SidebarRow* row = model->row(index);
    if (row && row->kind == SidebarRow::Kind::section && event->button() == Qt::LeftButton) {
        // The press ends here without reaching the base class, so folding a section neither
        // selects its head nor moves the current row.
        setExpanded(index, !isExpanded(index));
        return;
    }
    // A head without an account, the empty words or the space below the rows choose nothing; the
    // right button opens a remote's menu without choosing its row.
    if (!row || !row->tag || event->button() != Qt::LeftButton)
        return;
    QTreeView::mousePressEvent(event);
}

void SidebarList::mouseMoveEvent(QMouseEvent* event)
{
    // The hovered row is held as a persistent index because refresh can change the model between
    // two mouse moves; a plain index must not be kept across such a change.
    const QPersistentModelIndex under(indexAt(event->position().toPoint()));
    if (under != m_hover) {
        // Both the row being left and the row being entered need a repaint, since drawRow takes
        // the hover state from m_hover. The old rectangle has to be asked for before m_hover is
        // overwritten.
        if (m_hover.isValid())
            viewport()->update(visualRect(m_hover));
        m_hover = under;
        if (m_hover.isValid())
            viewport()->update(visualRect(m_hover));
    }
    QTreeView::mouseMoveEvent(event);
}

void SidebarList::leaveEvent(QEvent* event)
{
    if (m_hover.isValid())
        viewport()->update(visualRect(m_hover));
    m_hover = QPersistentModelIndex();
    QTreeView::leaveEvent(event);
}

// Replaces the tree's own row drawing: the delegate is called directly with a rectangle that
// starts at 0 and spans the viewport. Selection and hover are set anew from the selection model
// and m_hover, so the highlight covers the full width and agrees with the state this class tracks.
// The focus ring comes after the delegate so that the row's background cannot cover it.
void SidebarList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    QStyleOptionViewItem row = option;
    row.rect = QRect(0, option.rect.y(), viewport()->width(), option.rect.height());
    row.state.setFlag(QStyle::State_Selected, selectionModel()->isSelected(index));
    row.state.setFlag(QStyle::State_MouseOver, index == m_hover);
    itemDelegateForIndex(index)->paint(painter, row, index);
    // Where the arrow keys stand among the rows, while the list has the focus.
    if (hasFocus() && index == currentIndex()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(row.rect).adjusted(4, 1, -4, -1), 6, 6);
        BrandControl::paintFocusRing(*painter, shape);
    }
}

// Separates moving the mark from choosing. Arrow, Home, End and Page keys change the current index
// alone, Return, Enter and Space select it, and Left or Right on a section head folds or opens it.
// Keys outside these cases go to the base class.
void SidebarList::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex index = currentIndex();
    const auto* model = static_cast<const SidebarModel*>(this->model());
    const SidebarRow* row = model->row(index);
    if (row && row->kind == SidebarRow::Kind::section &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        setExpanded(index, event->key() == Qt::Key_Right);
        return;
    }
    const bool opens =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (opens && event->modifiers() == Qt::NoModifier) {
        // The same road as a click: the list's selection, which the sidebar turns into a choice.
        if (row && row->tag)
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        // The key is consumed even when the current row has no tag, so the base class never gives
        // it a meaning of its own.
        event->accept();
        return;
    }
    static const QHash<int, CursorAction> walks{
        {Qt::Key_Up, MoveUp},   {Qt::Key_Down, MoveDown},     {Qt::Key_Home, MoveHome},
        {Qt::Key_End, MoveEnd}, {Qt::Key_PageUp, MovePageUp}, {Qt::Key_PageDown, MovePageDown}};
    if (const auto walk = walks.constFind(event->key()); walk != walks.cend()) {
        const QModelIndex to = moveCursor(*walk, event->modifiers());
        if (to.isValid()) {
            // NoUpdate leaves the selection untouched, so selectionChanged is not emitted and no
            // panel moves while the user walks the list.
            selectionModel()->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
            scrollTo(to);
        }
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

namespace {

// Where a row stands in the drawn order: its section, then its place under the section's head.
std::pair<int, int> drawnPlace(const QModelIndex& index)
{
    if (!index.isValid())
        return {-1, -1};
    if (!index.parent().isValid())
        return {index.row(), -1};
    return {index.parent().row(), index.row()};
}

} // namespace

// Collects rows from top to bottom, which the searches in moveCursor depend on. Rows in a folded
// section are left out, so the keys cannot land on something that is not drawn, and so are hidden
// rows and rows without a tag.
QList<QModelIndex> SidebarList::choosable() const
{
    const auto* sidebar = static_cast<const SidebarModel*>(model());
    QList<QModelIndex> out;
    for (int s = 0; s < sidebar->rowCount(); ++s) {
        const QModelIndex head = sidebar->index(s, 0);
        if (!isExpanded(head))
            continue;
        for (int r = 0; r < sidebar->rowCount(head); ++r) {
            const QModelIndex at = sidebar->index(r, 0, head);
            if (const SidebarRow* row = sidebar->row(at); row && row->tag && !isRowHidden(r, head))
                out.append(at);
        }
    }
    return out;
}

// Skips rows that cannot be chosen by comparing drawn places instead of stepping through indexes.
// With choosable rows at {0, 0}, {0, 1} and {1, 2}, Down from {0, 1} goes straight to {1, 2}, past
// the head {1, -1} and the two rows after it. When nothing can be chosen, the tree's own movement
// applies.
QModelIndex SidebarList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QList<QModelIndex> rows = choosable();
    if (rows.isEmpty())
        return QTreeView::moveCursor(action, modifiers);
    const std::pair<int, int> from = drawnPlace(currentIndex());
    // Finds the first choosable row strictly below a place. Below the last one it returns that
    // last row, so Down stops at the end instead of wrapping round.
    const auto after = [&](const std::pair<int, int>& place) {
        for (const QModelIndex& row : rows)
            if (drawnPlace(row) > place)
                return row;
        return rows.last();
    };
    // The mirror of `after`: it searches from the bottom for the nearest row strictly above, and
    // stays on the first row at the top.
    const auto before = [&](const std::pair<int, int>& place) {
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            if (drawnPlace(*it) < place)
                return *it;
        return rows.first();
    };
    switch (action) {
    case MoveHome:
        return rows.first();
    case MoveEnd:
        return rows.last();
    case MoveDown:
    case MoveNext:
        return after(from);
    case MoveUp:
    case MovePrevious:
        // Without a current row, Up starts at the bottom. Down needs no such case, because {-1,
        // -1} sorts before every row and `after` then gives the first.
        return from.first < 0 ? rows.last() : before(from);
    case MovePageDown:
    case MovePageUp: {
        // A page as the tree counts it, then the nearest row that can be chosen on the way.
        const std::pair<int, int> to = drawnPlace(QTreeView::moveCursor(action, modifiers));
        const auto at =
            std::ranges::find_if(rows, [&](const QModelIndex& row) { return drawnPlace(row) == to; });
        if (at != rows.cend())
            return *at;
        // The page ended on a row that cannot be chosen, such as a section head, so the search
        // goes on in the direction of travel and falls back to the last or first choosable row.
        return action == MovePageDown ? after(to) : before(to);
    }
    default:
        return QTreeView::moveCursor(action, modifiers);
    }
}

QItemSelectionModel::SelectionFlags SidebarList::selectionCommand(const QModelIndex& index,
                                                                  const QEvent* event) const
{
    // A key only moves the mark: walking the list opens nothing until Return or Space.
    if (event && event->type() == QEvent::KeyPress)
        return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

// --- SidebarView

SidebarView::SidebarView(const ViewEnv& env, SidebarHost& host, BrowserModel& remote, BrowserModel& local,
                         SidebarCommands commands, QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_remote(remote), m_local(local),
      m_commands(std::move(commands))
{
    setObjectName(u"sidebar"_s);
    // A flat panel colour: Linux desktops blend nothing behind a window.
    setAutoFillBackground(true);
    // The commands parameter has been moved into m_commands by now, so the code below must take
    // the callbacks from the member.
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::panel());
    setPalette(p);

    m_model = new SidebarModel(this);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // Exactly one of m_list and m_picture is created here. Methods that can run in either mode
    // therefore test the pointer before using it.
    if (env.drawsAppKit) {
        m_list = new SidebarList(env, *m_model, this);
        m_column->addWidget(m_list, 1);
        // The connection belongs to the selection model the list has at this moment. Calling
        // setModel on the list later would give it a new selection model, and the user's choices
        // would no longer arrive.
        connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &SidebarView::selectionEdited);
        // Folding done by the user in the list is written back to the two flags, so the next
        // applyExpansion restores it instead of undoing it. The same signals fire when
        // applyExpansion itself folds a section, and then they store the value already held.
        connect(m_list, &QTreeView::expanded, this, [this](const QModelIndex& index) {
            if (const SidebarRow* row = m_model->row(index))
                (row->id == u"Devices" ? m_devicesOpen : m_remotesOpen) = true;
        });
        connect(m_list, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
            if (const SidebarRow* row = m_model->row(index))
                (row->id == u"Devices" ? m_devicesOpen : m_remotesOpen) = false;
        });
        connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarView::openMenu);
    } else {
        m_picture = new SidebarPicture(env.logos ? *env.logos : Logos::standard(), this);
        m_column->addWidget(m_picture, 1);
    }
    m_meter = new OpenMeter(env, this);
    m_column->addWidget(m_meter);
    m_footer = new SidebarFooter(env, host, remote, {m_commands.addRemote, m_commands.accounts}, this);
    m_column->addWidget(m_footer);

    // The starting locations are recorded so that followRemote and followLocal can tell a real
    // move from other changes a panel reports.
    m_seenRemote = m_remote.location() ? std::optional(m_remote.location()->remote) : std::nullopt;
    connect(&m_remote, &BrowserModel::changed, this, &SidebarView::followRemote);
    m_seenLocal = m_local.location();
    connect(&m_local, &BrowserModel::changed, this, &SidebarView::followLocal);
    // Comes last because refresh uses the meter and the footer without testing them, so both must
    // exist.
    refresh();
}

SidebarView::~SidebarView()
{
    // The redraw loop ends before the models it reads.
    m_tasks.drain();
}

void SidebarView::setPlaces(QList<DevicePlace> places)
{
    if (places == m_places)
        return;
    m_places = std::move(places);
    refresh();
}

void SidebarView::setRowSize(SidebarRowSize size)
{
    if (m_list)
        m_list->setRowSize(size);
}

// The view becomes the note's parent and so its owner. The footer's position is looked up at each
// call, so a second note lands between the first one and the footer.
void SidebarView::addNote(QWidget* note)
{
    note->setParent(this);
    m_column->insertWidget(m_column->indexOf(m_footer), note);
}

// Brings everything in the sidebar up to date from the host and the panels; it runs on new places,
// on panel changes and on each turn of the redraw loop. One `now` serves the rows and the meter,
// so both describe the same moment. Rows must be set before expansion and selection, since those
// look up indexes in the model.
void SidebarView::refresh()
{
    const QDateTime now = m_host.now();
    const SidebarContent content = SidebarRows::of(m_host, m_places, now);
    if (m_picture)
        m_picture->setContent(content);
    if (m_model->setContent(content) && m_list)
        applyExpansion();
    // Runs even when the rows did not change, because a panel may have moved to another place or
    // remote while the list stayed the same.
    applySelection();
    // `now` is captured by reference, so this function may be called only while refresh is running
    // and must not be stored.
    const OpenMeter::Figures figures = [this, &now](const QString& meter, qint64 cap) {
        return m_host.meterFigures(meter, cap, now);
    };
    m_meter->setLook(OpenMeter::lookFor(RackPlan::units(m_host.rackInput()), m_remote.selectedRemote(),
                                        figures, m_host.dailyLimitGB(), now));
    m_footer->refreshState();
}

bool SidebarView::sectionOpen(const QString& title) const
{
    return title == u"Devices" ? m_devicesOpen : m_remotesOpen;
}

// The flag is stored first because applyExpansion reads it back through sectionOpen. With the
// still picture there is no list to fold and only the flag changes.
void SidebarView::setSectionOpen(const QString& title, bool open)
{
    (title == u"Devices" ? m_devicesOpen : m_remotesOpen) = open;
    applyExpansion();
}

void SidebarView::applyExpansion()
{
    if (!m_list)
        return;
    for (const QString& title : {u"Devices"_s, u"Remotes"_s}) {
        const QModelIndex head = m_model->section(title);
        if (head.isValid())
            m_list->setExpanded(head, sectionOpen(title));
    }
}

// Works out from the panels which rows should be marked. The two panels are independent, so the
// local panel's place is looked up separately from the remote panel's remote or status account. An
// empty local path is treated as "/" before the matching place is sought, and the key used is that
// place's path, not the folder being browsed.
QSet<SidebarItem> SidebarView::chosen() const
{
    std::optional<QString> device;
    if (const auto& place = m_local.location()) {
        const QString path = place->path.isEmpty() ? u"/"_s : place->path;
        if (const DevicePlace* holder = DevicesBlock::open(m_places, std::optional<QString>(path)))
            device = holder->path;
    }
    std::optional<QString> account;
    if (const auto& status = m_remote.statusAccount())
        account = status->id;
    return SidebarPlan::chosen(device, m_remote.selectedRemote(), account);
}

// m_left is set for a single turn by choose; without it the panels decide.
QSet<SidebarItem> SidebarView::shown() const
{
    return m_left ? *m_left : chosen();
}

void SidebarView::applySelection()
{
    if (!m_list)
        return;
    QItemSelection selection;
    QModelIndex first;
    for (const SidebarItem& item : shown()) {
        const QModelIndex index = m_model->indexOf(item);
        // An item can lack a row, for instance when its remote is no longer listed; it is then
        // skipped and the others are still marked.
        if (!index.isValid())
            continue;
        selection.select(index, index);
        // The set has no fixed order, so the rule must give the same answer either way. With a
        // device and a remote, a remote seen second replaces the device, and a device seen second
        // does not replace the remote: the keys start from the remote in both cases.
        if (!first.isValid() || item.kind != SidebarItem::Kind::device)
            first = index;
    }
    QItemSelectionModel* model = m_list->selectionModel();
    if (model->selection() == selection)
        return;
    // select emits selectionChanged at once, while this method is still running. Without the flag
    // selectionEdited would treat the panels' own state as a new choice by the user.
    m_applying = true;
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // The keys start from the chosen row, or from the row the user clicked when it stands chosen; following
    // the panels never scrolls the list: only a newly opened remote does.
    const bool scrolls = m_list->hasAutoScroll();
    // The item view scrolls to a new current row by itself while auto scroll is on, so it is
    // switched off around setCurrentIndex and then put back to its earlier value.
    m_list->setAutoScroll(false);
    if (first.isValid() && !selection.contains(model->currentIndex()))
        model->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_list->setAutoScroll(scrolls);
    m_applying = false;
}

void SidebarView::selectionEdited()
{
    if (m_applying)
        return;
    // The set is built from the whole selection after the change, not from the difference the
    // signal carries, because SidebarPlan::picked compares it with what the panels show.
    QSet<SidebarItem> selection;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        if (const SidebarRow* row = m_model->row(index); row && row->tag)
            selection.insert(*row->tag);
    choose(selection);
}

// The pick is settled now, against the panels as they stand, but acted on in a later turn, after
// the list's own event handling has returned. The view may be destroyed before then, hence the
// QPointer tested at the start of each turn.
void SidebarView::choose(const QSet<SidebarItem>& selection)
{
    const std::optional<SidebarItem> picked = SidebarPlan::picked(selection, chosen());
    QPointer<SidebarView> self(this);
    SidebarPlan::nextTurn([self, picked, selection] {
        if (!self)
            return;
        if (picked) {
            self->act(*picked);
            // The panels have the last word: if the action did not lead to the picked row, this
            // puts the marks back on what is open.
            self->applySelection();
            return;
        }
        // What the user did stands for one turn, then the list shows the panels' rows again.
        self->m_left = selection;
        self->applySelection();
        SidebarPlan::nextTurn([self] {
            if (!self)
                return;
            self->m_left.reset();
            self->applySelection();
        });
    });
}

// Device and account keys differ in meaning: a device's key is a path opened in the local panel,
// an account's key is an id to be found among the host's current groups. `opened` is emitted after
// the panel has been told to move, so receivers meet it with the request already made.
void SidebarView::act(const SidebarItem& item)
{
    switch (item.kind) {
    case SidebarItem::Kind::device:
        m_local.go(RemoteLocation(u":local"_s, item.key, false), true);
        emit opened(&m_local);
        return;
    case SidebarItem::Kind::remote:
        m_remote.open(item.key);
        emit opened(&m_remote);
        return;
    case SidebarItem::Kind::account:
        // The groups may have changed since the row was drawn; a vanished account opens nothing.
        for (const SidebarGroup& group : m_host.groups()) {
            if (group.account && group.account->id == item.key) {
                m_remote.showStatus(group.account->id, group.account->title);
                emit opened(&m_remote);
                return;
            }
        }
        return;
    }
}

void SidebarView::followLocal()
{
    // The local panel also reports changes that leave its location alone; those cannot alter the
    // marked place, so the rows are not rebuilt for them.
    if (m_local.location() == m_seenLocal)
        return;
    m_seenLocal = m_local.location();
    refresh();
}

// Refreshes on every change, since the selected remote or the status account can change while the
// location does not. Scrolling is tied to the remote's name alone: going from one folder to
// another within the same remote leaves the scroll position as it is.
void SidebarView::followRemote()
{
    const std::optional<QString> open =
        m_remote.location() ? std::optional(m_remote.location()->remote) : std::nullopt;
    // Must come before the row lookup below, so that a remote which has just appeared already has
    // a row to scroll to.
    refresh();
    if (open == m_seenRemote)
        return;
    m_seenRemote = open;
    if (open && m_list) {
        const QModelIndex row = m_model->indexOf(SidebarItem::remote(*open));
        if (row.isValid())
            m_list->scrollTo(row, QAbstractItemView::EnsureVisible);
    }
}

// Builds the menu without showing it; `parent` owns it unless the caller arranges otherwise, as
// openMenu does. A command appears only when its callback is set, which is what lets the handlers
// below call the callbacks without testing them.
QMenu* SidebarView::remoteMenu(const Remote& remote, QWidget* parent)
{
    const SidebarMenu::Offers offers{bool(m_commands.renameRemote), bool(m_commands.editRemote),
                                     bool(m_commands.removeRemote)};
    const QList<SidebarMenu::Entry> entries = SidebarMenu::remoteItems(remote, offers);
    auto* menu = new QMenu(parent);
    menu->setObjectName(u"remoteMenu"_s);
    menu->setToolTipsVisible(true);
    QPointer<SidebarView> self(this);
    for (const SidebarMenu::Entry& entry : entries) {
        if (entry.item == SidebarMenu::Item::divider) {
            menu->addSeparator();
            continue;
        }
        if (entry.item == SidebarMenu::Item::filesAtOnce) {
            addPinMenu(*menu, entry, remote);
            continue;
        }
        QAction* action = menu->addAction(symbolIcon(entry.symbol), entry.text);
        const SidebarMenu::Item item = entry.item;
        // The remote is captured by value, because the row it came from may be replaced by a
        // refresh while the menu is open.
        connect(action, &QAction::triggered, this, [self, item, remote] {
            // Also from the menu's own loop: the model changes after the menu has let go.
            SidebarPlan::nextTurn([self, item, remote] {
                if (!self)
                    return;
                const SidebarCommands& commands = self->m_commands;
                switch (item) {
                case SidebarMenu::Item::rename:
                    commands.renameRemote(remote);
                    break;
                case SidebarMenu::Item::edit:
                    commands.editRemote(remote);
                    break;
                case SidebarMenu::Item::signInAgain:
                    self->m_host.signInAgain(remote.name);
                    break;
                case SidebarMenu::Item::remove:
                    commands.removeRemote(remote);
                    break;
                // Neither kind reaches this switch, since the loop above handles both before it
                // creates an action.
                case SidebarMenu::Item::filesAtOnce:
                case SidebarMenu::Item::divider:
                    break;
                }
            });
        });
    }
    return menu;
}

void SidebarView::addPinMenu(QMenu& menu, const SidebarMenu::Entry& entry, const Remote& remote)
{
    QMenu* pins = menu.addMenu(symbolIcon(entry.symbol), entry.text);
    pins->setObjectName(u"pinMenu"_s);
    pins->setToolTipsVisible(true);
    // The tip is set on the action that stands for the submenu in the outer menu, and it shows
    // there because remoteMenu has turned tooltips on for that menu.
    pins->menuAction()->setToolTip(Tip::pinMenu());
    auto* group = new QActionGroup(pins);
    group->setExclusive(true);
    QPointer<SidebarView> self(this);
    const QString name = remote.name;
    for (const SidebarMenu::PinItem& item : SidebarMenu::pinItems(m_host.pinMenu(remote))) {
        QAction* action = pins->addAction(item.text);
        action->setCheckable(true);
        action->setChecked(item.marked);
        action->setToolTip(item.tip);
        group->addAction(action);
        // Turns the 0 from pinItems back into "no value", so choosing Automatic passes an empty
        // pin to the host, while choosing 4 passes 4.
        const std::optional<int> value = item.value == 0 ? std::nullopt : std::optional<int>(item.value);
        connect(action, &QAction::triggered, this, [self, name, value] {
            SidebarPlan::nextTurn([self, name, value] {
                if (self)
                    self->m_host.pin(name, value);
            });
        });
    }
}

// The point is in viewport coordinates, which indexAt expects, and it must be mapped through the
// viewport rather than the list for the menu to open under the pointer.
void SidebarView::openMenu(const QPoint& at)
{
    const SidebarRow* row = m_model->row(m_list->indexAt(at));
    if (!row || row->kind != SidebarRow::Kind::remote || !row->remote)
        return;
    QMenu* menu = remoteMenu(*row->remote, this);
    if (!menu)
        return;
    // popup returns while the menu is still open, so the menu cannot be deleted here. It deletes
    // itself on closing; otherwise one menu per right click would pile up under this view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

// The redraw loop begins with the first showing, and m_looping keeps later showings from starting
// a second one. A snapshot gets no loop, so it keeps what refresh last drew.
void SidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_looping || m_env.isSnapshot)
        return;
    m_looping = true;
    m_tasks.start(redrawLoop());
}

// Rows and meter depend on the time as well as on the models, so they are rebuilt at a fixed
// interval even when nothing reports a change. The loop holds a bare `this` and a reference to the
// clock: the destructor must drain m_tasks first, and the clock has to outlive the loop.
QCoro::Task<void> SidebarView::redrawLoop()
{
    ContinuousClock& clock = m_env.clock ? *m_env.clock : m_host.clock();
    return repeatEvery(clock, std::chrono::seconds(kRedrawSeconds), m_tasks.token(), [this] { refresh(); });
}

} // namespace Ferrow
