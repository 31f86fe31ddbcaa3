#pragma once

#include "RcloneKit/Remotes/RemoteEntry.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QObject;

namespace Ferrow {

class BrowserModel;

// What the file lists ask of the program beyond the panel model's own state: the file operations a
// key, a menu item or a drop starts, and the few facts of the root model the list's waiting states
// show. By itself it hands each operation to the panel model; uploads (and the upload of chosen rows)
// are refused until the panel uploads, and no sign-in is renewed. The window passes one that knows the
// root model; tests pass one that records.
class PanelActions {
public:
    virtual ~PanelActions() = default;

    // A drag starts on `entry`: what it carries, or none for no drag. On this computer's panel, the
    // file URLs of every chosen row when the entry is among them, else of the entry alone; a remote
    // row carries nothing. The drag is remembered while its data lives: QDrag drops it when it ends.
    virtual std::unique_ptr<QMimeData> beginDrag(BrowserModel& browser, const RcloneKit::RemoteEntry& entry);
    // The URLs to upload for the URLs a drop brought.
    virtual QList<QUrl> filesDropped(BrowserModel& browser, const QList<QUrl>& urls);
    // Uploads into the place, or into the open folder for none; false when refused.
    virtual bool upload(BrowserModel& browser, const QList<QUrl>& urls,
                        const std::optional<RcloneKit::RemoteLocation>& into);

    virtual void requestRename(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets);
    virtual void requestNewFolder(BrowserModel& browser);
    virtual void requestDelete(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets);
    virtual void uploadChosen(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets);
    virtual void reveal(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets);
    virtual void download(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets);
    virtual void downloadChoosingFolder(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets);
    // Opens a file of this computer in its program (the preview's "Open").
    virtual void openFile(const QString& path);

    // Renewing a remote's sign-in in a terminal; without it the failed state offers no button.
    virtual bool canSignInAgain() const { return false; }
    virtual void signInAgain(const QString& remote);

    // The root model's remotes are being read.
    virtual bool loadingRemotes() const { return false; }
    // rclone is ready, its configuration open and its remotes read without an error.
    virtual bool remotesReady() const { return true; }
    // Runs `changed` whenever the remotes or the two facts above may have changed, for as long as
    // `receiver` lives: the lists' states read them without their panel model changing.
    virtual void watchRemotes(QObject& receiver, std::function<void()> changed);
};

} // namespace Ferrow
