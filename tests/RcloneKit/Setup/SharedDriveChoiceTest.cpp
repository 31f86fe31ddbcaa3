#include "RcloneKit/Setup/SharedDriveChoice.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

QStringList namesOf(const QList<SharedDriveChoice>& drives)
{
    QStringList out;
    for (const auto& d : drives)
        out.append(d.name);
    return out;
}

} // namespace

// The shape "backend drives" prints: an array of objects with id, name and kind.
TEST(SharedDriveChoice, ParsesUsableDrivesInNaturalOrder)
{
    const QByteArray output = R"([
        {"id": "0AAA", "name": "Team 10", "kind": "drive#teamDrive"},
        {"id": "0BBB", "name": "team 2"},
        {"id": "0CCC", "name": "Team 1"},
        {"id": "0D/D", "name": "slash in id"},
        {"id": ")" + QByteArray(201, 'x') +
                              R"(", "name": "id too long"},
        {"id": "0EEE"},
        {"id": "0FFF", "name": ""},
        {"id": 12, "name": "numeric id"},
        {"id": "0GGG", "name": "Team 1"},
        {"id": ")" + QByteArray(200, 'y') +
                              R"(", "name": "Longest id"}
    ])";
    const QList<SharedDriveChoice> drives = SharedDriveChoice::parse(output);
    EXPECT_EQ(namesOf(drives),
              (QStringList{u"Longest id"_s, u"Team 1"_s, u"Team 1"_s, u"team 2"_s, u"Team 10"_s}));
    // Equal names keep rclone's order.
    EXPECT_EQ(drives.at(1).id, u"0CCC"_s);
    EXPECT_EQ(drives.at(2).id, u"0GGG"_s);
    EXPECT_EQ(drives.at(2).idEnd(), u"0GGG"_s);
    EXPECT_EQ(SharedDriveChoice::repeatedNames(drives), QSet<QString>{u"Team 1"_s});

    EXPECT_TRUE(SharedDriveChoice::parse("[]").isEmpty());
    for (const QByteArray& bad :
         {QByteArray("{}"), QByteArray("not json"), QByteArray("[1, {}]"), QByteArray()}) {
        try {
            SharedDriveChoice::parse(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const RemoteSetupFailure& f) {
            EXPECT_EQ(f.kind(), RemoteSetupFailure::Case::drivesUnreadable);
        }
    }
}

TEST(SharedDriveChoice, RepeatedNamesCountLetterCase)
{
    const QList<SharedDriveChoice> drives{{u"1"_s, u"Team"_s}, {u"2"_s, u"team"_s}, {u"3"_s, u"Team"_s}};
    EXPECT_EQ(SharedDriveChoice::repeatedNames(drives), QSet<QString>{u"Team"_s});
}

TEST(SharedDriveChoice, TheFilterLooksAtNamesOnly)
{
    const QList<SharedDriveChoice> drives{
        {u"0drive"_s, u"Archive"_s}, {u"0b"_s, u"Team DRIVE"_s}, {u"0c"_s, u"Photos"_s}};
    EXPECT_EQ(SharedDriveChoice::matching(drives, u"   "_s), drives);
    EXPECT_TRUE(SharedDriveChoice::personalDriveMatches(u" \t"_s));
    EXPECT_EQ(namesOf(SharedDriveChoice::matching(drives, u" drive "_s)), QStringList{u"Team DRIVE"_s});
    EXPECT_TRUE(SharedDriveChoice::personalDriveMatches(u"drive"_s));
    EXPECT_TRUE(SharedDriveChoice::personalDriveMatches(u"my d"_s));
    EXPECT_FALSE(SharedDriveChoice::personalDriveMatches(u"photo"_s));
    EXPECT_TRUE(SharedDriveChoice::matching(drives, u"0c"_s).isEmpty());
}
