/*
 * Passes the file lists' requests on to the browser model each call names, so one object serves
 * both panels and keeps no state of its own. Only the sign-in and remote-list questions go to the
 * root model. Both references are borrowed, so the two models must outlive this object.
 */
#include "Ferrow/Window/WindowActions.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Services/Terminal.h"

#include <QMimeData>

using namespace RcloneKit;

namespace Ferrow {

WindowActions::WindowActions(AppModel& app, BrowserModel& remote) : m_app(app), m_remote(remote) {}

std::unique_ptr<QMimeData> WindowActions::beginDrag(BrowserModel& browser, const RemoteEntry& entry)
{
    // The time comes from the app's clock, as in filesDropped, so a drag and its drop are stamped
    // from one source.
    return browser.beginDrag(entry, m_app.clock().now());
}

QList<QUrl> WindowActions::filesDropped(BrowserModel& browser, const QList<QUrl>& urls)
{
    return browser.filesDropped(urls, m_app.clock().now());
}

bool WindowActions::upload(BrowserModel& browser, const QList<QUrl>& urls,
                           const std::optional<RemoteLocation>& into)
{
    return browser.upload(urls, into);
}

void WindowActions::uploadChosen(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.uploadChosen(targets);
}

void WindowActions::requestRename(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.requestRename(targets);
}

void WindowActions::requestNewFolder(BrowserModel& browser)
{
    browser.requestNewFolder();
}

void WindowActions::requestDelete(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.requestDelete(targets);
}

void WindowActions::reveal(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.revealInFileManager(targets);
}

void WindowActions::download(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.download(targets);
}

void WindowActions::downloadChoosingFolder(BrowserModel& browser, const QList<RemoteEntry>& targets)
{
    browser.downloadChoosingFolder(targets);
}

bool WindowActions::canSignInAgain() const
{
    return m_app.install().has_value();
}

void WindowActions::signInAgain(const QString& remote)
{
    // The sheet goes over the model given at construction, since this call names no panel.
    if (!m_app.signInAgain(remote))
        m_remote.setSheet(BrowserSheet::message(Terminal::noTerminalSentence()));
}

bool WindowActions::loadingRemotes() const
{
    return m_app.loadingRemotes();
}

bool WindowActions::remotesReady() const
{
    // All three must hold: a ready phase alone is not enough while the app is locked or the
    // remotes carry an error.
    return m_app.phase() == AppModel::Phase::ready && !m_app.isLocked() && !m_app.remotesError();
}

void WindowActions::watchRemotes(QObject& receiver, std::function<void()> changed)
{
    // With `receiver` as context, Qt drops the connection when it is destroyed, so the callback
    // cannot outlive it. The callback is not told what changed and must ask again.
    QObject::connect(&m_app, &AppModel::changed, &receiver, std::move(changed));
}

} // namespace Ferrow
