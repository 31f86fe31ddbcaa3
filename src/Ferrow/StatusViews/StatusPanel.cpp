/*
 * Keeps a scrolling list of upload tasks and transfer jobs in step with the queue and the task
 * center, grouped under heads. Changes in jobs, tasks and settings go through scheduleRefresh,
 * which gathers them for one refreshNow. That pass drops rows whose task or job is gone, makes
 * missing ones, puts all in order and then gives transfer rows their new look if they are near the
 * viewport. The others are noted in m_stale, and catchUp looks at them once scrolling or a new
 * layout brings them near. A separate tick moves the texts that depend on time.
 */
#include "Ferrow/StatusViews/StatusPanel.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/StatusLinks/ShareStatusSheet.h"
#include "Ferrow/StatusViews/ClashBar.h"
#include "Ferrow/StatusViews/ClashQuestions.h"
#include "Ferrow/StatusViews/JobLook.h"
#include "Ferrow/StatusViews/StatusHost.h"
#include "Ferrow/StatusViews/TaskRow.h"
#include "Ferrow/StatusViews/TransferRow.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Transfer/TransferQueue.h"
#include "RcloneKit/Util/Format.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;
using RcloneKit::TransferJob;
using RcloneKit::TransferQueue;

namespace Ferrow {

namespace {

// Works on a copy, so the caller's environment keeps its own row width setting.
ViewEnv narrowed(ViewEnv env)
{
    env.narrowRows = true;
    return env;
}

} // namespace

// --- StatusGroupHead

StatusGroupHead::StatusGroupHead(StatusGroup group, qint64 count, QWidget* parent)
    : QWidget(parent), m_group(group), m_count(count)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 0);
    row->setSpacing(8);
    row->addWidget(
        new Eyebrow(StatusGroups::title(group), Palette::textTertiary(), std::nullopt, std::nullopt, this), 0,
        Qt::AlignBottom);
    row->addStretch(1);
    m_number = new BrandLabel(
        RcloneKit::Format::number(count),
        {Fonts::figures(13), Palette::textTertiary(), 1, Cut::none, Qt::AlignRight | Qt::AlignVCenter, 0},
        this);
    row->addWidget(m_number, 0, Qt::AlignBottom);
    setMinimumHeight(34);
    // Title and number are read out as one name, such as "Moving, 3", so setCount has to renew it
    // along with the label.
    setAccessibleName(StatusGroups::title(group) + u", "_s + RcloneKit::Format::number(count));
}

void StatusGroupHead::setCount(qint64 count)
{
    // refreshNow calls this for every shown group, also right after making its head, so an
    // unchanged count must cost nothing.
    if (count == m_count)
        return;
    m_count = count;
    m_number->setText(RcloneKit::Format::number(count));
    setAccessibleName(StatusGroups::title(m_group) + u", "_s + RcloneKit::Format::number(count));
}

// --- StatusPanel

