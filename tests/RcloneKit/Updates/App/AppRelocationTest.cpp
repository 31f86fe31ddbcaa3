// Installing a portable copy for this user: the plan from the facts, and its performance over a fake
// disk that can fail at any step, then over the real disk.

#include "RcloneKit/Updates/App/AppRelocation.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#pragma pop_macro("signals")

using namespace RcloneKit;
using namespace RcloneKit::AppRelocation;
using namespace Qt::StringLiterals;

namespace {

// Dereferences without a check, so a text that is no version must not be passed in.
AppVersion version(const char* text)
{
    return *AppVersion::from(QString::fromLatin1(text));
}

// Wraps the text in an optional so that it fits the identifier of Existing; it never gives an
// empty one.
std::optional<QString> text(const char* value)
{
    return QString::fromLatin1(value);
}

const QString kHome = u"/home/ann"_s;
const QString kRunning = u"/home/ann/Downloads/Ferrow"_s;
const QString kTarget = u"/home/ann/.local/opt/Ferrow"_s;
// The staging copy lies in the same folder as the target, so the last step is a rename within one
// folder and not a second copy.
const QString kStaging = u"/home/ann/.local/opt/.moving-Ferrow"_s;

// The starting point of the plan's rows: a copy of 1.4 that cannot update itself and one folder it
// may write to. The lookup ignores the path it is asked about and gives the row's answer.
Facts facts(std::optional<Existing> there)
{
    return Facts{.running = kRunning,
                 .original = kRunning,
                 .canReplaceHere = false,
                 .folders = {{u"/home/ann/.local/opt"_s, true}},
                 .version = version("1.4"),
                 .existing = [there](const QString&) { return there; },
                 .originalWritable = true};
}

TEST(AppRelocationPlan, DecidesFromWhatIsThereAndWhereItMayGo)
{
    const std::optional<Existing> nothing;
    const Existing ours{text("halvane.ferrow"), version("1.4")};
    // A row states only how it differs from facts(): change edits those facts, and there is what
    // the lookup finds at the target.
    struct Row {
        const char* rule;
        std::function<void(Facts&)> change;
        std::optional<Existing> there;
        Plan expected;
    };
    // The values of a Move are the source, the target, whether an older copy is replaced, and
    // which copy to trash afterwards, if any. The path spelt with a dot must be cleaned before it
    // is compared, or the app would be moved onto itself. Versions compare by number: 1.4.0 equals
    // the installed 1.4, so that one is opened, and 1.10 is newer than 1.4.
    const std::vector<Row> rows = {
        {"a copy that can update itself stays", [](Facts& f) { f.canReplaceHere = true; }, nothing, Stay{}},
        {"no folder it may write to: stays",
         [](Facts& f) {
             f.folders = {{u"/home/ann/.local/opt"_s, false}};
         },
         nothing, Stay{}},
        {"the first writable folder is taken, later ones never",
         [](Facts& f) {
             f.folders = {{u"/a"_s, false}, {u"/b"_s, true}, {u"/c"_s, true}};
         },
         nothing, Move{kRunning, u"/b/Ferrow"_s, false, kRunning}},
        {"already installed where it would go, spelt with a dot",
         [](Facts& f) {
             f.running = u"/home/ann/.local/./opt/Ferrow"_s;
             f.original = f.running;
         },
         nothing, Stay{}},
        {"nothing there: a plain move that trashes the started copy", [](Facts&) {}, nothing,
         Move{kRunning, kTarget, false, kRunning}},
        {"a started copy in a folder it may not write stays where it is",
         [](Facts& f) { f.originalWritable = false; }, nothing, Move{kRunning, kTarget, false, std::nullopt}},
        {"another program under the name", [](Facts&) {}, Existing{text("org.other"), version("9")},
         Blocked{kTarget}},
        {"a folder that says nothing of itself", [](Facts&) {}, Existing{}, Blocked{kTarget}},
        {"ours without a readable version is replaced", [](Facts&) {}, Existing{text("halvane.ferrow"), {}},
         Move{kRunning, kTarget, true, kRunning}},
        {"an older copy of ours is replaced", [](Facts&) {},
         Existing{text("halvane.ferrow"), version("1.3.9")}, Move{kRunning, kTarget, true, kRunning}},
        {"the same version, written longer, is opened", [](Facts& f) { f.version = version("1.4.0"); }, ours,
         OpenExisting{kTarget, kRunning}},
        {"a newer copy is opened", [](Facts&) {}, Existing{text("halvane.ferrow"), version("1.10")},
         OpenExisting{kTarget, kRunning}},
    };
    for (const Row& row : rows) {
        Facts f = facts(row.there);
        row.change(f);
        int asked = 0;
        // Copied out before f.existing is overwritten; calling f.existing from inside the new
        // lambda would call itself without end.
        const auto answer = f.existing;
        f.existing = [&](const QString& path) {
            ++asked;
            return answer(path);
        };
        EXPECT_EQ(plan(f, AppUpdateConfig{}), row.expected) << row.rule;
        // Rows that stay may ask nothing, the others once: only the chosen target is looked at,
        // not each folder that was considered.
        EXPECT_LE(asked, 1) << row.rule;
    }
}

// A disk of paths: an item and everything under it move together.
struct FakeDisk {
    QMap<QString, QString> items; // path → what it holds
    QStringList trashed;
    // A log of the calls in order, each with its paths, so a test can compare the whole sequence
    // and not just the end state.
    QStringList steps;
    // The exact text of the step that is to fail, or the bare word check for the verification.
    // Empty means that nothing fails.
    QString failing;
    std::optional<QString> problem;

