#include "Ferrow/BrowserViews/FileListView.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/ColumnHeader.h"
#include "Ferrow/BrowserViews/DrawnRows.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FileRow.h"
#include "Ferrow/BrowserViews/FinderCells.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/BrowserViews/PanelActions.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// The ring over the whole list while a drop there would be taken.
class DropRing final : public QWidget {
public:
    // The ring covers the whole list, so it lets mouse input through to the widgets beneath, and
    // without a system background the rows stay visible inside the line.
    explicit DropRing(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath ring;
        // Half-pixel insets put the one-wide line on whole pixels: a left edge at 6.5 covers 6 to
        // 7, while one at 6 would smear over 5.5 to 6.5.
        ring.addRoundedRect(QRectF(rect()).adjusted(6.5, 6.5, -6.5, -6.5), 8, 8);
        painter.setPen(QPen(Palette::accent(), 1));
        painter.drawPath(ring);
    }
};

// The Shared with me row above the states, drawn as a file row with its own symbol.
class SharedRow final : public QWidget {
public:
    // The callback is a reference to the list's own member, because it may be set long after this
    // row is built; a copy taken here would stay empty.
    SharedRow(BrowserModel& browser, const ViewEnv& env, std::function<void()>& onActivate, QWidget* parent)
        : QWidget(parent), m_browser(browser), m_env(env), m_onActivate(onActivate)
    {
        setFixedHeight(FileRow::height);
        setToolTip(QStringLiteral("What other people have shared with this account."));
        setAccessibleName(QStringLiteral("Shared with me"));
    }

protected:
    // Model and settings are read anew at each paint, so a plain update() is enough to show a
    // changed choice.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FileRow::Look look;
        look.selected = m_browser.sharedRowChosen();
        look.icon = QStringLiteral("shared.with.you");
        look.narrow = width() < 600;
        look.columns = ListColumns::fromJson(m_browser.app().settings().columns()).value_or(ListColumns());
        const QString remote = m_browser.location() ? m_browser.location()->remote : QString();
        FileRow::paint(
            painter, rect(),
            RemoteEntry(QStringLiteral("shared-with-me"), RemoteLocation(remote, QString(), true), true),
            look);
    }
    void mousePressEvent(QMouseEvent*) override
    {
        if (m_env.isSnapshot)
            return;
        // Calling an empty std::function throws, hence the test. The callback runs before the
        // model's choice changes.
        if (m_onActivate)
            m_onActivate();
        m_browser.chooseSharedWithMeRow();
    }
    // The first press of the pair has already chosen the row, so this only goes there. Without a
    // location there is no remote to go to.
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (m_env.isSnapshot || !m_browser.showsSharedWithMeRow() || !m_browser.location())
            return;
        m_browser.go(RemoteLocation(m_browser.location()->remote, QString(), true), true);
    }

private:
    BrowserModel& m_browser;
    ViewEnv m_env;
    std::function<void()>& m_onActivate;
};

CapsButton* button(const ViewEnv& env, const QString& title, const QString& icon, const QString& help)
{
    CapsButton::Look look;
    look.title = title;
    look.icon = icon;
    look.emphasis = true;
    look.tone = CapsButton::Tone::grey;
    look.help = help;
    return new CapsButton(env, look);
}

} // namespace

