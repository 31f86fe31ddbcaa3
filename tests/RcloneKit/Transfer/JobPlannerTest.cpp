/*
 * Checks how chosen files and folders are turned into rclone runs. A table pairs each call to the
 * planner with the exact plans it must give and the warnings it must log; a plan is compared as a
 * whole, with its random id taken over and checked apart. Loose files of one folder share a run
 * with a name list, while folders and names that a list cannot carry get runs of their own.
 * Further tests cover where uploads would land, whether they meet something already on its way,
 * and how a run's counts are held against its plan.
 */
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/JobCheck.h"
#include "support/QStringPrinter.h"

#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;

namespace {

const QString F = u"/home/me/Downloads"_s;
const QString nl = u"a\nb"_s;

// Names an upload's files-from list never finds: a tab, BEL, ESC, DEL, and a name read from bytes that
// were not UTF-8.
QStringList oddNames()
{
    // The last name holds U+FFFD, the character put in place of bytes that could not be decoded,
    // so its text no longer matches the name on disk.
    return {u"t\tab"_s, u"bell\a"_s, u"esc\x1b[0m"_s, u"del\x7f"_s, u"caf\uFFFD.txt"_s};
}

// The flag puts the place in the shared-with-me view, which the expected plans spell as
// gd,shared_with_me=true: in front of the path.
RemoteLocation gd(const QString& path, bool shared = false)
{
    return RemoteLocation(u"gd"_s, path, shared);
}

RemoteItem file(const QString& path, bool shared = false)
{
    return RemoteItem{gd(path, shared), false};
}

RemoteItem folder(const QString& path, bool shared = false)
{
    return RemoteItem{gd(path, shared), true};
}

// A place whose path is kept exactly as given, as a stored place is.
RemoteItem raw(const QString& path, bool isDir)
{
    RemoteLocation place;
    place.remote = u"gd"_s;
    place.path = path;
    return RemoteItem{place, isDir};
}

// What one plan must be; the id is checked apart (fresh and distinct).
struct Want {
    Kind kind;
    QStringList arguments;
    QString title;
    QString source;
    QString destination;
    // Unset means the run has no name list and its operands say everything, which differs from an
    // empty list.
    std::optional<QStringList> filesFrom = std::nullopt;
    QList<RemoteLocation> refresh = {};
    // Set for downloads, where there is a local path to show; uploads and deletions leave it
    // unset.
    std::optional<QString> reveal = std::nullopt;
    std::optional<QString> prefix = std::nullopt;
    // Set for uploads: one place for a folder, one for each name in a list.
    QList<RemoteLocation> lands = {};
    bool keeps = false;
};

// Leaves recordsFiles and bytes at their defaults, so the planner is expected to leave them alone
// too.
JobPlan asPlan(const Want& w, const QUuid& id)
{
    JobPlan p;
    p.id = id;
    p.kind = w.kind;
    p.title = w.title;
    p.source = w.source;
    p.destination = w.destination;
    p.arguments = w.arguments;
    p.filesFrom = w.filesFrom;
    p.refresh = w.refresh;
    p.revealPath = w.reveal;
    p.reportPrefix = w.prefix;
    p.lands = w.lands;
    p.keepsExisting = w.keeps;
    return p;
}

struct Row {
    const char* what;
    // A function and not a ready list, because the planner must run while the test's journal is
    // bound for its warnings to be caught.
    std::function<QList<JobPlan>()> plan;
    QList<Want> want;
    // The "kind" word of each unsafe_name warning, in order.
    QStringList warnings = {};
};

// A landing for the folder at this local path: it is uploaded under the third value, the temporary
// name, while the title and the report prefix keep Shot.
const Landing freshShot{u"/home/me/Shot"_s, u"Shot"_s, u"Shot STILL UPLOADING"_s, Landing::Way::title, true};

QList<Row> rows()
{
    QStringList many;
    QList<RemoteItem> manyItems;
    for (int i = 0; i < 1204; ++i) {
        many << u"f%1"_s.arg(i);
        manyItems << file(u"Work/f%1"_s.arg(i));
    }
    // The lambdas below copy this place, since they are called after the function has returned.
    const RemoteLocation T = gd(u"Work"_s);
    return {
        // Downloads
        {"three files and a subfolder: the group first, then the folder",
         [] {
             // The target's trailing slash is dropped, so the paths built from it hold no double
             // slash. The file c joins a and b although the folder comes between them: files are
             // grouped by the folder they are in, not by neighbouring position.
             return JobPlanner::downloads(
                 {file(u"Work/a"_s), file(u"Work/b"_s), folder(u"Work/Sub"_s), file(u"Work/c"_s)},
                 F + u"/"_s);
         },
         {{Kind::download,
           {u"copy"_s, u"gd:Work"_s, F},
           u"3 files"_s,
           u"gd:Work"_s,
           F,
           QStringList{u"a"_s, u"b"_s, u"c"_s},
           {},
           F},
          {Kind::download,
           {u"copy"_s, u"gd:Work/Sub"_s, F + u"/Sub"_s},
           u"Sub"_s,
           u"gd:Work/Sub"_s,
           F + u"/Sub"_s,
           std::nullopt,
           {},
           F + u"/Sub"_s}}},
        {"a file, a folder, a second file of the first file's folder",
         [] {
             // The group takes the place of its first file: x is chosen before the folder B, so
             // the run that also holds y comes first.
             return JobPlanner::downloads({file(u"A/x"_s), folder(u"B"_s), file(u"A/y"_s)}, F);
         },
         {{Kind::download,
           {u"copy"_s, u"gd:A"_s, F},
           u"2 files"_s,
           u"gd:A"_s,
           F,
           QStringList{u"x"_s, u"y"_s},
           {},
           F},
          {Kind::download,
           {u"copy"_s, u"gd:B"_s, F + u"/B"_s},
           u"B"_s,
           u"gd:B"_s,
           F + u"/B"_s,
           std::nullopt,
           {},
           F + u"/B"_s}}},
        {"one file: its name as title, its own path to show",
         [] { return JobPlanner::downloads({file(u"Work/a.txt"_s)}, F); },
         {{Kind::download,
           {u"copy"_s, u"gd:Work"_s, F},
           u"a.txt"_s,
           u"gd:Work"_s,
           F,
           QStringList{u"a.txt"_s},
           {},
           F + u"/a.txt"_s}}},
        {"1,204 files of one folder: a grouped count",
         [manyItems] { return JobPlanner::downloads(manyItems, F); },
         {{Kind::download, {u"copy"_s, u"gd:Work"_s, F}, u"1,204 files"_s, u"gd:Work"_s, F, many, {}, F}}},
        {"a name with a line feed gets a copyto of its own",
         [] {
             // copyto names the file at both ends, so the source is the full remote path here,
             // while the destination remains the target folder.
             return JobPlanner::downloads({file(u"Work/x"_s), file(u"Work/"_s + nl)}, F);
         },
         {{Kind::download,
           {u"copy"_s, u"gd:Work"_s, F},
           u"x"_s,
           u"gd:Work"_s,
           F,
           QStringList{u"x"_s},
           {},
           F + u"/x"_s},
          {Kind::download,
           {u"copyto"_s, u"gd:Work/"_s + nl, F + u"/"_s + nl},
           nl,
           u"gd:Work/"_s + nl,
           F,
           std::nullopt,
           {},
           F + u"/"_s + nl}}},
        {"a carriage return counts as a line break too",
         [] { return JobPlanner::downloads({file(u"Work/a\rb"_s)}, F); },
         {{Kind::download,
           {u"copyto"_s, u"gd:Work/a\rb"_s, F + u"/a\rb"_s},
           u"a\rb"_s,
           u"gd:Work/a\rb"_s,
           F,
           std::nullopt,
           {},
           F + u"/a\rb"_s}}},
        {"unsafe names are left out with a warning each",
         [] {
             // raw is used for // so that the path reaches the planner exactly as written. Five
             // items give five warnings and no plan, so one bad name does not stop the rest from
             // being looked at.
             return JobPlanner::downloads({file(u"Work/.."_s), raw(u"//"_s, false), file(u"Work/."_s),
                                           file(u"Work/a"_s + QChar(0) + u"b"_s), folder(u"Work/.."_s)},
                                          F);
         },
         {},
         {u"download"_s, u"download"_s, u"download"_s, u"download"_s, u"download"_s}},
        {"a remote's root is left out without a word",
         [] {
             // Unlike the names above, a root gives no warning; the row's empty warning list would
             // fail on one.
             return JobPlanner::downloads({folder(QString()), folder(u"/"_s)}, F);
         },
         {}},
        {"the target / stays /",
         [] { return JobPlanner::downloads({folder(u"Sub"_s)}, u"/"_s); },
         {{Kind::download,
           {u"copy"_s, u"gd:Sub"_s, u"/Sub"_s},
           u"Sub"_s,
           u"gd:Sub"_s,
           u"/Sub"_s,
           std::nullopt,
           {},
           u"/Sub"_s}}},
        {"the shared-with-me view's root downloads as a folder",
         [] { return JobPlanner::downloads({folder(QString(), true)}, F); },
         {{Kind::download,
           {u"copy"_s, u"gd,shared_with_me=true:"_s, F + u"/Shared with me"_s},
           u"Shared with me"_s,
           u"gd,shared_with_me=true:"_s,
           F + u"/Shared with me"_s,
           std::nullopt,
           {},
           F + u"/Shared with me"_s}}},

        // Uploads
        {"a folder with a landing by title sends into its temporary name",
         [T] {
             // LocalItem drops the trailing slash, so the item's path equals the one in the
             // landing and the two are matched.
             return JobPlanner::uploads({LocalItem(u"/home/me/Shot/"_s, true)}, T, false, {freshShot}, false);
         },
         {{Kind::upload,
           {u"copy"_s, u"/home/me/Shot"_s, u"gd:Work/Shot STILL UPLOADING"_s},
           u"Shot"_s,
           u"/home/me/Shot"_s,
           u"gd:Work/Shot STILL UPLOADING"_s,
           std::nullopt,
           {gd(u"Work"_s)},
           std::nullopt,
           u"Shot"_s,
           {gd(u"Work/Shot STILL UPLOADING"_s)}}}},
        {"loose files of two folders: one run per folder, every file landing",
         [T] {
             // The first and third file share /a and so one run, although /b comes between. lands
             // lists the full place of each file in its run, and refresh names the target folder
             // once per run.
             return JobPlanner::uploads({LocalItem(u"/a/1.txt"_s, false), LocalItem(u"/b/2.txt"_s, false),
                                         LocalItem(u"/a/3.txt"_s, false)},
                                        T, false, {}, false);
         },
         {{Kind::upload,
           {u"copy"_s, u"/a"_s, u"gd:Work"_s},
           u"2 files"_s,
           u"/a"_s,
           u"gd:Work"_s,
           QStringList{u"1.txt"_s, u"3.txt"_s},
           {gd(u"Work"_s)},
           std::nullopt,
           std::nullopt,
           {gd(u"Work/1.txt"_s), gd(u"Work/3.txt"_s)}},
          {Kind::upload,
           {u"copy"_s, u"/b"_s, u"gd:Work"_s},
           u"2.txt"_s,
           u"/b"_s,
           u"gd:Work"_s,
           QStringList{u"2.txt"_s},
           {gd(u"Work"_s)},
           std::nullopt,
           std::nullopt,
           {gd(u"Work/2.txt"_s)}}}},
        {"a file at the top of the disk has / as its folder",
         [T] { return JobPlanner::uploads({LocalItem(u"/top.txt"_s, false)}, T, false, {}, false); },
         {{Kind::upload,
           {u"copy"_s, u"/"_s, u"gd:Work"_s},
           u"top.txt"_s,
           u"/"_s,
           u"gd:Work"_s,
           QStringList{u"top.txt"_s},
           {gd(u"Work"_s)},
           std::nullopt,
           std::nullopt,
           {gd(u"Work/top.txt"_s)}}}},
        {"an upload name with a line feed gets a copyto of its own",
         [T] { return JobPlanner::uploads({LocalItem(u"/home/me/"_s + nl, false)}, T, false, {}, false); },
         {{Kind::upload,
           {u"copyto"_s, u"/home/me/"_s + nl, u"gd:Work/"_s + nl},
           nl,
           u"/home/me"_s,
           u"gd:Work"_s,
           std::nullopt,
           {gd(u"Work"_s)},
           std::nullopt,
           std::nullopt,
           {gd(u"Work/"_s + nl)}}}},
        {"upload names holding a control character or bytes that were not UTF-8 go alone too",
         [T] {
             // One plain name comes along so that the odd ones have a list to be kept out of.
             QList<LocalItem> items{LocalItem(u"/home/me/x.txt"_s, false)};
             for (const QString& name : oddNames())
                 items.append(LocalItem(u"/home/me/"_s + name, false));
             return JobPlanner::uploads(items, T, false, {}, false);
         },
         [T] {
             QList<Want> want{{Kind::upload,
                               {u"copy"_s, u"/home/me"_s, u"gd:Work"_s},
                               u"x.txt"_s,
                               u"/home/me"_s,
                               u"gd:Work"_s,
                               QStringList{u"x.txt"_s},
                               {T},
                               std::nullopt,
                               std::nullopt,
                               {gd(u"Work/x.txt"_s)}}};
             // Unlike a lone download, a lone upload keeps the folder as its source; the full
             // paths stand in the operands and in lands.
             for (const QString& name : oddNames())
                 want.append({Kind::upload,
                              {u"copyto"_s, u"/home/me/"_s + name, u"gd:Work/"_s + name},
                              name,
                              u"/home/me"_s,
                              u"gd:Work"_s,
                              std::nullopt,
                              {T},
                              std::nullopt,
                              std::nullopt,
                              {gd(u"Work/"_s + name)}});
             return want;
         }()},
        {"a download's names come from rclone's own listing, which a list finds whatever they hold",
         [] {
             return JobPlanner::downloads({file(u"Work/t\tab"_s), file(u"Work/x"_s)}, F);
         },
         {{Kind::download,
           {u"copy"_s, u"gd:Work"_s, F},
           u"2 files"_s,
           u"gd:Work"_s,
           F,
           QStringList{u"t\tab"_s, u"x"_s},
           {},
           F}}},
        {"keepsOld: a folder in a fresh landing overwrites, loose files and other folders keep",
         [T] {
             // The last argument asks to keep old files, the third one to keep in every plan. Shot
             // goes into a fresh landing and so may overwrite; Old has no landing and x is a loose
             // file, so both keep.
             return JobPlanner::uploads({LocalItem(u"/home/me/Shot"_s, true),
                                         LocalItem(u"/home/me/Old"_s, true),
                                         LocalItem(u"/home/me/x"_s, false)},
                                        T, false, {freshShot}, true);
         },
         {{Kind::upload,
           {u"copy"_s, u"/home/me/Shot"_s, u"gd:Work/Shot STILL UPLOADING"_s},
           u"Shot"_s,
           u"/home/me/Shot"_s,
           u"gd:Work/Shot STILL UPLOADING"_s,
           std::nullopt,
           {gd(u"Work"_s)},
           std::nullopt,
           u"Shot"_s,
           {gd(u"Work/Shot STILL UPLOADING"_s)},
           false},
          {Kind::upload,
           {u"copy"_s, u"/home/me/Old"_s, u"gd:Work/Old"_s},
           u"Old"_s,
           u"/home/me/Old"_s,
           u"gd:Work/Old"_s,
           std::nullopt,
           {gd(u"Work"_s)},
           std::nullopt,
           u"Old"_s,
           {gd(u"Work/Old"_s)},
           true},
          {Kind::upload,
           {u"copy"_s, u"/home/me"_s, u"gd:Work"_s},
           u"x"_s,
           u"/home/me"_s,
           u"gd:Work"_s,
           QStringList{u"x"_s},
           {gd(u"Work"_s)},
           std::nullopt,
           std::nullopt,
           {gd(u"Work/x"_s)},
           true}}},
        {"keeping: every plan keeps, the fresh landing too",
         [T] {
             // Here the third argument is set, which outweighs the fresh landing: the same folder
             // that overwrote above now keeps.
             return JobPlanner::uploads({LocalItem(u"/home/me/Shot"_s, true)}, T, true, {freshShot}, false);
         },
         {{Kind::upload,
           {u"copy"_s, u"/home/me/Shot"_s, u"gd:Work/Shot STILL UPLOADING"_s},
           u"Shot"_s,
           u"/home/me/Shot"_s,
           u"gd:Work/Shot STILL UPLOADING"_s,
           std::nullopt,
           {gd(u"Work"_s)},
           std::nullopt,
           u"Shot"_s,
           {gd(u"Work/Shot STILL UPLOADING"_s)},
           true}}},
        {"unsafe upload names are left out with a warning",
         [T] {
             // Joined to the target, .. would climb to its parent and . would mean the target
             // itself, while the disk's root has no name to send under. Folders and files are
             // refused alike.
             return JobPlanner::uploads(
                 {LocalItem(u"/home/me/.."_s, true), LocalItem(u"/"_s, true), LocalItem(u"/home/."_s, false)},
                 T, false, {}, false);
         },
         {},
         {u"upload"_s, u"upload"_s, u"upload"_s}},

        // Deletions
        {"a folder is purged and its parent listed again",
         [] { return JobPlanner::deletions({folder(u"Work/Old"_s)}); },
         {{Kind::delete_,
           {u"purge"_s, u"gd:Work/Old"_s},
           u"Old"_s,
           u"gd:Work/Old"_s,
           QString(),
           std::nullopt,
           {gd(u"Work"_s)}}}},
        {"two files of one folder share one delete",
         [] {
             // One delete covers both files. Its operand is their whole folder, so the name list
             // is what limits it to the chosen two.
             return JobPlanner::deletions({file(u"Work/a"_s), file(u"Work/b"_s)});
         },
         {{Kind::delete_,
           {u"delete"_s, u"gd:Work"_s},
           u"2 files"_s,
           u"gd:Work"_s,
           QString(),
           QStringList{u"a"_s, u"b"_s},
           {gd(u"Work"_s)}}}},
        {"a line-break name is deleted on its own",
         [] { return JobPlanner::deletions({file(nl)}); },
         {{Kind::delete_,
           {u"deletefile"_s, u"gd:"_s + nl},
           nl,
           u"gd:"_s + nl,
           QString(),
           std::nullopt,
           {gd(QString())}}}},
        {"a file in the shared-with-me view",
         [] { return JobPlanner::deletions({file(u"a.txt"_s, true)}); },
         {{Kind::delete_,
           {u"delete"_s, u"gd,shared_with_me=true:"_s},
           u"a.txt"_s,
           u"gd,shared_with_me=true:"_s,
           QString(),
           QStringList{u"a.txt"_s},
           {gd(QString(), true)}}}},
        {"no root is ever deleted, in or out of the shared view",
         [] {
             // Purging a root would empty the whole remote, so no plan may come out for either
             // spelling of the root, with or without the shared view.
             return JobPlanner::deletions(
                 {folder(QString()), folder(u"/"_s), folder(QString(), true), folder(u"/"_s, true)});
         },
         {}},
        {"a '..' deletion would purge the parent: left out with a warning",
         [] {
             // Work/.. would resolve to the remote's top. The file spelled Work/. is refused as
             // well, so the check does not depend on the item being a folder.
             return JobPlanner::deletions({folder(u"Work/.."_s), folder(u".."_s, true), file(u"Work/."_s)});
         },
         {},
         {u"delete"_s, u"delete"_s, u"delete"_s}},
    };
}

} // namespace

