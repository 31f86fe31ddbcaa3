// How an upload task's folders land on real remotes before the first pass, and how finishing gives the
// names back and clears the notes: a local remote, the memory remote and served SFTP (one server
// writable, one read-only over the same folder), on Debian's rclone and on the newest.

#include "Ferrow/StatusViews/TaskParts.h"
#include "Ferrow/Uploads/TaskLanding.h"

#include "Ferrow/Uploads/UploadFinish.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "Ferrow/Uploads/UploadTaskStore.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;
using namespace std::chrono_literals;
using Ferrow::TaskLanding;
using Ferrow::UploadTask;
using FerrowTest::fieldOf;
using FerrowTest::JournalCapture;
using FerrowTest::runTask;
using Way = Landing::Way;

namespace {

// Missing parent folders are made first and an older file is emptied, so a test can name a deep
// path in one call. The default content is a single byte. The ASSERT needs a void function, and a
// failed open ends just this helper: the failure is recorded, but the calling test runs on unless
// it checks for it.
void write(const QString& path, const QByteArray& contents = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// Turns the event's "ok" field into a word, so that a step and its outcome can be compared as one
// string, such as "put:true" or "delete:false".
QString okWord(const JournalEvent& e)
{
    return fieldOf(e, u"ok"_s).toBool() ? u"true"_s : u"false"_s;
}

// Pairs how a folder landed with the reason logged for it. The defaulted comparison is what lets a
// whole QList of these stand in one EXPECT_EQ.
struct Seen {
    QString way;
    QString why;
    bool operator==(const Seen&) const = default;
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Seen. A failed comparison then prints "title/new" instead of raw bytes.
void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << seen.way.toStdString() << "/" << seen.why.toStdString();
}

// The root model as the end of an upload sees it.
class EndHost final : public Ferrow::UploadEndHost {
public:
    std::optional<RcloneService> rclone;
    // Collects the places reported as changed, in the order of the calls, and adds up over the
    // life of the host.
    QList<RemoteLocation> changed;

    // Hands out whatever the optional holds at the time of the call, so the service may be filled
    // in after the host was passed on to others.
    std::optional<RcloneService> service() const override { return rclone; }
    void noteChanged(const QList<RemoteLocation>& places) override { changed.append(places); }
    ClashPolicy whenFileExists() const override { return ClashPolicy::keep; }
    bool notifyWhenFinished() const override { return false; }
    void tell(const Ferrow::SystemNotice&) override {}
    void ask(const ClashDesk::Question&) override {}
    // Answers with no job, so nothing is sent a second time through this host, and a test's
    // summary alone stands for what the passes did.
    std::shared_ptr<TransferJob> sendAgain(const JobPlan&, const QStringList&) override { return nullptr; }
};

// Each test gets a fresh configuration, clock and journal, and builds its own lander and tasks
// from the helpers below. The helpers read the fixture's fields when they are called, so a test
// steers the lander by changing a field, even after the lander was built.
class Landings : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in the base ends just the base's own SetUp. Without the check
        // after it, the steps below would run without a usable program.
        BothRclones::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The variable is inherited by the rclone processes started from here and keeps their
        // cache inside this test's folder. It belongs to the whole process, which is why TearDown
        // takes it away again.
        qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + u"/cache"_s));
        // The program under test is asked for its version, and the features are derived from that
        // answer. This way the settings match the rclone of the current parameter and not some
        // fixed assumption.
        const auto install =
            runTask(RcloneLocator::probe(program(), RcloneLocator::probeLimit, RcloneInstall::Origin::found));
        ASSERT_TRUE(install.has_value());
        settings.executable = install->url;
        settings.configPath = config.configPath();
        settings.features = RcloneFeatures::of(install->version);
        types = {{u"local"_s, u"local"_s}, {u"mem"_s, u"memory"_s}};
    }
    void TearDown() override
    {
        // The servers end while the configuration they were built with still exists, the later one
        // first. Resetting an empty pointer does nothing, so tests that never called serve() pass
        // through here as well.
        ro.reset();
        sftp.reset();
        qunsetenv("RCLONE_CACHE_DIR");
    }

    // The served folder, once on a writable server ("sftp") and once on a read-only one ("ro").
    void serve()
    {
        // The folder has to exist before a server is started on it. The ASSERTs below end just
        // this function, so a test that needs the servers checks HasFatalFailure() after calling
        // it.
        QDir().mkpath(data(u"server"_s));
        sftp = std::make_unique<FerrowTest::ServedSftp>(config, data(u"server"_s), program());
        ASSERT_TRUE(sftp->serving()) << sftp->failure().toStdString();
        // Both servers share one folder on disk. What the writable one makes is visible to the
        // read-only one, while changes sent through the latter are refused, and either result can
        // be checked at data("server/...").
        ro = std::make_unique<FerrowTest::ServedSftp>(config, data(u"server"_s), program(), u"ro"_s,
                                                      QStringList{u"--read-only"_s});
        ASSERT_TRUE(ro->serving()) << ro->failure().toStdString();
        // Both names are of the type sftp, so a refusal by "ro" comes from the server's answer and
        // not from a different kind of remote.
        types.insert(u"sftp"_s, u"sftp"_s);
        types.insert(u"ro"_s, u"sftp"_s);
    }

    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }
    // The remote's path is the absolute path on disk, so data() with the same relative path finds
    // what rclone wrote there.
    RemoteLocation local(const QString& relative) const { return RemoteLocation(u"local"_s, data(relative)); }

    // The task starts out in the uploading state and takes its start time from the manual clock,
    // so dates in the note texts stay the same on every run. The caller owns it, or releases it to
    // a center.
    std::unique_ptr<UploadTask> task(const QList<LocalItem>& items, const RemoteLocation& to)
    {
        UploadSpec spec;
        spec.name = u"Shoot"_s;
        spec.items = items;
        spec.destination = to;
        auto made = std::make_unique<UploadTask>(spec, UploadTask::State::uploading(1), clock.wall());
        made->setStartedAt(clock.wall().now());
        return made;
    }
    // A folder of this computer with one file, as a chosen item.
    LocalItem folder(const QString& name)
    {
        // Makes the folder and its one-byte file in a single step, as the helper creates missing
        // parents. The file makes up one entry wherever the entries of such a folder are counted.
        write(data(u"here/"_s + name + u"/one.txt"_s));
        return LocalItem(data(u"here/"_s + name), true);
    }

    // The callbacks capture the fixture and look at its fields on every call. That is how a test
    // can take rclone away between landing and finishing, or add another task, without building a
    // new lander. The lander must not outlive the fixture.
    TaskLanding landing()
    {
        TaskLanding::Needs needs;
        needs.service = [this]() -> std::optional<RcloneService> {
            // An empty answer plays a computer without a usable rclone. The switch is read on each
            // request, so it can change in the middle of a test.
            if (!withService)
                return std::nullopt;
            return RcloneService(settings);
        };
        // The type is looked up by the remote's name, not its path. A name that is not in the
        // table gives an empty answer, the same as a remote whose type is unknown.
        needs.type = [this](const RemoteLocation& at) -> std::optional<QString> {
            const auto found = types.constFind(at.remote);
            return found == types.constEnd() ? std::nullopt : std::optional<QString>(*found);
        };
        needs.noteChanged = [this](const QList<RemoteLocation>& places) { changed.append(places); };
        // The task that asks is ignored here: the list alone decides. The real rule, which
        // compares the tasks, is tested through TaskLanding::noteHeldElsewhere.
        needs.noteHeldElsewhere = [this](const UploadTask&, const RemoteLocation& place) {
            return heldElsewhere.contains(place);
        };
        needs.reportsFolder = reports.path() + u"/Reports"_s;
        needs.tasks = [this] { return others; };
        // Calling an empty std::function throws, so tests that do not watch the saves need this
        // check.
        needs.save = [this] {
            if (saves)
                saves();
        };
        // Writes down the wait that was asked for and returns at once, so tests of the retries
        // take no real time. The co_return is needed even though nothing is awaited: it is what
        // makes the lambda a coroutine.
        needs.pause = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            pauses.append(wait);
            co_return;
        };
        return TaskLanding(std::move(needs));
    }

    // Drives the coroutine to its end with a limit of 60 seconds, so a hanging remote fails the
    // test instead of blocking it. It passes no cancel token; a test that cancels calls
    // lander.land itself.
    QList<Landing> land(TaskLanding& lander, UploadTask& t, bool resuming = false)
    {
        return runTask(lander.land(t, resuming), 60s);
    }
    // Returns the landings journaled since the last journal.take(), in order. A test with several
    // runs either takes the journal before the next one or skips the earlier entries.
    QList<Seen> seen()
    {
        QList<Seen> out;
        for (const JournalEvent& e : journal.named(u"upload.landing"_s))
            out.append({fieldOf(e, u"way"_s).text(), fieldOf(e, u"why"_s).text()});
        return out;
    }
    // Lists the steps on notes with their outcomes, in order. A delete that failed and was
    // followed by a rewrite shows as "delete:false", "rewrite:true", so both the attempt and the
    // fallback can be checked.
    QStringList noteSteps()
    {
        QStringList out;
        for (const JournalEvent& e : journal.named(u"upload.note"_s))
            out.append(fieldOf(e, u"step"_s).text() + u':' + okWord(e));
        return out;
    }
    // Looks at the disk and not through rclone, so it also answers while a server is down. For a
    // served place the path has to begin with "server/". It cannot see the memory remote.
    bool noteOn(const QString& relativeFolder) const
    {
        return QFileInfo::exists(data(relativeFolder + u'/' + UploadLanding::noteName()));
    }

    // Declared before the servers, because members are destroyed in reverse order and the servers
    // were built with this configuration.
    FerrowTest::TempRcloneConfig config;
    std::unique_ptr<FerrowTest::ServedSftp> sftp;
    std::unique_ptr<FerrowTest::ServedSftp> ro;
    RcloneSettings settings;
    // Maps a remote's name to its type. Tests change an entry to make one remote pass for another
    // kind.
    QHash<QString, QString> types;
    bool withService = true;
    QList<RemoteLocation> changed;
    QList<RemoteLocation> heldElsewhere;
    // The center's other tasks, and what a save of the list sees.
    QList<UploadTask*> others;
    // Called on every save the lander asks for. A test uses it to record what the task held at
    // that moment.
    std::function<void()> saves;
    // The waits asked for between attempts, in order. They add up over a test, so one with several
    // rows clears them before each.
    QList<std::chrono::milliseconds> pauses;
    QTemporaryDir reports;
    ManualClock clock;
    JournalCapture journal;
};