// Exactly one of m_table and m_rows is made, and the header comes only with the drawn rows, so a
// null test on either tells which kind of list this is.
FileListView::FileListView(BrowserModel& browser, PanelActions& actions, const ViewEnv& env, QWidget* parent)
    : QWidget(parent), m_browser(browser), m_actions(actions), m_env(env)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!env.drawsAppKit) {
        m_header = new ColumnHeader(browser.app().settings(), env, [this](SortKey key) {
            m_browser.setSort(m_browser.sort().choosing(key));
        });
        column->addWidget(m_header);
        column->addWidget(new Hairline);
    }
    auto* frame = new QWidget;
    m_pages = new QStackedLayout(frame);
    column->addWidget(frame, 1);
    if (env.drawsAppKit) {
        m_table = new FinderTable(browser, actions, env);
        m_table->onActivate = [this] {
            if (m_onActivate)
                m_onActivate();
        };
        m_pages->addWidget(m_table);
    }
    m_standIn = new QWidget;
    auto* stand = new QVBoxLayout(m_standIn);
    stand->setContentsMargins(0, 0, 0, 0);
    stand->setSpacing(0);
    // The shared row sits above the inner stack, so it can stay in view while the state below it
    // changes.
    m_sharedRow = new SharedRow(browser, env, m_onActivate, m_standIn);
    m_sharedLine = new Hairline;
    stand->addWidget(m_sharedRow);
    stand->addWidget(m_sharedLine);
    auto* listingArea = new QWidget;
    m_listing = new QStackedLayout(listingArea);
    stand->addWidget(listingArea, 1);
    if (!env.drawsAppKit) {
        m_rows = new DrawnRows(browser, actions, env);
        m_rows->onActivate = [this] {
            if (m_onActivate)
                m_onActivate();
        };
        m_listing->addWidget(m_rows);
    }
    m_pages->addWidget(m_standIn);
    // Only a remote panel outside a snapshot accepts drops; for the others Qt does not call the
    // drag handlers below.
    setAcceptDrops(browser.side() == BrowserModel::Side::remote && !env.isSnapshot);

    connect(&browser, &BrowserModel::changed, this, &FileListView::follow);
    connect(&browser, &BrowserModel::rowsChanged, this, &FileListView::follow);
    // The idle state reads the root model's remotes and readiness, which change without the panel's
    // model; the list looks again only when what it would show differs.
    actions.watchRemotes(*this, [this] {
        if (m_browser.phase().kind == BrowserModel::Phase::Kind::idle && stateKey() != m_stateKey)
            follow();
    });
    // Comes last because follow uses both stacks and the shared row; it sets the first page before
    // any signal arrives.
    follow();
}

void FileListView::setOnActivate(std::function<void()> onActivate)
{
    m_onActivate = std::move(onActivate);
}