StatusPanel::StatusPanel(const ViewEnv& env, StatusHost& host, QWidget* parent)
    : QWidget(parent), m_env(narrowed(env)), m_host(host)
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::panel());
    setPalette(colours);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* head = new QWidget(this);
    head->setFixedHeight(46);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(18, 0, 8, 0);
    headRow->setSpacing(0);
    headRow->addWidget(
        new Eyebrow(u"Status"_s, Palette::textTertiary(), u"arrow.up.arrow.down"_s, std::nullopt, head));
    headRow->addStretch(1);
    headRow->addSpacing(8);
    ViewEnv plain = m_env;
    const auto button = [&](QString symbol, QString label, QString help) {
        auto* action = new RowAction(
            plain, {std::move(label), std::move(symbol), false, std::move(help), TipSide::below}, head);
        headRow->addWidget(action);
        return action;
    };
    m_details = button(u"list.bullet.rectangle"_s, u"Details"_s,
                       u"Show each transfer's figures and every file, or hide them."_s);
    m_stopAll = button(u"stop.fill"_s, u"Stop all"_s, u"Stop everything that is running."_s);
    m_clear = button(u"xmark.bin"_s, u"Clear finished"_s,
                     u"Remove finished items from this list. The files stay where they are."_s);
    m_hide = button(u"chevron.down"_s, u"Hide"_s, u"Hide the status panel. Transfers keep running."_s);
    m_column->addWidget(head);
    m_column->addWidget(new Hairline(false, this));

    m_notice = new Notice(u"No transfers"_s, false, u"arrow.up.arrow.down"_s, nullptr, this);
    m_column->addWidget(m_notice, 1);

    // Made without a parent, since setWidget below hands it over to the scroll area.
    m_sections = new QWidget;
    m_sectionColumn = new QVBoxLayout(m_sections);
    m_sectionColumn->setContentsMargins(0, 0, 0, 0);
    m_sectionColumn->setSpacing(0);
    // The stretch takes up the spare height, so a short list stays at the top. It is an item
    // without a widget, which the walks over this column have to expect.
    m_sectionColumn->addStretch(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(m_env.isSnapshot ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_scroll->setWidget(m_sections);
    // QScrollArea turns the background fill of its widget on in setWidget, so switching it off has
    // to come after that call for the panel's colour to show through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_sections->setAutoFillBackground(false);
    m_column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &StatusPanel::catchUp);

    // Only the setting is changed here. The settings' own signal then brings the refresh, so a
    // change made elsewhere takes the same path.
    connect(m_details, &RowAction::clicked, this, [this] {
        AppSettings& settings = m_host.settings();
        settings.setShowTransferDetails(!settings.showTransferDetails());
    });
    connect(m_stopAll, &RowAction::clicked, this, [this] {
        m_host.queue().stopAll();
        scheduleRefresh();
    });
    connect(m_clear, &RowAction::clicked, this, [this] {
        // The ended tasks go first: the ended pass jobs of a task still listed stay, since the task
        // reads them for as long as it is listed.
        if (UploadTaskCenter* center = m_host.uploadTasks())
            center->clearFinished();
        TransferQueue& queue = m_host.queue();
        // clearableJobs returns a list of its own, so removing jobs from the queue does not
        // disturb the loop.
        for (const TransferQueue::Job& job : clearableJobs())
            queue.remove(job);
        scheduleRefresh();
    });
    connect(m_hide, &RowAction::clicked, this, &StatusPanel::hidePanel);

    // A burst of changes ends in one refresh after kRefreshMs. The timer has to exist before the
    // first refreshNow, which stops it.
    m_gather = new QTimer(this);
    m_gather->setSingleShot(true);
    m_gather->setInterval(kRefreshMs);
    connect(m_gather, &QTimer::timeout, this, &StatusPanel::refreshNow);
    connect(&m_host.queue(), &TransferQueue::jobsChanged, this, &StatusPanel::scheduleRefresh);
    // Of all settings only this one alters the rows; the others cause no refresh.
    connect(&m_host.settings(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == u"showTransferDetails"_s)
            scheduleRefresh();
    });
    connect(&m_host.clashes(), &ClashQuestions::changed, this, &StatusPanel::placeClashBar);
    // A snapshot gets no ticking timer, so its texts do not move with time by themselves.
    if (!m_env.isSnapshot) {
        m_tick = new QTimer(this);
        m_tick->setInterval(1000);
        connect(m_tick, &QTimer::timeout, this, &StatusPanel::tick);
        m_tick->start();
    }
    // Neither call waits for a signal: clash questions and jobs that exist already must show from
    // the start.
    placeClashBar();
    refreshNow();
}

StatusPanel::~StatusPanel() = default;

void StatusPanel::hidePanel()
{
    m_host.setShowTransfers(false);
}

