#include "Ferrow/Browser/BrowserModel.h"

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

} // namespace Ferrow
