// The owner's commands: picking the new ones out of the commands node, checking each, having the host
// carry it out, answering it, and tidying answered ones away; browsing this computer's folders.

#include "RcloneKit/Cloud/DatabaseReply.h"
#include "RcloneKit/WebControl/WebClip.h"
#include "RcloneKit/WebControl/WebCommandChecks.h"
#include "RcloneKit/WebControl/WebControlEngine.h"

#include <QDir>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace RcloneKit {

namespace {

constexpr qsizetype kHandledKept = 200;
constexpr qsizetype kCommandsPerMinute = 10;
constexpr qsizetype kBrowsesPerMinute = 60;
constexpr qint64 kWaitingUploads = 5;
constexpr double kAnswerAgeMs = 3'600'000;
constexpr qsizetype kCommandsKept = 50;

const QString kRunning = u"running"_s;
const QString kDone = u"done"_s;
const QString kFailed = u"failed"_s;
const QString kRejected = u"rejected"_s;
const QString kExpired = u"expired"_s;
const QString kCouldNot = u"The computer could not do that"_s;
const QString kTooMany = u"Too many commands in one minute"_s;
const QString kNotListed = u"That folder is not on the allowed list"_s;
const QString kNoDestination = u"That destination is not set up on this computer"_s;
const QString kNotPaired = u"Remote control is off or this computer is not paired"_s;
const QString kOtherOwner = u"The owner is not the one this computer was paired with"_s;
const QString kTooManyUploads = u"Too many web uploads are waiting"_s;
const QString kBrowsingOff = u"Allow every file and folder is off on this computer"_s;
const QString kNotInListing = u"That folder is not in the last listing"_s;
// No sentence: the record then has no "msg".
const QString kNone;

// The page names each command by a key of the commands node; one that is not a single plain segment
// would turn the answer's path into another node's, so it is never taken up.
bool plainID(const QString& id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               u == u'-' || u == u'_';
    });
}

// Built outside the coroutines: GCC 12 cannot keep a braced list across a coroutine's frame.
JSONValue resultRecord(const QString& state, const std::optional<QString>& message)
{
    JSONValue::Members members{{u"state"_s, JSONValue::fromString(state)},
                               {u"at"_s, JSONValue::serverTime()}};
    if (message)
        members.emplace_back(u"msg"_s, JSONValue::fromString(WebClip::text(*message, 200)));
    return JSONValue::fromObject(std::move(members));
}

// Drops the times of the window that lie a minute or more before `now`.
void slide(std::deque<ContinuousClock::Instant>& times, ContinuousClock::Instant now)
{
    while (!times.empty() && now - times.front() >= std::chrono::nanoseconds(60s))
        times.pop_front();
}

WebAction actionOf(const WebCommand& command)
{
    if (const auto* c = command.as<WebCommand::StartNow>())
        return WebAction::StartNow{c->taskID};
    if (const auto* c = command.as<WebCommand::CancelTask>())
        return WebAction::CancelTask{c->taskID};
    if (const auto* c = command.as<WebCommand::StopTransfer>())
        return WebAction::StopTransfer{c->transferID};
    const auto* c = command.as<WebCommand::RunAgain>();
    return WebAction::RunAgain{c->taskID, c->delaySeconds};
}

} // namespace

double WebControlEngine::serverNowMs() const
{
    return std::round(double(m_wall.now().toMSecsSinceEpoch()) + m_offsetMs);
}

QCoro::Task<void> WebControlEngine::commandsChanged(JSONValue commands, CancelToken cancel)
{
    const JSONValue::Object* ids = commands.object();
    if (!ids)
        co_return;
    // Members come sorted by key, so commands are handled oldest first (push ids sort by time).
    const JSONValue::Object all = *ids;
    for (const auto& [id, child] : all) {
        const JSONValue::Object* members = child.object();
        if (!members || members->empty() || !plainID(id))
            continue;
        const std::optional<JSONValue> request = child[u"request"];
        if (!request)
            continue;
        if (child[u"result"]) {
            remember(id);
            continue;
        }
        if (m_handled.contains(id))
            continue;
        // Taken before its handling begins, so a tree that still shows it unanswered while it is
        // being handled does not start it twice.
        remember(id);
        const QString taken = id;
        const JSONValue asked = *request;
        co_await handle(taken, asked, cancel);
    }
}