TEST(JobPlanner, ChosenItemsBecomeTheirPlans)
{
    QTemporaryDir logs;
    auto writer = std::make_shared<JournalWriter>(logs.path());
    // Guards seen, which the forward function fills and the loop below empties.
    std::mutex lock;
    QStringList seen;
    writer->setForward([&](const JournalForwarded& f) {
        if (f.event.full() != u"transfer.unsafe_name"_s)
            return;
        std::lock_guard guard(lock);
        seen << (f.event.fields.isEmpty() ? QString() : f.event.fields.at(0).value.text());
    });
    for (const Row& row : rows()) {
        QList<JobPlan> plans;
        {
            // The binding lasts for the planning call alone, so nothing logged by the checks
            // reaches this journal.
            Journal::Override bound(writer);
            plans = row.plan();
        }
        // Flushing before seen is read makes sure this row's warnings have been handed over and
        // are not counted for the next one.
        writer->flush();
        QStringList warned;
        {
            std::lock_guard guard(lock);
            warned = std::exchange(seen, {});
        }
        EXPECT_EQ(warned, row.warnings) << row.what;
        ASSERT_EQ(plans.size(), row.want.size()) << row.what;
        QSet<QUuid> ids;
        for (qsizetype i = 0; i < plans.size(); ++i) {
            const JobPlan& plan = plans.at(i);
            EXPECT_FALSE(plan.id.isNull()) << row.what;
            ids.insert(plan.id);
            // The expected plan borrows the real id, so this compares the rest; the set catches
            // ids that repeat.
            EXPECT_EQ(plan, asPlan(row.want.at(i), plan.id))
                << row.what << ", plan " << i << ": " << plan.arguments.join(u' ').toStdString();
        }
        EXPECT_EQ(ids.size(), plans.size()) << row.what << ": every plan has its own id";
    }
}

