#include "Ferrow/BrowserViews/PanelActions.h"

#include "Ferrow/Browser/BrowserModel.h"

#include <QDesktopServices>
#include <QMimeData>

namespace Ferrow {

using namespace RcloneKit;

std::unique_ptr<QMimeData> PanelActions::beginDrag(BrowserModel& browser, const RemoteEntry& entry)
{
    return browser.beginDrag(entry, browser.app().clock().now());
}

QList<QUrl> PanelActions::filesDropped(BrowserModel& browser, const QList<QUrl>& urls)
{
    return browser.filesDropped(urls, browser.app().clock().now());
}

bool PanelActions::upload(BrowserModel&, const QList<QUrl>&, const std::optional<RemoteLocation>&)
{
    return false;
}

void PanelActions::requestRename(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.requestRename(targets);
}

void PanelActions::requestNewFolder(BrowserModel& browser)
{
    browser.requestNewFolder();
}

void PanelActions::requestDelete(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.requestDelete(targets);
}

void PanelActions::uploadChosen(BrowserModel&, const QList<RemoteEntry>&) {}

void PanelActions::reveal(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.revealInFileManager(targets);
}

void PanelActions::download(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.download(targets);
}

void PanelActions::downloadChoosingFolder(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.downloadChoosingFolder(targets);
}

void PanelActions::openFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PanelActions::signInAgain(const QString&) {}

void PanelActions::watchRemotes(QObject&, std::function<void()>) {}

} // namespace Ferrow
