#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/ClashBar.h"
#include "Ferrow/StatusViews/FilesMemo.h"
#include "Ferrow/StatusViews/StatusGroup.h"
#include "Ferrow/StatusViews/TaskParts.h"

#include "RcloneKit/Async/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace RcloneKit {
class TransferJob;
}

class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace Ferrow {

class BrandLabel;
class Notice;
class RowAction;
class SheetFrame;
class StatusHost;
class TaskRow;
class TransferRow;
class UploadTask;

// The head of one group of the status list: its title and how many rows stand under it.
class StatusGroupHead final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusGroupHead)

public:
    StatusGroupHead(StatusGroup group, qint64 count, QWidget* parent = nullptr);
    void setCount(qint64 count);
    StatusGroup group() const { return m_group; }
    qint64 count() const { return m_count; }

private:
    StatusGroup m_group;
    qint64 m_count;
    BrandLabel* m_number = nullptr;
};

// The column of every transfer: a head with Details, Stop all, Clear finished and Hide, the clash bar
// while questions are open, and the upload tasks and jobs in their groups (needs you, moving,
// waiting, finished), the tasks of a group before its jobs; a job of an upload task shows in its
// task's row, never on its own. Rows are kept per job and per task and told each change in place; changes are
// gathered into at most four redraws a second (rclone's figures come twice a second; files landing by the
// hundred need no more), and a one-second tick moves countdowns and the detail's clock.
// Rows are always narrow here.
class StatusPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusPanel)

public:
    static constexpr int kRefreshMs = 250;

    StatusPanel(const ViewEnv& env, StatusHost& host, QWidget* parent = nullptr);
    ~StatusPanel() override;

    // Draws every row from the models now rather than at the next gathered redraw.
    void refreshNow();
    // Hides the panel; transfers go on. (QWidget::hide would only hide the widget.)
    void hidePanel();
    void setZone(const QTimeZone& zone) { m_zone = zone; }
    // Sets the same upload up again (the window opens the upload sheet with the task's upload); none
    // leaves Run again doing nothing.
    void setRunAgain(std::function<void(const UploadTask&)> runAgain) { m_runAgain = std::move(runAgain); }
    // Where the window puts a sheet the panel opens (the room the window's other sheets open in);
    // none leaves the placing to the dialog.
    void setPlaceSheet(std::function<void(SheetFrame&)> place) { m_placeSheet = std::move(place); }

    // --- What tests and pictures look at
    bool showsNotice() const;
    ClashBar* clashBar() const { return m_clashBar; }
    QList<StatusGroupHead*> groupHeads() const;
    TransferRow* rowFor(const QUuid& job) const { return m_rows.value(job); }
    // Rows in the order they stand.
    QList<TransferRow*> rows() const;
    TaskRow* taskRowFor(const QUuid& task) const { return m_taskRows.value(task); }
    QList<TaskRow*> taskRows() const;
    // Task rows and job rows together, in the order they stand.
    QList<QWidget*> allRows() const;
    RowAction* detailsButton() const { return m_details; }
    RowAction* stopAllButton() const { return m_stopAll; }
    RowAction* clearButton() const { return m_clear; }
    RowAction* hideButton() const { return m_hide; }
    // Redraws made so far (for the tests of the gathering).
    int refreshes() const { return m_refreshes; }
    // From here on the panel reads the present from `now`, the window's one reading that the top bar
    // counts down from too, and its countdowns move only when tick() is called, never at a tick of
    // the panel's own: two countdowns of one upload then never show different seconds.
    void followTime(std::function<QDateTime()> now);
    // The clock moved: the countdowns, hold sentences and clock-bound cells of the rows in sight follow.
    void tick();

private:
    QDateTime now() const;
    void scheduleRefresh();
    // Lines made on a worker are looked at with the next refresh.
    std::function<void()> lookSoon();
    void watchJobs();
    void placeClashBar();
    void placeInOrder(const QList<QWidget*>& order);
    QRect visibleArea() const;
    void lookAgain(TransferRow& row, const RcloneKit::TransferJob& job, const QDateTime& now,
                   RcloneKit::ContinuousClock::Instant instant, bool details);
    // Rows that came into view since their job last changed take their look now.
    void catchUp();
    void watchTasks();
    // The ended jobs Clear finished takes: every one but the pass jobs of a task that goes on.
    QList<std::shared_ptr<RcloneKit::TransferJob>> clearableJobs() const;
    void lookAgain(TaskRow& row, const UploadTask& task, const QDateTime& now,
                   RcloneKit::ContinuousClock::Instant instant, bool details);
    void act(const QUuid& task, TaskParts::Act act);
    // Opens the task's status-link sheet over the window, or brings it forward when it is open.
    void share(UploadTask& task);

    ViewEnv m_env;
    StatusHost& m_host;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    RowAction* m_details = nullptr;
    RowAction* m_stopAll = nullptr;
    RowAction* m_clear = nullptr;
    RowAction* m_hide = nullptr;
    QVBoxLayout* m_column = nullptr;
    QPointer<ClashBar> m_clashBar;
    Notice* m_notice = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_sections = nullptr;
    QVBoxLayout* m_sectionColumn = nullptr;
    QHash<StatusGroup, StatusGroupHead*> m_heads;
    QHash<QUuid, TransferRow*> m_rows;
    QSet<TransferRow*> m_looked;
    QSet<TransferRow*> m_stale;
    std::unordered_map<TransferRow*, std::unique_ptr<FilesMemo>> m_files;
    QHash<QUuid, QPointer<QObject>> m_watched;
    QHash<QUuid, TaskRow*> m_taskRows;
    // The file lines of each task's pass jobs, by row and job.
    std::unordered_map<TaskRow*, std::unique_ptr<TaskFilesMemo>> m_taskFiles;
    QHash<QUuid, QPointer<QObject>> m_watchedTasks;
    QPointer<QObject> m_watchedCenter;
    std::function<void(const UploadTask&)> m_runAgain;
    std::function<void(SheetFrame&)> m_placeSheet;
    QTimer* m_gather = nullptr;
    QTimer* m_tick = nullptr;
    std::function<QDateTime()> m_now;
    int m_refreshes = 0;
};

} // namespace Ferrow