// Mixes a folder, loose files and an item that is gone, to show that each is treated on its own.
// Four items give one landing: the folder gets it, the two loose files share a note in the
// destination, and the missing folder gets neither.
TEST_P(Landings, FoldersLandUnderTheirTemporaryNameAndLooseFilesGetOneNote)
{
    const LocalItem shoot = folder(u"Shoot"_s);
    write(data(u"here/a.txt"_s));
    write(data(u"here/b.txt"_s));
    const QList<LocalItem> items{shoot, LocalItem(data(u"here/a.txt"_s), false),
                                 LocalItem(data(u"here/Gone"_s), true),
                                 LocalItem(data(u"here/b.txt"_s), false)};
    // The destination does not exist yet: nothing is in the way.
    const RemoteLocation to = local(u"dest/sub"_s);
    auto t = task(items, to);
    TaskLanding lander = landing();

    const QList<Landing> landed = land(lander, *t);

    ASSERT_EQ(landed.size(), 1) << "a folder missing here is left to the passes";
    // The fields are the item's path here, its own name, the folder used on the remote, the way,
    // and whether that folder is the upload's own. The last one matters later: it decides who may
    // rename the folder or go on in it.
    EXPECT_EQ(landed[0], (Landing{shoot.path, u"Shoot"_s, u"Shoot STILL UPLOADING"_s, Way::title, true}));
    EXPECT_TRUE(QFileInfo(data(u"dest/sub/Shoot STILL UPLOADING"_s)).isDir());
    EXPECT_FALSE(QFileInfo::exists(data(u"dest/sub/Shoot"_s)));
    EXPECT_EQ(seen(), (QList<Seen>{{u"title"_s, u"new"_s}}));
    EXPECT_EQ(t->notes, QList<RemoteLocation>{to}) << "one note for all the loose files";
    ASSERT_TRUE(noteOn(u"dest/sub"_s));
    QFile note(data(u"dest/sub/"_s + UploadLanding::noteName()));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        note.readAll().startsWith("This folder is still uploading. Ferrow started it on 2025-03-05 "));
    EXPECT_EQ(noteSteps(), QStringList{u"put:true"_s});
    EXPECT_FALSE(QFileInfo::exists(lander.localNotePath(*t))) << "the note's copy here is removed";
    EXPECT_EQ(changed, QList<RemoteLocation>{to});
}

