/*
 * Pins down the plan record that describes one rclone run, and the small helpers around it. A plan
 * is written to JSON and read back strictly: a required key that is missing, null or of the wrong
 * type makes the reading fail as a whole. From one plan others are derived with a fresh id, above
 * all the runs that send chosen names again, which join names to folders the way nameUnder does.
 * The files-from tests write a list of names to disk and check its place, its bytes and its
 * permissions, with the environment pointed at a temporary folder.
 */
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = JobPlan::Kind;

namespace {

// Sets the optional values and turns both flags on, so a field lost on the way to JSON or back
// shows up as a difference from the default. The byte count is above 4,294,967,295, so it would
// not survive a pass through 32 bits.
JobPlan fullPlan()
{
    JobPlan p;
    p.id = QUuid(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s);
    p.kind = Kind::upload;
    p.title = u"3 files"_s;
    p.source = u"/home/me/Shots"_s;
    p.destination = u"gd:Work"_s;
    p.arguments = {u"copy"_s, u"/home/me/Shots"_s, u"gd:Work"_s};
    p.filesFrom = QStringList{u"a.mov"_s, u"b/c.mov"_s};
    p.refresh = {RemoteLocation(u"gd"_s, u"Work"_s)};
    p.revealPath = u"/home/me/Shots/a.mov"_s;
    p.recordsFiles = true;
    p.reportPrefix = u"Shots"_s;
    p.lands = {RemoteLocation(u"gd"_s, u"Work/a.mov"_s), RemoteLocation(u"gd"_s, u"x"_s, true)};
    p.keepsExisting = true;
    p.bytes = 12'345'678'901;
    return p;
}

// Leaves the four optional values unset and the lists refresh and lands empty, the opposite end
// from the full plan. The id is new on each call, so two calls give plans with different ids.
JobPlan barePlan()
{
    JobPlan p;
    p.id = QUuid::createUuid();
    p.kind = Kind::delete_;
    p.title = u"Old"_s;
    p.source = u"gd:Old"_s;
    p.arguments = {u"purge"_s, u"gd:Old"_s};
    return p;
}

} // namespace

TEST(JobPlan, ReadsBackFromItsJsonFormUnchanged)
{
    for (const JobPlan& plan : {fullPlan(), barePlan()}) {
        const QJsonObject json = plan.toJson();
        const QByteArray text = QJsonDocument(json).toJson();
        EXPECT_EQ(JobPlan::fromJson(QJsonDocument::fromJson(text).object()), plan) << text.toStdString();
    }
    const QJsonObject full = fullPlan().toJson();
    // The id is written in upper case without braces, though it was built from lower case.
    EXPECT_EQ(full.value("id"_L1).toString(), u"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"_s);
    EXPECT_EQ(full.value("kind"_L1).toString(), u"upload"_s);
    EXPECT_FALSE(full.value("lands"_L1).toArray().at(0).toObject().contains("sharedWithMe"_L1));
    EXPECT_TRUE(full.value("lands"_L1).toArray().at(1).toObject().value("sharedWithMe"_L1).toBool());

    const QJsonObject bare = barePlan().toJson();
    // Ten is the number of required keys: an unset optional is left out, while empty lists and an
    // empty destination are still written, because the reader refuses a plan without them.
    EXPECT_EQ(bare.keys().size(), 10);
    for (const char* absent : {"filesFrom", "revealPath", "reportPrefix", "bytes"})
        EXPECT_FALSE(bare.contains(QLatin1StringView(absent))) << absent;
    EXPECT_EQ(bare.value("refresh"_L1), QJsonArray());
    EXPECT_EQ(bare.value("destination"_L1), u""_s);
}

