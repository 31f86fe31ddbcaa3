#include "Ferrow/Browser/BrowserModel.h"

#include "Ferrow/Browser/LocalFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace Ferrow {

using namespace RcloneKit;

void BrowserModel::beginCompare()
{
    if (m_side == Side::local) {
        if (partner)
            partner->beginCompare();
        return;
    }
    if (!m_location || signInExpired() || signInRefused())
        return;
    BrowserModel* local = partner && partner->m_side == Side::local ? partner.data() : nullptr;
    std::optional<QString> folder;
    if (local && local->location()) {
        const QList<RemoteEntry> chosen = local->selectedEntries();
        if (chosen.size() == 1 && chosen.first().isDir) {
            if (refusesNative(chosen))
                return;
            folder = chosen.first().location.path;
        } else {
            folder = local->location()->path.isEmpty() ? QStringLiteral("/") : local->location()->path;
        }
    } else {
        const QString start = m_app.settings().uploadFolder();
        folder = m_app.chooseFolder(start.isEmpty() ? std::nullopt : std::optional<QString>(start));
        if (!folder)
            return;
    }
    requestCompare(*folder);
}

void BrowserModel::requestCompare(const QString& local)
{
    if (!m_location)
        return;
    const QString name = RemoteLocation(QStringLiteral(":local"), local).name();
    RemoteLocation remote = *m_location;
    for (const RemoteEntry& entry : m_entries) {
        if (entry.isDir && entry.location.name() == name) {
            remote = m_location->child(name);
            break;
        }
    }
    setSheet(BrowserSheet::Compare{CompareDraft{QUuid::createUuid(), local, remote.shown()}});
}

void BrowserModel::folderTrashed(const QString& folder)
{
    BrowserModel* local = m_side == Side::local ? this : partner.data();
    if (!local || local->m_side != Side::local || !local->m_location)
        return;
    const QString gone = QDir::cleanPath(folder);
    const QString shown =
        QDir::cleanPath(local->m_location->path.isEmpty() ? QStringLiteral("/") : local->m_location->path);
    const bool inside = shown == gone || shown.startsWith(gone.endsWith(u'/') ? gone : gone + u'/');
    if (inside)
        local->go(LocalFolder::place(QFileInfo(gone).path()));
    else
        local->refresh();
}

} // namespace Ferrow