TEST_P(Landings, NamesTooLongForATemporaryNameLandBesideANote)
{
    // " STILL UPLOADING" is 16 bytes; "é" is two in UTF-8.
    const QString twoFortyBytes = QString(120, QChar(0xE9));
    // 119 times two bytes plus one is 239, and with the 16 bytes of the suffix exactly 255. The
    // other name has 240 bytes and would come to 256, one too many. The limit counts bytes and not
    // characters, so a count of characters would let both through.
    const QString twoThirtyNine = QString(119, QChar(0xE9)) + u'a';
    const LocalItem longer = folder(twoFortyBytes);
    const LocalItem fits = folder(twoThirtyNine);
    const RemoteLocation to = local(u"dest"_s);
    QDir().mkpath(data(u"dest"_s));
    auto t = task({longer, fits}, to);
    TaskLanding lander = landing();

    const QList<Landing> landed = land(lander, *t);

    ASSERT_EQ(landed.size(), 2);
    // The reason "long" is decided per folder: the neighbour in the same destination still gets
    // its temporary name.
    EXPECT_EQ(seen(), (QList<Seen>{{u"note"_s, u"long"_s}, {u"title"_s, u"new"_s}}));
    EXPECT_EQ(landed[0].folder, twoFortyBytes);
    EXPECT_EQ(UploadLanding::temporary(twoThirtyNine).toUtf8().size(), 255);
    EXPECT_TRUE(QFileInfo(data(u"dest/"_s + UploadLanding::temporary(twoThirtyNine))).isDir())
        << "a 255-byte name is a name the disk takes";
    EXPECT_TRUE(noteOn(u"dest/"_s + twoFortyBytes));
    // The note lies inside the folder it speaks of, not in the destination, unlike the note for
    // loose files.
    EXPECT_EQ(t->notes, QList<RemoteLocation>{to.child(twoFortyBytes)});
}

// The reason "kind" comes from the type the table gives for "mem", without trying a rename.
// Nothing of this remote is on the local disk, so the test goes by the journal and by the places
// the task remembers.
TEST_P(Landings, AMemoryRemoteTakesNoTemporaryNames)
{
    const LocalItem shoot = folder(u"Shoot"_s);
    const RemoteLocation to(u"mem"_s, u"bucket/dest"_s);
    auto t = task({shoot}, to);
    TaskLanding lander = landing();

    const QList<Landing> landed = land(lander, *t);

    ASSERT_EQ(landed.size(), 1);
    EXPECT_EQ(landed[0], (Landing{shoot.path, u"Shoot"_s, u"Shoot"_s, Way::note, false}));
    EXPECT_EQ(seen(), (QList<Seen>{{u"note"_s, u"kind"_s}}));
    EXPECT_EQ(noteSteps(), QStringList{u"put:true"_s});
    EXPECT_EQ(t->notes, QList<RemoteLocation>{to.child(u"Shoot"_s)});
}

TEST_P(Landings, WhatTheServerRefusesLandsBesideANote)
{
    serve();
    if (HasFatalFailure())
        return;
    const LocalItem shoot = folder(u"Shoot"_s);
    const LocalItem other = folder(u"Other"_s);
    QDir().mkpath(data(u"server/dest"_s));

    // The folder is made, but its rename is refused: the read-only server answers the rename.
    auto t = task({shoot}, RemoteLocation(u"sftp"_s, u"dest"_s));
    TaskLanding lander = landing();
    // The real step is copied before it is replaced, so the wrapper can call it without calling
    // itself. Only the rename is sent to the read-only server; the folder is still made on the
    // writable one. That gives a refusal exactly between the two steps.
    const TaskLanding::RenameFolder real = lander.renameFolder;
    lander.renameFolder = [real](RcloneService service, RemoteLocation at, QString name, CancelToken token) {
        return real(std::move(service), at.moved(u"ro"_s), std::move(name), std::move(token));
    };
    const QList<Landing> renamed = land(lander, *t);
    ASSERT_EQ(renamed.size(), 1);
    // The way is a note, yet the last field is true, because the upload made this folder itself
    // before the rename was refused. In the second half of the test nothing could be made, and the
    // same field is false.
    EXPECT_EQ(renamed[0], (Landing{shoot.path, u"Shoot"_s, u"Shoot"_s, Way::note, true}))
        << "the folder made under its own name is the upload's own";
    EXPECT_TRUE(QFileInfo(data(u"server/dest/Shoot"_s)).isDir());
    EXPECT_TRUE(noteOn(u"server/dest/Shoot"_s));

    // Nothing can be made at all: the folder is not the upload's, and its note cannot be put either.
    journal.take();
    auto refused = task({other}, RemoteLocation(u"ro"_s, u"dest"_s));
    TaskLanding plain = landing();
    const QList<Landing> kept = land(plain, *refused);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], (Landing{other.path, u"Other"_s, u"Other"_s, Way::note, false}));
    EXPECT_EQ(seen(), (QList<Seen>{{u"note"_s, u"refused"_s}}));
    EXPECT_EQ(noteSteps(), QStringList{u"put:false"_s});
    // A place is remembered only when the put succeeded. Otherwise clearing would later try to
    // delete a file that was never there.
    EXPECT_TRUE(refused->notes.isEmpty()) << "a note that never arrived is not cleared later";
    EXPECT_FALSE(QFileInfo::exists(data(u"server/dest/Other"_s)));
}

// The counterpart of the refusals: with a writable server the folder gets its temporary name, and
// no note is needed because the name itself tells people.
TEST_P(Landings, OverSftpAFolderLandsUnderItsTemporaryName)
{
    serve();
    if (HasFatalFailure())
        return;
    const LocalItem shoot = folder(u"Shoot"_s);
    QDir().mkpath(data(u"server/dest"_s));
    auto t = task({shoot}, RemoteLocation(u"sftp"_s, u"dest"_s));
    TaskLanding lander = landing();

    const QList<Landing> landed = land(lander, *t);

    ASSERT_EQ(landed.size(), 1);
    EXPECT_EQ(landed[0].folder, u"Shoot STILL UPLOADING"_s);
    EXPECT_EQ(seen(), (QList<Seen>{{u"title"_s, u"new"_s}}));
    EXPECT_TRUE(QFileInfo(data(u"server/dest/Shoot STILL UPLOADING"_s)).isDir());
    EXPECT_TRUE(t->notes.isEmpty());
}

