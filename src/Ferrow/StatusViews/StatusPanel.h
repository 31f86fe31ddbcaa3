#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/ClashBar.h"
#include "Ferrow/StatusViews/FilesMemo.h"
#include "Ferrow/StatusViews/StatusGroup.h"

#include "RcloneKit/Async/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>
#include <optional>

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
class StatusHost;
class TransferRow;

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
// while questions are open, and the jobs in their groups (needs you, moving, waiting, finished). Rows
// are kept per job and told each change in place; changes are gathered into at most ten redraws a
// second, and a one-second tick moves countdowns and the detail's clock. Rows are always narrow here.
class StatusPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusPanel)

public:
    static constexpr int kRefreshMs = 100;

    StatusPanel(const ViewEnv& env, StatusHost& host, QWidget* parent = nullptr);
    ~StatusPanel() override;

    // Draws every row from the models now rather than at the next gathered redraw.
    void refreshNow();
    // Hides the panel; transfers go on. (QWidget::hide would only hide the widget.)
    void hidePanel();
    void setZone(const QTimeZone& zone) { m_zone = zone; }

    // --- What tests and pictures look at
    bool showsNotice() const;
    ClashBar* clashBar() const { return m_clashBar; }
    QList<StatusGroupHead*> groupHeads() const;
    TransferRow* rowFor(const QUuid& job) const { return m_rows.value(job); }
    // Rows in the order they stand.
    QList<TransferRow*> rows() const;
    RowAction* detailsButton() const { return m_details; }
    RowAction* stopAllButton() const { return m_stopAll; }
    RowAction* clearButton() const { return m_clear; }
    RowAction* hideButton() const { return m_hide; }
    // Redraws made so far (for the tests of the gathering).
    int refreshes() const { return m_refreshes; }

private:
    void scheduleRefresh();
    void tick();
    void watchJobs();
    void placeClashBar();
    void placeInOrder(const QList<QWidget*>& order);
    QRect visibleArea() const;
    void lookAgain(TransferRow& row, const RcloneKit::TransferJob& job, const QDateTime& now,
                   RcloneKit::ContinuousClock::Instant instant, bool details);
    // Rows that came into view since their job last changed take their look now.
    void catchUp();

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
    QHash<TransferRow*, FilesMemo> m_files;
    QHash<QUuid, QPointer<QObject>> m_watched;
    QTimer* m_gather = nullptr;
    QTimer* m_tick = nullptr;
    int m_refreshes = 0;
};

} // namespace Ferrow