TEST(JobPlan, RefusesAMissingOrMistypedRequiredKey)
{
    const QJsonObject good = fullPlan().toJson();
    const QStringList required{u"id"_s,          u"kind"_s,         u"title"_s,   u"source"_s,
                               u"destination"_s, u"arguments"_s,    u"refresh"_s, u"recordsFiles"_s,
                               u"lands"_s,       u"keepsExisting"_s};
    for (const QString& key : required) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(JobPlan::fromJson(missing)) << "missing " << key.toStdString();
        QJsonObject wrong = good;
        // The wrong value must differ in type from the good one: a boolean gets text, while the
        // strings and arrays get a number.
        wrong.insert(key, good.value(key).isBool() ? QJsonValue(u"true"_s) : QJsonValue(7));
        EXPECT_FALSE(JobPlan::fromJson(wrong)) << "mistyped " << key.toStdString();
        QJsonObject null = good;
        null.insert(key, QJsonValue::Null);
        EXPECT_FALSE(JobPlan::fromJson(null)) << "null " << key.toStdString();
    }

    struct Case {
        const char* what;
        const char* key;
        QJsonValue value;
        bool reads;
    };
    // Optional keys may be absent, but one that is present with the wrong type still refuses the
    // whole plan. Ids are read in either letter case but not in braces, kinds just in lower case,
    // and bytes must be a whole number of zero or more: 0 reads, -1 and 1.5 do not.
    const Case cases[] = {
        {"an unknown kind", "kind", u"move"_s, false},
        {"a kind in capitals", "kind", u"Upload"_s, false},
        {"an id in lower case", "id", u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"_s, true},
        {"an id in braces", "id", u"{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"_s, false},
        {"an id that is no id", "id", u"e621e1f8-c36c-495a-93fc-0c247a3e6eXX"_s, false},
        {"a number among the arguments", "arguments", QJsonArray{u"copy"_s, 3}, false},
        {"empty lands", "lands", QJsonArray(), true},
        {"a place without its path", "lands", QJsonArray{QJsonObject{{u"remote"_s, u"gd"_s}}}, false},
        {"a place that is no object", "refresh", QJsonArray{u"gd:Work"_s}, false},
        {"a mistyped files-from list", "filesFrom", u"a.mov"_s, false},
        {"a name that is no text in the list", "filesFrom", QJsonArray{1}, false},
        {"a mistyped report prefix", "reportPrefix", true, false},
        {"a mistyped reveal path", "revealPath", 1, false},
        {"bytes as text", "bytes", u"12"_s, false},
        {"negative bytes", "bytes", -1, false},
        {"a part of a byte", "bytes", 1.5, false},
        {"no bytes", "bytes", 0, true},
    };
    for (const Case& c : cases) {
        QJsonObject changed = good;
        changed.insert(QLatin1StringView(c.key), c.value);
        EXPECT_EQ(JobPlan::fromJson(changed).has_value(), c.reads) << c.what;
    }

    // A place without the sharedWithMe key reads as not shared, which matches how the writer
    // leaves the key out.
    QJsonObject unshared = good;
    unshared.insert(u"lands"_s, QJsonArray{QJsonObject{{u"remote"_s, u"gd"_s}, {u"path"_s, u"A"_s}}});
    ASSERT_TRUE(JobPlan::fromJson(unshared));
    EXPECT_FALSE(JobPlan::fromJson(unshared)->lands.at(0).sharedWithMe);
}

