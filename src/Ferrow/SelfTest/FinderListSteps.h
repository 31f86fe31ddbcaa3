#pragma once

#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace Ferrow {

class BrowserModel;
class FinderTable;
struct SelfTestRun;

namespace SelfTest {

// One run of the file-list probe: what it found and made, and its steps in the order they run. A
// step that answers false has written the line that ends the probe.
struct FinderListSteps {
    SelfTestRun& run;
    QPointer<QWidget> window;
    QPointer<BrowserModel> mac;
    QPointer<FinderTable> macList;
    QPointer<FinderTable> remoteList;
    // The local panel's throw-away folder: "inner" (empty), "one.txt" and "two.mov".
    std::optional<QString> folder;
    // Where the local panel stood before the probe took it into that folder; it goes back there
    // before the folder is removed, or, when it stood nowhere, it is closed again.
    std::optional<RcloneKit::RemoteLocation> macBefore;
    // The window's place, size and state (maximised or not) before the probe widened it; it goes
    // back to them at the end.
    std::optional<QRect> frame;
    Qt::WindowStates states;
    int zebraRow = -1;
    int aRow = -1;
    int subRow = -1;
    // Real clicks, the double-click, the preview and Ctrl+F are tried only in front of the desktop.
    bool front = false;

    QCoro::Task<bool> start();
    QCoro::Task<bool> listChecks();
    QCoro::Task<void> clicks();
    QCoro::Task<void> keys();
    QCoro::Task<void> headings();
    QCoro::Task<void> frontChecks();
    QCoro::Task<void> drops();
    QCoro::Task<void> sizes();
    // The local panel and the window as they were before the probe; the window's manager is given up
    // to 3 s to frame it so, before the window's lines and pictures.
    QCoro::Task<void> putBack();
    // The same without the wait, for an end before the probe's last step; what is back already is
    // left alone.
    void putBackNow();

    // The headings' menu must offer every column that may be hidden.
    static QString menuLine(const QStringList& offered);
    // The remote list must show the name, the date and the size, in that order, and hide the kind.
    static QString columnsLine(const QStringList& shown, const QStringList& hidden, int rowHeight,
                               int remoteRows, int macRows, bool stripes);
    static QString verdict(bool ok);

private:
    QCoro::Task<bool> pause(double seconds);
    // Raises and activates the window; whether it became the active one within 3 s.
    QCoro::Task<bool> toFront();
    // Gives `list` the focus; whether the window's focus is in it within 2 s.
    QCoro::Task<bool> focusOn(FinderTable* list);
    struct Sent {
        bool entered = false;
        bool taken = false;
        // The drop became an upload task (the options ask for a wait, a last check or a report)
        // rather than a plain copy.
        bool task = false;
        // The upload task into a place with one of the endings has finished, or a job into such a
        // place is in the queue, and nothing is queued or running.
        bool sent = false;
    };
    // The throw-away folder's `file` dropped on the remote list at `point` (viewport coordinates), then
    // up to 15 s for its upload; the finished jobs are cleared from the queue afterwards.
    QCoro::Task<Sent> dropOn(const QPoint& point, const QString& file, const QStringList& endings);
    // The words of a drop's line that say which road it took.
    static QString road(const Sent& sent);
};

} // namespace SelfTest

} // namespace Ferrow
