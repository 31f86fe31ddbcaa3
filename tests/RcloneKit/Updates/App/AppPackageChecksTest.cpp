/*
 * Takes an update package through its stages: judging the ZIP by its list of entries, unpacking it
 * under a cap on bytes, hashing a file, and judging the unpacked install folder. Packages are made
 * from lists of entries, often those of a good install folder with something added, removed or
 * altered, and land in a temporary folder. AppZip answers for the archive, AppVerifier for what
 * then lies on disk. Their problem checks return nothing when content, and otherwise a sentence
 * that the tests compare whole.
 */
#include "RcloneKit/Updates/App/AppVerifier.h"
#include "RcloneKit/Updates/App/AppZip.h"

#include "support/QStringPrinter.h"
#include "support/ScopedVariable.h"
#include "support/ZipMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::ZipEntry;

namespace {

// Pads the good package until it holds count entries in all; a count below its own size adds
// nothing. Each name carries its index, since two entries of one name would be refused for another
// reason than their number.
QList<ZipEntry> withEntries(int count)
{
    QList<ZipEntry> entries = FerrowTest::installEntries(u"1.4.0"_s);
    for (int i = entries.size(); i < count; ++i)
        entries.append(ZipEntry::file(u"Ferrow/share/ferrow/f%1"_s.arg(i), "x"));
    return entries;
}

// The list is taken by value, so the shared good package stays unchanged from row to row.
QList<ZipEntry> plus(QList<ZipEntry> entries, const ZipEntry& extra)
{
    entries.append(extra);
    return entries;
}

} // namespace

TEST(AppZip, RefusesWhatIsNotOneInstallFolderOfPlainFiles)
{
    QTemporaryDir dir;
    AppUpdateConfig config;
    const QList<ZipEntry> good = FerrowTest::installEntries(u"1.4.0"_s);
    const std::optional<QString> ok;
    // Only a whole piece of two dots climbs, so ..hidden is accepted. In the pipe's mode 010644
    // the leading 010000 marks a FIFO, where 0100000 marks a plain file. The big entry alone
    // reaches the unpacked limit exactly; the good entries beside it push the sum over, so the
    // limit has to apply to the total and not to single entries.
    const struct {
        const char* what;
        QList<ZipEntry> entries;
        std::optional<QString> problem;
    } rows[] = {
        {"a good package", good, ok},
        {"3,000 entries", withEntries(3000), ok},
        {"3,001 entries", withEntries(3001), u"the ZIP holds too many files"_s},
        {"no entries", {}, u"the ZIP is empty"_s},
        {"a backslash", plus(good, ZipEntry::file(u"Ferrow\\bin\\x"_s, "x")),
         u"the ZIP has a strange name in it"_s},
        {"a .. piece", plus(good, ZipEntry::file(u"Ferrow/../../.bashrc"_s, "x")),
         u"the ZIP climbs out of its folder"_s},
        {"a name beginning with two dots", plus(good, ZipEntry::file(u"Ferrow/..hidden"_s, "x")), ok},
        {"a stray top item", plus(good, ZipEntry::file(u"README"_s, "x")),
         u"the ZIP holds more than the app"_s},
        {"a second folder", plus(good, ZipEntry::folder(u"__MACOSX/"_s)),
         u"the ZIP holds more than the app"_s},
        {"a look-alike top folder", plus(good, ZipEntry::file(u"Ferrow2/x"_s, "x")),
         u"the ZIP holds more than the app"_s},
        {"an absolute name", plus(good, ZipEntry::file(u"/Ferrow/x"_s, "x")),
         u"the ZIP holds more than the app"_s},
        {"another name for the folder", FerrowTest::installEntries(u"1.4.0"_s, u"ferrow"_s),
         u"the ZIP holds more than the app"_s},
        {"a symlink entry", plus(good, ZipEntry::link(u"Ferrow/bin/sh"_s, "/bin/sh")),
         u"the ZIP holds a link"_s},
        {"a named pipe", plus(good, {u"Ferrow/pipe"_s, {}, 010644, false}),
         u"the ZIP holds something that is neither a file nor a folder"_s},
        {"two entries of one name", plus(good, ZipEntry::file(u"Ferrow/bin/ferrow"_s, "other")),
         u"the ZIP has a strange name in it"_s},
        {"over the unpacked limit",
         plus(good, {u"Ferrow/big"_s, QByteArray(config.maxUnpacked, '\0'), 0100644, true}),
         u"the ZIP unpacks to far more than the app"_s},
    };
    for (const auto& row : rows) {
        const QString path = dir.filePath(u"p.zip"_s);
        ASSERT_TRUE(FerrowTest::writeZip(path, row.entries));
        EXPECT_EQ(AppZip::problem(path, config), row.problem) << row.what;
    }

    // It begins with the same two letters as a real ZIP but has no list of entries, so a look at
    // the first bytes would not be enough.
    QFile notZip(dir.filePath(u"not.zip"_s));
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    notZip.write("PK but not really a zip archive");
    notZip.close();
    for (const QString& path : {notZip.fileName(), dir.filePath(u"missing.zip"_s)})
        EXPECT_EQ(AppZip::problem(path, config), u"the list of what is in the ZIP would not read"_s);
}