TEST(JobPlan, DerivedCopiesChangeOnlyWhatTheySay)
{
    const JobPlan plan = fullPlan();

    // Putting back the id and the one flag must give the original again, which shows that nothing
    // else was touched.
    JobPlan recorded = plan.recording(false);
    EXPECT_NE(recorded.id, plan.id);
    recorded.id = plan.id;
    recorded.recordsFiles = true;
    EXPECT_EQ(recorded, plan);

    // The full plan already keeps existing files, so the flag is cleared first; otherwise the
    // change could not be seen.
    JobPlan upload = plan;
    upload.keepsExisting = false;
    const JobPlan kept = upload.keepingExisting();
    EXPECT_NE(kept.id, upload.id);
    EXPECT_TRUE(kept.keepsExisting);
    const JobPlan deletion = barePlan();
    EXPECT_EQ(deletion.keepingExisting(), deletion) << "a deletion keeps its id and its flag";

    // Each replacing run: its title, its list, and the verb and operands it runs.
    struct Run {
        QString title;
        std::optional<QStringList> filesFrom;
        QStringList arguments;
    };
    struct Case {
        const char* what;
        JobPlan::Kind kind;
        QStringList arguments;
        QStringList names;
        QList<Run> runs;
    };
    QStringList many;
    for (int i = 0; i < 1204; ++i)
        many << u"f%1"_s.arg(i);
    const QStringList copy{u"copy"_s, u"gd:Work"_s, u"/home/me/Down"_s};
    const QStringList up{u"copy"_s, u"/home/me"_s, u"gd:"_s};
    // The expected runs have the listed names first and the lone ones after, each in the order
    // given, so x and y share one list even with a line-break name between them. A lone run turns
    // copy into copyto and puts the name under both operands. A plan that is already a copyto
    // names its single file, so it keeps its operands and title and gets no list.
    const Case cases[] = {
        {"one name",
         JobPlan::Kind::download,
         copy,
         {u"a/b.txt"_s},
         {{u"Replace a/b.txt"_s, QStringList{u"a/b.txt"_s}, copy}}},
        {"many names", JobPlan::Kind::download, copy, many, {{u"Replace 1,204 files"_s, many, copy}}},
        {"a single-file copy",
         JobPlan::Kind::download,
         {u"copyto"_s, u"gd:a"_s, u"/b"_s},
         {u"clip.mov"_s},
         {{u"3 files"_s, std::nullopt, {u"copyto"_s, u"gd:a"_s, u"/b"_s}}}},
        {"no verb",
         JobPlan::Kind::download,
         {},
         {u"x"_s, u"y"_s},
         {{u"Replace 2 files"_s, QStringList{u"x"_s, u"y"_s}, {}}}},
        {"line breaks split a list's line: such names go alone",
         JobPlan::Kind::download,
         copy,
         {u"x"_s, u"a\nb"_s, u"y"_s, u"c\rd"_s},
         {{u"Replace 2 files"_s, QStringList{u"x"_s, u"y"_s}, copy},
          {u"Replace a\nb"_s, std::nullopt, {u"copyto"_s, u"gd:Work/a\nb"_s, u"/home/me/Down/a\nb"_s}},
          {u"Replace c\rd"_s, std::nullopt, {u"copyto"_s, u"gd:Work/c\rd"_s, u"/home/me/Down/c\rd"_s}}}},
        {"only a name that goes alone",
         JobPlan::Kind::download,
         copy,
         {u"a\nb"_s},
         {{u"Replace a\nb"_s, std::nullopt, {u"copyto"_s, u"gd:Work/a\nb"_s, u"/home/me/Down/a\nb"_s}}}},
        {"an upload's control characters go alone, into a remote's root",
         JobPlan::Kind::upload,
         up,
         {u"t\tab"_s, u"x"_s},
         {{u"Replace x"_s, QStringList{u"x"_s}, up},
          {u"Replace t\tab"_s, std::nullopt, {u"copyto"_s, u"/home/me/t\tab"_s, u"gd:t\tab"_s}}}},
    };
    for (const Case& c : cases) {
        // The base plan has keepsExisting, reportPrefix and bytes set, so the checks below see
        // them cleared and not merely absent.
        JobPlan from = plan;
        from.kind = c.kind;
        from.arguments = c.arguments;
        const QList<JobPlan> replaced = from.replacing(c.names);
        ASSERT_EQ(replaced.size(), c.runs.size()) << c.what;
        // Starting the set with the source plan's id makes a reused id show as a set that is too
        // small: two runs must give three ids.
        QSet<QUuid> ids{from.id};
        for (qsizetype i = 0; i < replaced.size(); ++i) {
            const JobPlan& run = replaced.at(i);
            ids.insert(run.id);
            EXPECT_EQ(run.title, c.runs.at(i).title) << c.what;
            EXPECT_EQ(run.filesFrom, c.runs.at(i).filesFrom) << c.what;
            EXPECT_EQ(run.arguments, c.runs.at(i).arguments) << c.what;
            EXPECT_FALSE(run.keepsExisting) << c.what;
            EXPECT_FALSE(run.reportPrefix) << c.what;
            EXPECT_FALSE(run.bytes) << c.what << ": the plan's bytes are not those of the files sent again";
            EXPECT_EQ(run.kind, from.kind);
            EXPECT_EQ(run.source, from.source);
            EXPECT_EQ(run.destination, from.destination);
            EXPECT_EQ(run.refresh, from.refresh);
            EXPECT_EQ(run.revealPath, from.revealPath);
            EXPECT_EQ(run.recordsFiles, from.recordsFiles);
            EXPECT_EQ(run.lands, from.lands);
        }
        EXPECT_EQ(ids.size(), replaced.size() + 1) << c.what << ": every run has a fresh id";
    }
}

