// Folder sizes: at most two sizers per panel, every size remembered by place, and the run number and
// listing generation keeping late sizes out of another listing.

#include "Ferrow/Browser/BrowserModel.h"

#include "RcloneKit/Listing/FolderSize.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QFileInfo>

namespace Ferrow {

using namespace RcloneKit;

void BrowserModel::stopSizing()
{
    ++m_sizingRound;
    m_sizingCancel.cancel();
    m_sizingCancel = CancelToken();
    m_sizersRunning = 0;
    m_sizeWaiting.clear();
    m_sizingStopped = false;
}

void BrowserModel::showSizes(QHash<QString, qint64> sizes)
{
    if (sizes == m_folderSizes)
        return;
    m_folderSizes = std::move(sizes);
    emit changed();
    if (m_sort.key == SortKey::size)
        rearrange();
}

void BrowserModel::calculateSizes()
{
    stopSizing();
    if (!m_app.settings().calculateAllSizes() || m_phase.kind != Phase::Kind::loaded || !m_location) {
        showSizes({});
        return;
    }
    // The folders of the listing, those the filter hides among them, then depth first the folders
    // listed inside unfolded folders.
    QList<RemoteEntry> folders;
    for (const RemoteEntry& entry : std::as_const(m_entries))
        if (entry.isDir)
            folders.append(entry);
    const std::function<void(const QList<RemoteEntry>&)> walk = [&](const QList<RemoteEntry>& level) {
        for (const RemoteEntry& entry : level) {
            if (!entry.isDir || !m_unfolded.contains(entry.id))
                continue;
            const auto children = m_inside.constFind(entry.id);
            if (children == m_inside.cend())
                continue;
            for (const RemoteEntry& child : *children)
                if (child.isDir)
                    folders.append(child);
            walk(*children);
        }
    };
    walk(m_entries);

    QHash<QString, qint64> known;
    QList<RemoteEntry> waiting;
    for (const RemoteEntry& folder : std::as_const(folders)) {
        const auto cached = m_sizeCache.constFind(folder.location);
        if (cached != m_sizeCache.cend())
            known.insert(folder.id, *cached);
        else
            waiting.append(folder);
    }
    showSizes(std::move(known));
    m_sizeWaiting = std::move(waiting);
    startSizers();
}

void BrowserModel::sizeInside(const QList<RemoteEntry>& children)
{
    if (!m_app.settings().calculateAllSizes() || m_phase.kind != Phase::Kind::loaded || m_sizingStopped)
        return;
    QHash<QString, qint64> sizes = m_folderSizes;
    for (const RemoteEntry& child : children) {
        if (!child.isDir || sizes.contains(child.id))
            continue;
        const auto cached = m_sizeCache.constFind(child.location);
        if (cached != m_sizeCache.cend()) {
            sizes.insert(child.id, *cached);
            continue;
        }
        const bool queued = std::any_of(m_sizeWaiting.cbegin(), m_sizeWaiting.cend(),
                                        [&](const RemoteEntry& waiting) { return waiting.id == child.id; });
        if (!queued)
            m_sizeWaiting.append(child);
    }
    showSizes(std::move(sizes));
    startSizers();
}

void BrowserModel::startSizers()
{
    const std::optional<RcloneService> service = m_app.service();
    if (m_side == Side::remote && !service)
        return;
    while (m_sizersRunning < sizersAtOnce && !m_sizeWaiting.isEmpty() && !m_sizingStopped) {
        ++m_sizersRunning;
        m_tasks.start(runSizer(service, m_sizingRound, m_generation, m_sizingCancel));
    }
}

QCoro::Task<void> BrowserModel::runSizer(std::optional<RcloneService> service, quint64 round,
                                         quint64 generation, CancelToken token)
{
    QPointer<BrowserModel> self(this);
    const auto over = [&] { return !self || token.isCancelled() || round != m_sizingRound; };
    while (!over() && !m_sizingStopped && !m_sizeWaiting.isEmpty()) {
        const RemoteEntry folder = m_sizeWaiting.takeFirst();
        std::optional<qint64> bytes;
        if (m_side == Side::local) {
            const QString path = folder.location.path.isEmpty() ? QStringLiteral("/") : folder.location.path;
            // The walk runs outside the mount's turns, so it first proves the folder answers: a folder
            // on a dead share is then left without a size instead of holding a thread for ever.
            std::function<bool()> look = [path] { return QFileInfo(path).isDir(); };
            const bool answers =
                co_await DiskThreads::call<bool>(m_app.clock(), path, std::move(look), false);
            if (answers && !over()) {
                auto walked = FolderSize::local(path, token);
                bytes = co_await std::move(walked);
            }
        } else {
            try {
                auto sized = m_listers.folderSize(*service, folder.location, token);
                bytes = co_await std::move(sized);
            } catch (...) {
                bytes.reset();
            }
        }
        if (over())
            co_return;
        if (!bytes) {
            // One folder rclone cannot size stops the run; a folder on the disk that cannot be
            // walked only goes without.
            if (m_side == Side::remote) {
                m_sizingStopped = true;
                m_sizeWaiting.clear();
                break;
            }
            continue;
        }
        sizeArrived(folder, *bytes, generation);
    }
    if (self && round == m_sizingRound)
        --m_sizersRunning;
}

void BrowserModel::sizeArrived(const RemoteEntry& folder, qint64 bytes, quint64 generation)
{
    if (m_sizeCache.size() > cachedSizes)
        m_sizeCache.clear();
    m_sizeCache.insert(folder.location, bytes);
    // Another listing is on show: the size waits in the memory.
    if (generation != m_generation || !m_app.settings().calculateAllSizes())
        return;
    QHash<QString, qint64> sizes = m_folderSizes;
    sizes.insert(folder.id, bytes);
    showSizes(std::move(sizes));
}

void BrowserModel::loadSampleSizes(const QHash<QString, qint64>& sizes)
{
    m_folderSizes = sizes;
    emit changed();
    rearrange();
}

} // namespace Ferrow
