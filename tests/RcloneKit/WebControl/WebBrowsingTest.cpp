/*
 * Drives the web control engine with browse commands as a page would send them, and checks both
 * the answer to each command and the listing record left in the stand's cloud. A command names a
 * folder by an id made from its path and the store's salt, and the engine accepts that id only
 * while a remembered listing holds it. So order matters: a test lists the starting places, then
 * opens their top, and only then goes further down. The lister reads a real temporary tree, except
 * in one test that swaps in made-up entries.
 */
#include "RcloneKit/Listing/LocalListing.h"
#include "support/SecretsOutOfJournal.h"
#include "support/WebEngineStand.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs while static variables are set up, before any test. GoogleTest owns the environment from
// here on and deletes it, so nothing else may.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

// An ASSERT in a helper leaves only the helper: a file that cannot be opened marks the test as
// failed, but the caller goes on. Size 0 gives an empty file.
void touch(const QString& path, qint64 size = 0)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

// Online and allowed to browse a small tree on the disk; its starting places are that tree's top.
struct BrowseStand : WebEngineStand {
    BrowseStand()
    {
        // An hour is far more than the 62 seconds by which a test here moves the clock.
        timing.streamIdle = seconds(3600);
        timing.heartbeat = seconds(3600);
        // Ids are made from the text of a path, so the tree, the lister and entryID must all spell
        // it the same way, even where the temporary folder is reached through a link.
        top = QDir(dir.path()).canonicalPath();
        QDir(top).mkpath(u"work/renders"_s);
        touch(top + u"/work/notes.txt"_s, 12);
        touch(top + u"/readme"_s, 3);
        // There are two switches: this is the host's live one, and current.browse below is what
        // the snapshot says. The last browsing test turns them off one at a time, with different
        // results.
        host.browses = true;
        host.current.remotes = {WebRemoteInfo(u"work"_s, u"Google Drive"_s, std::nullopt, std::nullopt)};
        host.current.browse = true;
        // Captures this, so a stand must stay where it was built. A target that is not Roots has
        // to be a Folder, since as() is dereferenced at once.
        host.lister = [this](const WebBrowseTarget& target) {
            if (target.is<WebBrowseTarget::Roots>())
                return WebListing{
                    u"This computer"_s, std::nullopt, {WebEntry{u"Top"_s, top, true, {}, {}}}, 0, {}};
            const QString path = target.as<WebBrowseTarget::Folder>()->path;
            if (beforeListing)
                beforeListing(path);
            return LocalListing::folder(path, WebControlEngine::listingLimit);
        };
    }
    QString entryID(const QString& path) const { return WebIDs{store->current()->salt}.entry(path); }
    // A missing record reads as an empty object, which the switch test waits for near its end.
    QJsonObject listing() const { return cloud.value(devicePath(u"browse/res"_s)).toObject(); }
    // Sends one browse command and gives its last answer.
    QJsonObject browse(const QString& op, std::optional<QString> ref = std::nullopt)
    {
        QJsonObject request{{u"type"_s, u"browse"_s}, {u"op"_s, op}};
        if (ref)
            request[u"ref"_s] = *ref;
        // Counts up before use and pads to four digits, so the first command is -Brw0001 and the
        // twelfth -Brw0012. No two commands of a stand share an answer.
        const QString id = u"-Brw%1"_s.arg(++sent, 4, 10, QChar(u'0'));
        send(id, request);
        return answered(id);
    }

    QTemporaryDir dir;
    QString top;
    // Called by the lister just before it reads a folder from the disk, so a test can change the
    // tree in between. The starting places do not call it.
    std::function<void(const QString&)> beforeListing;
    int sent = 0;
};

} // namespace

