/*
 * Keeps a JSON list of remote setups that were begun, and undoes what a cut-off one left in
 * rclone's configuration. Both add and remove read the whole list, change it and write it back.
 * recover first puts back a configuration file that a killed save left moved aside, then takes the
 * records one by one: server changes are undone, browser sign-ins discarded if they are still as
 * written. A record stays while its writer runs or when its undo failed, so a later recover can
 * try again.
 */
#include "RcloneKit/Setup/PendingSignIns.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Remotes/RemoteCommands.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"
#include "RcloneKit/Util/RFC3339.h"
#include "RcloneKit/Util/StateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit::PendingSignIns {

namespace {

QJsonObject toJson(const ServerChange& c)
{
    return {{u"is"_s, c.is == ServerChange::Is::edit ? u"edit"_s : u"add"_s},
            {u"words"_s, QJsonArray::fromStringList(c.words)},
            {u"passwordLast"_s, c.passwordLast},
            {u"passwordBefore"_s, c.passwordBefore}};
}

std::optional<ServerChange> serverFromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const QString is = o.value("is"_L1).toString();
    // Any other text drops the change instead of passing for an "add".
    if (is != u"add"_s && is != u"edit"_s)
        return std::nullopt;
    ServerChange c;
    c.is = is == u"edit"_s ? ServerChange::Is::edit : ServerChange::Is::add;
    for (const QJsonValue& w : o.value("words"_L1).toArray())
        c.words.append(w.toString());
    c.passwordLast = o.value("passwordLast"_L1).toBool();
    c.passwordBefore = o.value("passwordBefore"_L1).toString();
    // A missing key or one that is no array also gives no words, so this refuses those too.
    if (c.words.isEmpty())
        return std::nullopt;
    return c;
}

QJsonObject toJson(const Record& r)
{
    QJsonObject o{{u"name"_s, r.name},
                  {u"kind"_s, word(r.kind)},
                  {u"started"_s, r.started.toUTC().toString(Qt::ISODateWithMs)},
                  {u"pid"_s, r.pid}};
    if (r.clientId)
        o.insert(u"clientId"_s, *r.clientId);
    if (r.server)
        o.insert(u"server"_s, toJson(*r.server));
    return o;
}

std::optional<Record> fromJson(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const auto kind = fromWord<NewRemoteKind>(o.value("kind"_L1).toString());
    const QString name = o.value("name"_L1).toString();
    if (!kind || name.isEmpty())
        return std::nullopt;
    std::optional<ServerChange> server;
    // A server record without its change is dropped whole: with no change set, recover would treat
    // it as a browser sign-in.
    if (*kind == NewRemoteKind::server) {
        server = serverFromJson(o.value("server"_L1));
        if (!server)
            return std::nullopt;
    }
    Record r;
    r.name = name;
    r.kind = *kind;
    // An unreadable start does not cost the record; recover passes over it when it looks for the
    // earliest one.
    r.started = RFC3339::parse(o.value("started"_L1).toString()).value_or(QDateTime());
    // A missing pid becomes 0, which writerRuns takes as not running.
    r.pid = o.value("pid"_L1).toInteger();
    // The key's presence counts, even with an empty value: it tells recover that the sign-in used
    // the user's own client.
    if (o.contains("clientId"_L1))
        r.clientId = o.value("clientId"_L1).toString();
    r.server = std::move(server);
    return r;
}

std::optional<QString> writeAll(const QString& path, const QList<Record>& records)
{
    // An empty list is kept as no file. As in add and remove, the returned text is an error, and
    // nullopt means success.
    if (records.isEmpty())
        return StateFile::remove(path) ? std::nullopt : std::optional(u"The file could not be removed."_s);
    QJsonArray list;
    for (const Record& r : records)
        list.append(toJson(r));
    return StateFile::write(path, QJsonDocument(list).toJson());
}

QString exeOf(qint64 pid)
{
    // Empty when the link cannot be read, as for a process that has ended.
    return QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget();
}