// The question in each row is who made the folder that is already there. Going on in another's
// folder would mix files and later rename something that is not the task's, while leaving its own
// would strand what was already sent.
TEST_P(Landings, AFolderUnderATemporaryNameIsTheTasksOwnOnlyWhenItMadeIt)
{
    serve();
    if (HasFatalFailure())
        return;
    const LocalItem shoot = folder(u"Shoot"_s);
    const QString temporary = u"Shoot STILL UPLOADING"_s;
    // The two usual outcomes: going on in the folder under the temporary name as its owner, or
    // using the plain name beside a note without owning the folder.
    const Landing kept{shoot.path, u"Shoot"_s, temporary, Way::title, true};
    const Landing beside{shoot.path, u"Shoot"_s, u"Shoot"_s, Way::note, false};

    // Describes a second task with the same destination: still uploading, cut off, cut off after
    // its name came back, or finished with its temporary name kept. With "none" no second task is
    // made.
    enum class Other { none, ranThere, interrupted, interruptedNamedBack, parentKeptName };
    struct Row {
        const char* what;
        QStringList there;
        bool resuming;
        // What the cut-off run kept; none: a file of an older version, which kept no landings.
        std::optional<QList<Landing>> keptLandings;
        // An empty optional and an empty list before this mean different things. With the empty
        // optional nothing is known about the run that was cut off, so its folder is taken unless
        // another task may have made it. With an empty list it is known that the run made none, so
        // a folder found there is left alone.
        Other other;
        Landing landing;
        QString why;
        bool noted;
    };
    // Row by row the outcome follows from what is there, whether the run is resumed, which
    // landings it kept and what the other task holds. With the temporary folder present and a
    // first run, for example, the reason is "exists" without another task, but "taken_over" when
    // an interrupted task kept that folder.
    const Row rows[] = {
        {"a first run finds someone else's folder",
         {temporary},
         false,
         {},
         Other::none,
         beside,
         u"exists"_s,
         true},
        {"a resumed run goes on in the folder it kept",
         {temporary},
         true,
         QList<Landing>{kept},
         Other::none,
         kept,
         u"again"_s,
         false},
        {"a resumed run that made no such folder leaves it to its maker",
         {temporary},
         true,
         QList<Landing>{},
         Other::none,
         beside,
         u"exists"_s,
         true},
        {"a resumed run whose name came back goes on under the name",
         {u"Shoot"_s},
         true,
         QList<Landing>{kept},
         Other::none,
         Landing{shoot.path, u"Shoot"_s, u"Shoot"_s, Way::title, true},
         u"again"_s,
         false},
        {"a resumed run whose folder went makes a new one",
         {},
         true,
         QList<Landing>{kept},
         Other::none,
         kept,
         u"new"_s,
         false},
        {"an older file's resumed task takes the folder no one else could have made",
         {temporary},
         true,
         std::nullopt,
         Other::none,
         kept,
         u"again"_s,
         false},
        {"an older file's resumed task leaves a folder another task may have made",
         {temporary},
         true,
         std::nullopt,
         Other::ranThere,
         beside,
         u"exists"_s,
         true},
        {"Run again takes over what an interrupted task left",
         {temporary},
         false,
         {},
         Other::interrupted,
         kept,
         u"taken_over"_s,
         false},
        {"a task that replaces its parent goes on in the parent's",
         {temporary},
         false,
         {},
         Other::parentKeptName,
         kept,
         u"taken_over"_s,
         false},
        {"Run again of a task cut off after its name came back lands beside a note and takes its report",
         {u"Shoot"_s},
         false,
         {},
         Other::interruptedNamedBack,
         beside,
         u"exists"_s,
         true},
    };
    // Counts on through both rounds, so the ten rows use dest1 to dest10 locally and dest11 to
    // dest20 over SFTP. No row finds folders that an earlier one left.
    int n = 0;
    for (const bool overSftp : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (overSftp ? " (sftp)" : " (local)"));
            const QString folder = u"dest%1"_s.arg(++n);
            // The same destination as seen on the disk. The served remote's root is the "server"
            // folder, so the paths differ there, and the checks below work for both kinds.
            const QString onDisk = overSftp ? data(u"server/"_s + folder) : data(folder);
            QDir().mkpath(onDisk);
            for (const QString& name : row.there)
                QDir().mkpath(onDisk + u'/' + name);
            const RemoteLocation to = overSftp ? RemoteLocation(u"sftp"_s, folder) : local(folder);
            journal.take();

            auto t = task({shoot}, to);
            t->setLandings(row.keptLandings);
            std::unique_ptr<UploadTask> other;
            if (row.other != Other::none) {
                other = task({shoot}, to);
                if (row.other == Other::interrupted || row.other == Other::interruptedNamedBack) {
                    // The report path is set to see it move: the new task must carry it and the
                    // interrupted one must lose it, or two tasks would claim the same report.
                    other->setState(UploadTask::State::interrupted());
                    other->setReportPath(u"/reports/cut off.txt"_s);
                } else if (row.other == Other::parentKeptName) {
                    // A finished task whose name was kept back, here for the reason "check", still
                    // has its folder under the temporary name. That is what a replacement goes on
                    // in.
                    other->setState(UploadTask::State::finished());
                    other->setNameKept(Ferrow::NameKept{u"Shoot"_s, Ferrow::NameKept::Why::check});
                }
                other->setLandings(
                    QList<Landing>{row.other == Other::interruptedNamedBack
                                       ? Landing{shoot.path, u"Shoot"_s, u"Shoot"_s, Way::title, true}
                                       : kept});
                // These are plain pointers to tasks owned by this pass of the loop. The list is
                // emptied right after landing, before the owner goes out of scope.
                others = {other.get()};
            }
            TaskLanding lander = landing();
            const QList<Landing> landed = land(lander, *t, row.resuming);
            others.clear();

            ASSERT_EQ(landed.size(), 1);
            EXPECT_EQ(landed[0], row.landing);
            EXPECT_EQ(t->landings(), landed) << "the landing is kept with the task";
            EXPECT_EQ(seen(), (QList<Seen>{{word(row.landing.way), row.why}}));
            EXPECT_EQ(t->notes.isEmpty(), !row.noted);
            // A folder that was kept, taken over or found may already hold files, so just the
            // reason "new" may mark it as empty.
            EXPECT_EQ(t->madeEmpty.contains(shoot.path), row.why == u"new"_s)
                << "only a folder made now is known to hold nothing";
            EXPECT_TRUE(QFileInfo(onDisk + u'/' + row.landing.folder).isDir());
            if (row.why == u"taken_over"_s) {
                // The expected value is an empty list and not an empty optional: it is known that
                // the other task owns nothing now, which differs from nothing being known.
                EXPECT_EQ(other->landings(), QList<Landing>{}) << "only one task calls the folder its own";
            }
            if (row.other == Other::interrupted || row.other == Other::interruptedNamedBack) {
                EXPECT_EQ(t->reportPath(), u"/reports/cut off.txt"_s) << "its report is replaced, not joined";
                EXPECT_FALSE(other->reportPath());
            }
        }
    }
}

// The order guarded here is save first, then make the folder under its temporary name. The other
// way round, a crash in between would leave a folder that a resumed run takes for someone else's.
TEST_P(Landings, ALandingIsKeptBeforeItsFolderIsMade)
{
    const LocalItem shoot = folder(u"Shoot"_s);
    QDir().mkpath(data(u"dest"_s));
    auto t = task({shoot}, local(u"dest"_s));
    TaskLanding lander = landing();
    QList<std::optional<QList<Landing>>> saved;
    saves = [&] { saved.append(t->landings()); };
    bool madeWhenKept = true;
    // Looks at the saves just before the real rename goes ahead. The parameters are taken by value
    // because the coroutine may be suspended in the co_await, and references to the caller's
    // arguments could be gone by then. The captures live in the function object held by the
    // lander.
    lander.renameFolder = [&, real = lander.renameFolder](RcloneService service, RemoteLocation at,
                                                          QString name,
                                                          CancelToken token) -> QCoro::Task<void> {
        // A crash now leaves a folder the stored task already calls its own.
        madeWhenKept =
            !saved.isEmpty() && saved.first() && saved.first()->value(0).folder == u"Shoot STILL UPLOADING"_s;
        co_await real(std::move(service), std::move(at), std::move(name), std::move(token));
    };

    land(lander, *t);

    EXPECT_TRUE(madeWhenKept);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.last(),
              (QList<Landing>{{shoot.path, u"Shoot"_s, u"Shoot STILL UPLOADING"_s, Way::title, true}}));
}