// Makes the bar when the first question opens and drops it when none is left. Calls in between
// change nothing here.
void StatusPanel::placeClashBar()
{
    const bool open = m_host.clashes().count() >= 1;
    if (open && !m_clashBar) {
        // Index 2 is the place after the head and the hairline, so the bar stands above the notice
        // and the list.
        m_clashBar = new ClashBar(m_env, m_host.clashes(), this);
        m_column->insertWidget(2, m_clashBar);
    } else if (!open && m_clashBar) {
        // A bar shown again later starts with its switch off, so it is made anew.
        m_clashBar->hide();
        // Deletion waits for the event loop, so a call that began inside the bar can still return
        // to it. Clearing the pointer at once lets a new question make a new bar.
        m_clashBar->deleteLater();
        m_clashBar = nullptr;
    }
}

// The callback goes to the file memos and may be called after the panel is gone; the guarded
// pointer then makes it do nothing.
std::function<void()> StatusPanel::lookSoon()
{
    return [panel = QPointer<StatusPanel>(this)] {
        if (panel)
            panel->scheduleRefresh();
    };
}

// A running timer is not started again. A steady stream of changes therefore cannot keep putting
// off the refresh, which falls due one interval after the first of them.
void StatusPanel::scheduleRefresh()
{
    if (!m_gather->isActive())
        m_gather->start();
}

void StatusPanel::watchJobs()
{
    // Runs on every refresh, so a job whose entry is still set is passed over; connecting it again
    // would call scheduleRefresh several times for one change. Jobs of uploads are watched too,
    // although they get no row of their own.
    for (const TransferQueue::Job& job : m_host.queue().jobs()) {
        if (m_watched.contains(job->id()) && m_watched.value(job->id()))
            continue;
        m_watched.insert(job->id(), job.get());
        connect(job.get(), &TransferJob::changed, this, &StatusPanel::scheduleRefresh);
    }
}

bool StatusPanel::showsNotice() const
{
    // isHidden asks for the notice's own flag, so the answer is right even while the panel itself
    // is not on screen.
    return !m_notice->isHidden();
}

QList<StatusGroupHead*> StatusPanel::groupHeads() const
{
    QList<StatusGroupHead*> heads;
    // Read from the column and not from m_heads, so the heads come in screen order and those of
    // empty groups are missing.
    for (int i = 0; i < m_sectionColumn->count(); ++i)
        if (auto* head = qobject_cast<StatusGroupHead*>(m_sectionColumn->itemAt(i)->widget()))
            heads.append(head);
    return heads;
}

