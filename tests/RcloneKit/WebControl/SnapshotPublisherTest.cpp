/*
 * Publishes snapshots through a SnapshotPublisher into a fake cloud, then checks both the requests
 * that went out and what the database holds afterwards. Each test builds its own stand, which
 * signs in, gives the publisher its identity and puts publisher and database on one manual clock.
 * A test notes the request count, changes the snapshot, publishes it and compares the requests
 * made since that mark. The order of passes matters: what a pass sends depends on what earlier
 * ones got accepted, and prepared answers are used up in request order.
 */
#include "RcloneKit/WebControl/SnapshotPublisher.h"
#include "support/CloudStand.h"
#include "support/SecretsOutOfJournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Route = FakeCloud::Route;

namespace {

// The pointer is not used again; its initialiser is there to register the environment before main
// runs. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kSecretsWatch = ::testing::AddGlobalTestEnvironment(new SecretsOutOfJournal);

WebTaskInfo task(const QString& id, const QString& state)
{
    WebTaskInfo t;
    t.id = id;
    t.name = u"Photos "_s + id;
    t.state = state;
    t.from = u"/home/me/Photos"_s;
    t.to = u"work:Photos"_s;
    return t;
}

WebTransferInfo transfer(const QString& id, qint64 bytes)
{
    WebTransferInfo t;
    t.id = id;
    t.name = u"copy "_s + id;
    t.state = u"running"_s;
    t.kind = u"upload"_s;
    t.bytes = bytes;
    t.totalBytes = 1000;
    return t;
}

WebSnapshot snapshot()
{
    WebSnapshot s;
    s.rcloneVersion = u"1.60.1"_s;
    s.remotes = {WebRemoteInfo(u"work"_s, u"Google Drive"_s, u"me@example.com"_s, std::nullopt)};
    s.folders = {WebFolderInfo{u"Photos"_s, u"/home/me/Photos"_s}};
    s.tasks = {task(u"T1"_s, u"running"_s), task(u"T2"_s, u"finished"_s)};
    s.meters = {WebMeterInfo{u"me@example.com"_s, 5, 750, std::nullopt, std::nullopt, 0, std::nullopt}};
    s.transfers = {transfer(u"J1"_s, 10)};
    return s;
}

struct PublisherStand : CloudStand {
    PublisherStand()
    {
        // Signing in comes first because the device's path in the database is built from this uid.
        // The fixed WebIDs argument lets a test build an equal WebIDs and work out the same ids,
        // as the caps test does.
        uid = runTask(session->ensureIdentity()).uid;
        publisher.setIdentity(uid, WebIDs{u"0123456789abcdef"_s});
    }
    RealtimeDatabase database() const
    {
        // The lambda holds a pointer and not a copy, so time that a test advances later is seen at
        // the next call. The cast undoes the const that this method puts on the clock.
        const ManualClock* c = &clock;
        return RealtimeDatabase(config(), session, wire,
                                [c] { return const_cast<ManualClock*>(c)->wall().now(); });
    }
    void publish(const WebSnapshot& s) { runTask(publisher.publish(s, 0)); }
    // The database writes since `from`, as "METHOD path" below the device's node.
    QStringList writesSince(qsizetype from) const
    {
        // `from` is an index into the list of database requests, taken earlier from requests().
        // With uid U, a PUT to /devices/U/progress.json comes out as "PUT progress.json". Methods
        // are not filtered, so an unexpected read would show up here too.
        QStringList out;
        const QList<HttpRequest> all = cloud.requests(Route::database);
        const QByteArray base = "/devices/" + uid.toUtf8() + "/";
        for (qsizetype i = from; i < all.size(); ++i) {
            QByteArray path = all[i].path();
            path.replace(base, "");
            out << QString::fromUtf8(all[i].method + " " + path);
        }
        return out;
    }
    qsizetype requests() const { return cloud.count(Route::database); }
    QJsonValue at(const QString& below) const { return cloud.value(u"devices/"_s + uid + u"/"_s + below); }

    QString uid;
    SnapshotPublisher publisher{database(), WebDeviceInfo{u"desk"_s, u"1.0"_s, u"Debian 12"_s}, clock,
                                clock.wall(), seconds(10)};
};

} // namespace

