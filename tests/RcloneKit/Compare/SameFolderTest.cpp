// How a folder that rclone's local backend reaches lies to the compared folder, by path and by the
// device and inode of the folders on the way up.

#include "RcloneKit/Compare/SameFolder.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using Kind = SelfCheck::Kind;

namespace {

TEST(SameFolder, OverlapByPathLinksAndFoldersNotThereYet)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + u"/Jobs/Shoot/day"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/Jobs/Shoot2"_s));
    const auto link = [&](const char* target, const char* at) {
        ASSERT_EQ(::symlink(QFile::encodeName(root + u'/' + QLatin1String(target)).constData(),
                            QFile::encodeName(root + u'/' + QLatin1String(at)).constData()),
                  0);
    };
    link("Jobs", "up");
    link("Jobs/Shoot", "shortcut");
    const QString shoot = root + u"/Jobs/Shoot"_s;
    const struct {
        QString remote;
        Kind kind;
    } rows[] = {
        {shoot, Kind::same},
        {shoot + u"/"_s, Kind::same},
        {root + u"/Jobs/Shoot2/../Shoot"_s, Kind::same},
        {root + u"/shortcut"_s, Kind::same},
        {root + u"/up/Shoot"_s, Kind::same},
        {shoot + u"/day"_s, Kind::inside},
        {root + u"/shortcut/not/yet"_s, Kind::inside},
        {root + u"/Jobs"_s, Kind::holds},
        {root + u"/up"_s, Kind::holds},
        {u"/"_s, Kind::holds},
        {root + u"/Jobs/Shoot2"_s, Kind::apart}, // a name that starts with the folder's own
        {root + u"/Jobs/Sho"_s, Kind::apart},
        {root + u"/Other/Shoot"_s, Kind::apart},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.remote.toStdString());
        EXPECT_EQ(SameFolder::overlap(shoot, row.remote), row.kind);
        // The compared folder named through a link is the same folder.
        EXPECT_EQ(SameFolder::overlap(root + u"/up/Shoot"_s, row.remote), row.kind);
    }
    EXPECT_EQ(SameFolder::overlap(root + u"/gone"_s, root), Kind::apart);
}

} // namespace