// rclone 1.60 moves the configuration aside to its name and ".old", later releases to ".old" and digits.
bool movedAsideName(const QString& entry, const QString& name)
{
    const QString old = name + u".old"_s;
    if (!entry.startsWith(old))
        return false;
    const QStringView rest = QStringView(entry).mid(old.size());
    // An empty rest passes too: "rclone.conf.old" and "rclone.conf.old12" match,
    // "rclone.conf.old.bak" does not.
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A save killed between rclone's two moves leaves no configuration, only the copy it moved aside (with
// the new text, fully written, under a temporary name). The copy goes back only while nothing at all
// is at the configuration's place, and only a regular, non-empty file of this user's moved there since
// the cut-off run began: newer rclones make an empty one before moving, and an older copy is no
// leftover of this run. Of several, the one moved last (a move marks its change time) is the one.
bool putBackMovedAside(const QString& configPath, const QDateTime& since)
{
    struct stat at {};
    const QByteArray target = QFile::encodeName(configPath);
    // lstat sees a dangling link as something in place. Only ENOENT proves the place empty; after
    // any other error nothing is moved.
    if (::lstat(target.constData(), &at) == 0 || errno != ENOENT)
        return false;
    const QFileInfo info(configPath);
    const QDir folder = info.dir();
    // File times come from a clock that may lag the one the record's start was read from.
    const qint64 notBefore = since.toMSecsSinceEpoch() - 1000;
    QByteArray best;
    qint64 bestChanged = 0;
    bool tie = false;
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!movedAsideName(entry, info.fileName()))
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(entry));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
            st.st_size == 0)
            continue;
        // In milliseconds, to compare with the record's start: 5 s and 250000000 ns give 5250.
        const qint64 changed = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
        if (changed < notBefore)
            continue;
        // Changes at 100, 100 and 200 set the tie and then clear it, as the third is newer than
        // both; 100, 200 and 200 end in a tie.
        if (!best.isEmpty() && changed == bestChanged)
            tie = true;
        if (best.isEmpty() || changed > bestChanged) {
            best = path;
            bestChanged = changed;
            tie = false;
        }
    }
    // After a tie nothing tells which copy was moved last, so neither is put back.
    if (best.isEmpty() || tie)
        return false;
    // The kernel refuses the move if the target exists by now, so a configuration written since
    // the lstat above is not overwritten.
    return ::renameat2(AT_FDCWD, best.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace

QString passwordPrint(const QString& stored)
{
    // No password keeps an empty print, which no hash can equal.
    if (stored.isEmpty())
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(stored.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString fileName()
{
    return u"setup-pending.json"_s;
}

QList<Record> read(const QString& path)
{
    const StateFile::Contents read = StateFile::read(path);
    if (read.kind != StateFile::Contents::Kind::read)
        return {};
    QList<Record> out;
    // Text that is not a JSON array gives no records, and an entry that cannot be read is skipped
    // without losing the others.
    for (const QJsonValue& value : QJsonDocument::fromJson(read.bytes).array())
        if (auto r = fromJson(value))
            out.append(std::move(*r));
    return out;
}

std::optional<QString> add(const QString& path, const Record& record)
{
    QList<Record> records = read(path);
    // The name is the key: a second record for the same remote replaces the first.
    records.removeIf([&](const Record& r) { return r.name == record.name; });
    records.append(record);
    return writeAll(path, records);
}

std::optional<QString> remove(const QString& path, const QString& name)
{
    QList<Record> records = read(path);
    if (records.removeIf([&](const Record& r) { return r.name == name; }) == 0)
        return std::nullopt;
    return writeAll(path, records);
}

bool writerRuns(const Record& record)
{
    // kill would take 0 or a negative pid for a process group, and this process is not a writer to
    // wait for.
    if (record.pid <= 0 || record.pid == ::getpid())
        return false;
    // Signal 0 is not delivered, it only asks whether the process exists; EPERM means that it
    // does, under another user.
    if (::kill(static_cast<pid_t>(record.pid), 0) != 0 && errno != EPERM)
        return false;
    // A pid is reused: only a running copy of this very program counts as the writer.
    const QString exe = exeOf(record.pid);
    // Two unreadable links would compare equal, hence the test for empty.
    return !exe.isEmpty() && exe == exeOf(::getpid());
}

// The parameters are taken by value so that they live in the coroutine across its waits.
QCoro::Task<Recovery> recover(RcloneService service, QString path)
{
    Recovery done;
    const QList<Record> records = read(path);
    // While a writer runs, a missing file may be its rclone between the two moves of a save.
    if (!records.isEmpty() && std::none_of(records.begin(), records.end(), writerRuns)) {
        std::optional<QString> configPath;
        // Without the path only the putting back is skipped; the records are still worked through.
        try {
            configPath = co_await RemoteCommands::configFilePath(service);
        } catch (const std::exception&) {
        }
        QDateTime since;
        // Finds the earliest valid start, so a copy moved aside during any of the recorded runs is
        // new enough. Starts of 10:05, none and 10:01 give 10:01.
        for (const Record& record : records)
            if (!since.isValid() || (record.started.isValid() && record.started < since))
                since = record.started;
        if (configPath && since.isValid() && putBackMovedAside(*configPath, since)) {
            done.configPutBack = true;
            Journal::warning(JournalArea::remote, u"config_put_back"_s, {});
        }
    }
    for (const Record& record : records) {
        // Asked again for each record, as a writer may have started or ended during the waits.
        if (writerRuns(record)) {
            ++done.kept;
            continue;
        }
        if (record.server) {
            const RemoteSetup::Undo how =
                co_await RemoteSetup::undoServerChange(service, record.name, *record.server, true);
            if (how == RemoteSetup::Undo::failed) {
                ++done.kept;
                continue;
            }
            // An undone edit has put the old settings back, an undone add has removed the remote.
            // An absent remote is counted nowhere, but its record goes as well.
            if (how == RemoteSetup::Undo::undone && record.server->is == ServerChange::Is::edit)
                ++done.putBack;
            else if (how == RemoteSetup::Undo::undone)
                ++done.removed;
            else if (how != RemoteSetup::Undo::absent)
                ++done.leftAlone;
            remove(path, record.name);
            continue;
        }
        // The secret of an own client was never kept; the section must hold one all the same.
        std::optional<GoogleClient> client;
        QStringList anyValue;
        if (record.clientId && record.kind == NewRemoteKind::googleDrive) {
            client = GoogleClient{*record.clientId, QString()};
            anyValue << u"client_secret"_s;
        }
        QStringList written = SetupCommands::signIn(record.name, record.kind, client);
        // rcloneOptions makes "client_secret=" of the empty secret above, which is not what the
        // run wrote; anyValue asks for the key alone instead.
        written.removeAll(u"client_secret="_s);
        const RemoteSetup::Discard how =
            co_await RemoteSetup::discardIfAsWritten(service, record.name, written, anyValue);
        if (how == RemoteSetup::Discard::failed) {
            ++done.kept;
            continue;
        }
        if (how == RemoteSetup::Discard::removed)
            ++done.removed;
        else if (how == RemoteSetup::Discard::leftAlone)
            ++done.leftAlone;
        // Dropped one at a time, so a recovery cut off midway leaves the records it has not
        // reached.
        remove(path, record.name);
    }
    // Only counts are logged, no remote names, and nothing when there were no records.
    if (!records.isEmpty())
        Journal::warning(JournalArea::remote, u"setup_recovered"_s,
                         {{u"removed"_s, JournalValue::integer(done.removed)},
                          {u"put_back"_s, JournalValue::integer(done.putBack)},
                          {u"left_alone"_s, JournalValue::integer(done.leftAlone)},
                          {u"kept"_s, JournalValue::integer(done.kept)}});
    co_return done;
}

} // namespace RcloneKit::PendingSignIns
