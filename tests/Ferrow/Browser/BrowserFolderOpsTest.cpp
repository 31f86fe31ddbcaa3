// Folder operations of both panels on real files: names typed for new folders (a local remote through
// Debian's rclone, and this computer's disk), clashes of letter case, a rename that would replace a
// hidden item, moves to the Trash that fail for some items, tops that are never changed, and the
// refusals that stop a request before its sheet.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "Ferrow/Services/Trash.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace std::chrono_literals;
using FerrowTest::spinUntil;

namespace {

// One sentence answers each refused name in the table of typed names below, the dot names
// included.
const QString badName = QStringLiteral("That name will not work. It is empty, or it holds a slash.");

// Missing parent folders are made first, so a path such as /Sub/inner.txt brings its folder along.
// An existing file is emptied and written anew. A failed ASSERT leaves this helper only; the test
// that called it goes on, marked as failed.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as an empty array, the same as an empty file. The tests below
// therefore compare with content that is never empty, so a missing file cannot pass.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file under the path's own bytes, which need not be valid UTF-8.
void writeNative(const QByteArray& path, const QByteArray& content)
{
    // The C call takes the bytes as they stand. A path that went through QString would lose a lone
    // \xe9, which decodes to U+FFFD and does not come back as the same byte.
    FILE* file = std::fopen(path.constData(), "wb");
    ASSERT_NE(file, nullptr) << path.toStdString();
    std::fwrite(content.constData(), 1, std::size_t(content.size()), file);
    std::fclose(file);
}

// lstat looks at the entry itself, so a link that leads nowhere still counts as existing. Going by
// bytes keeps twin\xe9 apart from an item whose name really holds U+FFFD.
bool existsNative(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// The names keep the order of the rows, so a comparison with this list checks the sorting as well
// as the content. Rows inside an unfolded folder are listed too, right after that folder.
QStringList rowNames(const BrowserModel& panel)
{
    QStringList out;
    for (const RemoteEntry& row : panel.rows())
        out.append(row.name());
    return out;
}

// Gives the first row of that name, or null when no row bears it, so a check can take the pointer
// as yes or no. Of two rows shown alike it finds the one that stands first.
const RemoteEntry* rowNamed(const BrowserModel& panel, const QString& name)
{
    for (const RemoteEntry& row : panel.rows())
        if (row.name() == name)
            return &row;
    return nullptr;
}

// Both flags have to be clear: one stands for a running change, the other for a listing under way.
// Waiting on one alone could read the rows between a change and the listing that confirms it.
bool settled(const BrowserModel& panel)
{
    return !panel.busy() && !panel.refreshing();
}

// Folds what the panel shows into one comparable value: nothing for no sheet, the text of a
// message, or title and detail of a failure joined, as in "Could not rename: There is already an
// item of that name in this folder."
std::optional<QString> messageOf(const BrowserModel& panel)
{
    if (!panel.sheet())
        return std::nullopt;
    if (const auto* m = panel.sheet()->as<BrowserSheet::Message>())
        return m->text;
    if (const auto* f = panel.sheet()->as<BrowserSheet::Failure>())
        return f->title + QStringLiteral(": ") + f->detail;
    // A sheet of another kind, such as the one for a new name, must not look like no sheet. This
    // fixed text makes a comparison with std::nullopt or with an expected sentence fail.
    return QStringLiteral("another sheet");
}

// The two panels on real places: a folder of a local remote through Debian's rclone, and a folder of
// this computer.
class RealPanels : public ::testing::Test {
protected:
    // The two panels are members, so they are already built from the host when this body gives
    // that host its rclone service and its remote. No panel may be sent anywhere before this has
    // run.
    RealPanels()
    {
        RcloneSettings settings;
        settings.executable = FerrowTest::TempRcloneConfig::rcloneProgram();
        settings.configPath = config.configPath();
        host.rclone = RcloneService(settings);
        host.addRemote(QStringLiteral("local"));
    }

    // A skip or a failed ASSERT in SetUp keeps the test body from running. Without rclone the
    // tests that touch only this computer's panel are therefore skipped as well.
    void SetUp() override
    {
        if (FerrowTest::TempRcloneConfig::rcloneProgram().isEmpty())
            GTEST_SKIP() << "no rclone on this machine";
        ASSERT_TRUE(disk.isValid());
        QDir().mkpath(remoteRoot());
    }

    // The remote reaches this folder by its full disk path, so a test can prepare and check with
    // plain file calls what rclone lists and changes.
    QString remoteRoot() const { return config.dataFolder() + QStringLiteral("/remote"); }
    // Both listings are started before either is waited for. Files that a test expects among the
    // first rows have to be written before this call. The loaded phase is asked for too, because
    // settled reads two flags and does not tell how a listing ended.
    void openBoth()
    {
        remote.go(RemoteLocation(QStringLiteral("local"), remoteRoot()));
        local.go(LocalFolder::place(disk.path()));
        ASSERT_TRUE(
            spinUntil([&] { return remote.phase() == BrowserModel::Phase::loaded() && settled(remote); }));
        ASSERT_TRUE(
            spinUntil([&] { return local.phase() == BrowserModel::Phase::loaded() && settled(local); }));
    }
    static void refreshAndWait(BrowserModel& panel)
    {
        panel.refresh();
        ASSERT_TRUE(spinUntil([&] { return settled(panel); }));
    }

    // The order of these members matters: they are built from top to bottom and destroyed the
    // other way round. The panels are given the host, so they come after it and go before it,
    // while both temporary folders still exist.
    FerrowTest::TempRcloneConfig config;
    QTemporaryDir disk;
    FerrowTest::BrowserTestHost host;
    BrowserModel remote{host, BrowserModel::Side::remote};
    BrowserModel local{host, BrowserModel::Side::local};
};

} // namespace

// Each typed name on both panels: refused with the sentence and nothing made, or a folder made under
// exactly the trimmed name, byte for byte, whatever the shell or rclone would make of it.
TEST_F(RealPanels, NamesAreRefusedOrMadeUnderExactlyTheTrimmedName)
{
    // An empty made means that the typed name has to be refused; otherwise it is the exact name
    // the folder must bear on disk.
    struct Case {
        QString typed;
        std::optional<QString> made;
    };
    // The accents are separate combining characters: 11 UTF-16 units here, 8 once composed. The
    // check below proves that the two spellings differ, since otherwise the last case could not
    // show that a name is left uncomposed.
    const QString nfd = QStringLiteral("Cafe\u0301 e\u0301te\u0301");
    ASSERT_NE(nfd, nfd.normalized(QString::NormalizationForm_C));
    // Trimming comes before the check: three spaces and "\n\t" become empty, " .. " becomes "..",
    // and " a " becomes a valid "a". The names that begin with a dash would be options if a
    // program read them as such, and "$(touch x)" would make a file x if a shell expanded it.
    const QList<Case> cases{
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral(" .. "), std::nullopt},
        {QStringLiteral("a/b"), std::nullopt},
        {QStringLiteral("/"), std::nullopt},
        {QStringLiteral("\n\t"), std::nullopt},
        {QStringLiteral(" a "), QStringLiteral("a")},
        {QStringLiteral("it's \"quoted\""), QStringLiteral("it's \"quoted\"")},
        {QStringLiteral("-rf"), QStringLiteral("-rf")},
        {QStringLiteral("--dry-run"), QStringLiteral("--dry-run")},
        {QStringLiteral("$(touch x)"), QStringLiteral("$(touch x)")},
        {QStringLiteral("\tnew\n"), QStringLiteral("new")},
        {nfd, nfd},
    };
    openBoth();
    for (BrowserModel* panel : {&remote, &local}) {
        const QString root = panel == &remote ? remoteRoot() : disk.path();
        // Each panel has its own folder on disk, so the list of expected names starts afresh for
        // each.
        QStringList expected;
        for (const Case& c : cases) {
            SCOPED_TRACE((panel == &remote ? "remote panel, name " : "local panel, name ") +
                         c.typed.toStdString());
            // The sheet is asked for anew in each round. After a refused name the panel still
            // shows the message, and the ASSERT below proves that the request replaces it.
            panel->requestNewFolder();
            ASSERT_TRUE(panel->sheet() && panel->sheet()->is<BrowserSheet::NewFolder>());
            panel->createFolder(c.typed);
            if (!c.made) {
                EXPECT_EQ(messageOf(*panel), badName);
                // A refusal comes within the call and starts no work, so there is nothing to wait
                // for before the next name.
                EXPECT_FALSE(panel->busy());
                continue;
            }
            EXPECT_FALSE(panel->sheet());
            // A remote row shows before rclone has answered.
            if (panel == &remote) {
                EXPECT_TRUE(rowNamed(*panel, *c.made));
            }
            // The row has to be there once the panel is at rest. A row that showed early and then
            // vanished with the listing would let this wait run out.
            ASSERT_TRUE(spinUntil([&] { return settled(*panel) && rowNamed(*panel, *c.made); }));
            EXPECT_EQ(messageOf(*panel), std::nullopt);
            expected.append(*c.made);
            // The new folder is the chosen row.
            ASSERT_EQ(panel->selectedEntries().size(), 1);
            EXPECT_EQ(panel->selectedEntries().first().name(), *c.made);
        }
        // Both lists are sorted by the same QString order, so neither the order of making nor that
        // of the directory listing affects the comparison.
        expected.sort();
        // The whole folder is compared, hidden entries included, so a folder made for a refused
        // name would show up here as one too many.
        QStringList onDisk = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        onDisk.sort();
        EXPECT_EQ(onDisk, expected);
        // A file x would be the trace of a shell that had run the name "$(touch x)" in this
        // folder.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x")));
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + nfd).isDir());
    }
}