TEST(SnapshotPublisher, AFullWriteFirstThenOnePutPerChangedChild)
{
    PublisherStand stand;
    // Left from an earlier life of this computer: the full write must not leave them on the page.
    stand.cloud.setValue(u"devices/"_s + stand.uid + u"/status/from"_s, QJsonObject{{u"f-old"_s, 1}});
    stand.cloud.setValue(u"devices/"_s + stand.uid + u"/progress/OLD"_s, QJsonObject{{u"p"_s, 5}});
    WebSnapshot s = snapshot();
    s.folders.clear();
    stand.publish(s);
    // A PATCH leaves children it does not name alone, so the old status/from has to be cleared by
    // name. The PUT replaces progress whole, so OLD goes without being mentioned.
    EXPECT_EQ(stand.writesSince(0),
              (QStringList{u"PATCH status.json"_s, u"DELETE browse.json"_s, u"PUT progress.json"_s}));
    EXPECT_TRUE(stand.at(u"status/from"_s).isNull());
    EXPECT_EQ(stand.at(u"progress"_s).toObject().keys(), QStringList{u"J1"_s});
    EXPECT_EQ(stand.at(u"status/tasks"_s).toObject().keys(), (QStringList{u"T1"_s, u"T2"_s}));
    EXPECT_FALSE(stand.publisher.needsFullWrite());

    // Nothing changed: nothing is sent.
    qsizetype mark = stand.requests();
    stand.publish(s);
    EXPECT_EQ(stand.writesSince(mark), QStringList{});

    // One task changes, one is gone, a transfer moves on and one ends.
    mark = stand.requests();
    s.tasks[0].files = 3;
    s.tasks.removeAt(1);
    s.transfers = {transfer(u"J2"_s, 20)};
    stand.publish(s);
    // The PUT for T2 is a removal: its key is gone from the database afterwards. Both transfer
    // changes, J1 out and J2 in, travel in a single PATCH.
    EXPECT_EQ(stand.writesSince(mark),
              (QStringList{u"PUT status/tasks/T1.json"_s, u"PUT status/tasks/T2.json"_s,
                           u"PATCH progress.json"_s}));
    EXPECT_EQ(stand.at(u"status/tasks"_s).toObject().keys(), QStringList{u"T1"_s});
    EXPECT_EQ(stand.at(u"progress"_s).toObject().keys(), QStringList{u"J2"_s});

    // Browsing switched on and off again, and the last folder added then removed.
    for (const bool browse : {true, false}) {
        mark = stand.requests();
        s.browse = browse;
        stand.publish(s);
        // Switching on sends just the flag; switching off needs a second request that deletes the
        // browse node.
        const QStringList expected =
            browse ? QStringList{u"PUT status/hello/browse.json"_s}
                   : QStringList{u"PUT status/hello/browse.json"_s, u"DELETE browse.json"_s};
        EXPECT_EQ(stand.writesSince(mark), expected) << browse;
    }
    s.folders = {WebFolderInfo{u"Music"_s, u"/home/me/Music"_s}};
    stand.publish(s);
    s.folders.clear();
    mark = stand.requests();
    stand.publish(s);
    // Folders are written as one whole child, unlike tasks, which have a path each. Emptying the
    // list leaves no node behind.
    EXPECT_EQ(stand.writesSince(mark), QStringList{u"PUT status/from.json"_s});
    EXPECT_TRUE(stand.at(u"status/from"_s).isNull());
}

TEST(SnapshotPublisher, CapsKeepTheFirstItemsInTheSnapshotsOrder)
{
    PublisherStand stand;
    WebSnapshot s;
    for (int i = 0; i < 45; ++i) {
        const QString n = QString::number(i);
        s.remotes.append(WebRemoteInfo(u"r"_s + n, u"Local"_s, std::nullopt, std::nullopt));
        s.folders.append(WebFolderInfo{u"f"_s + n, u"/f"_s + n});
        s.meters.append(WebMeterInfo{u"m"_s + n, 1, 2, std::nullopt, std::nullopt, 0, std::nullopt});
        s.tasks.append(task(u"T"_s + n, u"running"_s));
        s.transfers.append(transfer(u"J"_s + n, i));
    }
    // Two folders with one label share one id: the later one is the one published.
    s.folders[1].label = s.folders[0].label;
    stand.publish(s);
    EXPECT_EQ(stand.at(u"status/remotes"_s).toObject().size(), 40);
    // The 45 folders are cut to the first 20, and two of those share an id, which leaves 19.
    // Merging before cutting would give 20.
    EXPECT_EQ(stand.at(u"status/from"_s).toObject().size(), 19);
    EXPECT_EQ(stand.at(u"status/meters"_s).toObject().size(), 20);
    EXPECT_EQ(stand.at(u"status/tasks"_s).toObject().size(), 30);
    EXPECT_EQ(stand.at(u"progress"_s).toObject().size(), 20);
    const WebIDs ids{u"0123456789abcdef"_s};
    // The lookup map follows the same cap as the records: r39 is the 40th remote and is known, r40
    // is the 41st and is not.
    EXPECT_TRUE(stand.publisher.remoteByID().contains(ids.remote(u"r39"_s)));
    EXPECT_FALSE(stand.publisher.remoteByID().contains(ids.remote(u"r40"_s)));
    EXPECT_EQ(stand.publisher.folderByID().value(ids.folder(u"f0"_s)).path, u"/f1"_s);
}

