/*
 * Holds the checks of `FinderListSteps` that go beyond one list: opening a folder and the preview,
 * the Filter command, drops of local files on the remote list, and folder sizes. They work on the
 * panels, tables, window and scratch folder that `start()` stored, and `frontChecks()` also needs
 * the `front` flag that `clicks()` sets. Each acts on the widgets or models, polls until the
 * effect shows or a limit passes, and writes the outcome. `drops()` leaves the single drop to
 * `dropOn()`, which returns what happened as a `Sent`.
 */
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/FileListModel.h"
#include "Ferrow/BrowserViews/FinderTable.h"
#include "Ferrow/SelfTest/FinderListSteps.h"
#include "Ferrow/SelfTest/ProbeConditions.h"
#include "Ferrow/SelfTest/ProbeInput.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/SelfTest/SelfTestRun.h"
#include "Ferrow/Uploads/UploadTask.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Window/BrowserCommands.h"
#include "Ferrow/Window/RootWindow.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace Conditions = ProbeConditions;

namespace {

// The item titled `title` of the menu bar's menu titled `menu`, both read without their '&'.
QAction* menuItem(QWidget& window, const QString& menu, const QString& title)
{
    auto* main = qobject_cast<QMainWindow*>(&window);
    if (!main)
        return nullptr;
    // `text()` returns a copy, so taking the '&' out leaves the action's own shortcut letter
    // alone: "&View" is matched as "View" and still shows as before.
    for (QAction* item : main->menuBar()->actions())
        if (item->menu() && item->text().remove(u'&') == menu) {
            for (QAction* entry : item->menu()->actions())
                if (entry->text().remove(u'&') == title)
                    return entry;
            // The first menu with the title decides; a later one of the same title is not
            // searched.
            return nullptr;
        }
    return nullptr;
}

// A preview that exists but is hidden counts as not shown, as does a missing list.
bool previewShown(const FinderTable* list)
{
    return list && list->preview() && list->preview()->isVisible();
}

} // namespace