// For a new folder the remote panel compares names letter for letter: Photos is refused, photos is
// made beside it, and two rows result. The local panel ignores case and refuses photos too. The
// test needs a disk that tells the two spellings apart.
TEST_F(RealPanels, NewFoldersAreJournaledAndARemoteOneMayDifferOnlyInCaseWhereALocalOneMayNot)
{
    QDir().mkpath(remoteRoot() + QStringLiteral("/Photos"));
    QDir().mkpath(disk.path() + QStringLiteral("/Photos"));
    openBoth();
    FerrowTest::JournalCapture journal;

    remote.requestNewFolder();
    remote.createFolder(QStringLiteral("Photos"));
    EXPECT_EQ(messageOf(remote), QStringLiteral("There is already an item called Photos here."));
    remote.requestNewFolder();
    remote.createFolder(QStringLiteral("photos"));
    ASSERT_TRUE(spinUntil([&] { return settled(remote) && remote.rows().size() == 2; }));
    EXPECT_TRUE(QFileInfo(remoteRoot() + QStringLiteral("/photos")).isDir());

    local.requestNewFolder();
    local.createFolder(QStringLiteral("photos"));
    // The sentence quotes the name as it was typed, not the spelling of the Photos folder it
    // clashes with.
    EXPECT_EQ(messageOf(local), QStringLiteral("There is already an item called photos here."));
    EXPECT_FALSE(QFileInfo::exists(disk.path() + QStringLiteral("/photos")));
    // The sheet names the folder; the journal's copy of its sentence does not.
    const auto messages = journal.named(QStringLiteral("ui.message"));
    // Two refusals, one on each panel: Photos on the remote and photos on this computer.
    ASSERT_EQ(messages.size(), 2);
    for (const auto& message : messages)
        EXPECT_EQ(FerrowTest::fieldOf(message, "text").text(),
                  QStringLiteral("There is already an item called <name> here."));

    // Three names have been tried so far, but only the folder that was really made leaves this
    // event. Taking the events also removes them, which is why the later take counts one and not
    // two.
    const auto events = journal.take(QStringLiteral("ui.new_folder"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].level, JournalLevel::info);
    EXPECT_TRUE(FerrowTest::fieldOf(events[0], "ok").toBool());
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "in").text(),
              RemoteLocation(QStringLiteral("local"), remoteRoot()).argument());

    // A hidden folder of that name is not among the rows: the disk refuses, and says so.
    QDir().mkpath(disk.path() + QStringLiteral("/.cache"));
    // The check for a clash goes by the rows and lets this name pass. The failure arrives after
    // the call has returned, so the wait below asks for a sheet as well as for a panel at rest.
    local.requestNewFolder();
    local.createFolder(QStringLiteral(".cache"));
    ASSERT_TRUE(spinUntil([&] { return settled(local) && local.sheet(); }));
    EXPECT_EQ(
        messageOf(local),
        QStringLiteral("Could not make the folder: There is already an item of that name in this folder."));
    const auto failed = journal.take(QStringLiteral("ui.new_folder"));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].level, JournalLevel::warning);
    EXPECT_EQ(FerrowTest::fieldOf(failed[0], "side").text(), QStringLiteral("mac"));
    EXPECT_FALSE(FerrowTest::fieldOf(failed[0], "ok").toBool());
}