TEST(SnapshotPublisher, RefusalsAreCountedAndNotRepeatedUntilTheContentChanges)
{
    PublisherStand stand;
    WebSnapshot s = snapshot();
    stand.publish(s);

    s.remotes.append(WebRemoteInfo(u"home"_s, u"Dropbox"_s, std::nullopt, std::nullopt));
    // Queued for the next database request, which is the write of the longer remotes list. A 403
    // there does not make the pass throw.
    stand.cloud.answerNext(Route::database, {403, "{\"error\":\"Permission denied\"}"});
    stand.publish(s);
    EXPECT_EQ(stand.publisher.refusedWrites(), 1);
    qsizetype mark = stand.requests();
    stand.publish(s);
    EXPECT_EQ(stand.writesSince(mark), QStringList{});

    // A failing database ends the pass and counts too.
    s.remotes.removeLast();
    stand.cloud.answerNext(Route::database, {503, "{}"});
    EXPECT_THROW(runTask(stand.publisher.publish(s, 0)), WebAuthFailure);
    EXPECT_EQ(stand.publisher.refusedWrites(), 2);

    // A refused progress patch is sent again, the same, at the next pass.
    s.transfers = {transfer(u"J1"_s, 500)};
    // The 200 goes to the remotes write still owed from the failed pass, the 500 to the progress
    // patch after it. With one answer fewer, the 500 would hit the remotes instead.
    stand.cloud.answerNext(Route::database, {200, "null"});
    stand.cloud.answerNext(Route::database, {500, "{}"});
    stand.publish(s);
    EXPECT_EQ(stand.publisher.refusedWrites(), 3);
    mark = stand.requests();
    stand.publish(s);
    EXPECT_EQ(stand.writesSince(mark), QStringList{u"PATCH progress.json"_s});

    // A refused full write fails the pass, and the next pass is a full write again.
    stand.publisher.needFullWrite();
    stand.cloud.answerNext(Route::database, {401, "{}"});
    try {
        stand.publish(s);
        // Reached when nothing was thrown, since the check in the handler would then be skipped
        // unnoticed.
        ADD_FAILURE() << "a refused full write must fail";
    } catch (const WebAuthFailure& f) {
        EXPECT_EQ(f, WebAuthFailure::other(u"status refused"_s));
    }
    EXPECT_TRUE(stand.publisher.needsFullWrite());
    EXPECT_EQ(stand.publisher.refusedWrites(), 4);
}

TEST(SnapshotPublisher, TheMetersAreWrittenAtMostEveryTenSeconds)
{
    PublisherStand stand;
    WebSnapshot s = snapshot();
    stand.publish(s);
    stand.clock.advance(3s);
    s.meters[0].used = 6;
    s.tasks[0].files = 1;
    qsizetype mark = stand.requests();
    stand.publish(s);
    // At 3 s the meter change is held back, but it does not delay the task change made in the same
    // pass.
    EXPECT_EQ(stand.writesSince(mark), QStringList{u"PUT status/tasks/T1.json"_s});
    stand.clock.advance(6999ms);
    mark = stand.requests();
    stand.publish(s);
    EXPECT_EQ(stand.writesSince(mark), QStringList{});
    // 3 s, 6.999 s and 1 ms make exactly 10 s, so the limit is inclusive. The mark taken at 9.999
    // s still serves because that pass sent nothing. The held-back 6 is never written; the latest
    // value, 7, is.
    stand.clock.advance(1ms);
    s.meters[0].used = 7;
    stand.publish(s);
    EXPECT_EQ(stand.writesSince(mark), QStringList{u"PUT status/meters.json"_s});
    EXPECT_EQ(stand.at(u"status/meters"_s).toObject().begin()->toObject()[u"u"_s].toInt(), 7);
}
