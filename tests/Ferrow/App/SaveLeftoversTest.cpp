#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(SaveLeftovers, ALaunchRemovesWhatAKilledSaveLeftBesideEveryStateFile)
{
    // The data and settings folders are the test's own (test mode); the self-update's lie in a
    // temporary folder, as beside an install.
    QTemporaryDir dir;
    const AppUpdateFolders updates(dir.filePath(u"App Update"_s), dir.filePath(u".Ferrow-update"_s));
    const QStringList leftovers{
        updates.home() + u"/tried.Ab12Cd"_s,
        updates.stage() + u"/ready.json.Xy34Zw"_s,
        StateFile::path(u"uploads.json.Qw12Er"_s),
        QSettingsStore::standardPath() + u".Zx98Cv"_s,
    };
    const QStringList kept{updates.home() + u"/tried"_s, updates.stage() + u"/ready.json"_s,
                           updates.home() + u"/tried.keep"_s};
    for (const QString& path : leftovers + kept) {
        AppUpdateFolders::make(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    }

    EXPECT_GE(AppModel::removeSaveLeftovers(updates), leftovers.size());
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QFile::remove(StateFile::path(u"uploads.json.Qw12Er"_s));
    QFile::remove(QSettingsStore::standardPath() + u".Zx98Cv"_s);

    // A stage others may write into is left alone.
    QFile planted(updates.stage() + u"/ready.json.Pl4nt3"_s);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    QFile::setPermissions(updates.stage(), QFile::Permissions(0x7777));
    AppModel::removeSaveLeftovers(updates);
    EXPECT_TRUE(QFileInfo::exists(planted.fileName()));
}