// Two guards are tried in turn: the comparison with the rows, which answers at once and ignores
// case, and the disk itself, which has the last word on items that are no rows.
TEST_F(RealPanels, RenamesOnThisComputerNeverReplaceAndACaseOnlyClashIsRefused)
{
    write(disk.path() + QStringLiteral("/a.txt"), "a");
    write(disk.path() + QStringLiteral("/b.txt"), "b");
    write(disk.path() + QStringLiteral("/.hidden"), "hidden");
    openBoth();
    ASSERT_EQ(rowNames(local), (QStringList{"a.txt", "b.txt"}));
    FerrowTest::JournalCapture journal;

    // The entry is copied out, since it serves for several attempts. It stays valid through the
    // refused ones because the file keeps its name until the last rename.
    const RemoteEntry b = *rowNamed(local, QStringLiteral("b.txt"));
    local.requestRename(QList<RemoteEntry>{b});
    ASSERT_TRUE(local.sheet() && local.sheet()->is<BrowserSheet::Rename>());
    local.rename(b, QStringLiteral("A.TXT"));
    EXPECT_EQ(messageOf(local), QStringLiteral("There is already an item called A.TXT here."));

    // Its own name closes the sheet and runs nothing.
    local.requestRename(QList<RemoteEntry>{b});
    // The typed name is trimmed before it is compared: " b.txt " becomes b.txt, the name the file
    // already has, so it counts neither as a clash nor as a change.
    local.rename(b, QStringLiteral(" b.txt "));
    EXPECT_FALSE(local.sheet());
    EXPECT_FALSE(local.busy());

    // The hidden item is not a row, so only the disk can tell: the rename fails and leaves it.
    local.rename(b, QStringLiteral(".hidden"));
    ASSERT_TRUE(spinUntil([&] { return settled(local) && local.sheet(); }));
    EXPECT_EQ(messageOf(local),
              QStringLiteral("Could not rename: There is already an item of that name in this folder."));
    // A plain rename on this platform replaces an existing target without a word. Reading both
    // files proves that neither was overwritten or moved.
    EXPECT_EQ(read(disk.path() + QStringLiteral("/.hidden")), "hidden");
    EXPECT_EQ(read(disk.path() + QStringLiteral("/b.txt")), "b");
    auto events = journal.take(QStringLiteral("ui.rename"));
    // Three renames were tried, but the clash and the unchanged name ended before any work, so
    // only the attempt that reached the disk is journaled, as a warning.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].level, JournalLevel::warning);

    // Its own name in other letter case is a rename of its own.
    local.setSheet(std::nullopt);
    local.rename(b, QStringLiteral("B.txt"));
    // The row's own old name must not count as a clash here, although b.txt and B.txt are equal
    // when case is ignored.
    ASSERT_TRUE(spinUntil([&] { return settled(local) && rowNamed(local, QStringLiteral("B.txt")); }));
    // Rows are sorted without regard to case. By character code B (66) would come before a (97),
    // and the two names would stand the other way round.
    EXPECT_EQ(rowNames(local), (QStringList{"a.txt", "B.txt"}));
    EXPECT_EQ(local.selectedEntries().first().name(), QStringLiteral("B.txt"));
    events = journal.take(QStringLiteral("ui.rename"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(FerrowTest::fieldOf(events[0], "ok").toBool());
    EXPECT_FALSE(FerrowTest::fieldOf(events[0], "folder").toBool());
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "in").text(), disk.path());
}