TEST(JobPlanner, AnswersWhereItemsWouldLand)
{
    const RemoteLocation T = gd(u"Work/"_s);
    const QList<LocalItem> items{LocalItem(u"/a/Photo.JPG"_s, false), LocalItem(u"/b/photo.jpg"_s, false)};
    EXPECT_EQ(JobPlanner::landings(items, T),
              (QList<RemoteLocation>{gd(u"Work/Photo.JPG"_s), gd(u"Work/photo.jpg"_s)}));
    // The two names differ just in letter case, so they count as one name, and the later spelling
    // is the one reported.
    EXPECT_EQ(JobPlanner::nameClash(items), u"photo.jpg"_s);
    EXPECT_EQ(JobPlanner::nameClash({LocalItem(u"/a/x"_s, false), LocalItem(u"/a/y"_s, true)}), std::nullopt);

    struct Going {
        const char* what;
        QList<RemoteLocation> going;
        std::optional<QString> answer;
    };
    // Built field by field so the doubled slash stays in the path; the comparison has to fold both
    // it and the letter case.
    RemoteLocation doubled;
    doubled.remote = u"gd"_s;
    doubled.path = u"work//PHOTO.jpg"_s;
    // Letter case and doubled slashes are ignored in the path, but the remote's name and the
    // shared view must match exactly. In the last row the answer is Photo.JPG, though the place
    // equals the second item's letter for letter, because the first item already matches once case
    // is ignored.
    const Going going[] = {
        {"nothing being landed", {}, std::nullopt},
        {"a case twin of the place", {gd(u"WORK/photo.JPG"_s)}, u"Photo.JPG"_s},
        {"doubled slashes", {doubled}, u"Photo.JPG"_s},
        {"another remote whose name differs in case",
         {RemoteLocation(u"GD"_s, u"Work/Photo.JPG"_s)},
         std::nullopt},
        {"the same path in the shared view", {gd(u"Work/Photo.JPG"_s, true)}, std::nullopt},
        {"the second item's place", {gd(u"Work/other"_s), gd(u"Work/photo.jpg"_s)}, u"Photo.JPG"_s},
    };
    for (const Going& g : going)
        EXPECT_EQ(JobPlanner::alreadyGoing(items, T, g.going), g.answer) << g.what;

    struct Inside {
        const char* what;
        RemoteLocation place;
        QList<RemoteLocation> going;
        bool inside;
    };
    // A place is touched when it lies in the landed one, holds it or is the same. The comparison
    // goes by whole path parts, so Photos 2 is not inside Photos, and unlike alreadyGoing it
    // respects letter case. An empty path is the root and holds everything of its own remote and
    // view.
    const Inside inside[] = {
        {"nothing being landed", gd(u"Photos"_s), {}, false},
        {"the remote's root", gd(QString()), {gd(u"deep/in/it"_s)}, true},
        {"the root, but in the shared view", gd(QString()), {gd(u"x"_s, true)}, false},
        {"the landed folder itself", gd(u"Photos"_s), {gd(u"Photos"_s)}, true},
        {"a folder inside the landed one", gd(u"Photos/2024"_s), {gd(u"Photos"_s)}, true},
        {"a folder that holds the landed one", gd(u"Photos"_s), {gd(u"Photos/2024"_s)}, true},
        {"a sibling whose name begins alike", gd(u"Photos 2"_s), {gd(u"Photos"_s)}, false},
        {"letter case counts", gd(u"photos"_s), {gd(u"Photos"_s)}, false},
        {"/ holds every absolute path", gd(u"/"_s), {gd(u"/x"_s)}, true},
        {"a landing at the root touches everything", gd(u"a/b"_s), {gd(QString())}, true},
        {"another remote", gd(u"Photos"_s), {RemoteLocation(u"box"_s, u"Photos"_s)}, false},
    };
    for (const Inside& i : inside)
        EXPECT_EQ(JobPlanner::landsInside(i.place, i.going), i.inside) << i.what;
}