QList<TaskRow*> StatusPanel::taskRows() const
{
    QList<TaskRow*> rows;
    for (int i = 0; i < m_sectionColumn->count(); ++i)
        if (auto* row = qobject_cast<TaskRow*>(m_sectionColumn->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

QList<TransferQueue::Job> StatusPanel::clearableJobs() const
{
    // Gathers the jobs that tasks still under way refer to. A finished job of such a task is held
    // back, and becomes clearable once the task has ended or has left the list.
    QSet<const TransferJob*> read;
    if (const UploadTaskCenter* center = m_host.uploadTasks())
        for (const UploadTask* task : center->tasks())
            if (!task->state().isEnded())
                for (const TransferQueue::Job& job : task->jobs())
                    read.insert(job.get());
    QList<TransferQueue::Job> ended;
    for (const TransferQueue::Job& job : m_host.queue().jobs())
        if (job->state().isFinished() && !read.contains(job.get()))
            ended.append(job);
    return ended;
}

QList<QWidget*> StatusPanel::allRows() const
{
    QList<QWidget*> rows;
    for (int i = 0; i < m_sectionColumn->count(); ++i) {
        QWidget* widget = m_sectionColumn->itemAt(i)->widget();
        // Heads and the closing stretch are passed over, which leaves task rows and transfer rows
        // in screen order.
        if (qobject_cast<TaskRow*>(widget) || qobject_cast<TransferRow*>(widget))
            rows.append(widget);
    }
    return rows;
}

void StatusPanel::watchTasks()
{
    UploadTaskCenter* center = m_host.uploadTasks();
    if (!center)
        return;
    // The center is asked for on every refresh, so one that appears late or is replaced gets
    // connected as well, and the same one is connected only once.
    if (m_watchedCenter != center) {
        m_watchedCenter = center;
        connect(center, &UploadTaskCenter::listChanged, this, &StatusPanel::scheduleRefresh);
    }
    for (UploadTask* task : center->tasks()) {
        if (m_watchedTasks.contains(task->id()) && m_watchedTasks.value(task->id()))
            continue;
        m_watchedTasks.insert(task->id(), task);
        connect(task, &UploadTask::changed, this, &StatusPanel::scheduleRefresh);
    }
}

void StatusPanel::act(const QUuid& id, TaskParts::Act act)
{
    UploadTaskCenter* center = m_host.uploadTasks();
    // The row passes an id and not the task, as the task may have left the list before the button
    // is pressed. In that case nothing happens.
    UploadTask* task = center ? center->task(id) : nullptr;
    if (!task)
        return;
    using Act = TaskParts::Act;
    switch (act) {
    // Three different buttons lead to the same call; they differ in their act, not in what the
    // center is asked to do.
    case Act::startNow:
    case Act::checkNow:
    case Act::skip:
        center->startNow(*task);
        break;
    case Act::tryNow:
        // The hold is tested again at the moment of the press, since it can have ended after the
        // row was last drawn. The queue is pumped only when a job was really told to try.
        if (TransferJob* held = task->heldToTryAgain(); held && held->waitsToTryAgain()) {
            held->tryNow(m_host.clock().now());
            m_host.queue().pump();
        }
        break;
    case Act::cancel:
        center->cancel(*task);
        break;
    case Act::openReport:
        if (task->reportPath())
            m_host.desktop().open(*task->reportPath());
        break;
    case Act::runAgain:
        // The handler is optional, and without one the press only causes the refresh below.
        if (m_runAgain)
            m_runAgain(*task);
        break;
    case Act::show:
        // Only the first item is revealed, and a task without items has nothing to reveal.
        if (!task->spec().items.isEmpty())
            m_host.desktop().reveal(task->spec().items.first().path);
        break;
    case Act::clear:
        // The task is not used again after its removal; what follows is only the refresh that
        // takes its row away.
        center->remove(*task);
        break;
    case Act::share:
        share(*task);
        break;
    }
    scheduleRefresh();
}

void StatusPanel::share(UploadTask& task)
{
    StatusLinkModel* links = m_host.statusLinks();
    TaskRow* row = m_taskRows.value(task.id());
    if (!links || !row)
        return;
    // A row has one sheet at most: a second press brings the open one to the front instead of
    // making another.
    if (SheetFrame* open = row->shareSheet()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // A refresh may delete the row while its sheet is still open, so the closing callback holds
    // the row through a guarded pointer.
    QPointer<TaskRow> shown(row);
    SheetFrame* sheet = ShareStatusSheet::make(m_env, task, *links, window(), [shown] {
        if (shown)
            shown->setShareSheet(nullptr);
    });
    // Noted before the sheet opens, so that a further press finds it. The optional m_placeSheet
    // also gets its turn before opening.
    row->setShareSheet(sheet);
    if (m_placeSheet)
        m_placeSheet(*sheet);
    sheet->open();
}

void StatusPanel::lookAgain(TaskRow& row, const UploadTask& task, const QDateTime& now,
                            RcloneKit::ContinuousClock::Instant instant, bool details)
{
    const TaskLook look = TaskLook::of(task, now, instant,
                                       [this](const QString& remote) { return m_host.remoteLabel(remote); });
    const QList<TransferQueue::Job> jobs = task.jobs();
    // Between passes and once the task has ended no job is left to show the files of: the memo of the
    // last pass's lines goes, rather than staying with the row as long as the task is listed.
    if (jobs.isEmpty()) {
        m_taskFiles.erase(&row);
        row.setLook(look, now, details, {}, m_host.statusLinks() != nullptr, m_zone);
        return;
    }
    // One memo for each row, made at the first look that has jobs and used again by later ones.
    // When it has made its lines, lookSoon asks for another refresh to show them.
    std::unique_ptr<TaskFilesMemo>& kept = m_taskFiles[&row];
    if (!kept) {
        kept = std::make_unique<TaskFilesMemo>(!m_env.isSnapshot);
        kept->whenMade(lookSoon());
    }
    TaskFilesMemo* memo = kept.get();
    // The closure holds copies of the job pointers, which keeps those jobs alive, but it only
    // borrows the memo, which m_taskFiles owns. The entry therefore has to last as long as the row
    // uses this closure.
    const auto files = [memo, jobs, instant] {
        QList<const TransferJob*> present;
        for (const TransferQueue::Job& job : jobs)
            if (job)
                present.append(job.get());
        return memo->of(present, instant);
    };
    row.setLook(look, now, details, files, m_host.statusLinks() != nullptr, m_zone);
}

QList<TransferRow*> StatusPanel::rows() const
{
    QList<TransferRow*> rows;
    for (int i = 0; i < m_sectionColumn->count(); ++i)
        if (auto* row = qobject_cast<TransferRow*>(m_sectionColumn->itemAt(i)->widget()))
            rows.append(row);
    return rows;
}

// The order of the steps matters: watch what is new, drop what is gone, build the order, place the
// rows, and only then judge by geometry which of them to look at.
void StatusPanel::refreshNow()
{
    // This pass covers whatever a waiting timer was going to do, so the timer is stopped.
    m_gather->stop();
    ++m_refreshes;
    TransferQueue& queue = m_host.queue();
    watchJobs();
    // Both times are taken once, so the rows looked at in this pass agree with each other.
    const QDateTime now = this->now();
    const auto instant = m_host.clock().now();
    const bool details = m_host.settings().showTransferDetails();

    m_details->setFilled(details);
    m_stopAll->control()->setOn(queue.activeCount() > 0);
    UploadTaskCenter* center = m_host.uploadTasks();
    watchTasks();
    m_clear->control()->setOn(!clearableJobs().isEmpty() || (center && center->hasFinished()));

    QHash<StatusGroup, QList<UploadTask*>> tasksByGroup;
    QSet<QUuid> listedTasks;
    if (center) {
        for (UploadTask* task : center->tasks()) {
            tasksByGroup[statusGroup(*task)].append(task);
            listedTasks.insert(task->id());
        }
    }
    for (auto it = m_taskRows.begin(); it != m_taskRows.end();) {
        if (listedTasks.contains(it.key())) {
            ++it;
            continue;
        }
        // The row stays in the column until it is really deleted, so it is hidden first. As
        // deleteLater leaves it alive for now, its address still serves as the key just below.
        it.value()->hide();
        it.value()->deleteLater();
        m_taskFiles.erase(it.value());
        // Taking the entry out lets a task with the same id be connected again later. The pointer
        // is null when the task has already been destroyed, and then there is nothing to
        // disconnect.
        if (const QPointer<QObject> watched = m_watchedTasks.take(it.key()))
            disconnect(watched, nullptr, this, nullptr);
        it = m_taskRows.erase(it);
    }

    QHash<StatusGroup, QList<TransferQueue::Job>> byGroup;
    QSet<QUuid> present;
    for (const TransferQueue::Job& job : queue.ordered()) {
        // Such a job is left out of both the rows and the counts: a moving task with two jobs and
        // one moving download give the group "Moving" a count of 2.
        if (job->belongsToUpload())
            continue;
        byGroup[statusGroup(*job)].append(job);
        present.insert(job->id());
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        // These collections are keyed by the row's address. An entry left behind could later be
        // taken for that of a new row at the same address, which would then pass as already looked
        // at.
        m_looked.remove(it.value());
        m_files.erase(it.value());
        m_stale.remove(it.value());
        m_watched.remove(it.key());
        it = m_rows.erase(it);
    }

    QList<QWidget*> order;
    QList<std::pair<TransferRow*, TransferQueue::Job>> looks;
    for (StatusGroup group : StatusGroups::all()) {
        const QList<TransferQueue::Job>& jobs = byGroup.value(group);
        const QList<UploadTask*>& tasks = tasksByGroup.value(group);
        StatusGroupHead*& head = m_heads[group];
        // The head of an empty group is hidden and kept. When the group fills again it is back in
        // the order, and placeInOrder shows it.
        if (jobs.isEmpty() && tasks.isEmpty()) {
            if (head)
                head->hide();
            continue;
        }
        // Tasks and jobs count alike, and the loops below put the tasks first.
        const qint64 count = jobs.size() + tasks.size();
        if (!head)
            head = new StatusGroupHead(group, count, m_sections);
        head->setCount(count);
        order.append(head);
        for (UploadTask* task : tasks) {
            TaskRow*& row = m_taskRows[task->id()];
            if (!row) {
                // The id is captured instead of the task, and act looks the task up at each press.
                const QUuid id = task->id();
                row = new TaskRow(
                    m_env, [this, id](TaskParts::Act a) { act(id, a); }, m_sections);
            }
            order.append(row);
            lookAgain(*row, *task, now, instant, details);
        }
        for (const TransferQueue::Job& job : jobs) {
            TransferRow*& row = m_rows[job->id()];
            if (!row) {
                // The row's buttons must not keep a removed job alive, so they hold it weakly and
                // lock it when pressed.
                std::weak_ptr<TransferJob> weak = job;
                TransferRow::Actions actions;
                actions.tryNow = [this, weak] {
                    const auto held = weak.lock();
                    if (!held || !held->waitsToTryAgain())
                        return;
                    held->tryNow(m_host.clock().now());
                    m_host.queue().pump();
                };
                actions.stop = [this, weak] {
                    const auto stopping = weak.lock();
                    if (!stopping)
                        return;
                    TransferQueue& q = m_host.queue();
                    // The queue is pumped here only if the job has already left its active state
                    // when stop returns. Saving and the activity callback come after the stop, so
                    // they meet the job as the stop left it.
                    stopping->stop();
                    if (!stopping->isActive())
                        q.pump();
                    q.saveRunning();
                    if (q.onActivityChange)
                        q.onActivityChange();
                    scheduleRefresh();
                };
                actions.show = [this](const QString& path) { m_host.desktop().reveal(path); };
                actions.clear = [this, weak] {
                    if (const auto ended = weak.lock())
                        m_host.queue().remove(ended);
                    scheduleRefresh();
                };
                row = new TransferRow(m_env, std::move(actions), m_sections);
            }
            order.append(row);
            looks.append({row, job});
        }
    }
    placeInOrder(order);
    // Rows out of sight keep their last look until they come into view: a statistics tick costs
    // the rows on screen, not every row of a long list.
    const QRect seen = visibleArea();
    // A row never looked at gets its look wherever it stands, since it would otherwise be blank
    // and have no proper height. A snapshot looks at every row because no scrolling will follow.
    for (const auto& [row, job] : looks) {
        if (m_env.isSnapshot || !m_looked.contains(row) || row->geometry().intersects(seen)) {
            lookAgain(*row, *job, now, instant, details);
        } else {
            m_stale.insert(row);
        }
    }
    // New looks may change heights and bring other rows into view once the layout has settled.
    if (!m_stale.isEmpty())
        QTimer::singleShot(0, this, &StatusPanel::catchUp);
    // Jobs that belong to uploads are not in present, so on their own they do not keep the notice
    // away.
    const bool empty = present.isEmpty() && listedTasks.isEmpty();
    if (empty)
        m_notice->label()->setText(m_host.emptyText().value_or(u"No transfers"_s));
    // Exactly one of the notice and the list is shown, and it takes the height that is left.
    m_notice->setVisible(empty);
    m_scroll->setVisible(!empty);
}

void StatusPanel::placeInOrder(const QList<QWidget*>& order)
{
    // The stretch has no widget and is passed over, so the comparison is between rows and heads
    // alone.
    QList<QWidget*> standing;
    for (int i = 0; i < m_sectionColumn->count(); ++i)
        if (QWidget* widget = m_sectionColumn->itemAt(i)->widget())
            standing.append(widget);
    // The same rows in the same order: the column is left alone, so a tick costs no new layout.
    if (standing == order)
        return;
    // Deleting a layout item leaves its widget alive. The stretch goes as well and is added again
    // at the end.
    while (m_sectionColumn->count() > 0)
        delete m_sectionColumn->takeAt(0);
    for (QWidget* widget : order) {
        m_sectionColumn->addWidget(widget);
        widget->show();
    }
    m_sectionColumn->addStretch(1);
    // Rows that changed places are judged in sight by where they stand now.
    m_sectionColumn->activate();
}

QRect StatusPanel::visibleArea() const
{
    // A screen's height of rows above and below the viewport is looked at too, so a short scroll
    // shows rows already up to date.
    const QWidget* viewport = m_scroll->viewport();
    // The viewport's top left in the coordinates of the list, which are also those of each row's
    // geometry; y is how far the list is scrolled.
    const QPoint top = m_sections->mapFrom(viewport, QPoint(0, 0));
    // The floor of 200 keeps the area useful while the viewport is still very low or not laid out
    // yet.
    const int h = std::max(viewport->height(), 200);
    // With a viewport 400 high scrolled down by 1000, the area starts at 600 and is 1200 high, so
    // it reaches to 1800.
    return QRect(0, top.y() - h, m_sections->width(), 3 * h);
}

void StatusPanel::lookAgain(TransferRow& row, const TransferJob& job, const QDateTime& now,
                            RcloneKit::ContinuousClock::Instant instant, bool details)
{
    // The closure given to the row borrows both the job and the memo and keeps neither alive. The
    // row is taken away by the refresh that no longer finds its job in the queue.
    const TransferJob* shown = &job;
    std::unique_ptr<FilesMemo>& kept = m_files[&row];
    if (!kept) {
        kept = std::make_unique<FilesMemo>(!m_env.isSnapshot);
        kept->whenMade(lookSoon());
    }
    FilesMemo* memo = kept.get();
    row.setLook(
        JobLook::of(job, now, instant), now, details,
        [shown, memo, instant] { return memo->of(*shown, instant); }, m_zone);
    // From now on the row may be passed over while out of sight, and it no longer waits for
    // catchUp.
    m_looked.insert(&row);
    m_stale.remove(&row);
}

void StatusPanel::catchUp()
{
    if (m_stale.isEmpty())
        return;
    const QRect seen = visibleArea();
    const QDateTime now = this->now();
    const auto instant = m_host.clock().now();
    const bool details = m_host.settings().showTransferDetails();
    // Walks the jobs and not m_stale, because lookAgain takes rows out of that set. Jobs without a
    // row yield null, and stale rows still out of sight stay in the set.
    for (const TransferQueue::Job& job : m_host.queue().jobs()) {
        TransferRow* row = m_rows.value(job->id());
        if (row && m_stale.contains(row) && row->geometry().intersects(seen))
            lookAgain(*row, *job, now, instant, details);
    }
}

// Puts the panel on a time given from outside. The timer goes, so time no longer moves by itself,
// and one tick shows the new time at once. Deleting a null timer, as in a snapshot, does nothing.
void StatusPanel::followTime(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    delete m_tick;
    m_tick = nullptr;
    tick();
}

QDateTime StatusPanel::now() const
{
    // An empty function, also one passed to followTime, falls back to the host's wall clock.
    return m_now ? m_now() : m_host.wallClock().now();
}

// Hands the present time to the rows near the viewport without building new looks, which makes it
// much lighter than a refresh.
void StatusPanel::tick()
{
    const QDateTime now = this->now();
    const QRect seen = visibleArea();
    // as_const keeps the loop from detaching the hash, which would copy it if it were shared.
    for (TransferRow* row : std::as_const(m_rows))
        if (row->geometry().intersects(seen))
            row->tick(now, m_zone);
    for (TaskRow* row : std::as_const(m_taskRows))
        if (row->geometry().intersects(seen))
            row->tick(now, m_zone);
}

} // namespace Ferrow