    bool has(const QString& path) const { return items.contains(path); }
    // The added slash keeps a sibling such as Ferrow2 from going along with Ferrow. erase()
    // already returns the next iterator, so the loop header must not advance as well.
    void take(const QString& path)
    {
        for (auto it = items.begin(); it != items.end();)
            it = (it.key() == path || it.key().startsWith(path + u'/')) ? items.erase(it) : std::next(it);
    }
    // The step is logged before it is judged, so a failing step is the last of its run in the log,
    // ahead of any clearing up.
    Files::Error fails(const QString& step)
    {
        steps.append(step);
        if (failing == step)
            return u"the disk said no."_s;
        return std::nullopt;
    }
    // The functions hold a pointer to this disk, so it must outlive them and stay where it is
    // while they are in use.
    Files files()
    {
        Files f;
        f.copy = [this](const QString& from, const QString& to) -> Files::Error {
            if (Files::Error error = fails(u"copy "_s + from + u' ' + to))
                return error;
            // A missing source or an occupied target fails the test and is not reported as a disk
            // error: it means the steps came in the wrong order.
            EXPECT_TRUE(has(from));
            EXPECT_FALSE(has(to)) << "copy onto " << to.toStdString();
            // Only the item itself gets a new place, not what lies under it, which is enough to
            // see which version stands where.
            items[to] = items.value(from);
            return std::nullopt;
        };
        f.exists = [this](const QString& path) {
            steps.append(u"exists "_s + path);
            return has(path);
        };
        f.trash = [this](const QString& path) -> Files::Error {
            if (Files::Error error = fails(u"trash "_s + path))
                return error;
            // The content is noted before the item goes, so a test can tell which version ended up
            // in the Trash.
            trashed.append(path + u' ' + items.value(path));
            take(path);
            return std::nullopt;
        };
        f.rename = [this](const QString& from, const QString& to) -> Files::Error {
            if (Files::Error error = fails(u"rename "_s + from + u' ' + to))
                return error;
            EXPECT_FALSE(has(to)) << "rename onto " << to.toStdString();
            items[to] = items.value(from);
            take(from);
            return std::nullopt;
        };
        // Removing reports no error, so it can be logged but not made to fail.
        f.remove = [this](const QString& path) {
            steps.append(u"remove "_s + path);
            take(path);
        };
        f.createFolder = [this](const QString& path) { return fails(u"createFolder "_s + path); };
        return f;
    }
    std::function<std::optional<QString>(const QString&)> check()
    {
        return [this](const QString& path) {
            steps.append(u"check "_s + path);
            // Compared with the bare word, unlike the other steps, whose logged text with its
            // paths has to match.
            return failing == u"check"_s ? problem : std::nullopt;
        };
    }
};

TEST(AppRelocationPerform, EachFailingStepLeavesTheInstalledNameAsItWasAndNoStagingCopy)
{
    const QString folder = u"/home/ann/.local/opt"_s;
    // The full run in order. The leftover staging copy goes before the new copy is made, the older
    // copy is trashed only once the new one has been checked, and the started copy goes last, when
    // the new one is in place.
    const QStringList all = {
        u"createFolder "_s + folder, u"remove "_s + kStaging, u"copy "_s + kRunning + u' ' + kStaging,
        u"check "_s + kStaging,      u"trash "_s + kTarget,   u"rename "_s + kStaging + u' ' + kTarget,
        u"exists "_s + kRunning,     u"trash "_s + kRunning};
    struct Row {
        QString failing;
        Outcome expected;
        // How many of the steps above ran before the staging copy was cleared.
        int ran;
        // What stands at the final name afterwards.
        QString installed;
    };
    // The step to fail is taken from the list above by index, so adding or moving a step there
    // shifts these rows and their counts. In the sentences the home folder is written as a tilde.
    const std::vector<Row> rows = {
        {u"createFolder "_s + folder, Failed{u"It could not be copied to ~/.local/opt: the disk said no."_s},
         1, u"1.3"_s},
        {all[2], Failed{u"It could not be copied to ~/.local/opt: the disk said no."_s}, 3, u"1.3"_s},
        {u"check"_s,
         Failed{u"The copy did not check out (it says version 1.0, not 1.4). Nothing was changed."_s}, 4,
         u"1.3"_s},
        {all[4], Failed{u"The older copy in ~/.local/opt could not be put in the Trash: the disk said no."_s},
         5, u"1.3"_s},
        // The older copy is in the Trash by then; the name stays empty.
        {all[5], Failed{u"The copy could not be put in place: the disk said no."_s}, 6, QString()},
        // The started copy that would not go to the Trash is no failure.
        {all[7], Open{kTarget, true, false}, 8, u"1.4"_s},
        {QString(), Open{kTarget, true, true}, 8, u"1.4"_s},
    };
    for (const Row& row : rows) {
        FakeDisk disk;
        // Each row gets a fresh disk with 1.3 installed, so the value at the target afterwards
        // shows whether the older copy was left, lost or replaced.
        disk.items = {{kRunning, u"1.4"_s}, {kRunning + u"/bin/ferrow"_s, u"1.4"_s}, {kTarget, u"1.3"_s}};
        disk.failing = row.failing;
        disk.problem = u"it says version 1.0, not 1.4"_s;
        const Outcome outcome =
            perform(Move{kRunning, kTarget, true, kRunning}, disk.files(), disk.check(), kHome);
        const std::string rule = row.failing.isEmpty() ? "nothing fails" : row.failing.toStdString();
        EXPECT_EQ(outcome, row.expected) << rule;
        QStringList expected = all.mid(0, row.ran);
        // A failure after the second step adds one more removal, to clear the staging copy. If the
        // check fails, for example, four steps ran and the removal is the fifth entry. When the
        // folder could not be made, nothing was staged and no removal is expected.
        if (std::holds_alternative<Failed>(row.expected) && row.ran > 2)
            expected.append(u"remove "_s + kStaging);
        EXPECT_EQ(disk.steps, expected) << rule;
        EXPECT_FALSE(disk.has(kStaging)) << rule;
        // value() gives a null string for a missing key, which is how the row with the failed
        // rename states that the name is empty.
        EXPECT_EQ(disk.items.value(kTarget), row.installed) << rule;
    }
}

TEST(AppRelocationPerform, ClearsALeftoverStagingCopyBeforeCopying)
{
    FakeDisk disk;
    // The leftover has a child, so clearing it must take the whole tree. Were it still there, the
    // fake copy would fail the test for landing on it.
    disk.items = {{kRunning, u"1.4"_s}, {kStaging, u"half of 1.2"_s}, {kStaging + u"/bin"_s, u"half"_s}};
    // The two flags of Open tell whether an older copy was replaced and whether the started copy
    // went to the Trash. Neither holds here: nothing was installed, and the move names no copy to
    // trash.
    EXPECT_EQ(perform(Move{kRunning, kTarget, false, std::nullopt}, disk.files(), disk.check(), kHome),
              Outcome(Open{kTarget, false, false}));
    EXPECT_EQ(disk.items.value(kTarget), u"1.4"_s);
    EXPECT_FALSE(disk.has(kStaging));
    EXPECT_TRUE(disk.trashed.isEmpty());
}

TEST(AppRelocationPerform, SentencesOfThePlansThatMoveNothing)
{
    // One disk serves all the calls in turn, and their order matters: the first OpenExisting
    // trashes the started copy, so the second finds it gone.
    FakeDisk disk;
    disk.items = {{kRunning, u"1.4"_s}, {kTarget, u"1.5"_s}};
    EXPECT_EQ(perform(Stay{}, disk.files(), disk.check(), kHome),
              Outcome(Failed{u"This copy can keep itself up to date where it is."_s}));
    EXPECT_EQ(perform(Blocked{kTarget}, disk.files(), disk.check(), kHome),
              Outcome(Failed{
                  u"Another app is called Ferrow in ~/.local/opt. Move or rename it, then try again."_s}));
    EXPECT_EQ(perform(OpenExisting{kTarget, kRunning}, disk.files(), disk.check(), kHome),
              Outcome(Open{kTarget, false, true}));
    // A started copy that is gone by now is not trashed, and that is no failure.
    EXPECT_EQ(perform(OpenExisting{kTarget, kRunning}, disk.files(), disk.check(), kHome),
              Outcome(Open{kTarget, false, false}));
    // A single entry for two calls: the second added nothing, and the installed copy was not
    // trashed.
    EXPECT_EQ(disk.trashed, QStringList{kRunning + u" 1.4"_s});
    EXPECT_EQ(disk.items.value(kTarget), u"1.5"_s);
}

// Makes the missing parent folders first. The assertion returns from this helper only, so the
// calling test goes on after a failure. The file is closed, and so flushed, when it leaves scope.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(AppRelocationOnDisk, MovesAnInstallFolderWholeAndReadsWhatIsThere)
{
    QTemporaryDir dir;
    const QString from = dir.filePath(u"Downloads/Ferrow"_s);
    write(from + u"/app-info.json"_s,
          R"({"identifier":"halvane.ferrow","executable":"ferrow","version":"1.4"})");
    write(from + u"/bin/ferrow"_s, "#!/bin/sh\n");
    QFile(from + u"/bin/ferrow"_s).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(from + u"/lib/ferrow/libx.so.1"_s, "library");
    // The link is relative, so it goes on pointing inside the folder after a move, provided the
    // copy keeps it as a link.
    ASSERT_TRUE(QFile::link(u"libx.so.1"_s, from + u"/lib/ferrow/libx.so"_s));
    const QString opt = AppRelocation::userFolder(dir.filePath(u"home"_s));
    const QString to = opt + u"/Ferrow"_s;
    write(opt + u"/.moving-Ferrow/stale"_s, "left by a crash");

    QStringList trashed;
    const Files files = Files::onDisk([&](const QString& path) -> Files::Error {
        trashed.append(path);
        QDir(path).removeRecursively();
        return std::nullopt;
    });
    // Looks for the execute permission on the staged program, so a copy that dropped file modes
    // would be turned down here.
    const auto check = [](const QString& staged) -> std::optional<QString> {
        if (QFileInfo(staged + u"/bin/ferrow"_s).isExecutable())
            return std::nullopt;
        return u"no program"_s;
    };
    EXPECT_EQ(perform(Move{from, to, false, from}, files, check, dir.filePath(u"home"_s)),
              Outcome(Open{to, false, true}));
    EXPECT_EQ(trashed, QStringList{from});
    EXPECT_TRUE(QFileInfo(to + u"/bin/ferrow"_s).isExecutable());
    // The link leads into the new folder; one rewritten to an absolute path during the copy would
    // still lead to the old place.
    EXPECT_EQ(QFileInfo(to + u"/lib/ferrow/libx.so"_s).symLinkTarget(), to + u"/lib/ferrow/libx.so.1"_s);
    EXPECT_FALSE(QFileInfo::exists(opt + u"/.moving-Ferrow"_s));
    EXPECT_EQ(existing(to), (Existing{text("halvane.ferrow"), version("1.4")}));

    // The final rename never lands on something that appeared in the meantime.
    write(opt + u"/.moving-x/a"_s, "a");
    write(opt + u"/x/b"_s, "b");
    EXPECT_TRUE(files.rename(opt + u"/.moving-x"_s, opt + u"/x"_s).has_value());
    // The file that was there before is still in place, so the refused rename did not clear the
    // target first.
    EXPECT_TRUE(QFileInfo::exists(opt + u"/x/b"_s));

    // Three answers that the plan treats differently: nothing there leaves the name free, a folder
    // without app info gives an empty Existing and blocks it, and our identifier with an
    // unreadable version gives a copy that may be replaced.
    EXPECT_EQ(existing(dir.filePath(u"nothing"_s)), std::nullopt);
    write(dir.filePath(u"Other/readme"_s), "not a program");
    EXPECT_EQ(existing(dir.filePath(u"Other"_s)), Existing{});
    write(dir.filePath(u"Half/app-info.json"_s), R"({"identifier":"halvane.ferrow","version":"one"})");
    EXPECT_EQ(existing(dir.filePath(u"Half"_s)), (Existing{text("halvane.ferrow"), std::nullopt}));
}

// The entry is read back by GLib, as the desktop's menu reads it: the program it starts is the
// installed one, whatever the folder's name holds.
TEST(AppRelocationLauncherEntry, StartsTheInstalledProgramFromTheMenu)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(u"share"_s);
    const QString id = u"org.ferrow.Ferrow"_s;
    // The second name holds spaces, both kinds of quote, a dollar sign, backticks, a backslash and
    // parentheses. These have a meaning to a shell or in the quoting of a desktop entry, so each
    // must be escaped to come back unchanged.
    const QStringList folders = {dir.filePath(u"plain/Ferrow"_s),
                                 dir.filePath(u"it's a \"copy\" $HOME `x` \\ (new)/Ferrow"_s)};
    for (const QString& install : folders) {
        // TryExec and Exec name a program elsewhere and must both be rewritten, with the %U after
        // the quoted path kept. The Exec of the action group must stay as it is, so the rewriting
        // has to stop at the end of the main group.
        write(install + u"/share/applications/org.ferrow.Ferrow.desktop"_s,
              "[Desktop Entry]\nType=Application\nName=Ferrow\nTryExec=/usr/local/bin/ferrow\n"
              "Exec=\"/usr/local/bin/fer row\" %U\nIcon=org.ferrow.Ferrow\n\n"
              "[Desktop Action New]\nName=New\nExec=leave me\n");
        // GLib loads no entry whose program is missing.
        write(install + u"/bin/ferrow"_s, "#!/bin/sh\n");
        QFile(install + u"/bin/ferrow"_s).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        write(install + u"/share/icons/hicolor/48x48/apps/org.ferrow.Ferrow.png"_s, "png");
        write(install + u"/share/icons/hicolor/scalable/apps/org.ferrow.Ferrow.svg"_s, "svg");
        // An icon under another name, to show that only those named after the id are copied.
        write(install + u"/share/icons/hicolor/48x48/apps/other.png"_s, "not ours");
        // Both rounds write into the same data folder, so the second must replace the entry left
        // by the first.
        ASSERT_TRUE(addLauncherEntry(install, data, id, AppUpdateConfig{})) << install.toStdString();

        const QString entry = data + u"/applications/org.ferrow.Ferrow.desktop"_s;
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(entry).constData());
        ASSERT_NE(info, nullptr) << install.toStdString();
        const QString program = install + u"/bin/ferrow"_s;
        gchar* tryExec = g_desktop_app_info_get_string(info, "TryExec");
        EXPECT_EQ(QString::fromUtf8(tryExec), program);
        g_free(tryExec);
        gchar** argv = nullptr;
        gint argc = 0;
        // Splits the command line by shell rules, so a path with spaces must come back as one
        // argument. Asserted, because argv is read below.
        ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), &argc, &argv, nullptr));
        // The field code stays a field code: GLib fills it in with the files to open.
        ASSERT_EQ(argc, 2);
        EXPECT_EQ(QString::fromUtf8(argv[0]), program);
        EXPECT_EQ(QString::fromUtf8(argv[1]), u"%U"_s);
        // GLib hands over ownership of the argument list, as it does of the TryExec text and the
        // info object, so each is freed here.
        g_strfreev(argv);
        g_object_unref(info);
        EXPECT_TRUE(QFileInfo::exists(data + u"/icons/hicolor/48x48/apps/org.ferrow.Ferrow.png"_s));
        EXPECT_TRUE(QFileInfo::exists(data + u"/icons/hicolor/scalable/apps/org.ferrow.Ferrow.svg"_s));
        EXPECT_FALSE(QFileInfo::exists(data + u"/icons/hicolor/48x48/apps/other.png"_s));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The tail is compared byte for byte, so the action group was neither rewritten nor moved.
        EXPECT_TRUE(file.readAll().endsWith("[Desktop Action New]\nName=New\nExec=leave me\n"));
    }

    // A folder without an entry adds none; a path no entry can hold is refused.
    EXPECT_FALSE(addLauncherEntry(dir.filePath(u"none"_s), data, id, AppUpdateConfig{}));
    // An entry holds one value per line, so a newline in the path would cut the command short.
    EXPECT_EQ(execLine(u"/a\nb/ferrow"_s, u"%U"_s), std::nullopt);
}

} // namespace