TEST(JobCheck, CountsMissedNamesAndExtraDeletions)
{
    JobPlan copy;
    copy.kind = Kind::upload;
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << u"f%1"_s.arg(i);
    copy.filesFrom = ten;
    // Ten names with eight files sent leave 10 - 8 = 2 missing. Twelve sent would give -2, which
    // is held at zero, and a copy whose file count is not known reports nothing missing.
    EXPECT_EQ(JobCheck::missingFiles(copy, std::nullopt, 8), 2);
    EXPECT_EQ(JobCheck::missingFiles(copy, std::nullopt, 12), 0);
    EXPECT_EQ(JobCheck::missingFiles(copy, TransferStats(), std::nullopt), 0);
    EXPECT_EQ(JobCheck::extraDeletes(copy, TransferStats()), 0);

    // Without a list, or with an empty one, there is no number of names to hold the count against,
    // so even zero files sent is not a shortfall.
    JobPlan whole = copy;
    whole.filesFrom.reset();
    EXPECT_EQ(JobCheck::missingFiles(whole, std::nullopt, 0), 0);
    whole.filesFrom = QStringList();
    EXPECT_EQ(JobCheck::missingFiles(whole, std::nullopt, 0), 0);

    JobPlan deletion;
    deletion.kind = Kind::delete_;
    deletion.filesFrom = QStringList{u"a"_s, u"b"_s, u"c"_s};
    TransferStats five;
    five.deletes = 5;
    TransferStats one;
    one.deletes = 1;
    // For a deletion the count comes from the stats' deletes. Three names and five deletes give 5
    // - 3 = 2 extra; one delete gives 3 - 1 = 2 missing. Neither goes below zero, and without
    // stats both answer zero, even when the separate file count is 0.
    EXPECT_EQ(JobCheck::extraDeletes(deletion, five), 2);
    EXPECT_EQ(JobCheck::extraDeletes(deletion, one), 0);
    EXPECT_EQ(JobCheck::extraDeletes(deletion, std::nullopt), 0);
    EXPECT_EQ(JobCheck::missingFiles(deletion, one, std::nullopt), 2);
    EXPECT_EQ(JobCheck::missingFiles(deletion, five, std::nullopt), 0);
    EXPECT_EQ(JobCheck::missingFiles(deletion, std::nullopt, 0), 0);
}