TEST_P(Landings, ADestinationThatCannotBeListedDecidesNothing)
{
    const LocalItem shoot = folder(u"Shoot"_s);
    // A remote taken out of the configuration: rclone cannot list it, for another reason than a
    // missing folder.
    types.insert(u"gone"_s, u"local"_s);
    // The type is known, so the kind of the remote is not what decides. The listing fails, and
    // that must not be read as an empty destination: the reason is "look", the plain name is kept,
    // and the folder is not called the upload's own.
    const RemoteLocation to(u"gone"_s, data(u"dest"_s));
    auto t = task({shoot}, to);
    TaskLanding lander = landing();

    const QList<Landing> landed = land(lander, *t);

    ASSERT_EQ(landed.size(), 1);
    EXPECT_EQ(landed[0], (Landing{shoot.path, u"Shoot"_s, u"Shoot"_s, Way::note, false}));
    EXPECT_EQ(seen(), (QList<Seen>{{u"note"_s, u"look"_s}}));
    EXPECT_EQ(noteSteps(), QStringList{u"put:false"_s});
    EXPECT_FALSE(QFileInfo::exists(data(u"dest"_s)));
}

// A stopped task's notes that the remote took neither away nor rewritten (the server was gone) are
// kept with the task, stored with it, named on its row, and settled once the server answers again.
TEST_P(Landings, NotesTheServerDidNotTakeAreSettledOnceItAnswers)
{
    serve();
    // rclone is told to give up on the dead server at once.
    settings.extraFlags = {u"--retries"_s, u"1"_s, u"--low-level-retries"_s, u"1"_s};
    const RemoteLocation to(u"sftp"_s, u"dest"_s);
    // Both folders are made by hand and the task has no items. The test is about the notes alone,
    // and nothing that arrived can give a reason to keep them.
    QDir().mkpath(data(u"server/dest/Shoot"_s));
    QDir().mkpath(data(u"server/dest/Other"_s));
    auto t = task({}, to);
    TaskLanding lander = landing();
    const QList<RemoteLocation> places{to.child(u"Shoot"_s), to.child(u"Other"_s)};
    for (const RemoteLocation& place : places)
        ASSERT_TRUE(runTask(lander.putNote(u"note\n"_s, place, *t, u"put"_s), 60s));
    // putNote is called directly here, so the places are given to the task by hand, as a landing
    // would have left them.
    t->notes = places;
    t->setState(UploadTask::State::cancelled());
    t->setFinishedAt(clock.wall().now());
    journal.take();

    sftp->kill();
    // Every step has to run into the dead server before it fails, hence the longer limit.
    runTask(lander.settleNotesAfterStop(*t), 120s);
    EXPECT_TRUE(t->notes.isEmpty());
    // The places move from the current notes to those left behind. They must not be dropped, or
    // nothing would remember which folders still say that an upload is running.
    EXPECT_EQ(t->notesLeft, places);
    // For each place a delete is tried first and a rewrite after it fails, so two places give four
    // steps.
    EXPECT_EQ(noteSteps(),
              (QStringList{u"delete:false"_s, u"rewrite:false"_s, u"delete:false"_s, u"rewrite:false"_s}));
    EXPECT_TRUE(noteOn(u"server/dest/Shoot"_s));
    const Ferrow::TaskLook look = Ferrow::TaskLook::of(*t, clock.wall().now(), clock.now(), {});
    EXPECT_EQ(Ferrow::TaskParts::stateParts(look, clock.wall().now()).word, u"Cancelled"_s);
    EXPECT_EQ(Ferrow::TaskParts::leftBehind(look), u"!STILL UPLOADING.txt is still in 2 folders."_s);
    // Goes through JSON and back, because the places have to survive a restart of the program to
    // be settled later.
    const std::optional<Ferrow::StoredUpload> stored =
        Ferrow::StoredUpload::fromJson(Ferrow::StoredUpload::of(*t).toJson());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->notesLeft, places);

    // The server still away: tried again, nothing lost.
    runTask(lander.settleLeftNotes(*t), 120s);
    // A second failure must leave the list as it was, neither emptied nor doubled, so that trying
    // again can be repeated.
    EXPECT_EQ(t->notesLeft, places);
    ASSERT_TRUE(sftp->restart()) << sftp->failure().toStdString();
    journal.take();
    runTask(lander.settleLeftNotes(*t), 60s);
    EXPECT_TRUE(t->notesLeft.isEmpty());
    EXPECT_TRUE(t->notes.isEmpty());
    EXPECT_FALSE(noteOn(u"server/dest/Shoot"_s)) << "nothing of the task arrived: its note goes";
    EXPECT_FALSE(noteOn(u"server/dest/Other"_s));
    EXPECT_EQ(noteSteps(), (QStringList{u"delete:true"_s, u"delete:true"_s}));
    EXPECT_EQ(Ferrow::TaskParts::leftBehind(Ferrow::TaskLook::of(*t, clock.wall().now(), clock.now(), {})),
              std::nullopt);
}

FERROW_ON_BOTH_RCLONES(Landings);

// One program is enough for what follows: it is about our steps, not about rclone's versions.
class Finishing : public Landings {
protected:
    // A center's end of its tasks, as the root model wires it: the landing's steps inside finishing.
    struct CenterEnd {
        // The members are built in the order they are declared, not in the order written here:
        // host and center come first because the lander and the finish are given references to
        // them.
        explicit CenterEnd(Finishing& test)
            : center(test.clock.wall()), lander(needsOf(test, center, host)),
              finish(center, host, test.clock, test.clock.wall(), test.reports.path() + u"/Reports"_s)
        {
            host.rclone = RcloneService(test.settings);
            // These steps capture this object's address, so it has to stay where it was built and
            // must not be copied or moved. They connect the finish to the lander, which share no
            // direct link.
            finish.giveNamesBack = [this](UploadTask& task) { return lander.giveNamesBack(task); };
            finish.clearNotes = [this](UploadTask& task) { return lander.clearNotes(task); };
            finish.settleNotesAfterFailure = [this](UploadTask& task) {
                return lander.settleNotesAfterFailure(task);
            };
        }
        // Static, because it runs while the lander is still being built and may use nothing of the
        // unfinished object but what it is handed.
        static TaskLanding::Needs needsOf(Finishing& test, Ferrow::UploadTaskCenter& center, EndHost& host)
        {
            TaskLanding::Needs needs =
                TaskLanding::needsOf(center, host, test.reports.path() + u"/Reports"_s);
            // The center tells types through the root model, which these tests leave out.
            needs.type = [](const RemoteLocation&) { return std::optional<QString>(u"local"_s); };
            return needs;
        }