// Focus goes to what is really on top: rows hidden behind a state, as when a filter matches
// nothing, are passed over and the list itself takes it.
void FileListView::takeFocus()
{
    if (showsTable())
        m_table->setFocus(Qt::OtherFocusReason);
    else if (m_rows && m_pages->currentWidget() == m_standIn && m_listing->currentWidget() == m_rows)
        m_rows->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Tells what the model calls for, while showsTable tells what the outer stack has on top. A loaded
// folder without entries still gets the table if the shared row is to be shown.
bool FileListView::drawsTable() const
{
    return m_env.drawsAppKit && m_browser.phase().kind == BrowserModel::Phase::Kind::loaded &&
           (!m_browser.visible().isEmpty() || m_browser.showsSharedWithMeRow());
}

bool FileListView::showsTable() const
{
    return m_table && m_pages->currentWidget() == m_table;
}

QString FileListView::showing() const
{
    return m_showing;
}

// With the table up nothing else needs work. Otherwise the shared row is brought up to date, then
// rows or a state fill the space under it, so a drawn empty folder can show that row with a state
// beneath.
void FileListView::follow()
{
    if (m_header)
        m_header->setSort(m_browser.sort());
    if (drawsTable()) {
        m_pages->setCurrentWidget(m_table);
        m_showing = QStringLiteral("table");
        return;
    }
    m_pages->setCurrentWidget(m_standIn);
    const bool shared = m_browser.showsSharedWithMeRow();
    m_sharedRow->setVisible(shared);
    m_sharedLine->setVisible(shared);
    m_sharedRow->update();
    if (m_rows && m_browser.phase().kind == BrowserModel::Phase::Kind::loaded &&
        !m_browser.visible().isEmpty()) {
        m_listing->setCurrentWidget(m_rows);
        m_showing = QStringLiteral("rows");
        return;
    }
    showState();
}

// Keys have the form kind, colon, detail. makeState builds from the same key that showState
// compares, so a new state needs a branch both here and in makeState.
QString FileListView::stateKey() const
{
    using Kind = BrowserModel::Phase::Kind;
    const BrowserModel::Phase& phase = m_browser.phase();
    // A wait stays blank until the model is slow or settling, so a quick listing gives "wait:" and
    // the word Loading does not flash up.
    const QString waiting =
        m_browser.slow() || m_browser.settling() ? QStringLiteral("wait:Loading") : QStringLiteral("wait:");
    switch (phase.kind) {
    case Kind::idle:
        // The order matters: known remotes count even while loading goes on, and "idle:none" needs
        // loading to be over and the remotes ready, so an unfinished start is not shown as having
        // none.
        if (m_browser.side() == BrowserModel::Side::local)
            return QStringLiteral("idle:local");
        if (!m_browser.app().remotes().isEmpty())
            return QStringLiteral("idle:remote");
        if (m_actions.loadingRemotes())
            return QStringLiteral("wait:Loading");
        if (m_actions.remotesReady())
            return QStringLiteral("idle:none");
        return QStringLiteral("wait:");
    case Kind::loading:
        return waiting;
    case Kind::loaded:
        // Having no rows during a refresh does not prove the folder empty, so this waits instead
        // of saying so too soon.
        if (m_browser.refreshing() || m_browser.settling())
            return waiting;
        return m_browser.filter().isEmpty() ? QStringLiteral("empty") : QStringLiteral("nomatch");
    case Kind::failed: {
        // Trying again is offered only if the sign-in is neither expired nor refused. The
        // failure's text joins the key, so a second failure in other words gets a new notice.
        QString action = QStringLiteral("again");
        if (m_browser.signInExpired())
            action = m_actions.canSignInAgain() ? QStringLiteral("signin") : QString();
        else if (m_browser.signInRefused())
            action.clear();
        return QStringLiteral("failed:") + action + QLatin1Char(':') + phase.text;
    }
    }
    return {};
}

QWidget* FileListView::makeState()
{
    const QString key = stateKey();
    m_stateButton = nullptr;
    const auto notice = [&](const QString& text, bool problem, std::optional<QString> icon,
                            QWidget* actions = nullptr) {
        m_showing = text;
        return new Notice(text, problem, std::move(icon), actions);
    };
    if (key == u"idle:local")
        return notice(QStringLiteral("Choose a place on this computer"), false,
                      QStringLiteral("folder.fill"));
    if (key == u"idle:remote")
        return notice(QStringLiteral("Choose a remote"), false, QStringLiteral("cloud"));
    if (key == u"idle:none") {
        CapsButton* add = button(m_env, QStringLiteral("Add remote"), QStringLiteral("plus.circle"),
                                 QStringLiteral("Add a Google Drive, a Dropbox or a server."));
        connect(add, &CapsButton::clicked, this,
                [this] { m_browser.setSheet(BrowserSheet(BrowserSheet::AddRemote{})); });
        m_stateButton = add;
        return notice(QStringLiteral("There are no remotes yet."), false, QStringLiteral("cloud"), add);
    }
    if (key == u"wait:Loading")
        return notice(QStringLiteral("Loading"), false, std::nullopt);
    if (key == u"empty")
        return notice(QStringLiteral("Empty folder"), false, QStringLiteral("folder.fill"));
    if (key == u"nomatch")
        return notice(QStringLiteral("No matches"), false, QStringLiteral("magnifyingglass"));
    if (key.startsWith(u"failed:")) {
        // Colons in the failure's text do no harm, since only section 1 is read:
        // "failed:again:Error: no route" gives "again", and "failed::Refused" gives an empty
        // action and no button.
        const QString action = key.section(QLatin1Char(':'), 1, 1);
        QWidget* actions = nullptr;
        if (action == u"signin") {
            CapsButton* again =
                button(m_env, QStringLiteral("Sign in again"), QStringLiteral("person.badge.key"),
                       QStringLiteral("Sign in to this remote again, in a terminal window."));
            connect(again, &CapsButton::clicked, this, [this] {
                if (const auto remote = m_browser.signInRemote())
                    m_actions.signInAgain(*remote);
            });
            actions = again;
        } else if (action == u"again") {
            CapsButton* again = button(m_env, QStringLiteral("Try again"), QStringLiteral("arrow.clockwise"),
                                       QStringLiteral("Try once more."));
            connect(again, &CapsButton::clicked, this, [this] {
                if (m_browser.location())
                    m_browser.load(*m_browser.location(), false);
            });
            actions = again;
        }
        m_stateButton = actions;
        return notice(m_browser.phase().text, true, QStringLiteral("exclamationmark.triangle.fill"), actions);
    }
    // Reached by "wait:", which has no words, so a bare widget keeps the area empty.
    m_showing.clear();
    return new QWidget;
}

// An unchanged key keeps the widget, so repeated model signals do not replace a button under the
// pointer.
void FileListView::showState()
{
    const QString key = stateKey();
    if (m_state && key == m_stateKey) {
        m_listing->setCurrentWidget(m_state);
        return;
    }
    m_stateKey = key;
    if (m_state) {
        // The old state leaves the stack at once but is destroyed only back in the event loop, so
        // a button whose click led here outlives its own signal.
        m_listing->removeWidget(m_state);
        m_state->deleteLater();
    }
    m_state = makeState();
    m_listing->addWidget(m_state);
    m_listing->setCurrentWidget(m_state);
}

// A width of 599 is narrow and 600 is not, the same limit the shared row applies when it paints.
void FileListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_narrow = width() < 600;
    if (m_header)
        m_header->setNarrow(m_narrow);
    if (m_rows)
        m_rows->setNarrow(m_narrow);
    if (m_table)
        m_table->setNarrow(m_narrow);
}

