#include "Ferrow/BrowserViews/PanelActions.h"

#include "Ferrow/Browser/BrowserModel.h"

#include <QDesktopServices>
#include <QMimeData>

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

std::unique_ptr<QMimeData> PanelActions::beginDrag(BrowserModel& browser, const RemoteEntry& entry)
{
    if (browser.side() != BrowserModel::Side::local)
        return nullptr;
    QList<QUrl> urls;
    if (!browser.selection().ids.contains(entry.id))
        urls.append(fileUrl(entry));
    else
        for (const RemoteEntry& chosen : browser.selectedEntries())
            urls.append(fileUrl(chosen));
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

QList<QUrl> PanelActions::filesDropped(BrowserModel&, const QList<QUrl>& urls)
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
