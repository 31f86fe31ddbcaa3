/*
 * Checks how an upload folder lands on a remote. From the folder name, the listing, the remote
 * type and the file count comes one choice: start under a temporary name, go on with a temporary
 * folder already listed, or use a note with a reason word. Landing then turns the chosen folder
 * into a path inside the destination and says whether a rename is still due. The last test fixes
 * the note texts and the zone they are written in.
 */
#include "RcloneKit/Transfer/Landing.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Choice = UploadLanding::Choice;

namespace {

// A null pointer becomes nullopt, the case of a remote whose type is not known, so the table rows
// can stay plain C strings.
std::optional<QString> type(const char* t)
{
    return t ? std::optional<QString>(QString::fromLatin1(t)) : std::nullopt;
}

QString repeated(const QString& piece, int times)
{
    QString s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

TEST(UploadLanding, DecidesPerKindOfRemote)
{
    // The same visible word, once with a single accented letter and once with a plain e and a
    // combining accent. As QStrings they compare unequal, so a match needs normalisation first.
    const QString nfc = u"Caf\u00e9"_s;
    const QString nfd = u"Cafe\u0301"_s;
    // The suffix adds 16 bytes: 239 + 16 = 255 still fits, 240 + 16 = 256 does not. The limit
    // counts UTF-8 bytes, so 80 euro signs at 3 bytes each are 240 as well and too long.
    const QString name239 = repeated(u"a"_s, 239);
    const QString name240 = repeated(u"a"_s, 240);
    struct Case {
        const char* what;
        const char* type;
        QString name;
        QStringList there;
        qint64 files;
        Choice choice;
    };
    // A listed temporary folder is taken up even on s3, and a name already there gives exists even
    // for an unknown type, so both checks come ahead of kind. On sftp a case twin is enough to
    // block the upload name but not enough to be taken up as its own temporary folder.
    const Case cases[] = {
        {"Drive tells Renders from renders", "drive", u"renders"_s, {u"Renders"_s}, 1, Choice::tryTitle()},
        {"Dropbox does not", "dropbox", u"renders"_s, {u"Renders"_s}, 1, Choice::note(u"exists"_s)},
        {"nor does an SFTP server", "sftp", u"renders"_s, {u"Renders"_s}, 1, Choice::note(u"exists"_s)},
        {"nor this computer", "local", u"renders"_s, {u"Renders"_s}, 1, Choice::note(u"exists"_s)},
        {"the type is compared in any case",
         "DropBox",
         u"renders"_s,
         {u"Renders"_s},
         1,
         Choice::note(u"exists"_s)},
        {"its own temporary folder on Drive",
         "drive",
         u"Shot"_s,
         {u"Shot STILL UPLOADING"_s},
         1,
         Choice::goOn(u"Shot STILL UPLOADING"_s)},
        {"on an unknown kind too",
         "s3",
         u"Shot"_s,
         {u"x"_s, u"Shot STILL UPLOADING"_s},
         1,
         Choice::goOn(u"Shot STILL UPLOADING"_s)},
        {"a case twin on Dropbox is found as listed",
         "dropbox",
         u"Shot"_s,
         {u"Shot still uploading"_s},
         1,
         Choice::goOn(u"Shot still uploading"_s)},
        {"and on this computer",
         "local",
         u"Shot"_s,
         {u"Shot still uploading"_s},
         1,
         Choice::goOn(u"Shot still uploading"_s)},
        {"but on SFTP it is someone else's",
         "sftp",
         u"Shot"_s,
         {u"Shot still uploading"_s},
         1,
         Choice::note(u"exists"_s)},
        {"and on Drive it does not count",
         "drive",
         u"Shot"_s,
         {u"Shot still uploading"_s},
         1,
         Choice::tryTitle()},
        {"the folder's own name is there", "drive", u"Shot"_s, {u"Shot"_s}, 1, Choice::note(u"exists"_s)},
        {"composed and decomposed accents are one name on Drive",
         "drive",
         nfc,
         {nfd},
         1,
         Choice::note(u"exists"_s)},
        {"and one temporary name on Dropbox",
         "dropbox",
         nfd,
         {nfc.toLower() + u" still uploading"_s},
         1,
         Choice::goOn(nfc.toLower() + u" still uploading"_s)},
        {"an S3 bucket never lands by title", "s3", u"Shot"_s, {}, 1, Choice::note(u"kind"_s)},
        {"nor does a remote of unknown type", nullptr, u"Shot"_s, {}, 1, Choice::note(u"kind"_s)},
        {"an unknown type with the name there",
         nullptr,
         u"Shot"_s,
         {u"Shot"_s},
         1,
         Choice::note(u"exists"_s)},
        {"239 bytes make a 255-byte temporary name", "drive", name239, {}, 1, Choice::tryTitle()},
        {"240 bytes are too long", "drive", name240, {}, 1, Choice::note(u"long"_s)},
        {"bytes, not characters", "drive", repeated(u"\u20ac"_s, 80), {}, 1, Choice::note(u"long"_s)},
        {"7999 files on Dropbox", "dropbox", u"Shot"_s, {}, 7999, Choice::tryTitle()},
        {"8000 files on Dropbox", "dropbox", u"Shot"_s, {}, 8000, Choice::note(u"big"_s)},
        {"8000 files elsewhere play no part", "sftp", u"Shot"_s, {}, 100000, Choice::tryTitle()},
        {"an empty listing", "drive", u"Shot"_s, {}, 0, Choice::tryTitle()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadLanding::decide(c.name, c.there, type(c.type), c.files), c.choice) << c.what;

    EXPECT_EQ(UploadLanding::temporary(u"Shot"_s), u"Shot STILL UPLOADING"_s);
    EXPECT_EQ(UploadLanding::suffix().size(), 16);
    // SHOT and Shot both match when case is ignored; the earlier entry is returned, in its listed
    // spelling.
    EXPECT_EQ(UploadLanding::found(u"shot"_s, {u"a"_s, u"SHOT"_s, u"Shot"_s}, type("dropbox")), u"SHOT"_s);
    EXPECT_EQ(UploadLanding::found(u"shot"_s, {u"SHOT"_s}, type("drive")), std::nullopt);
}

TEST(Landing, PlacesItsFolderInTheDestination)
{
    const Landing byTitle{u"/home/me/Shot"_s, u"Shot"_s, u"Shot STILL UPLOADING"_s, Landing::Way::title,
                          true};
    const Landing byNote{u"/home/me/Shot"_s, u"Shot"_s, u"Shot"_s, Landing::Way::note, false};
    RemoteLocation work;
    work.remote = u"gd"_s;
    work.path = u"Work/"_s;
    // The join adds a slash only where one is missing: an empty path gets none in front, / and
    // Work/ get no second one, and x becomes x/. The third constructor argument of the location
    // survives the join.
    EXPECT_EQ(byTitle.place(RemoteLocation(u"gd"_s, QString())).path, u"Shot STILL UPLOADING"_s);
    EXPECT_EQ(byTitle.place(RemoteLocation(u"gd"_s, u"/"_s)).path, u"/Shot STILL UPLOADING"_s);
    EXPECT_EQ(byTitle.place(work).path, u"Work/Shot STILL UPLOADING"_s);
    EXPECT_EQ(byTitle.place(RemoteLocation(u"gd"_s, u"x"_s, true)),
              RemoteLocation(u"gd"_s, u"x/Shot STILL UPLOADING"_s, true));
    EXPECT_TRUE(byTitle.renamePending());
    EXPECT_FALSE(byNote.renamePending());
    // Stored words are matched exactly: note survives the round trip, while Title with a capital
    // gives nullopt and no default.
    EXPECT_EQ(fromWord<Landing::Way>(word(Landing::Way::note)), Landing::Way::note);
    EXPECT_EQ(fromWord<Landing::Way>(u"Title"_s), std::nullopt);
}

TEST(UploadLanding, NoteTexts)
{
    // A fixed offset of 3600 seconds turns 08:05 UTC into 09:05, so the expected text does not
    // depend on the zone of the machine.
    const QTimeZone zone(3600);
    const QDateTime at(QDate(2025, 3, 14), QTime(8, 5), Qt::UTC);
    EXPECT_EQ(
        UploadLanding::noteText(at, zone),
        u"This folder is still uploading. Ferrow started it on 2025-03-14 09:05. A report replaces this "
        "note when every file is checked.\n"_s);
    EXPECT_EQ(UploadLanding::finishedText(at, zone), u"This upload finished on 2025-03-14 09:05.\n"_s);
    EXPECT_EQ(UploadLanding::noteName(), u"!STILL UPLOADING.txt"_s);
}
