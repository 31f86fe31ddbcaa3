// Downloads from a panel, the drags and drops of its rows, showing rows in the file manager, and the
// listings again that finished transfers call for.

#include "Ferrow/Browser/BrowserModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/DiskRoom.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QFileInfo>
#include <QPointer>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// How long after its start a drag's record may widen a drop.
constexpr auto kDragWidens = std::chrono::seconds(120);

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QUrl fileUrl(const RemoteEntry& entry)
{
    return QUrl::fromLocalFile(entry.location.path);
}

} // namespace

// --- downloads ---

void BrowserModel::download(const QList<RemoteEntry>& entries)
{
    if (m_side != Side::remote || entries.isEmpty() || refusesTwins(entries))
        return;
    QStringList folders;
    if (partner && partner->side() == Side::local && partner->location())
        folders.append(partner->location()->path.isEmpty() ? QStringLiteral("/") : partner->location()->path);
    folders.append(m_app.settings().downloadFolder());
    downloadIntoFirstFolder(entries, folders);
}

QCoro::Task<void> BrowserModel::downloadIntoFirstFolder(QList<RemoteEntry> entries, QStringList folders)
{
    QPointer<BrowserModel> self(this);
    // Each folder is looked at on the disk threads, under the bound: one on a dead share is passed by.
    for (const QString& folder : std::as_const(folders)) {
        if (folder.isEmpty())
            continue;
        std::function<bool()> look = [folder] { return isFolder(folder); };
        const bool there = co_await DiskThreads::call<bool>(m_app.clock(), folder, std::move(look), false);
        if (!self)
            co_return;
        if (there) {
            download(entries, folder);
            co_return;
        }
    }
    downloadChoosingFolder(entries);
}

void BrowserModel::downloadChoosingFolder(const QList<RemoteEntry>& entries)
{
    if (m_side != Side::remote || entries.isEmpty() || refusesTwins(entries))
        return;
    const AppSettings& settings = m_app.settings();
    std::optional<QString> start = settings.lastDownloadFolder();
    if (!start && !settings.downloadFolder().isEmpty())
        start = settings.downloadFolder();
    const std::optional<QString> chosen = m_app.chooseFolder(start);
    if (chosen)
        download(entries, *chosen);
}

void BrowserModel::download(const QList<RemoteEntry>& entries, const QString& folder)
{
    if (m_side != Side::remote || refusesTwins(entries))
        return;
    // Before the room check, so a refused download still moves the picker's next start.
    m_app.settings().setLastDownloadFolder(folder);
    // A folder counts with the bytes below it where the panel knows them.
    QList<RemoteEntry> counted = entries;
    for (RemoteEntry& entry : counted) {
        if (!entry.isDir)
            continue;
        const auto sized = m_folderSizes.constFind(entry.id);
        const auto cached = m_sizeCache.constFind(entry.location);
        if (sized != m_folderSizes.cend())
            entry.size = *sized;
        else if (cached != m_sizeCache.cend())
            entry.size = *cached;
    }
    downloadInto(counted, folder);
}

QCoro::Task<void> BrowserModel::downloadInto(QList<RemoteEntry> counted, QString folder)
{
    QPointer<BrowserModel> self(this);
    const std::optional<QString> why = co_await m_app.whyNotDownload(counted, folder);
    if (!self)
        co_return;
    if (why) {
        setSheet(Sheet::message(*why));
        co_return;
    }
    // What each item will write, by its rclone argument, so the queue counts the room a waiting
    // download will take; read on the disk threads (files already there count less), none when the
    // disk did not answer in time.
    using Writes = QHash<QString, std::optional<qint64>>;
    std::function<Writes()> look = [counted, folder] {
        Writes out;
        for (const RemoteEntry& entry : counted) {
            const std::optional<qint64> write = DiskRoom::toWrite(entry, folder);
            out.insert(entry.location.argument(), write);
            if (const std::optional<RemoteLocation> parent = entry.location.parent())
                out.insert(parent->argument() + QChar(0) + entry.name(), write);
        }
        return out;
    };
    const Writes writes =
        co_await DiskThreads::call<Writes>(m_app.clock(), folder, std::move(look), Writes());
    if (!self)
        co_return;
    QList<RemoteItem> items;
    qint64 folders = 0;
    for (const RemoteEntry& entry : std::as_const(counted)) {
        items.append(RemoteItem{entry.location, entry.isDir});
        folders += entry.isDir ? 1 : 0;
    }
    Journal::info(
        JournalArea::ui, QStringLiteral("download"),
        {{QStringLiteral("items"), JournalValue::integer(counted.size())},
         {QStringLiteral("folders"), JournalValue::integer(folders)},
         {QStringLiteral("from"), JournalValue::location(m_location ? m_location->argument() : QString())},
         {QStringLiteral("to"), JournalValue::location(folder)}});
    QList<JobPlan> plans = JobPlanner::downloads(items, folder);
    if (plans.isEmpty())
        co_return;
    for (JobPlan& plan : plans) {
        // A plan takes one item by its argument, or the named files of one folder.
        QStringList sources{plan.source};
        if (plan.filesFrom) {
            sources.clear();
            for (const QString& name : *plan.filesFrom)
                sources.append(plan.source + QChar(0) + name);
        }
        qint64 bytes = 0;
        bool known = true;
        for (const QString& source : std::as_const(sources)) {
            const std::optional<qint64> one = writes.value(source);
            known = known && one;
            bytes += one.value_or(0);
        }
        if (known)
            plan.bytes = bytes;
    }
    m_app.copyKeepingWhatIsThere(plans);
    m_app.setShowTransfers(true);
}