TEST(WebBrowsing, ThePageWalksFromTheStartingPlacesDownAndBackUp)
{
    BrowseStand stand;
    ASSERT_TRUE(stand.online());
    EXPECT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    QJsonObject roots = stand.listing();
    EXPECT_EQ(roots[u"p"_s].toString(), u"This computer"_s);
    // The starting places are no folder: no way up, no id of their own.
    EXPECT_FALSE(roots.contains(u"here"_s));
    EXPECT_FALSE(roots.contains(u"up"_s));
    const QString topID = stand.entryID(stand.top);
    // Comparing the whole object also shows that an entry without size and time gets no key for
    // them.
    EXPECT_EQ(roots[u"ents"_s].toObject()[topID].toObject(),
              (QJsonObject{{u"n"_s, u"Top"_s}, {u"d"_s, true}}));
    // The record carries the id of the command that asked for it, here the first one sent.
    EXPECT_EQ(roots[u"id"_s].toString(), u"-Brw0001"_s);

    EXPECT_EQ(stand.browse(u"open"_s, topID)[u"state"_s].toString(), u"done"_s);
    const QJsonObject top = stand.listing();
    EXPECT_EQ(top[u"p"_s].toString(), stand.top);
    EXPECT_EQ(top[u"here"_s].toString(), topID);
    EXPECT_TRUE(top[u"up"_s].toBool());
    const QJsonObject ents = top[u"ents"_s].toObject();
    // These are work and readme; notes.txt lies one level further down and must not appear.
    ASSERT_EQ(ents.size(), 2);
    const QString workID = stand.entryID(stand.top + u"/work"_s);
    const QString readmeID = stand.entryID(stand.top + u"/readme"_s);
    EXPECT_EQ(ents[workID].toObject()[u"n"_s].toString(), u"work"_s);
    EXPECT_FALSE(ents[workID].toObject().contains(u"s"_s));
    EXPECT_EQ(ents[readmeID].toObject()[u"s"_s].toInteger(), 3);
    EXPECT_FALSE(ents[readmeID].toObject().contains(u"d"_s));
    // The modification time is written on the database's clock.
    const qint64 mtime = QFileInfo(stand.top + u"/readme"_s).lastModified().toMSecsSinceEpoch();
    EXPECT_NEAR(ents[readmeID].toObject()[u"m"_s].toDouble(), double(mtime) + stand.engine->offsetMs(), 1.0);

    // A file is no folder to open; the folder opened again by its own id lists it again.
    const QJsonObject file = stand.browse(u"open"_s, readmeID);
    EXPECT_EQ(file[u"state"_s].toString(), u"rejected"_s);
    EXPECT_EQ(file[u"msg"_s].toString(), u"That folder is not in the last listing"_s);
    EXPECT_EQ(stand.browse(u"open"_s, topID)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.listing()[u"p"_s].toString(), stand.top);

    // Down into work, then up twice: its parent, then the parent's parent.
    EXPECT_EQ(stand.browse(u"open"_s, workID)[u"state"_s].toString(), u"done"_s);
    // The ref of "up" is the folder being left, not the one to go to.
    EXPECT_EQ(stand.browse(u"up"_s, workID)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.listing()[u"p"_s].toString(), stand.top);
    EXPECT_EQ(stand.browse(u"up"_s, topID)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.listing()[u"p"_s].toString(), QFileInfo(stand.top).path());

    // "up" from "/" lists the starting places.
    const std::vector<WebBrowseTarget> before = stand.host.listed;
    // With the tree at /tmp/x this starts at /tmp; "up" from there lists / and the loop ends after
    // one round. Each round sends the id of the folder on show, known from the listing just
    // written. The parent always has a value here, as / never enters the body.
    QString at = QFileInfo(stand.top).path();
    while (at != u"/"_s) {
        ASSERT_EQ(stand.browse(u"up"_s, stand.entryID(at))[u"state"_s].toString(), u"done"_s);
        at = *WebControlEngine::parent(at);
    }
    EXPECT_EQ(stand.listing()[u"p"_s].toString(), u"/"_s);
    EXPECT_EQ(stand.browse(u"up"_s, stand.entryID(u"/"_s))[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.host.listed.back(), WebBrowseTarget::roots());
    EXPECT_EQ(stand.listing()[u"p"_s].toString(), u"This computer"_s);
}

TEST(WebBrowsing, ListingsAreCutAtFiveHundredAndFoldersThatCannotBeReadSaySo)
{
    BrowseStand stand;
    QDir(stand.top).mkpath(u"many"_s);
    // Three digits with leading zeros make the order by name equal the order by number, so f500 is
    // the one past the limit.
    for (int i = 0; i < 501; ++i)
        touch(stand.top + u"/many/f%1"_s.arg(i, 3, 10, QChar(u'0')));
    // Made before the top is opened, so that the ids are in its listing and can be used later.
    QDir(stand.top).mkpath(u"going"_s);
    QDir(stand.top).mkpath(u"empty"_s);
    ASSERT_TRUE(stand.online());
    ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    ASSERT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top))[u"state"_s].toString(), u"done"_s);

    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top + u"/many"_s))[u"state"_s].toString(),
              u"done"_s);
    QJsonObject many = stand.listing();
    EXPECT_EQ(many[u"ents"_s].toObject().size(), 500);
    EXPECT_EQ(many[u"more"_s].toInteger(), 1);
    EXPECT_FALSE(many[u"ents"_s].toObject().contains(stand.entryID(stand.top + u"/many/f500"_s)));

    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top + u"/empty"_s))[u"state"_s].toString(),
              u"done"_s);
    const QJsonObject empty = stand.listing();
    EXPECT_FALSE(empty.contains(u"ents"_s));
    EXPECT_FALSE(empty.contains(u"more"_s));
    EXPECT_FALSE(empty.contains(u"err"_s));

    // Deleted after the page saw it: written as its sentence, and the command is done.
    QDir(stand.top + u"/going"_s).removeRecursively();
    // The id is still known from the top's listing, so the command is accepted and only the
    // reading fails.
    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top + u"/going"_s))[u"state"_s].toString(),
              u"done"_s);
    EXPECT_EQ(stand.listing()[u"err"_s].toString(), u"That folder is not on this computer any more."_s);
    EXPECT_EQ(stand.listing()[u"here"_s].toString(), stand.entryID(stand.top + u"/going"_s));

    // Deleted while it was being listed.
    const QString work = stand.top + u"/work"_s;
    // The folder now vanishes after the command was accepted, and must end in the same sentence.
    stand.beforeListing = [](const QString& path) { QDir(path).removeRecursively(); };
    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(work))[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(stand.listing()[u"err"_s].toString(), u"That folder is not on this computer any more."_s);
    stand.beforeListing = nullptr;
}

