#pragma once

#include "Ferrow/BrowserViews/PanelActions.h"

namespace Ferrow {

class AppModel;

// What the file lists ask of the program, answered by the panels' models and the root model: drags,
// drops and the uploads they start, the rename, new folder and delete sheets, downloads, the file manager,
// and the renewal of a sign-in in a terminal.
class WindowActions final : public PanelActions {
public:
    // A renewal that finds no terminal says so over `remote`.
    WindowActions(AppModel& app, BrowserModel& remote);

    std::unique_ptr<QMimeData> beginDrag(BrowserModel& browser, const RcloneKit::RemoteEntry& entry) override;
    QList<QUrl> filesDropped(BrowserModel& browser, const QList<QUrl>& urls) override;
    bool upload(BrowserModel& browser, const QList<QUrl>& urls,
                const std::optional<RcloneKit::RemoteLocation>& into) override;
    void uploadChosen(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets) override;
    void requestRename(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets) override;
    void requestNewFolder(BrowserModel& browser) override;
    void requestDelete(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets) override;
    void reveal(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets) override;
    void download(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets) override;
    void downloadChoosingFolder(BrowserModel& browser, const QList<RcloneKit::RemoteEntry>& targets) override;
    bool canSignInAgain() const override;
    void signInAgain(const QString& remote) override;
    bool loadingRemotes() const override;
    bool remotesReady() const override;
    void watchRemotes(QObject& receiver, std::function<void()> changed) override;

private:
    AppModel& m_app;
    BrowserModel& m_remote;
};

} // namespace Ferrow