TEST(AppZip, UnpacksPlainFilesWithTheirModesAndStopsAtTheCapWhileWriting)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.zip"_s);
    ASSERT_TRUE(FerrowTest::writeZip(path, FerrowTest::installEntries(u"1.4.0"_s)));
    const QString into = dir.filePath(u"x"_s);
    QDir().mkpath(into);
    // Asserted, not just expected, because the checks below read the files this call writes.
    ASSERT_EQ(AppZip::unpack(path, into, 1'000'000), AppZip::Unpacked::done);
    const QFileInfo program(into + u"/Ferrow/bin/ferrow"_s);
    EXPECT_TRUE(program.isFile() && program.isExecutable());
    EXPECT_FALSE(QFileInfo(into + u"/Ferrow/app-info.json"_s).isExecutable());
    EXPECT_EQ(QFileInfo(into + u"/Ferrow/share/ferrow/notes.txt"_s).size(), 20'000);

    // A cap one byte under what the package holds stops the unpacking; exactly at it is within.
    qint64 total = 0;
    // Only file contents are summed. The cap counts unpacked bytes, so names, headers and the size
    // of the ZIP itself play no part.
    for (const ZipEntry& entry : FerrowTest::installEntries(u"1.4.0"_s))
        total += entry.data.size();
    for (const auto& [cap, expected] :
         {std::pair{total - 1, AppZip::Unpacked::wroteTooMuch}, std::pair{total, AppZip::Unpacked::done}}) {
        // Each try starts from an empty folder, so files left by an earlier unpacking cannot
        // affect it.
        QDir(into).removeRecursively();
        QDir().mkpath(into);
        EXPECT_EQ(AppZip::unpack(path, into, cap), expected) << cap;
    }

    // A damaged entry (its CRC no longer matches) is not taken.
    QByteArray bytes = FerrowTest::makeZip({ZipEntry::file(u"Ferrow/a"_s, "hello, world")});
    // The new text has the same length, so offsets and sizes still fit and only the checksum
    // disagrees. This needs the entry to be stored uncompressed: in deflated data replace() would
    // find nothing, and the package would unpack without complaint.
    bytes.replace("hello, world", "hello, World");
    QFile damaged(dir.filePath(u"damaged.zip"_s));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();
    QDir(into).removeRecursively();
    QDir().mkpath(into);
    EXPECT_EQ(AppZip::unpack(damaged.fileName(), into, 1'000'000), AppZip::Unpacked::failed);
}