TEST_F(RealPanels, ARemoteRenameShowsAtOnceAndTheListingConfirmsIt)
{
    write(remoteRoot() + QStringLiteral("/old.txt"), "old");
    write(remoteRoot() + QStringLiteral("/other.txt"), "other");
    openBoth();
    const RemoteEntry old = *rowNamed(remote, QStringLiteral("old.txt"));
    // A rename on the remote ignores letter case when it looks for a clash, so Other.TXT is
    // stopped by other.txt. A new folder there is compared letter for letter.
    remote.rename(old, QStringLiteral("Other.TXT"));
    EXPECT_EQ(messageOf(remote), QStringLiteral("There is already an item called Other.TXT here."));
    // The refusal is cleared away so that the check after the rename speaks of that rename alone.
    remote.setSheet(std::nullopt);

    remote.rename(old, QStringLiteral("new.txt"));
    // These two checks must stand before the wait: they show that the new name is among the rows,
    // already in its sorted place, while the panel is still busy.
    EXPECT_TRUE(remote.busy());
    EXPECT_EQ(rowNames(remote), (QStringList{"new.txt", "other.txt"}));
    ASSERT_TRUE(spinUntil([&] { return settled(remote); }));
    EXPECT_EQ(messageOf(remote), std::nullopt);
    // The content tells that the old file itself was moved, not that a new one was made under the
    // name.
    EXPECT_EQ(read(remoteRoot() + QStringLiteral("/new.txt")), "old");
    EXPECT_FALSE(QFileInfo::exists(remoteRoot() + QStringLiteral("/old.txt")));
    EXPECT_EQ(rowNames(remote), (QStringList{"new.txt", "other.txt"}));
}

// Three items go to the Trash one after the other; a mover that refuses some leaves them, and the
// failure sentence counts them.
TEST_F(RealPanels, TheTrashSentenceCountsTheItemsThatStayed)
{
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        write(disk.path() + QLatin1Char('/') + QLatin1String(name), name);
    QTemporaryDir bin;
    std::mutex lock;
    QStringList refused;
    BrowserListers listers = BrowserListers::standard();
    // The mover tells by throwing that an item stayed, and by returning that it went. Moved files
    // land in the bin folder under their own names, where the test can list them.
    listers.trash = [&](const QByteArray& native) {
        const QString path = QFile::decodeName(native);
        {
            std::lock_guard guard(lock);
            if (refused.contains(QFileInfo(path).fileName()))
                throw std::runtime_error("refused");
        }
        if (!QFile::rename(path, bin.filePath(QFileInfo(path).fileName())))
            throw std::runtime_error("not moved");
    };
    BrowserModel panel(host, BrowserModel::Side::local, listers);
    panel.go(LocalFolder::place(disk.path()));
    ASSERT_TRUE(spinUntil([&] { return panel.rows().size() == 3 && settled(panel); }));
    FerrowTest::JournalCapture journal;

    // One of three items stays, so the sentence speaks of "that item" and gives no number. The
    // journal has both counts: 3 asked for, 1 failed.
    refused = {QStringLiteral("two.txt")};
    panel.requestDelete(panel.rows());
    ASSERT_TRUE(panel.sheet() && panel.sheet()->is<BrowserSheet::Delete>());
    panel.confirmDelete(panel.rows());
    ASSERT_TRUE(spinUntil([&] { return settled(panel) && panel.rows().size() == 1; }));
    EXPECT_EQ(messageOf(panel),
              QStringLiteral("Could not move to the Trash: The system did not let Ferrow move that item."));
    EXPECT_EQ(rowNames(panel), QStringList{"two.txt"});
    auto events = journal.take(QStringLiteral("ui.trash"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "items").toInt(), 3);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "failed").toInt(), 1);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], "side").text(), QStringLiteral("mac"));

    // With two.txt left over from the first round there are three rows again. Now two of them are
    // refused, which brings the form of the sentence with a number, and only four.txt moves.
    for (const char* name : {"four.txt", "five.txt"})
        write(disk.path() + QLatin1Char('/') + QLatin1String(name), name);
    panel.refresh();
    ASSERT_TRUE(spinUntil([&] { return settled(panel) && panel.rows().size() == 3; }));
    refused = {QStringLiteral("two.txt"), QStringLiteral("five.txt")};
    panel.setSheet(std::nullopt);
    panel.confirmDelete(panel.rows());
    ASSERT_TRUE(spinUntil([&] { return settled(panel) && panel.rows().size() == 2; }));
    EXPECT_EQ(
        messageOf(panel),
        QStringLiteral("Could not move to the Trash: The system did not let Ferrow move 2 of the items."));
    EXPECT_EQ(QDir(bin.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"four.txt", "one.txt", "three.txt"}));
}