QCoro::Task<void> FinderListSteps::frontChecks()
{
    BrowserModel* const remote = &run.browser;
    if (!front) {
        run.write(QStringLiteral("finder list: double-click not tried (the window stays behind)"));
        run.write(QStringLiteral("finder list: Space and Ctrl+F not tried (the window stays behind)"));
        co_return;
    }
    // Rows are looked up by name each time, since their numbers follow the panel's sorting.
    if (const std::optional<int> sub = Conditions::row(*remote, QStringLiteral("sub"))) {
        co_await toFront();
        ProbeInput::click(*remoteList, *sub, 2, Qt::NoModifier);
        // Asks for the path and the loaded phase together, so a folder whose listing is still on
        // its way does not count as opened.
        const std::function<bool()> inside = [remote] {
            return remote->location() && remote->location()->path == u"sub" &&
                   remote->phase().kind == BrowserModel::Phase::Kind::loaded;
        };
        const bool opened = co_await run.wait(4, inside);
        run.write(QStringLiteral("finder list: double-click opens a folder=%1 %2")
                      .arg(ReportWords::boolean(opened), verdict(opened)));
        // Goes back only if the folder opened; otherwise the step back would leave from somewhere
        // else.
        if (opened)
            remote->goBack();
        // The drops later count on the remote panel standing at its top, hence the wait here
        // before going on.
        const std::function<bool()> atTop = [remote] { return Conditions::shows(*remote, QString()); };
        co_await run.wait(8, atTop);
        co_await pause(0.3);
    } else {
        run.write(QStringLiteral("finder list: double-click not tried (the window stays behind)"));
    }
    co_await toFront();

    BrowserModel* const local = mac;
    FinderTable* const left = macList;
    const std::optional<int> one = Conditions::row(*local, QStringLiteral("one.txt"));
    co_await focusOn(left);
    if (!one) {
        run.write(QStringLiteral("finder list: the local panel's throwaway folder is not as made PROBLEM"));
    } else {
        const int row = *one;
        // Makes this row the table's only choice. The panel's model learns of it separately, so
        // the wait that follows looks at the model before the key is sent.
        left->selectionModel()->select(left->model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const std::function<bool()> chosen = [local, row] { return Conditions::chosenExactly(*local, row); };
        co_await run.wait(2, chosen);
        co_await pause(0.3);
        // The same key is sent twice: the first is to open the preview, the second to close it.
        ProbeInput::key(*window, Qt::Key_Space, QStringLiteral(" "));
        const std::function<bool()> showing = [left] { return previewShown(left); };
        const bool shown = co_await run.wait(4, showing);
        ProbeInput::key(*window, Qt::Key_Space, QStringLiteral(" "));
        // Also true at once when the preview never opened, which is why the verdict asks for
        // `shown` and `closed` together.
        const std::function<bool()> hidden = [left] { return !previewShown(left); };
        const bool closed = co_await run.wait(3, hidden);
        // A preview that ignored the second Space is closed directly, so that it does not stay
        // over the window during the next checks.
        if (previewShown(left))
            left->preview()->close();
        // The preview may have been the active window, so the main window is brought forward again
        // before more keys are sent to it.
        window->raise();
        window->activateWindow();
        local->setSelection(ListSelection{});
        run.write(
            QStringLiteral("finder list: Space opens the preview=%1 and Space again closes it=%2 %3")
                .arg(ReportWords::boolean(shown), ReportWords::boolean(closed), verdict(shown && closed)));
        co_await focusOn(left);
    }

    QAction* filter = menuItem(*window, QStringLiteral("View"), QStringLiteral("Filter"));
    auto* root = qobject_cast<RootWindow*>(window.data());
    // The poll does work as well: it refreshes the commands each time, so that `isEnabled()`
    // reflects the panel as it is now and not as it was at the last refresh. With another kind of
    // window the refresh is left out.
    const std::function<bool()> enabled = [filter, root] {
        if (root)
            root->view().commands().refresh();
        return filter && filter->isEnabled();
    };
    if (co_await run.wait(6, enabled)) {
        ProbeInput::key(*window, Qt::Key_F, QStringLiteral("f"), Qt::ControlModifier);
        QWidget* const shown = window;
        // The left list's rectangle in the window's coordinates. It goes to the condition with the
        // focused widget, to test for a field over this panel and not just for focus somewhere.
        const QRect area(left->mapTo(shown, QPoint()), left->size());
        const std::function<bool()> field = [shown, area] {
            return Conditions::fieldOver(shown->focusWidget(), *shown, area);
        };
        const bool reached = co_await run.wait(2, field);
        run.write(QStringLiteral("finder list: Ctrl+F reaches the panel's Filter=%1 %2")
                      .arg(ReportWords::boolean(reached), verdict(reached)));
    } else {
        // Carries no verdict, because a disabled item means that the key was not tried. `menu
        // item` tells whether the entry was found at all.
        run.write(QStringLiteral("finder list: Ctrl+F not tried (the View menu had no panel yet under the "
                                 "test's own activation; menu item=%1)")
                      .arg(ReportWords::boolean(filter != nullptr)));
    }
    remoteList->setFocus(Qt::OtherFocusReason);
}

QString FinderListSteps::road(const Sent& sent)
{
    // `task` is also false when the drop sent nothing, so these words describe a road only where
    // the same line says that the file was sent.
    return sent.task ? QStringLiteral("as an upload task") : QStringLiteral("as a plain copy");
}

QCoro::Task<FinderListSteps::Sent> FinderListSteps::dropOn(const QPoint& point, const QString& file,
                                                           const QStringList& endings)
{
    Sent out;
    UploadTaskCenter* const center = &run.app.uploads();
    // Taken before the drop. `made` finds the new task by comparing with this list, so a later
    // copy could already contain it and hide it.
    const QList<UploadTask*> before = center->tasks();
    const ProbeInput::Drop answer = ProbeInput::drop(
        *remoteList, point, QUrl::fromLocalFile(QDir(folder.value_or(QString())).filePath(file)));
    // `entered` and `taken` are the list's immediate answers to the drop; whether the file arrived
    // is known only after the wait.
    out.entered = answer.entered;
    out.taken = answer.taken;
    TransferQueue* const queue = &run.app.queue();
    // The drop's own task is the one the center did not have before it.
    const auto made = [center, before]() -> UploadTask* {
        for (UploadTask* task : center->tasks())
            if (!before.contains(task))
                return task;
        return nullptr;
    };
    // Judges either road a drop may take. With a task, its destination must end in one of
    // `endings`, the task must be finished and the queue idle; without one, the queue's jobs are
    // looked at instead. `made` is called on each poll, so a task that appears some time after the
    // drop is still found.
    const std::function<bool()> sent = [queue, endings, made] {
        if (const UploadTask* task = made()) {
            const QString into = task->spec().destination.argument();
            const bool there = std::any_of(endings.cbegin(), endings.cend(),
                                           [&into](const QString& ending) { return into.endsWith(ending); });
            // A destination fx:sub ends in ":sub" and passes for the folder row, but does not end
            // in "fx:" and so fails for the open folder.
            return there && task->state().is == UploadTask::State::Case::finished &&
                   queue->activeCount() == 0;
        }
        return Conditions::sentInto(queue->jobs(), queue->activeCount(), endings);
    };
    out.sent = co_await run.wait(15, sent);
    // Read before the finished transfers are cleared, and true even if the task did not finish in
    // time.
    out.task = made() != nullptr;
    // Empties the queue of finished jobs so that the next drop is not judged by this one's.
    run.app.queue().clearFinished();
    co_return out;
}

QCoro::Task<void> FinderListSteps::drops()
{
    BrowserModel* const remote = &run.browser;
    bool drags = false;
    // Asks the table for the first row's drag data without starting a drag; an empty local list
    // leaves `drags` false.
    if (const RemoteEntry* first = macList->listModel().entry(macList->model()->index(0, 0)))
        drags = macList->dragData(*first) != nullptr;
    const std::optional<int> sub = Conditions::row(*remote, QStringLiteral("sub"));
    if (!sub)
        co_return;
    // The drop on the folder row goes with the upload options as a user finds them; the one under the
    // rows with every option off, the other road a drop may take. Each line says which it took.
    const QPoint onSub = remoteList->visualRect(remoteList->model()->index(*sub, 0)).center();
    const QString one = QStringLiteral("one.txt");
    // The destination may be written with or without a closing slash, and either counts.
    const QStringList intoSub{QStringLiteral(":sub"), QStringLiteral(":sub/")};
    const Sent into = co_await dropOn(onSub, one, intoSub);
    // The verdict rests on `drags` and `sent`; `entered` and `taken` are there to show how far a
    // failed drop got.
    run.write(QStringLiteral("finder list: a local row drags=%1 drop on a folder row entered=%2 taken=%3 "
                             "sent into it=%4 (the default options, %5) %6")
                  .arg(ReportWords::boolean(drags), ReportWords::boolean(into.entered),
                       ReportWords::boolean(into.taken), ReportWords::boolean(into.sent), road(into),
                       verdict(drags && into.sent)));
    // Stops before the upload options are touched.
    if (run.token.isCancelled())
        co_return;

    AppSettings& settings = run.app.settings();
    const UploadOptions kept = settings.nowOptions();
    // Starts from the present options, so those not named below keep their values.
    UploadOptions plain = kept;
    plain.waitUntilQuiet = false;
    plain.lastCheck = false;
    plain.report = false;
    settings.setNowOptions(plain);
    // Puts the options back however the coroutine ends. It holds its own copy of them, so changes
    // to `plain` cannot reach it.
    const auto restore = qScopeGuard([&settings, kept] { settings.setNowOptions(kept); });
    const QAbstractItemModel& rows = *remoteList->model();
    // -1 for an empty list, which then has no last row to measure and takes 0 as its bottom.
    const int last = rows.rowCount() - 1;
    const int bottom = last >= 0 ? remoteList->visualRect(rows.index(last, 0)).bottom() : 0;
    // Below the last row and halfway across, in the viewport's coordinates, as `visualRect` gives
    // them. With a last row ending at 119 and a viewport 500 wide, the point is (250, 179).
    const QPoint under(remoteList->viewport()->width() / 2, bottom + 60);
    const QString two = QStringLiteral("two.mov");
    // Expects the remote panel at the top of fx, where a file dropped under the rows goes to "fx:"
    // itself.
    const QStringList intoTop{QStringLiteral("fx:")};
    const Sent open = co_await dropOn(under, two, intoTop);
    run.write(
        QStringLiteral(
            "finder list: drop under the rows taken=%1 sent into the open folder=%2 (options off, %3) %4")
            .arg(ReportWords::boolean(open.taken), ReportWords::boolean(open.sent), road(open),
                 verdict(open.sent)));
}

QCoro::Task<void> FinderListSteps::sizes()
{
    BrowserModel* const remote = &run.browser;
    BrowserModel* const local = mac;
    run.app.settings().setCalculateAllSizes(true);
    remote->calculateSizes();
    local->calculateSizes();
    // Turns a name into the entry's id, which stays usable while rows move; a name with no row
    // gives an empty id.
    const auto idOf = [](const BrowserModel& panel, const QString& name) {
        const std::optional<int> at = Conditions::row(panel, name);
        return at ? panel.visible().at(*at).id : QString();
    };
    const QString remoteId = idOf(*remote, QStringLiteral("sub"));
    const QString localId = idOf(*local, QStringLiteral("inner"));
    const std::function<bool()> known = [remote, local, remoteId, localId] {
        return remote->folderSizes().contains(remoteId) && local->folderSizes().contains(localId);
    };
    const bool ready = co_await run.wait(15, known);
    // -1 marks a size that is not known, which keeps it apart from the 0 of an empty folder.
    const qint64 remoteSize = remote->folderSizes().value(remoteId, -1);
    const qint64 localSize = local->folderSizes().value(localId, -1);
    // `inner` was made empty by `start()`, so its size must be exactly 0, while `sub` must hold at
    // least one byte.
    const bool ok = ready && remoteSize > 0 && local->folderSizes().contains(localId) && localSize == 0;
    run.write(
        QStringLiteral("finder list: calculate all sizes remote folder=%1 bytes local folder=%2 bytes %3")
            .arg(remoteSize)
            .arg(localSize)
            .arg(verdict(ok)));
    run.app.settings().setCalculateAllSizes(false);
    remote->calculateSizes();
    local->calculateSizes();
    // Read straight after the two calls, without a wait, so true means that both panels had
    // dropped their sizes by the time `calculateSizes()` returned.
    run.write(
        QStringLiteral("finder list: sizes off again clears them=%1")
            .arg(ReportWords::boolean(remote->folderSizes().isEmpty() && local->folderSizes().isEmpty())));
}

} // namespace Ferrow::SelfTest
