#include "Ferrow/BrowserViews/PanelActions.h"

#include "Ferrow/Browser/BrowserModel.h"

#include <QDesktopServices>

namespace Ferrow {

using namespace RcloneKit;

namespace {

QUrl fileUrl(const RemoteEntry& entry)
{
    QString path = entry.location.path;
    if (entry.isDir && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QUrl::fromLocalFile(path);
}

} // namespace

QList<QUrl> PanelActions::beginDrag(BrowserModel& browser, const RemoteEntry& entry, const QDateTime&)
{
    QList<QUrl> urls;
    if (browser.side() != BrowserModel::Side::local)
        return urls;
    if (!browser.selection().ids.contains(entry.id))
        return {fileUrl(entry)};
    for (const RemoteEntry& chosen : browser.selectedEntries())
        urls.append(fileUrl(chosen));
    return urls;
}

void PanelActions::dragEnded(BrowserModel&) {}

QList<QUrl> PanelActions::filesDropped(BrowserModel&, const QList<QUrl>& urls, const QDateTime&)
{
    return urls;
}

bool PanelActions::upload(BrowserModel&, const QList<QUrl>&, const std::optional<RemoteLocation>&)
{
    return false;
}

void PanelActions::requestRename(BrowserModel&, const QList<RemoteEntry>&) {}
void PanelActions::requestNewFolder(BrowserModel&) {}
void PanelActions::requestDelete(BrowserModel&, const QList<RemoteEntry>&) {}
void PanelActions::uploadChosen(BrowserModel&, const QList<RemoteEntry>&) {}
void PanelActions::reveal(BrowserModel&, const QList<RemoteEntry>&) {}
void PanelActions::download(BrowserModel&, const QList<RemoteEntry>&) {}
void PanelActions::downloadChoosingFolder(BrowserModel&, const QList<RemoteEntry>&) {}

void PanelActions::openFile(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PanelActions::signInAgain(const QString&) {}

} // namespace Ferrow