// Names the Trash cannot take (refused by the mover below as by the real one) are offered
// for a delete for good in a sentence of their own; only a confirmation deletes them, a folder whole.
TEST_F(RealPanels, NamesTooLongForTheTrashAreDeletedForGoodOnlyAfterAConfirmation)
{
    // Each letter is one byte, so 255 of them fill the longest name that common Linux file systems
    // take. Both long names must also exceed Trash::longestName, or the offer below would not
    // count two items.
    const QString longFile = QString(255, u'f');
    const QString longFolder = QString(250, u'd');
    write(disk.path() + QLatin1Char('/') + longFile, "long");
    write(disk.path() + QLatin1Char('/') + longFolder + QStringLiteral("/inner/deep.txt"), "deep");
    write(disk.path() + QStringLiteral("/short.txt"), "short");
    QTemporaryDir bin;
    BrowserListers listers = BrowserListers::standard();
    listers.trash = [&](const QByteArray& native) {
        const QString path = QFile::decodeName(native);
        // The length is measured on the encoded name, in bytes: an é counts as two in UTF-8. The
        // kind of error matters, since a name too long leads to an offer to delete, and another
        // error to a plain failure.
        if (QFile::encodeName(QFileInfo(path).fileName()).size() > Trash::longestName)
            throw TrashError(TrashError::Case::nameTooLong);
        if (!QFile::rename(path, bin.path() + QLatin1Char('/') + QFileInfo(path).fileName()))
            throw std::runtime_error("not moved");
    };
    BrowserModel panel(host, BrowserModel::Side::local, listers);
    panel.go(LocalFolder::place(disk.path()));
    ASSERT_TRUE(spinUntil([&] { return panel.rows().size() == 3 && settled(panel); }));
    FerrowTest::JournalCapture journal;

    // With no sheet open this is a move to the Trash. Only short.txt goes, so two rows remain and
    // the offer speaks of two items.
    panel.confirmDelete(panel.rows());
    ASSERT_TRUE(spinUntil([&] { return settled(panel) && panel.rows().size() == 2; }));
    ASSERT_TRUE(panel.sheet() && panel.sheet()->is<BrowserSheet::Delete>())
        << messageOf(panel)->toStdString();
    // The offer is copied because the sheet it sits in is cleared below, while its entries and the
    // whole sheet are needed again after that.
    const BrowserSheet::Delete offer = *panel.sheet()->as<BrowserSheet::Delete>();
    EXPECT_TRUE(offer.forGood);
    EXPECT_EQ(offer.note,
              QStringLiteral("The names of 2 items are too long for the Trash, so Ferrow cannot move them "
                             "there. Delete them for good instead? They cannot be brought back."));
    ASSERT_EQ(offer.entries.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(bin.path() + QStringLiteral("/short.txt")));
    EXPECT_TRUE(QFileInfo::exists(disk.path() + QLatin1Char('/') + longFile));

    // Cancelled, they stay; confirmed, they are gone and never in the Trash.
    panel.setSheet(std::nullopt);
    EXPECT_EQ(panel.rows().size(), 2);
    // The call that follows is given entries only, just as the move to the Trash was. What makes
    // it delete for good is the open sheet with forGood set, so the offer has to be back in place
    // first.
    panel.setSheet(BrowserSheet(offer));
    panel.confirmDelete(offer.entries);
    ASSERT_TRUE(spinUntil([&] { return settled(panel) && panel.rows().isEmpty(); }));
    EXPECT_EQ(messageOf(panel), std::nullopt);
    // Hidden entries are looked for too, so the folder with inner/deep.txt has to be gone whole.
    EXPECT_TRUE(QDir(disk.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(QDir(bin.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"short.txt"});
    auto deleted = journal.take(QStringLiteral("ui.delete"));
    ASSERT_EQ(deleted.size(), 1);
    // A folder counts as one item whatever it holds: one file and one folder make 2.
    EXPECT_EQ(FerrowTest::fieldOf(deleted[0], "items").toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(deleted[0], "failed").toInt(), 0);
    EXPECT_TRUE(FerrowTest::fieldOf(deleted[0], "for_good").toBool());

    // One such name alone is told of as a file, beside the items that stayed for another reason.
    write(disk.path() + QLatin1Char('/') + longFile, "long");
    write(disk.path() + QStringLiteral("/stays.txt"), "stays");
    // Now neither item can be moved, each for its own reason. The offer covers the long name only,
    // and the refusal of stays.txt is added to the same note as "one other item".
    listers.trash = [&](const QByteArray& native) {
        const QString path = QFile::decodeName(native);
        if (QFile::encodeName(QFileInfo(path).fileName()).size() > Trash::longestName)
            throw TrashError(TrashError::Case::nameTooLong);
        throw std::runtime_error("refused");
    };
    BrowserModel again(host, BrowserModel::Side::local, listers);
    again.go(LocalFolder::place(disk.path()));
    ASSERT_TRUE(spinUntil([&] { return again.rows().size() == 2 && settled(again); }));
    again.confirmDelete(again.rows());
    // Both rows stay, so their number cannot tell when the attempt is over; the sheet that appears
    // does.
    ASSERT_TRUE(spinUntil([&] { return settled(again) && again.sheet().has_value(); }));
    ASSERT_TRUE(again.sheet()->is<BrowserSheet::Delete>());
    EXPECT_EQ(again.sheet()->as<BrowserSheet::Delete>()->note,
              QStringLiteral(
                  "The name of this file is too long for the Trash, so Ferrow cannot move it there. Delete "
                  "it for good instead? It cannot be brought back. The system did not let Ferrow move one "
                  "other item."));
}

// A disk's root and a remote's top are never renamed, deleted or trashed, whatever a view hands in:
// nothing runs and nothing is queued.
TEST_F(RealPanels, TopsAreNeverChanged)
{
    const QString top = QStringLiteral("Ferrow does not change the top of a disk or of a remote.");
    host.queue = std::make_unique<TransferQueue>();
    int moved = 0;
    BrowserListers listers = BrowserListers::standard();
    // This mover only counts its calls and touches nothing, so a disk root that slipped through
    // would show in the counter without harm to the disk.
    listers.trash = [&](const QByteArray&) { ++moved; };
    BrowserModel panel(host, BrowserModel::Side::local, listers);
    panel.go(LocalFolder::place(disk.path()));
    openBoth();

    // The entries are made by hand, since they stand for places and not for rows of an open
    // folder. The refusal goes by the location alone: gd is not even among the remotes of this
    // host.
    const RemoteEntry diskRoot(std::nullopt, LocalFolder::place(QStringLiteral("/")), true);
    const RemoteEntry remoteTop(std::nullopt, RemoteLocation(QStringLiteral("local"), QString()), true);
    const RemoteEntry sharedTop(std::nullopt, RemoteLocation(QStringLiteral("gd"), QString(), true), true);
    for (const RemoteEntry& entry : {remoteTop, sharedTop}) {
        remote.setSheet(std::nullopt);
        remote.requestRename(QList<RemoteEntry>{entry});
        EXPECT_EQ(messageOf(remote), top);
        // Cleared so that the sentence checked next can only come from rename itself. The request
        // that opens a sheet and the call that acts each have to refuse a top on their own.
        remote.setSheet(std::nullopt);
        remote.rename(entry, QStringLiteral("x"));
        EXPECT_EQ(messageOf(remote), top);
        remote.setSheet(std::nullopt);
        remote.requestDelete(QList<RemoteEntry>{entry});
        EXPECT_EQ(messageOf(remote), top);
        remote.confirmDelete({entry});
        EXPECT_EQ(messageOf(remote), top);
    }
    panel.requestRename(QList<RemoteEntry>{diskRoot});
    EXPECT_EQ(messageOf(panel), top);
    panel.setSheet(std::nullopt);
    panel.rename(diskRoot, QStringLiteral("x"));
    EXPECT_EQ(messageOf(panel), top);
    panel.confirmDelete({diskRoot});
    EXPECT_EQ(messageOf(panel), top);
    // Work that the calls had posted to the event loop gets its turn here, before the counter and
    // the queue are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(moved, 0);
    EXPECT_TRUE(host.queue->jobs().isEmpty());
    EXPECT_FALSE(remote.busy());
    EXPECT_FALSE(panel.busy());
}

TEST_F(RealPanels, RequestsAtTheTopOfSharedWithMeAndOverALandingUploadAreRefused)
{
    FerrowTest::BrowserTestHost drive;
    drive.rclone = host.rclone;
    drive.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
    drive.sharedWithMe.insert(QStringLiteral("gd"));
    BrowserListers listers = BrowserListers::standard();
    // The lister answers with no rows and never starts rclone, so the test needs no Google
    // account. The entries below are therefore made by hand.
    listers.remote = [](RcloneService, RemoteLocation, CancelToken) -> QCoro::Task<QList<RemoteEntry>> {
        co_return QList<RemoteEntry>();
    };
    BrowserModel panel(drive, BrowserModel::Side::remote, listers);
    panel.go(RemoteLocation(QStringLiteral("gd"), QString(), true));
    // Film lies directly at the top of Shared with me, so to rename or delete it would be a change
    // of that top, just like a new folder there.
    const RemoteEntry shared(std::nullopt, RemoteLocation(QStringLiteral("gd"), QStringLiteral("Film"), true),
                             true);
    const QString sharedSentence = QStringLiteral("Google takes no files or folders at the top of Shared "
                                                  "with me. Open one of the shared folders first.");
    panel.requestNewFolder();
    EXPECT_EQ(messageOf(panel), sharedSentence);
    panel.setSheet(std::nullopt);
    panel.requestRename(QList<RemoteEntry>{shared});
    EXPECT_EQ(messageOf(panel), sharedSentence);
    panel.setSheet(std::nullopt);
    panel.requestDelete(QList<RemoteEntry>{shared});
    EXPECT_EQ(messageOf(panel), sharedSentence);

    // A folder an upload lands in, or one above it, is named.
    panel.go(RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work")));
    const RemoteEntry work(std::nullopt, RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work/Renders")),
                           true);
    const RemoteEntry other(std::nullopt, RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work/Other")),
                            true);
    drive.landing = {
        RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work/Renders/Day 1 STILL UPLOADING"))};
    // One blocked entry stops the whole request, and the sentence names that entry and not the
    // first one. The upload lands in a folder inside Work/Renders, so Renders is blocked as its
    // parent, while Work/Other alone passes below.
    panel.requestDelete(QList<RemoteEntry>{other, work});
    EXPECT_EQ(messageOf(panel),
              QStringLiteral("An upload is landing in Renders now, so wait for it or stop it first."));
    panel.setSheet(std::nullopt);
    panel.requestDelete(QList<RemoteEntry>{other});
    ASSERT_TRUE(panel.sheet() && panel.sheet()->is<BrowserSheet::Delete>());
}

// Inside an unfolded folder a new folder goes beside the chosen row, and a renamed row keeps its
// place under the folder until the listing comes.
TEST_F(RealPanels, ChangesInsideAnUnfoldedFolderStayInsideIt)
{
    write(remoteRoot() + QStringLiteral("/Sub/inner.txt"), "inner");
    write(remoteRoot() + QStringLiteral("/top.txt"), "top");
    openBoth();
    remote.unfold(*rowNamed(remote, QStringLiteral("Sub")), false);
    // Three rows: Sub, its inner.txt and top.txt. The holder map leads from the id of a row to the
    // id of the unfolded folder it stands in.
    ASSERT_TRUE(spinUntil([&] { return remote.unfolding().isEmpty() && remote.rows().size() == 3; }));
    const RemoteEntry sub = *rowNamed(remote, QStringLiteral("Sub"));
    const RemoteEntry inner = *rowNamed(remote, QStringLiteral("inner.txt"));
    ASSERT_EQ(remote.holder().value(inner.id), sub.id);

    // The chosen row decides where the new folder goes: inner.txt stands in Sub, so the target is
    // Sub and not the open place.
    remote.choose({inner.id});
    remote.requestNewFolder();
    ASSERT_TRUE(remote.newFolderTarget());
    EXPECT_EQ(remote.newFolderTarget()->folder, sub.id);
    remote.createFolder(QStringLiteral("Made"));
    // Checked before any wait. Made goes under Sub ahead of inner.txt, since folders stand before
    // files, and top.txt follows after the rows of Sub.
    EXPECT_EQ(rowNames(remote), (QStringList{"Sub", "Made", "inner.txt", "top.txt"}));
    // The unfolded folder has a listing of its own, so the panel is at rest only when none of
    // those is outstanding either.
    ASSERT_TRUE(spinUntil([&] { return settled(remote) && remote.unfolding().isEmpty(); }));
    EXPECT_TRUE(QFileInfo(remoteRoot() + QStringLiteral("/Sub/Made")).isDir());

    remote.rename(*rowNamed(remote, QStringLiteral("inner.txt")), QStringLiteral("again.txt"));
    EXPECT_EQ(rowNames(remote), (QStringList{"Sub", "Made", "again.txt", "top.txt"}));
    // The entry is looked up by its new name, so this checks that the map knows the id of the
    // renamed row and still places it under Sub.
    EXPECT_EQ(remote.holder().value(rowNamed(remote, QStringLiteral("again.txt"))->id), sub.id);
    ASSERT_TRUE(spinUntil([&] { return settled(remote) && remote.unfolding().isEmpty(); }));
    EXPECT_EQ(rowNames(remote), (QStringList{"Sub", "Made", "again.txt", "top.txt"}));
    EXPECT_EQ(read(remoteRoot() + QStringLiteral("/Sub/again.txt")), "inner");
}

// A name of this computer that is not valid UTF-8 shows with U+FFFD, which may be another item's name:
// a real "\uFFFD" twin that appeared after the listing is left alone, since a rename and a move to the
// Trash go by the row's own bytes. Handing such a row to another program, uploading or comparing it,
// or opening a folder shown that way is refused with its sentence; two such rows side by side are
// twins.
TEST_F(RealPanels, ANameOfThisComputerThatIsNotTextIsChangedByItsOwnBytes)
{
    // A lone \xe9 at the end of a name is no valid UTF-8. The base is kept in bytes so that such
    // names can be appended without passing through QString.
    const QByteArray base = QFile::encodeName(disk.path());
    writeNative(base + "/twin\xe9", "bytes");
    writeNative(base + "/gone\xe9", "gone");
    ASSERT_EQ(::mkdir((base + "/dir\xe9").constData(), 0700), 0);
    QTemporaryDir bin;
    std::mutex lock;
    QList<QByteArray> trashed;
    QList<QStringList> revealed;
    BrowserListers listers = BrowserListers::standard();
    listers.trash = [&](const QByteArray& native) {
        std::lock_guard guard(lock);
        // The target is named by a running number, 0 for the first item, so the odd bytes need no
        // decoding. What the test compares is the list of original paths, which grows only after a
        // successful move.
        const QByteArray to = QFile::encodeName(bin.path()) + '/' + QByteArray::number(trashed.size());
        if (::rename(native.constData(), to.constData()) != 0)
            throw std::runtime_error("not moved");
        trashed.append(native);
    };
    listers.reveal = [&](const QStringList& paths) { revealed.append(paths); };
    BrowserModel panel(host, BrowserModel::Side::local, listers);
    // Uploading and comparing involve the partner panel. The fixture leaves its panels unlinked,
    // so the remote one is linked here to the panel with the test's own listers.
    BrowserModel::link(remote, panel);
    openBoth();
    panel.go(LocalFolder::place(disk.path()));
    ASSERT_TRUE(spinUntil([&] { return panel.rows().size() == 3 && settled(panel); }));
    const QString twinName = QStringLiteral("twin\uFFFD");
    const RemoteEntry twin = *rowNamed(panel, twinName);
    const RemoteEntry gone = *rowNamed(panel, QStringLiteral("gone\uFFFD"));
    const RemoteEntry dir = *rowNamed(panel, QStringLiteral("dir\uFFFD"));
    // The order matters: the twins are written after the listing, so the panel still has one row
    // of each name. Had they been there before, the rename would meet two rows shown alike and be
    // refused, as at the end of this test.
    write(disk.filePath(twinName), "real");
    write(disk.filePath(QStringLiteral("gone\uFFFD")), "real too");

    panel.rename(twin, QStringLiteral("renamed.txt"));
    ASSERT_TRUE(spinUntil([&] { return settled(panel); }));
    EXPECT_EQ(messageOf(panel), std::nullopt);
    // The content tells which file was renamed: "bytes" is the one the row stood for. A path
    // rebuilt from the shown name would have led to "real".
    EXPECT_EQ(read(disk.filePath(QStringLiteral("renamed.txt"))), "bytes");
    EXPECT_EQ(read(disk.filePath(twinName)), "real");
    EXPECT_FALSE(existsNative(base + "/twin\xe9"));

    panel.confirmDelete({gone});
    ASSERT_TRUE(spinUntil([&] { return settled(panel); }));
    EXPECT_EQ(messageOf(panel), std::nullopt);
    EXPECT_EQ(trashed, QList<QByteArray>{base + "/gone\xe9"});
    EXPECT_EQ(read(disk.filePath(QStringLiteral("gone\uFFFD"))), "real too");

    const QString handOver = QStringLiteral("The name of dir\uFFFD holds bytes that are not text (shown as "
                                            "\uFFFD), so Ferrow cannot hand it to rclone or another "
                                            "program. Rename it first.");
    panel.revealInFileManager({dir});
    EXPECT_EQ(messageOf(panel), handOver);
    EXPECT_TRUE(revealed.isEmpty());
    panel.setSheet(std::nullopt);
    // Without data there is no drag at all, and no URL is made from a name that may belong to
    // another item.
    EXPECT_EQ(panel.beginDrag(dir, 0s), nullptr);
    panel.uploadChosen({dir});
    EXPECT_EQ(messageOf(panel), handOver);
    // The refusal shows on the panel whose row it is about; the partner stays without a sheet.
    EXPECT_EQ(remote.sheet(), std::nullopt);
    panel.setSheet(std::nullopt);
    panel.choose({dir.id});
    // Here the comparison is begun on the remote panel, so the sentence appears there, although
    // the chosen row is in the other one.
    remote.beginCompare();
    EXPECT_EQ(messageOf(remote), handOver);
    remote.setSheet(std::nullopt);

    // A place to open is given as text, which no longer has the folder's own bytes. The refusal
    // comes as a failed phase of the panel and not as a sheet.
    panel.go(dir.location);
    ASSERT_TRUE(spinUntil([&] { return panel.phase().kind == BrowserModel::Phase::Kind::failed; }));
    EXPECT_EQ(panel.phase().text,
              QStringLiteral("The name of this folder holds bytes that are not text (shown as \uFFFD), so "
                             "Ferrow cannot be sure it would open the right folder. Rename it first."));

    // The first such file was renamed above, so it is made again. The real twin is still on disk,
    // and this time the listing finds both.
    writeNative(base + "/twin\xe9", "again");
    panel.go(LocalFolder::place(disk.path()));
    ASSERT_TRUE(spinUntil([&] { return panel.phase() == BrowserModel::Phase::loaded() && settled(panel); }));
    QList<RemoteEntry> twins;
    for (const RemoteEntry& row : panel.rows())
        if (row.name() == twinName)
            twins.append(row);
    ASSERT_EQ(twins.size(), 2);
    // The two rows differ by id although their names read the same, so a choice of one does not
    // take in the other.
    EXPECT_NE(twins[0].id, twins[1].id);
    panel.requestRename(QList<RemoteEntry>{twins[0]});
    EXPECT_EQ(messageOf(panel),
              QStringLiteral("Two items here are shown as twin\uFFFD, so Ferrow cannot tell "
                             "them apart. Rename one of them in the file manager first."));
}