// Only ever raises the layout's own hint. A fractional least width is rounded up: 300.2 asks for
// 301.
QSize FileListView::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    if (m_rows)
        least.setWidth(std::max(least.width(), int(std::ceil(FileRow::leastWidth()))));
    if (m_table) {
        // The table's name column keeps twelve characters before the table scrolls sideways: its
        // least shows them and the size whole beside its scroll bar.
        const QHeaderView& head = *m_table->header();
        // A hidden size column asks for no room. With indentation 20, name 150, size 70, scroll
        // bar 14 and frame 1, the least is 20 + 150 + 70 + 14 + 2 = 256.
        const int size =
            head.isSectionHidden(FileListModel::sizeColumn) ? 0 : head.sectionSize(FileListModel::sizeColumn);
        const int table = m_table->indentation() + FinderCells::nameWidth(12) + size +
                          m_table->verticalScrollBar()->sizeHint().width() + 2 * m_table->frameWidth();
        least.setWidth(std::max(least.width(), table));
    }
    return least;
}

void FileListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

// One local file is enough: a drag of two files and a web link is taken, and dropEvent leaves the
// link out.
bool FileListView::wouldTake(const QMimeData* mime, const QPoint& at) const
{
    if (!mime || !mime->hasUrls() || !m_browser.canReach() || m_browser.atSharedWithMeTop())
        return false;
    // A drawn file row refuses what is dropped on it; the list around it does not take it instead.
    if (m_rows && m_pages->currentWidget() == m_standIn && m_listing->currentWidget() == m_rows) {
        // indexAt expects viewport coordinates, so the list's point is mapped first. Folder rows
        // and places without a row pass this test.
        const QModelIndex index = m_rows->indexAt(m_rows->viewport()->mapFrom(this, at));
        if (const RemoteEntry* entry = m_rows->listModel().entry(index); entry && !entry->isDir)
            return false;
    }
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

void FileListView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void FileListView::dragMoveEvent(QDragMoveEvent* event)
{
    const bool take = wouldTake(event->mimeData(), event->position().toPoint());
    // Moves arrive in a stream, so the ring is made or removed only when the answer changes;
    // m_dropping is true just while a ring exists.
    if (take != m_dropping) {
        m_dropping = take;
        if (take) {
            auto* ring = new DropRing(this);
            ring->setObjectName(QStringLiteral("dropRing"));
            ring->setGeometry(rect());
            ring->show();
            ring->raise();
        } else if (auto* ring = findChild<QWidget*>(QStringLiteral("dropRing"), Qt::FindDirectChildrenOnly)) {
            delete ring;
        }
    }
    if (take) {
        // Copy is set even if the source proposed a move, because a source may remove its files
        // after a move.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_dropping = false;
    delete findChild<QWidget*>(QStringLiteral("dropRing"), Qt::FindDirectChildrenOnly);
    event->accept();
}

// Qt sends no leave event after a drop, so the ring is cleared here, whether the drop is taken or
// not.
void FileListView::dropEvent(QDropEvent* event)
{
    const bool take = wouldTake(event->mimeData(), event->position().toPoint());
    m_dropping = false;
    delete findChild<QWidget*>(QStringLiteral("dropRing"), Qt::FindDirectChildrenOnly);
    if (!take) {
        event->ignore();
        return;
    }
    QList<QUrl> urls;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            urls.append(url);
    // The list that filesDropped returns is what gets uploaded, not the one passed in. If upload
    // returns false, the event is ignored and the source learns that nothing was taken.
    const QList<QUrl> sending = m_actions.filesDropped(m_browser, urls);
    if (m_actions.upload(m_browser, sending, std::nullopt)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace Ferrow