// --- drags and drops ---

std::unique_ptr<QMimeData> BrowserModel::beginDrag(const RemoteEntry& entry, Instant now)
{
    QList<RemoteEntry> rows;
    if (m_selection.ids.contains(entry.id))
        rows = selectedEntries();
    if (rows.isEmpty())
        rows = {entry};
    // A name that is not valid UTF-8 has no text another program could be handed: its row stays.
    rows.removeIf([](const RemoteEntry& row) { return !row.native.isEmpty(); });
    m_dragging = Dragging{rows, now};
    if (m_side == Side::remote || rows.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const RemoteEntry& row : std::as_const(rows))
        urls.append(fileUrl(row));
    data->setUrls(urls);
    // The drag owns its data and lets it go when it has ended, dropped or not: a cancelled drag must
    // not widen a later drop. Only the record this drag made is forgotten.
    const quint64 drag = ++m_dragSerial;
    QObject::connect(data.get(), &QObject::destroyed, this, [this, drag] {
        if (m_dragSerial == drag)
            m_dragging = Dragging();
    });
    return data;
}

QList<QUrl> BrowserModel::filesDropped(const QList<QUrl>& urls, Instant now)
{
    QList<QUrl> out = urls;
    BrowserModel* local = m_side == Side::local ? this : partner.data();
    if (local) {
        // A record serves at most one drop.
        const Dragging record = std::exchange(local->m_dragging, Dragging());
        if (record.entries.size() >= 2 && record.at && now - *record.at < kDragWidens && urls.size() == 1) {
            const QString dropped = urls.constFirst().toLocalFile();
            const bool ofTheDrag =
                std::any_of(record.entries.cbegin(), record.entries.cend(),
                            [&](const RemoteEntry& row) { return row.location.path == dropped; });
            if (ofTheDrag) {
                out.clear();
                for (const RemoteEntry& row : record.entries)
                    out.append(fileUrl(row));
            }
        }
    }
    out.removeIf([](const QUrl& url) { return !uploadPath(url); });
    return out;
}

void BrowserModel::revealInFileManager(const QList<RemoteEntry>& entries)
{
    if (m_side != Side::local || entries.isEmpty() || !m_listers.reveal || refusesNative(entries))
        return;
    QStringList paths;
    for (const RemoteEntry& entry : entries)
        paths.append(entry.location.path);
    m_listers.reveal(paths);
}

// --- finished transfers ---

void BrowserModel::transfersFinished()
{
    const TransferQueue* queue = m_app.transferQueue();
    if (!queue)
        return;
    const int count = queue->finishedCount();
    const int seen = std::exchange(m_seenFinished, count);
    if (!m_location || seen >= count)
        return;
    if (m_side == Side::local) {
        load(*m_location, false);
        return;
    }
    const QList<RemoteLocation> changed = queue->placesChanged(seen);
    QList<RemoteLocation> shown = unfoldedPlaces();
    shown.prepend(*m_location);
    for (const RemoteLocation& place : shown) {
        if (changed.contains(place)) {
            load(*m_location, false);
            return;
        }
    }
}

void BrowserModel::link(BrowserModel& remotePanel, BrowserModel& localPanel)
{
    remotePanel.partner = &localPanel;
    localPanel.partner = &remotePanel;
    TransferQueue* queue = remotePanel.app().transferQueue();
    if (!queue)
        return;
    // Connected in this order, so the remote panel answers first.
    QObject::connect(queue, &TransferQueue::finishedCountChanged, &remotePanel,
                     &BrowserModel::transfersFinished);
    QObject::connect(queue, &TransferQueue::finishedCountChanged, &localPanel,
                     &BrowserModel::transfersFinished);
}

} // namespace Ferrow