        // The order of these four members matters. The lander and the finish refer to the host and
        // the center and so must be built after them and destroyed before them.
        EndHost host;
        Ferrow::UploadTaskCenter center;
        TaskLanding lander;
        Ferrow::UploadFinish finish;
    };
};

// Three folders meet three outcomes: checked and free, not checked, and checked but with the own
// name taken. The name comes back in the first case only, since it tells people that the folder is
// complete.
TEST_P(Finishing, NamesComeBackWhereEveryFileWasChecked)
{
    const LocalItem shoot = folder(u"Shoot"_s);
    const LocalItem unchecked = folder(u"Unchecked"_s);
    const LocalItem taken = folder(u"Taken"_s);
    QDir().mkpath(data(u"dest"_s));
    const RemoteLocation to = local(u"dest"_s);
    auto t = task({shoot, unchecked, taken}, to);
    TaskLanding lander = landing();
    t->setLandings(land(lander, *t));
    ASSERT_EQ(seen().size(), 3);
    // Someone made a folder of the own name while the upload ran.
    QDir().mkpath(data(u"dest/Taken"_s));
    // Holds the own names of the folders whose files were all checked. "Unchecked" is left out on
    // purpose, so its rename is held back with the reason "check".
    t->cleanChecks = {u"Shoot"_s, u"Taken"_s};
    journal.take();

    runTask(lander.giveNamesBack(*t), 60s);

    ASSERT_TRUE(t->landings());
    const QList<Landing>& after = *t->landings();
    EXPECT_EQ(after[0].folder, u"Shoot"_s);
    EXPECT_EQ(after[1].folder, u"Unchecked STILL UPLOADING"_s);
    EXPECT_EQ(after[2].folder, u"Taken STILL UPLOADING"_s);
    EXPECT_TRUE(QFileInfo(data(u"dest/Shoot"_s)).isDir());
    EXPECT_FALSE(QFileInfo::exists(data(u"dest/Shoot STILL UPLOADING"_s)));
    ASSERT_TRUE(t->nameKept());
    // Two folders keep their temporary name, but the task holds a single kept name. Here that is
    // "Taken", although "Unchecked" was held back as well.
    EXPECT_EQ(*t->nameKept(), (Ferrow::NameKept{u"Taken"_s, Ferrow::NameKept::Why::taken}));
    QStringList whys;
    for (const JournalEvent& e : journal.named(u"upload.rename"_s))
        whys.append(okWord(e) + u':' + fieldOf(e, u"why"_s).text());
    // One event for each folder in the order of the landings. A rename that worked has an empty
    // reason, hence "true:" with nothing after it.
    EXPECT_EQ(whys, (QStringList{u"true:"_s, u"false:check"_s, u"false:taken"_s}));
}

TEST_P(Finishing, NotesGoUnlessAnotherTaskKeepsThemOrTheyCannotBeDeleted)
{
    const RemoteLocation to = local(u"dest"_s);
    auto t = task({}, to);
    // The note that cannot be deleted is rewritten to say when the upload finished, so the task
    // needs an end time before its notes are cleared.
    t->setFinishedAt(clock.wall().now());
    TaskLanding lander = landing();
    const QList<RemoteLocation> places{to.child(u"Mine"_s), to.child(u"Shared"_s), to.child(u"Stuck"_s)};
    for (const RemoteLocation& place : places)
        ASSERT_TRUE(runTask(lander.putNote(u"note\n"_s, place, *t, u"put"_s), 60s));
    t->notes = places;
    heldElsewhere = {to.child(u"Shared"_s)};
    const TaskLanding::DeleteNote real = lander.deleteNote;
    // Fails for one folder and passes the rest to the real step. The location is that of the note
    // file, which is why its path contains "/Stuck/" with a slash on both sides.
    lander.deleteNote = [real](RcloneService service, RemoteLocation at,
                               CancelToken token) -> QCoro::Task<void> {
        if (at.path.contains(u"/Stuck/"_s))
            throw RcloneError::failed(1, u"permission denied"_s);
        co_await real(std::move(service), std::move(at), std::move(token));
    };
    journal.take();

    runTask(lander.clearNotes(*t), 60s);

    EXPECT_FALSE(noteOn(u"dest/Mine"_s));
    EXPECT_TRUE(noteOn(u"dest/Shared"_s)) << "another running task still needs it";
    QFile stuck(data(u"dest/Stuck/"_s + UploadLanding::noteName()));
    ASSERT_TRUE(stuck.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stuck.readAll().startsWith("This upload finished on 2025-03-05 "));
    // Three places give three steps: one delete for Mine, none for Shared, and for Stuck a failed
    // delete followed by a rewrite that worked.
    EXPECT_EQ(noteSteps(), (QStringList{u"delete:true"_s, u"delete:false"_s, u"rewrite:true"_s}));
    EXPECT_TRUE(t->notes.isEmpty());
}

TEST_P(Finishing, AFinishedTaskOfTheCenterGetsItsNamesBackAndLosesItsNotes)
{
    CenterEnd end(*this);
    EndHost& host = end.host;
    Ferrow::UploadTaskCenter& center = end.center;
    TaskLanding& lander = end.lander;
    Ferrow::UploadFinish& finish = end.finish;

    write(data(u"here/a.txt"_s));
    QDir().mkpath(data(u"dest"_s));
    const RemoteLocation to = local(u"dest"_s);
    // Ownership is given up here because the task goes to the center. The test keeps a plain
    // pointer and uses it only while the center is alive.
    UploadTask* t = task({folder(u"Shoot"_s), LocalItem(data(u"here/a.txt"_s), false)}, to).release();
    center.addSamples({t});
    // Another running task of the center keeps a note of its own in the same place.
    UploadTask* other = task({}, to).release();
    center.addSamples({other});
    t->setLandings(runTask(lander.land(*t, false), 60s));
    ASSERT_EQ(t->notes, QList<RemoteLocation>{to});
    // A place counts as held when another task that is still running lists exactly that place in
    // its notes. The lines below try each part of this: no note yet, the same place, a place below
    // it, and a task that has ended.
    EXPECT_FALSE(TaskLanding::noteHeldElsewhere(center.tasks(), *t, to)) << "the other task holds none yet";
    other->notes = {to};
    EXPECT_TRUE(TaskLanding::noteHeldElsewhere(center.tasks(), *t, to));
    EXPECT_FALSE(TaskLanding::noteHeldElsewhere(center.tasks(), *other, to.child(u"x"_s)));
    // The other task has to be ended before the finish runs. Still running, it would keep the note
    // in the destination, and the check that the note is gone would fail.
    other->setState(UploadTask::State::cancelled());
    EXPECT_FALSE(TaskLanding::noteHeldElsewhere(center.tasks(), *t, to)) << "an ended task keeps nothing";

    // Two files were sent, the one in the folder and the loose one. Together with the clean check
    // this gives an upload without failures, so finishing may give the name back.
    PassResult pass;
    pass.transferred = 2;
    t->setSummary(UploadSummary{{pass}});
    t->cleanChecks = {u"Shoot"_s};
    t->setState(UploadTask::State::verifying());
    runTask(finish.finish(*t), 60s);

    EXPECT_EQ(t->state(), UploadTask::State::finished());
    EXPECT_TRUE(QFileInfo(data(u"dest/Shoot"_s)).isDir());
    EXPECT_FALSE(QFileInfo::exists(data(u"dest/Shoot STILL UPLOADING"_s)));
    EXPECT_FALSE(noteOn(u"dest"_s));
    EXPECT_TRUE(t->notes.isEmpty());
    EXPECT_TRUE(host.changed.contains(to));
    // The report is found under the own name and the temporary folder is gone, so nothing was
    // written to the old path after the rename.
    EXPECT_FALSE(QDir(data(u"dest/Shoot"_s)).entryList({u"!UPLOAD FINISHED REPORT *"_s}).isEmpty())
        << "the report went into the folder under its own name";
}