// A package whose folders have no entries of their own still unpacks into folders only their owner
// may write, whatever the umask: a copy with one that others may write into is never run.
TEST(AppZip, EveryFolderItMakesIsTheOwnersAloneToWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.zip"_s);
    ASSERT_TRUE(FerrowTest::writeZip(path, {ZipEntry::file(u"Ferrow/share/ferrow/notes.txt"_s, "notes"),
                                            ZipEntry::file(u"Ferrow/bin/ferrow"_s, "#!/bin/sh\n", 0100755)}));
    const QString into = dir.filePath(u"x"_s);
    // With 002 a folder asked for as 0777 becomes 0775, open to its group. The umask belongs to
    // the whole process, so it is put back before the first assertion that could leave the test
    // early.
    const mode_t was = ::umask(002);
    const AppZip::Unpacked unpacked = AppZip::unpack(path, into, 1'000'000);
    ::umask(was);
    ASSERT_EQ(unpacked, AppZip::Unpacked::done);
    EXPECT_EQ(AppVerifier::treeProblem(into + u"/Ferrow"_s), std::nullopt);
    // The bits are also read directly, so the test does not rest on the tree check alone.
    EXPECT_EQ(QFileInfo(into + u"/Ferrow/share"_s).permissions() & (QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

TEST(AppZip, DigestsAFileOrSaysNothing)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"f"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    // The well-known SHA-256 of the three bytes abc, in lower-case hex, the form the parser gives
    // a manifest's hash.
    EXPECT_EQ(AppZip::sha256(file.fileName()),
              u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    // A file that cannot be read gives no digest at all; the hash of empty input would look like a
    // real answer.
    EXPECT_EQ(AppZip::sha256(dir.filePath(u"missing"_s)), std::nullopt);
}

namespace {

// An unpacked install folder written from the entries a package would hold.
QString unpacked(const QTemporaryDir& dir, const QString& name, const QList<ZipEntry>& entries)
{
    const QString zip = dir.filePath(name + u".zip"_s);
    const QString into = dir.filePath(name);
    QDir().mkpath(into);
    // An empty path tells the caller that the package could not be written or unpacked, which is
    // why callers assert on it.
    if (!FerrowTest::writeZip(zip, entries) ||
        AppZip::unpack(zip, into, 10'000'000) != AppZip::Unpacked::done)
        return {};
    // The top folder's name is fixed here, so the entries must use Ferrow for it; with another
    // name the path would lead nowhere.
    return into + u"/Ferrow"_s;
}

} // namespace

TEST(AppVerifier, KnowsTheProgramByItsInfoAndTheVersionByItsText)
{
    QTemporaryDir dir;
    const AppUpdateConfig config;
    const auto want = AppVersion::from(u"1.4.0"_s);
    // The edits below go by position: entry 1 must be the app info and entry 3 the program, so
    // they depend on the order in which installEntries() lists them.
    QList<ZipEntry> noVersion = FerrowTest::installEntries(u"1.4.0"_s);
    noVersion[1].data = R"({"identifier":"halvane.ferrow","executable":"ferrow"})";
    QList<ZipEntry> noProgram = FerrowTest::installEntries(u"1.4.0"_s);
    noProgram.removeAt(3);
    QList<ZipEntry> plainProgram = FerrowTest::installEntries(u"1.4.0"_s);
    // A plain file without any execute bit: the program is there but cannot be started.
    plainProgram[3].mode = 0100644;
    const QString another = u"it is another program"_s;
    // A wanted version must match as text: 1.4 is refused for 1.4.0 although AppVersion counts the
    // two as equal. With none wanted, any version that reads will do, but a missing one is still
    // refused.
    const struct {
        const char* what;
        QList<ZipEntry> entries;
        std::optional<AppVersion> want;
        std::optional<QString> problem;
    } rows[] = {
        {"the wanted version", FerrowTest::installEntries(u"1.4.0"_s), want, std::nullopt},
        {"any version", FerrowTest::installEntries(u"1.4"_s), std::nullopt, std::nullopt},
        {"1.4 for a wanted 1.4.0", FerrowTest::installEntries(u"1.4"_s), want,
         u"it says version 1.4, not 1.4.0"_s},
        {"no version", noVersion, want, u"it says version none, not 1.4.0"_s},
        {"no version, none wanted", noVersion, std::nullopt, u"it says version none, not a version"_s},
        {"another identifier", FerrowTest::installEntries(u"1.4.0"_s, u"Ferrow"_s, u"halvane.other"_s), want,
         another},
        {"another executable",
         FerrowTest::installEntries(u"1.4.0"_s, u"Ferrow"_s, u"halvane.ferrow"_s, u"other"_s), want, another},
        {"no program", noProgram, want, another},
        {"a program that cannot run", plainProgram, want, another},
    };
    // Numbers the folders case0, case1 and so on, so no row finds files of an earlier one.
    int n = 0;
    for (const auto& row : rows) {
        const QString install = unpacked(dir, u"case%1"_s.arg(n++), row.entries);
        ASSERT_FALSE(install.isEmpty()) << row.what;
        EXPECT_EQ(AppVerifier::problem(install, config, row.want), row.problem) << row.what;
    }
    // A folder that does not exist gets the same sentence as a foreign program, not one of its
    // own.
    EXPECT_EQ(AppVerifier::problem(dir.filePath(u"missing"_s), config, want), another);
}

TEST(AppVerifier, ReplacesOnlyAWritableInstallFolderOutsideAnAppImage)
{
    QTemporaryDir dir;
    const QString install = unpacked(dir, u"opt"_s, FerrowTest::installEntries(u"1.4.0"_s));
    ASSERT_FALSE(install.isEmpty());
    EXPECT_TRUE(AppVerifier::canReplace(install));
    // This is the folder that holds Ferrow, not the install folder itself; being writable is not
    // enough.
    EXPECT_FALSE(AppVerifier::canReplace(dir.filePath(u"opt"_s)));
    {
        // The AppImage runtime sets APPDIR for the program it starts. The variable is scoped to
        // this block so that later checks run without it.
        FerrowTest::ScopedVariable appImage("APPDIR", dir.path().toUtf8());
        EXPECT_FALSE(AppVerifier::canReplace(install));
    }
    // The running test program is its own file; another program is not it.
    const QString self = QCoreApplication::applicationFilePath();
    // Both calls name the same process, so it is the path that decides the answer.
    EXPECT_TRUE(AppVerifier::runningIsOurs(QCoreApplication::applicationPid(), self));
    EXPECT_FALSE(AppVerifier::runningIsOurs(QCoreApplication::applicationPid(), install + u"/bin/ferrow"_s));
}