// A remote's top takes the name right after its colon: "sftp:/film.bin" is another file, at the
// server's root. A local path, a folder, a folder named with a colon and the root keep their "/".
TEST(JobPlan, ANameGoesUnderAFolderOperandWhereRcloneLooksForIt)
{
    // The last character alone does not decide: sftp: and sftp:odd: both end in a colon, yet the
    // second names a folder and needs a slash. An operand that already ends in a slash gets no
    // second one.
    const struct {
        const char* folder;
        const char* joined;
    } rows[] = {
        {"sftp:", "sftp:film.bin"},
        {":local:", ":local:film.bin"},
        {"drive,shared_with_me:", "drive,shared_with_me:film.bin"},
        {"sftp:/", "sftp:/film.bin"},
        {"sftp:Backup", "sftp:Backup/film.bin"},
        {"sftp:Backup/", "sftp:Backup/film.bin"},
        {"sftp:/srv", "sftp:/srv/film.bin"},
        {"sftp:odd:", "sftp:odd:/film.bin"},
        {"/home/me/Films", "/home/me/Films/film.bin"},
        {"/home/me/odd:", "/home/me/odd:/film.bin"},
        {"/", "/film.bin"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(nameUnder(QString::fromUtf8(row.folder), u"film.bin"_s), QString::fromUtf8(row.joined))
            << row.folder;
    // A replacing run of one name of a folder copy into a remote's top writes that same file.
    JobPlan into;
    into.kind = JobPlan::Kind::upload;
    into.arguments = {u"copy"_s, u"/home/me/Films"_s, u"sftp:"_s};
    into.filesFrom = QStringList{u"film.bin"_s, u"line\nbreak.bin"_s};
    const QList<JobPlan> again = into.replacing({u"line\nbreak.bin"_s});
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first().arguments,
              (QStringList{u"copyto"_s, u"/home/me/Films/line\nbreak.bin"_s, u"sftp:line\nbreak.bin"_s}));
}

TEST(LocalItem, KeepsItsPathAndNamesItsLastComponent)
{
    struct Case {
        QString given;
        QString kept;
        QString name;
    };
    // The constructor takes off a single trailing slash, but not the lone one of the root, so two
    // slashes leave one behind. The name looks past such a remaining slash and still gives Photos.
    const Case cases[] = {
        {u"/home/x/Photos/"_s, u"/home/x/Photos"_s, u"Photos"_s},
        {u"/home/x/Photos//"_s, u"/home/x/Photos/"_s, u"Photos"_s},
        {u"/"_s, u"/"_s, u"/"_s},
        {u"/home/x/a.txt"_s, u"/home/x/a.txt"_s, u"a.txt"_s},
        {u"/home/x/.."_s, u"/home/x/.."_s, u".."_s},
    };
    for (const Case& c : cases) {
        const LocalItem item(c.given, true);
        EXPECT_EQ(item.path, c.kept) << c.given.toStdString();
        EXPECT_EQ(item.name(), c.name) << c.given.toStdString();
    }

    // Reading from JSON bypasses that trimming, so a stored item survives a round trip unchanged
    // even with its trailing slash.
    const auto stored =
        LocalItem::fromJson(QJsonObject{{u"path"_s, u"/home/x/Photos/"_s}, {u"isDirectory"_s, true}});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->path, u"/home/x/Photos/"_s) << "a stored path is read as written";
    EXPECT_EQ(stored->name(), u"Photos"_s);
    EXPECT_EQ(LocalItem::fromJson(stored->toJson()), stored);
    EXPECT_FALSE(LocalItem::fromJson(QJsonObject{{u"path"_s, u"/a"_s}}));
    EXPECT_FALSE(LocalItem::fromJson(QJsonObject{{u"path"_s, 1}, {u"isDirectory"_s, false}}));
}

// Gives each test its own runtime folder, so the lists land there and not in the user's real one.
// Mode 0700 keeps it private to its owner, as the XDG rules ask of a runtime folder.
class FilesFromListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    // The variable belongs to the whole process, so it is taken away before the folder it names is
    // deleted with the fixture.
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_runtime;
};

TEST_F(FilesFromListTest, WritesOneNamePerLineInThePrivateFolder)
{
    const QUuid id = QUuid::createUuid();
    const QString path = FilesFromList::write({u"a"_s, u"b"_s}, id);
    EXPECT_EQ(path,
              m_runtime.path() + u"/Ferrow/"_s + id.toString(QUuid::WithoutBraces).toUpper() + u".txt"_s);
    EXPECT_EQ(contents(path), QByteArray("a\nb\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The last name ends in a line feed like the others, and an empty list still gives a lone line
    // feed.
    EXPECT_EQ(contents(FilesFromList::write({}, QUuid::createUuid())), QByteArray("\n"));
    const QString unusual = u"Résumé  -x/ünï.txt"_s;
    EXPECT_EQ(contents(FilesFromList::write({unusual}, QUuid::createUuid())), unusual.toUtf8() + '\n');
}

TEST_F(FilesFromListTest, AFolderThatCannotBeMadeIsTheCallersError)
{
    // Both candidate folders are taken by files: no private folder can be had.
    QFile blocker(m_runtime.path() + u"/Ferrow"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    QTemporaryDir temp;
    // TMPDIR is set after the temporary folder exists, so that folder itself is still made in the
    // usual place. The second blocking file carries the user id in its name, because the fallback
    // folder is named that way.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QFile other(temp.path() + u"/Ferrow-%1"_s.arg(::getuid()));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    EXPECT_THROW(FilesFromList::write({u"a"_s}, QUuid::createUuid()), FilesFromList::WriteError);
    qunsetenv("TMPDIR");
}