TEST(WebBrowsing, AFolderThisUserMayNotReadIsWrittenWithThePermissionSentence)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a folder whatever its mode";
    BrowseStand stand;
    const QString locked = stand.top + u"/locked"_s;
    // The inner folder is something that would show up in "ents" if the locked one were read after
    // all.
    QDir(stand.top).mkpath(u"locked/inner"_s);
    ASSERT_TRUE(stand.online());
    ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    ASSERT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top))[u"state"_s].toString(), u"done"_s);
    // Mode 0 shuts out the owner too. It is put back straight after the answer, before the checks,
    // because the temporary tree cannot be removed while inner sits in a folder its owner may not
    // enter.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const QJsonObject answer = stand.browse(u"open"_s, stand.entryID(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_EQ(answer[u"state"_s].toString(), u"done"_s);
    const QJsonObject refused = stand.listing();
    EXPECT_EQ(refused[u"err"_s].toString(), LocalListing::words(EACCES));
    EXPECT_FALSE(refused.contains(u"ents"_s));
}

TEST(WebBrowsing, TheRecordCountsWhatThePageDoesNotSee)
{
    struct Case {
        const char* name;
        qsizetype entries;
        qint64 more;
        std::optional<QString> error;
        qsizetype written;
        // No value means that the key must be absent, not 0.
        std::optional<qint64> writtenMore;
    };
    // Entries beyond 500 are added to what the lister had already left out: 501 entries and 10
    // give 500 written and 10 + 1 = 11 more. An error wins over the rest, so its 3 entries and its
    // count of 4 are both dropped.
    const std::vector<Case> cases{
        {"501 entries", 501, 0, std::nullopt, 500, 1},
        {"501 entries of a listing already cut by 10", 501, 10, std::nullopt, 500, 11},
        {"500 entries", 500, 0, std::nullopt, 500, std::nullopt},
        {"an error with entries", 3, 4, u"No."_s, 0, std::nullopt},
        {"an empty error is none", 2, 0, u""_s, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowseStand stand;
        stand.host.lister = [&](const WebBrowseTarget&) {
            WebListing out{u"Synthetic"_s, std::nullopt, {}, c.more, c.error};
            // Each entry has its own path and so its own id; equal ids would fall together in
            // "ents" and spoil the count.
            for (qsizetype i = 0; i < c.entries; ++i)
                out.entries.append(WebEntry{u"f%1"_s.arg(i), u"/x/f%1"_s.arg(i), false, -5, std::nullopt});
            return out;
        };
        ASSERT_TRUE(stand.online());
        ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
        const QJsonObject record = stand.listing();
        EXPECT_EQ(record[u"ents"_s].toObject().size(), c.written);
        EXPECT_EQ(record.contains(u"more"_s), c.writtenMore.has_value());
        if (c.writtenMore) {
            EXPECT_EQ(record[u"more"_s].toInteger(), *c.writtenMore);
        }
        EXPECT_EQ(record.contains(u"err"_s), c.error && !c.error->isEmpty());
        // A negative size is written as 0.
        if (c.written) {
            EXPECT_EQ(record[u"ents"_s].toObject().begin()->toObject()[u"s"_s].toInteger(), 0);
        }
    }
}

TEST(WebBrowsing, BrowsingHasItsOwnSwitchItsOwnLimitAndRemembersEightListings)
{
    BrowseStand stand;
    ASSERT_TRUE(stand.online());
    // Listed items may be uploaded while browsing is allowed.
    ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    ASSERT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top))[u"state"_s].toString(), u"done"_s);
    const QString remote = WebIDs{stand.store->current()->salt}.remote(u"work"_s);
    const QString readme = stand.entryID(stand.top + u"/readme"_s);
    const auto upload = [&](const QString& id, const QString& from) {
        stand.send(id, {{u"type"_s, u"scheduleUpload"_s},
                        {u"fromId"_s, from},
                        {u"toId"_s, remote},
                        {u"toPath"_s, u"in"_s},
                        {u"delaySec"_s, 0}});
        return stand.answered(id);
    };
    EXPECT_EQ(upload(u"-Up1"_s, readme)[u"state"_s].toString(), u"done"_s);
    ASSERT_EQ(stand.host.performed.size(), 1u);
    // The page sent only ids; the action holds the path and the remote name found for them.
    EXPECT_EQ(stand.host.performed.back(), WebAction(WebAction::ScheduleUploadItem{
                                               stand.top + u"/readme"_s, false, u"work"_s, u"in"_s, 0}));

    // The user turns browsing off: the same item is no longer on any list.
    stand.host.browses = false;
    // The snapshot still allows browsing and the top's listing is still remembered, so the live
    // switch alone causes this refusal.
    const QJsonObject off = upload(u"-Up2"_s, readme);
    EXPECT_EQ(off[u"msg"_s].toString(), u"That folder is not on the allowed list"_s);
    const QJsonObject roots = stand.browse(u"roots"_s);
    EXPECT_EQ(roots[u"state"_s].toString(), u"rejected"_s);
    EXPECT_EQ(roots[u"msg"_s].toString(), u"Allow every file and folder is off on this computer"_s);
    // Turning the live switch off forgot nothing: the same id works again below without a new
    // listing of the top.
    stand.host.browses = true;

    // An item stays known while it is in one of the eight newest listings written.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(upload(u"-Up3"_s, readme)[u"state"_s].toString(), u"done"_s);
    ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    EXPECT_EQ(upload(u"-Up4"_s, readme)[u"msg"_s].toString(), u"That folder is not on the allowed list"_s);
    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top + u"/work"_s))[u"msg"_s].toString(),
              u"That folder is not in the last listing"_s);
    // The top is in every listing of the starting places.
    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top))[u"state"_s].toString(), u"done"_s);

    // Sixty browse commands a minute; the sixty-first is refused, other commands are not.
    EXPECT_EQ(stand.host.listed.size(), 11u);
    while (stand.host.listed.size() < 60)
        ASSERT_EQ(stand.browse(u"roots"_s)[u"state"_s].toString(), u"done"_s);
    const QJsonObject sixtyFirst = stand.browse(u"roots"_s);
    EXPECT_EQ(sixtyFirst[u"state"_s].toString(), u"rejected"_s);
    EXPECT_EQ(sixtyFirst[u"msg"_s].toString(), u"Too many commands in one minute"_s);
    EXPECT_EQ(stand.host.listed.size(), 60u);
    stand.send(u"-Start"_s, {{u"type"_s, u"startNow"_s}, {u"taskId"_s, u"0B8E0D52-7C4A-4F2B"_s}});
    EXPECT_EQ(stand.answered(u"-Start"_s)[u"state"_s].toString(), u"done"_s);

    // A snapshot that says browsing is off forgets every listed item.
    stand.host.current.browse = false;
    stand.clock.advance(2s);
    ASSERT_TRUE(spinUntil([&] { return stand.listing().isEmpty(); }));
    // Takes the sixty commands out of the minute; otherwise the open below would be refused for
    // the limit and show nothing about the memory.
    stand.clock.advance(60s);
    ASSERT_TRUE(stand.settled());
    // The live switch is still on, so this sentence comes from the emptied memory.
    EXPECT_EQ(stand.browse(u"open"_s, stand.entryID(stand.top))[u"msg"_s].toString(),
              u"That folder is not in the last listing"_s);
}

TEST(WebBrowsing, TheParentOfAPath)
{
    // A slash at the end is no level of its own. For / and for empty text there is no value, so a
    // caller must test for that before using the result.
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {u"/home/ana"_s, u"/home"_s}, {u"/home/ana/"_s, u"/home"_s}, {u"/home"_s, u"/"_s},
        {u"/home/"_s, u"/"_s},        {u"/"_s, std::nullopt},        {u""_s, std::nullopt},
    };
    for (const auto& [path, parent] : cases)
        EXPECT_EQ(WebControlEngine::parent(path), parent) << path.toStdString();
}
