#include "RcloneKit/WebControl/SnapshotPublisher.h"

#include "RcloneKit/Cloud/WebIdentity.h"
#include "RcloneKit/WebControl/StatusRecords.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace RcloneKit {

struct SnapshotPublisher::Parts {
    JSONValue remotes;
    JSONValue folders;
    JSONValue meters;
    std::map<QString, JSONValue> tasks;
    std::map<QString, JSONValue> progress;
    QHash<QString, WebRemoteInfo> remoteByID;
    QHash<QString, WebFolderInfo> folderByID;
};

namespace {

// Members under their ids; of two items with one id the later one stays.
JSONValue objectOf(const std::map<QString, JSONValue>& members)
{
    JSONValue::Members list;
    list.reserve(members.size());
    for (const auto& [id, value] : members)
        list.emplace_back(id, value);
    return JSONValue::fromObject(std::move(list));
}

bool hasChild(const JSONValue& value)
{
    const auto* members = value.object();
    return members && !members->empty();
}

// An empty object is written as null, which removes the child.
JSONValue orNull(const JSONValue& value)
{
    return hasChild(value) ? value : JSONValue();
}

WebTime webTime(const QDateTime& date)
{
    return WebTime(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

} // namespace

SnapshotPublisher::SnapshotPublisher(RealtimeDatabase db, WebDeviceInfo device, const ContinuousClock& clock,
                                     const WallClock& wall, ContinuousClock::Duration metersPace)
    : m_db(std::move(db)), m_device(std::move(device)), m_clock(clock), m_wall(wall), m_metersPace(metersPace)
{}

void SnapshotPublisher::setIdentity(QString uid, WebIDs ids)
{
    m_uid = std::move(uid);
    m_ids = std::move(ids);
}

void SnapshotPublisher::reset()
{
    m_published = Published{};
    m_needsFull = true;
    m_progressWhole = false;
}

void SnapshotPublisher::forgetIDs()
{
    m_remoteByID.clear();
    m_folderByID.clear();
}

SnapshotPublisher::Parts SnapshotPublisher::build(const WebSnapshot& s, double offsetMs) const
{
    Parts parts;
    std::map<QString, JSONValue> remotes, folders, meters;
    for (const WebRemoteInfo& remote : s.remotes.first(std::min(s.remotes.size(), kRemotes))) {
        const QString id = m_ids.remote(remote.name);
        remotes.insert_or_assign(id, StatusRecords::remoteRecord(remote));
        parts.remoteByID.insert(id, remote);
    }
    for (const WebFolderInfo& folder : s.folders.first(std::min(s.folders.size(), kFolders))) {
        const QString id = m_ids.folder(folder.label);
        folders.insert_or_assign(id, StatusRecords::folderRecord(folder));
        parts.folderByID.insert(id, folder);
    }
    for (const WebMeterInfo& meter : s.meters.first(std::min(s.meters.size(), kMeters)))
        meters.insert_or_assign(m_ids.account(meter.label), StatusRecords::meterRecord(meter, offsetMs));
    for (const WebTaskInfo& task : s.tasks.first(std::min(s.tasks.size(), kTasks)))
        parts.tasks.insert_or_assign(task.id, StatusRecords::taskRecord(task, offsetMs));
    for (const WebTransferInfo& transfer : s.transfers.first(std::min(s.transfers.size(), kTransfers)))
        parts.progress.insert_or_assign(transfer.id, StatusRecords::progressRecord(transfer));
    parts.remotes = objectOf(remotes);
    parts.folders = objectOf(folders);
    parts.meters = objectOf(meters);
    return parts;
}

QCoro::Task<void> SnapshotPublisher::publish(WebSnapshot snapshot, double offsetMs, CancelToken cancel)
{
    // First come, first served: a tick, a command's answer and the phase's first write never
    // interleave their steps, and none of them overtakes one that asked earlier.
    AsyncMutex::Lock turn = co_await m_turn.lock(cancel);
    co_await pass(std::move(snapshot), offsetMs, std::move(cancel));
}

QCoro::Task<void> SnapshotPublisher::pass(WebSnapshot snapshot, double offsetMs, CancelToken cancel)
{
    const Parts parts = build(snapshot, offsetMs);
    if (m_needsFull)
        co_await fullWrite(snapshot, parts, offsetMs, cancel);
    else
        co_await steps(snapshot, parts, cancel);
    m_remoteByID = parts.remoteByID;
    m_folderByID = parts.folderByID;
    co_await progressStep(parts, cancel);
}

QCoro::Task<void> SnapshotPublisher::fullWrite(const WebSnapshot& snapshot, const Parts& parts,
                                               double offsetMs, CancelToken cancel)
{
    const JSONValue hello = StatusRecords::helloRecord(m_device, snapshot, webTime(m_wall.now()), offsetMs);
    // Each child named in the update replaces the one in the database whole, and one that is not
    // named stays as it was. So an empty kind is named too, as null: a folder list emptied while the
    // connection was lost would otherwise stay on the page.
    JSONValue::Members members{
        {u"seen"_s, JSONValue::serverTime()},
        {u"online"_s, JSONValue::fromBool(true)},
        {u"hello"_s, hello},
        {u"remotes"_s, orNull(parts.remotes)},
        {u"from"_s, orNull(parts.folders)},
        {u"tasks"_s, orNull(objectOf(parts.tasks))},
        {u"meters"_s, orNull(parts.meters)},
    };
    // Every value a co_await is given is named first: the compiler destroys temporaries made inside
    // a co_await expression twice.
    const QString statusPath = u"devices/"_s + m_uid + u"/status"_s;
    const JSONValue status = JSONValue::fromObject(std::move(members));
    const DatabaseReply reply = co_await m_db.patch(statusPath, status, false, cancel);
    if (!reply.ok()) {
        ++m_refused;
        throw WebAuthFailure::other(u"status refused"_s);
    }
    m_published.remotes = parts.remotes;
    m_published.folders = parts.folders;
    m_published.meters = parts.meters;
    m_published.tasks = parts.tasks;
    // The progress node is written whole right after this (see progressStep).
    m_published.progress.clear();
    m_progressWhole = true;
    m_published.metersWrittenAt = m_clock.now();
    m_published.browse = snapshot.browse;
    m_needsFull = false;
    if (!snapshot.browse)
        co_await browseOff(cancel);
}

QCoro::Task<void> SnapshotPublisher::steps(const WebSnapshot& snapshot, const Parts& parts,
                                           CancelToken cancel)
{
    const QString base = u"devices/"_s + m_uid + u"/status"_s;
    if (m_published.browse != snapshot.browse) {
        const QString path = base + u"/hello/browse"_s;
        const JSONValue value = snapshot.browse ? JSONValue::fromBool(true) : JSONValue();
        co_await put(path, value, cancel);
        m_published.browse = snapshot.browse;
        if (!snapshot.browse)
            co_await browseOff(cancel);
    }
    const auto same = [](const JSONValue& written, const JSONValue& now) {
        return written.object() && written == now;
    };
    if (!same(m_published.remotes, parts.remotes)) {
        const QString path = base + u"/remotes"_s;
        const JSONValue value = orNull(parts.remotes);
        co_await put(path, value, cancel);
        m_published.remotes = parts.remotes;
    }
    if (!same(m_published.folders, parts.folders)) {
        const QString path = base + u"/from"_s;
        const JSONValue value = orNull(parts.folders);
        co_await put(path, value, cancel);
        m_published.folders = parts.folders;
    }
    if (!same(m_published.meters, parts.meters) &&
        (!m_published.metersWrittenAt || m_clock.now() - *m_published.metersWrittenAt >= m_metersPace)) {
        const QString path = base + u"/meters"_s;
        const JSONValue value = orNull(parts.meters);
        co_await put(path, value, cancel);
        m_published.meters = parts.meters;
        m_published.metersWrittenAt = m_clock.now();
    }
    for (const auto& [id, record] : parts.tasks) {
        const auto written = m_published.tasks.find(id);
        if (written != m_published.tasks.end() && written->second == record)
            continue;
        const QString path = base + u"/tasks/"_s + id;
        co_await put(path, record, cancel);
        m_published.tasks.insert_or_assign(id, record);
    }
    std::vector<QString> gone;
    for (const auto& [id, record] : m_published.tasks)
        if (!parts.tasks.contains(id))
            gone.push_back(id);
    for (const QString& id : gone) {
        const QString path = base + u"/tasks/"_s + id;
        const JSONValue nothing;
        co_await put(path, nothing, cancel);
        m_published.tasks.erase(id);
    }
}

QCoro::Task<void> SnapshotPublisher::progressStep(const Parts& parts, CancelToken cancel)
{
    const QString path = u"devices/"_s + m_uid + u"/progress"_s;
    // Right after a full write nothing of the progress node counts as known: it is written whole, so
    // the record of a transfer that ended while the connection was lost goes too.
    if (m_progressWhole) {
        const JSONValue whole = orNull(objectOf(parts.progress));
        const DatabaseReply reply = co_await m_db.put(path, whole, false, cancel);
        if (!reply.ok()) {
            ++m_refused;
            co_return;
        }
        m_progressWhole = false;
        m_published.progress = parts.progress;
        co_return;
    }
    JSONValue::Members patch;
    for (const auto& [id, record] : parts.progress) {
        const auto written = m_published.progress.find(id);
        if (written == m_published.progress.end() || !(written->second == record))
            patch.emplace_back(id, record);
    }
    for (const auto& [id, record] : m_published.progress)
        if (!parts.progress.contains(id))
            patch.emplace_back(id, JSONValue());
    if (patch.empty())
        co_return;
    const JSONValue changes = JSONValue::fromObject(std::move(patch));
    const DatabaseReply reply = co_await m_db.patch(path, changes, false, cancel);
    if (!reply.ok()) {
        // Nothing counts as written: the same entries go again at the next pass.
        ++m_refused;
        co_return;
    }
    m_published.progress = parts.progress;
}

QCoro::Task<void> SnapshotPublisher::put(QString path, JSONValue value, CancelToken cancel)
{
    const DatabaseReply reply = co_await m_db.put(std::move(path), std::move(value), false, cancel);
    if (reply.ok())
        co_return;
    ++m_refused;
    // A refusal counts as written, so the same refused child is not sent at every tick; a database
    // that did not answer, or failed, loses the connection.
    if (reply.status == 0 || reply.status >= 500)
        throw WebAuthFailure::unreachable();
}

QCoro::Task<void> SnapshotPublisher::browseOff(CancelToken cancel)
{
    if (m_browseOff)
        m_browseOff();
    try {
        const QString browsePath = u"devices/"_s + m_uid + u"/browse"_s;
        co_await m_db.remove(browsePath, cancel);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // The listing is only a courtesy to the page; the next switch-off asks again.
    }
}

} // namespace RcloneKit