// A failed task leaves no folder that says it is still uploading: one that holds nothing goes, one that
// holds files is named after the failure and the failed state says where they are; the run again of
// the same upload goes on in that folder, under the temporary name again.
TEST_P(Finishing, AFailedTaskNamesWhatItLeftAfterTheFailureAndItsRunAgainGoesOnInIt)
{
    CenterEnd end(*this);
    Ferrow::UploadTaskCenter& center = end.center;
    TaskLanding& lander = end.lander;
    Ferrow::UploadFinish& finish = end.finish;

    QDir().mkpath(data(u"dest"_s));
    const RemoteLocation to = local(u"dest"_s);
    const QList<LocalItem> items{folder(u"Shoot"_s), folder(u"Empty"_s)};
    UploadTask* t = task(items, to).release();
    center.addSamples({t});
    t->setLandings(runTask(lander.land(*t, false), 60s));
    // The pass sent one file of one folder before it failed.
    write(data(u"dest/Shoot STILL UPLOADING/one.txt"_s));
    // Plays a pass that sent one file and then failed. The test wrote that file itself, so the
    // folder on disk agrees with the summary.
    PassResult pass;
    pass.transferred = 1;
    pass.failed = true;
    t->setSummary(UploadSummary{{pass}});
    t->setState(UploadTask::State::verifying());
    runTask(finish.finish(*t), 60s);

    EXPECT_EQ(t->state().is, UploadTask::State::Case::failed);
    EXPECT_TRUE(t->state().text.endsWith(u" What arrived is in \"Shoot UPLOAD FAILED\"."_s))
        << t->state().text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(data(u"dest/Shoot UPLOAD FAILED/one.txt"_s)));
    QStringList left = QDir(data(u"dest"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{u"Shoot UPLOAD FAILED"_s}) << "the empty folder went";
    QStringList steps;
    for (const JournalEvent& e : journal.named(u"upload.failed_folder"_s))
        steps.append(fieldOf(e, u"step"_s).text());
    // The steps follow the order of the items: Shoot holds a file and is renamed, Empty holds
    // nothing and is removed.
    EXPECT_EQ(steps, (QStringList{u"renamed"_s, u"removed"_s}));
    ASSERT_TRUE(t->landings());
    // The removed folder's landing goes with it, so a run again cannot take over a folder that no
    // longer exists.
    EXPECT_EQ(t->landings()->size(), 1);

    // The same upload again takes the folder over and sends on into it.
    UploadTask* again = task(items, to).release();
    center.addSamples({again});
    const QList<Landing> landings = runTask(lander.land(*again, false), 60s);
    ASSERT_EQ(landings.size(), 2);
    EXPECT_EQ(landings.first(),
              (Landing{items.first().path, u"Shoot"_s, u"Shoot STILL UPLOADING"_s, Way::title, true}));
    // The first two entries belong to the first run, which landed both folders. After them Shoot
    // is taken over from the failed task, while Empty has to be made anew because its folder was
    // removed.
    EXPECT_EQ(seen().mid(2), (QList<Seen>{{u"title"_s, u"taken_over"_s}, {u"title"_s, u"new"_s}}));
    EXPECT_TRUE(QFileInfo::exists(data(u"dest/Shoot STILL UPLOADING/one.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(data(u"dest/Shoot UPLOAD FAILED"_s)));
    EXPECT_TRUE(t->landings()->isEmpty()) << "only one task calls the folder its own";
}

TEST_P(Finishing, ANoteNeedsAFolderOfItsOwnOnThisComputer)
{
    auto t = task({}, local(u"dest"_s));
    TaskLanding::Needs needs;
    // Only the service is given, and the reports folder stays empty. The note's local copy then
    // has no folder to be written to, so putting it has to fail before rclone is asked to send
    // anything.
    needs.service = [this] { return std::optional<RcloneService>(RcloneService(settings)); };
    TaskLanding lander(std::move(needs));

    EXPECT_FALSE(runTask(lander.putNote(u"note\n"_s, local(u"dest"_s), *t, u"put"_s), 60s));
    EXPECT_EQ(noteSteps(), QStringList{u"put:false"_s});
    EXPECT_FALSE(QFileInfo::exists(lander.localNotePath(*t)))
        << "nothing is written where the process stands";
    EXPECT_FALSE(noteOn(u"dest"_s));
}

TEST_P(Finishing, WithoutRcloneNothingLands)
{
    withService = false;
    write(data(u"here/a.txt"_s));
    auto t = task({folder(u"Shoot"_s), LocalItem(data(u"here/a.txt"_s), false)}, local(u"dest"_s));
    TaskLanding lander = landing();

    // Without a service the landing ends before any decision: no folder gets a fallback entry, no
    // event is logged, and no note or changed place is recorded.
    EXPECT_TRUE(land(lander, *t).isEmpty());
    EXPECT_TRUE(journal.all().isEmpty());
    EXPECT_TRUE(t->notes.isEmpty());
    EXPECT_TRUE(changed.isEmpty());
}

// A name can stay back without a failed check or a refused rename. Both rows show that the task
// still records it, so its end can tell the user where the folder is.
TEST_P(Finishing, AFolderLeftUnderItsTemporaryNameAlwaysSaysSo)
{
    struct Row {
        const char* what;
        bool rclone;
        bool cancelled;
    };
    const Row rows[] = {
        {"rclone went away before the rename", false, false},
        {"the rename was cancelled", true, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString dest = u"dest%1"_s.arg(++n);
        QDir().mkpath(data(dest));
        // The first row switches the service off after landing, so it has to be on again before
        // the next row lands.
        withService = true;
        auto t = task({folder(u"Shoot"_s)}, local(dest));
        TaskLanding lander = landing();
        t->setLandings(land(lander, *t));
        // Makes sure the folder stands under its temporary name before the disturbance. Otherwise
        // the test would pass without a rename ever being due.
        ASSERT_TRUE(t->landings()->value(0).renamePending());
        t->cleanChecks = {u"Shoot"_s};
        withService = row.rclone;
        CancelToken token;
        if (row.cancelled)
            token.cancel();

        // An already cancelled token ends this step without an exception, unlike a cancelled
        // landing. An exception would come out of runTask and fail the test.
        runTask(lander.giveNamesBack(*t, token), 60s);

        EXPECT_TRUE(QFileInfo(data(dest + u"/Shoot STILL UPLOADING"_s)).isDir());
        ASSERT_TRUE(t->nameKept()) << "a task never ends as if its name came back";
        EXPECT_EQ(t->nameKept()->name, u"Shoot"_s);
    }
}

TEST_P(Finishing, ARenameThatFailsIsTriedAgainAfterAPause)
{
    struct Row {
        const char* what;
        int failures;
        bool given;
        // The waits expected between the attempts. One failure costs one pause of 1 s. When it
        // keeps failing, the attempts are: fail, 1 s, fail, 4 s, fail, and then the name is given
        // up, so five failures are more than are used.
        QList<std::chrono::milliseconds> pauses;
    };
    const Row rows[] = {
        {"a server still closing files", 1, true, {1s}},
        {"a place that never allows it", 5, false, {1s, 4s}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString dest = u"again%1"_s.arg(++n);
        QDir().mkpath(data(dest));
        auto t = task({folder(u"Shoot"_s)}, local(dest));
        TaskLanding lander = landing();
        t->setLandings(land(lander, *t));
        t->cleanChecks = {u"Shoot"_s};
        int failures = row.failures;
        // Replaced after landing, because landing renames through the same step and would
        // otherwise use up the failures meant for giving the name back.
        lander.renameFolder = [&, real = lander.renameFolder](RcloneService service, RemoteLocation at,
                                                              QString name,
                                                              CancelToken token) -> QCoro::Task<void> {
            // The comparison sees the value before it is lowered. With one failure the first call
            // sees 1 and throws, the second sees 0 and goes through to the real rename.
            if (failures-- > 0)
                throw RcloneError::failed(1, u"file is busy"_s);
            co_await real(std::move(service), std::move(at), std::move(name), std::move(token));
        };
        pauses.clear();

        runTask(lander.giveNamesBack(*t), 60s);

        EXPECT_EQ(QFileInfo(data(dest + u"/Shoot"_s)).isDir(), row.given);
        EXPECT_EQ(t->nameKept().has_value(), !row.given);
        EXPECT_EQ(pauses, row.pauses);
    }
}

TEST_P(Finishing, ACancelledLandingEndsAsACancel)
{
    auto t = task({folder(u"Shoot"_s)}, local(u"dest"_s));
    TaskLanding lander = landing();
    CancelToken token;
    token.cancel();

    // Calls the lander itself, since the fixture's helper takes no token. The cancel has to come
    // out as an exception: turned into a landing beside a note, it would look like a refusal by
    // the remote.
    EXPECT_THROW(runTask(lander.land(*t, false, token), 60s), CancellationError);
    EXPECT_TRUE(seen().isEmpty()) << "a cancel is no refusal";
    EXPECT_FALSE(QFileInfo::exists(data(u"dest"_s)));
}

TEST_P(Finishing, OnDropboxOnlyAFolderOfFewerThan8000EntriesTakesATemporaryName)
{
    // The local remote stands in for Dropbox: only the entries below each folder are counted.
    types.insert(u"local"_s, u"dropbox"_s);
    const LocalItem small = folder(u"Small"_s);
    const LocalItem big = folder(u"Big"_s);
    QDir().mkpath(data(u"here/Small/sub"_s));
    // The loop makes 7997 files for each folder. Those of Small lie one level down, so the test
    // also shows that nested files are counted, and the subfolder itself as well.
    for (int i = 0; i < UploadLanding::dropboxMostFiles - 3; ++i) {
        write(data(u"here/Small/sub/"_s + QString::number(i)));
        write(data(u"here/Big/"_s + QString::number(i)));
    }
    write(data(u"here/Big/last"_s));
    // Small: one.txt, sub and 7997 files; Big: one.txt, 7997 files and last.
    ASSERT_EQ(runTask(TaskLanding::fileCount(small.path)), UploadLanding::dropboxMostFiles - 1);
    ASSERT_EQ(runTask(TaskLanding::fileCount(big.path)), UploadLanding::dropboxMostFiles - 1);
    // Takes Big from 7999 to 8000 entries, the first count that gets a note, while Small stays one
    // below it. The two folders thus stand on either side of the limit.
    write(data(u"here/Big/more"_s));
    QDir().mkpath(data(u"dest"_s));
    auto t = task({small, big}, local(u"dest"_s));
    TaskLanding lander = landing();

    land(lander, *t);

    EXPECT_EQ(seen(), (QList<Seen>{{u"title"_s, u"new"_s}, {u"note"_s, u"big"_s}}));
}

// Parameterized tests run only for a suite that is instantiated, and the line for the base fixture
// does not cover this derived one. Here the single value is Debian's program.
INSTANTIATE_TEST_SUITE_P(Real, Finishing, ::testing::Values(FerrowTest::RealRclone::debian),
                         FerrowTest::rcloneTestName);

// The count decides whether a folder may take a temporary name, so hidden files and subfolders
// have to be part of it.
TEST(FileCount, CountsEveryEntryBelowAFolderWithoutFollowingLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u"/Shoot"_s;
    write(root + u"/a.txt"_s);
    write(root + u"/.hidden"_s);
    write(root + u"/sub/deep/b.txt"_s);
    write(dir.path() + u"/elsewhere/c.txt"_s);
    write(dir.path() + u"/elsewhere/d.txt"_s);
    // The link leads to a folder with two files outside the root. It counts as one entry;
    // following it would add two and give 8 instead of 6.
    ASSERT_TRUE(QFile::link(dir.path() + u"/elsewhere"_s, root + u"/link"_s));

    // a.txt, .hidden, sub, sub/deep, sub/deep/b.txt and the link itself.
    EXPECT_EQ(runTask(TaskLanding::fileCount(root)), 6);
    // A slash at the end must not change the result, and a folder that does not exist counts as 0
    // instead of failing.
    EXPECT_EQ(runTask(TaskLanding::fileCount(root + u'/')), 6);
    EXPECT_EQ(runTask(TaskLanding::fileCount(dir.path() + u"/missing"_s)), 0);
}

} // namespace