void WebControlEngine::remember(const QString& id)
{
    if (m_handled.contains(id))
        return;
    m_handled.append(id);
    if (m_handled.size() > kHandledKept)
        m_handled.remove(0, m_handled.size() - kHandledKept);
}

QCoro::Task<void> WebControlEngine::handle(QString id, JSONValue request, CancelToken cancel)
{
    const std::optional<JSONValue> typeValue = request[u"type"];
    const std::optional<QString> type = typeValue ? typeValue->string() : std::nullopt;
    if (!m_pinnedOwner) {
        co_await answer(id, kRejected, kNotPaired, type, cancel);
        co_return;
    }
    // Read afresh for every command: the page may have let this computer go a moment ago.
    bool sameOwner = false;
    try {
        const QString ownerPath = node(u"owner");
        const DatabaseReply owner = co_await m_db.get(ownerPath, cancel);
        const std::optional<JSONValue> uid = owner.value ? (*owner.value)[u"uid"] : std::nullopt;
        const std::optional<QString> named = uid ? uid->string() : std::nullopt;
        sameOwner = owner.ok() && named && *named == *m_pinnedOwner;
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    if (!sameOwner) {
        co_await answer(id, kRejected, kOtherOwner, type, cancel);
        co_return;
    }
    // The time is judged before the form, so a record that is no command at all reads as mistimed.
    const WebCommandChecks::Verdict fresh = WebCommandChecks::freshness(request[u"issuedAt"], serverNowMs());
    if (!fresh.isFine()) {
        co_await answer(id, kExpired, fresh.sentence, type, cancel);
        co_return;
    }
    const WebCommandChecks::Parsed parsed = WebCommandChecks::parse(request);
    if (!parsed.command) {
        co_await answer(id, kRejected, parsed.verdict.sentence, type, cancel);
        co_return;
    }
    const WebCommand command = *parsed.command;
    if (const auto* browse = command.as<WebCommand::Browse>()) {
        const WebCommand::Browse asked = *browse;
        co_await handleBrowse(id, asked, type, cancel);
        co_return;
    }

    std::optional<WebAction> action;
    if (const auto* upload = command.as<WebCommand::ScheduleUpload>()) {
        const auto folder = m_publisher.folderByID().constFind(upload->folderID);
        const auto remote = m_publisher.remoteByID().constFind(upload->remoteID);
        const bool remoteKnown = remote != m_publisher.remoteByID().cend();
        if (folder != m_publisher.folderByID().cend()) {
            if (!remoteKnown) {
                co_await answer(id, kRejected, kNoDestination, type, cancel);
                co_return;
            }
            action =
                WebAction::ScheduleUpload{folder->path, remote->name, upload->path, upload->delaySeconds};
        } else {
            const auto entry = m_entryByID.constFind(upload->folderID);
            if (entry == m_entryByID.cend()) {
                co_await answer(id, kRejected, kNotListed, type, cancel);
                co_return;
            }
            const EntryRef item = *entry;
            const bool browsing = co_await m_host.browsingAllowed();
            if (!browsing) {
                co_await answer(id, kRejected, kNotListed, type, cancel);
                co_return;
            }
            // The remotes may have been published anew while the host answered.
            const auto destination = m_publisher.remoteByID().constFind(upload->remoteID);
            if (destination == m_publisher.remoteByID().cend()) {
                co_await answer(id, kRejected, kNoDestination, type, cancel);
                co_return;
            }
            action = WebAction::ScheduleUploadItem{item.path, item.isDirectory, destination->name,
                                                   upload->path, upload->delaySeconds};
        }
    } else {
        action = actionOf(command);
    }

    const WebAction chosen = *action;
    const std::optional<QString> refusal = co_await m_host.refusal(chosen);
    if (refusal) {
        const QString why = *refusal;
        co_await answer(id, kRejected, why, type, cancel);
        co_return;
    }
    const ContinuousClock::Instant now = m_clock.now();
    slide(m_accepted, now);
    if (qsizetype(m_accepted.size()) >= kCommandsPerMinute) {
        co_await answer(id, kRejected, kTooMany, type, cancel);
        co_return;
    }
    if (command.addsUpload()) {
        const qint64 waiting = co_await m_host.webUploadsWaiting();
        if (waiting >= kWaitingUploads) {
            co_await answer(id, kRejected, kTooManyUploads, type, cancel);
            co_return;
        }
    }
    m_accepted.push_back(now);
    co_await answer(id, kRunning, kNone, type, cancel);
    const bool done = co_await m_host.perform(chosen);
    if (!done) {
        co_await answer(id, kFailed, kCouldNot, type, cancel);
        co_return;
    }
    // The page sees the outcome with the answer rather than at the next tick.
    try {
        WebSnapshot after = co_await m_host.snapshot();
        co_await publish(std::move(after), cancel);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    co_await answer(id, kDone, kNone, type, cancel);
}

QCoro::Task<void> WebControlEngine::answer(QString id, QString state, QString message,
                                           std::optional<QString> type, CancelToken cancel)
{
    const std::optional<QString> sentence = message.isEmpty() ? std::nullopt : std::optional(message);
    if (state != kRunning)
        tell({WebControlEvent::Command{id, type, state, sentence}});
    const JSONValue record = resultRecord(state, sentence);
    const QString path = node(u"commands/"_s + id + u"/result"_s);
    // Written once: a lost answer stays lost, and the command is not handled again while this
    // engine remembers its id.
    try {
        co_await m_db.put(path, record, false, cancel);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
}

QCoro::Task<void> WebControlEngine::tidyOnce(CancelToken cancel)
{
    DatabaseReply reply;
    try {
        const QString path = node(u"commands");
        reply = co_await m_db.get(path, cancel);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        co_return;
    }
    const JSONValue::Object* commands = reply.ok() && reply.value ? reply.value->object() : nullptr;
    if (!commands)
        co_return;
    const double nowMs = serverNowMs();
    QStringList gone;
    QSet<QString> chosen;
    const auto choose = [&](const QString& id) {
        if (!chosen.contains(id)) {
            chosen.insert(id);
            gone.append(id);
        }
    };
    for (const auto& [id, child] : *commands) {
        const std::optional<JSONValue> result = child[u"result"];
        const std::optional<JSONValue> at = result ? (*result)[u"at"] : std::nullopt;
        const std::optional<double> atMs = at ? at->number() : std::nullopt;
        if (atMs && nowMs - *atMs > kAnswerAgeMs)
            choose(id);
    }
    // Crowding: of the oldest beyond the newest fifty, those that were answered.
    const qsizetype count = qsizetype(commands->size());
    auto oldest = commands->begin();
    for (qsizetype i = 0; i < count - kCommandsKept; ++i, ++oldest) {
        const auto& [id, child] = *oldest;
        if (child.object() && child[u"result"])
            choose(id);
    }
    for (const QString& id : std::as_const(gone)) {
        if (!plainID(id))
            continue;
        const QString path = node(u"commands/"_s + id);
        try {
            co_await m_db.remove(path, cancel);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
        }
    }
}

// Browsing.

QCoro::Task<void> WebControlEngine::handleBrowse(QString id, WebCommand::Browse browse,
                                                 std::optional<QString> type, CancelToken cancel)
{
    const bool allowed = co_await m_host.browsingAllowed();
    if (!allowed) {
        co_await answer(id, kRejected, kBrowsingOff, type, cancel);
        co_return;
    }
    WebBrowseTarget target = WebBrowseTarget::roots();
    if (browse.op != WebCommand::BrowseOp::roots) {
        const auto ref = browse.ref ? m_entryByID.constFind(*browse.ref) : m_entryByID.cend();
        if (ref == m_entryByID.cend() || !ref->isDirectory) {
            co_await answer(id, kRejected, kNotInListing, type, cancel);
            co_return;
        }
        if (browse.op == WebCommand::BrowseOp::open) {
            target = WebBrowseTarget::folder(ref->path);
        } else if (const std::optional<QString> up = parent(ref->path)) {
            target = WebBrowseTarget::folder(*up);
        }
    }
    const ContinuousClock::Instant now = m_clock.now();
    slide(m_browseAccepted, now);
    if (qsizetype(m_browseAccepted.size()) >= kBrowsesPerMinute) {
        co_await answer(id, kRejected, kTooMany, type, cancel);
        co_return;
    }
    m_browseAccepted.push_back(now);
    co_await answer(id, kRunning, kNone, type, cancel);
    WebListing listing = co_await m_host.list(target);
    const bool written = co_await writeListing(id, std::move(listing), cancel);
    if (written)
        co_await answer(id, kDone, kNone, type, cancel);
    else
        co_await answer(id, kFailed, kCouldNot, type, cancel);
}

QCoro::Task<bool> WebControlEngine::writeListing(QString id, WebListing listing, CancelToken cancel)
{
    // One record holds the latest listing whole. Its entries stay an object keyed by entry id, which
    // keeps no order: the page sorts them itself.
    JSONValue::Members record{{u"id"_s, JSONValue::fromString(id)},
                              {u"t"_s, JSONValue::serverTime()},
                              {u"p"_s, JSONValue::fromString(WebClip::text(listing.display, 300))}};
    QHash<QString, EntryRef> found;
    QStringList listed;
    if (listing.path) {
        const QString here = m_ids.entry(*listing.path);
        record.emplace_back(u"here"_s, JSONValue::fromString(here));
        record.emplace_back(u"up"_s, JSONValue::fromBool(true));
        found.insert(here, EntryRef{*listing.path, true});
        listed.append(here);
    }
    if (listing.error && !listing.error->isEmpty()) {
        record.emplace_back(u"err"_s, JSONValue::fromString(WebClip::text(*listing.error, 200)));
    } else {
        JSONValue::Members entries;
        const qsizetype kept = std::min(listing.entries.size(), listingLimit);
        entries.reserve(std::size_t(kept));
        for (qsizetype i = 0; i < kept; ++i) {
            const WebEntry& entry = listing.entries.at(i);
            const QString entryID = m_ids.entry(entry.path);
            JSONValue::Members fields{{u"n"_s, JSONValue::fromString(WebClip::text(entry.name, 120))}};
            if (entry.isDirectory)
                fields.emplace_back(u"d"_s, JSONValue::fromBool(true));
            else if (entry.size)
                fields.emplace_back(u"s"_s, JSONValue::fromNumber(double(std::max<qint64>(0, *entry.size))));
            if (entry.modified) {
                const double localMs =
                    std::chrono::duration<double, std::milli>(entry.modified->time_since_epoch()).count();
                fields.emplace_back(u"m"_s, JSONValue::fromNumber(std::round(localMs + m_offsetMs)));
            }
            // A later entry with the same path takes the earlier one's place.
            entries.emplace_back(entryID, JSONValue::fromObject(std::move(fields)));
            found.insert(entryID, EntryRef{entry.path, entry.isDirectory});
            listed.append(entryID);
        }
        if (!entries.empty())
            record.emplace_back(u"ents"_s, JSONValue::fromObject(std::move(entries)));
        const qint64 more = qint64(listing.entries.size() - kept) + listing.more;
        if (more > 0)
            record.emplace_back(u"more"_s, JSONValue::fromNumber(double(more)));
    }
    const JSONValue body = JSONValue::fromObject(std::move(record));
    const QString path = node(u"browse/res");
    bool ok = false;
    try {
        const DatabaseReply reply = co_await m_db.put(path, body, false, cancel);
        ok = reply.ok();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
    }
    if (!ok) {
        m_publisher.countRefusal();
        co_return false;
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        m_entryByID.insert(it.key(), it.value());
    listed.removeDuplicates();
    m_listingEntries.append(listed);
    while (m_listingEntries.size() > 8) {
        const QStringList dropped = m_listingEntries.takeFirst();
        for (const QString& old : dropped) {
            const bool kept = std::any_of(m_listingEntries.cbegin(), m_listingEntries.cend(),
                                          [&](const QStringList& ids) { return ids.contains(old); });
            if (!kept)
                m_entryByID.remove(old);
        }
    }
    co_return true;
}

std::optional<QString> WebControlEngine::parent(const QString& path)
{
    QString rest = path;
    if (rest.size() >= 2 && rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.isEmpty() || rest == u"/"_s)
        return std::nullopt;
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash <= 0)
        return u"/"_s;
    return rest.left(slash);
}

} // namespace RcloneKit
