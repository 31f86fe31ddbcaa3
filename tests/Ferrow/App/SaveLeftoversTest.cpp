#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "RcloneKit/Core/ProbeMemory.h"
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Util/StateFile.h"
#include "VeyLogKit/Recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

// A launch removes what a killed save left beside every state file: the temporaries that name the
// program and a process gone, and a save of the older form ("<name>.XXXXXX") that is torn and older
// than any save takes. Nothing a user made goes, however old: a whole copy under such a name stays.
TEST(SaveLeftovers, ALaunchRemovesWhatAKilledSaveLeftBesideEveryStateFileAndNothingAUserMade)
{
    // The data and settings folders are the test's own (test mode); the self-update's lie in a
    // temporary folder, as beside an install.
    QTemporaryDir dir;
    const AppUpdateFolders updates(dir.filePath(u"App Update"_s), dir.filePath(u".Ferrow-update"_s));
    const QStringList leftovers{
        updates.home() + u"/tried.Ab12Cd"_s,
        updates.home() + u"/swap.json.Sw4pJs"_s,
        updates.stage() + u"/ready.json.Xy34Zw"_s,
        StateFile::path(u"uploads.json.Qw12Er"_s),
        StateFile::path(PendingSignIns::fileName() + u".Pe9dIn"_s),
        StateFile::path(QString::fromLatin1(ProbeMemory::fileName) + u".Pr0bEs"_s),
        QSettingsStore::standardPath() + u".Zx98Cv"_s,
    };
    // The tag key's temporary names the process that made it; one that is gone left it.
    QProcess gone;
    gone.start(u"true"_s);
    ASSERT_TRUE(gone.waitForFinished());
    const QString pictures =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Ferrow/Pictures"_s;
    const QStringList newer{
        StateFile::path(
            u"journal-tags.key.new-%1-0a1b2c3d"_s.arg(gone.processId() ? gone.processId() : 999999)),
        // A picture the index does not name yet.
        pictures + u"/00ff00ff00ff00ff00ff00ff.png.Pi3tur"_s,
        pictures + u"/index.json.In4dex"_s,
    };
    const qint64 dead = gone.processId() ? gone.processId() : 999999;
    const QStringList ours{
        StateFile::path(u"uploads.json.ferrow-%1-0a1b2c3d"_s.arg(dead)),
        QSettingsStore::standardPath() + u".ferrow-%1-0a1b2c3d"_s.arg(dead),
        updates.home() + u"/tried.ferrow-%1-0a1b2c3d"_s.arg(dead),
    };
    const QStringList kept{updates.home() + u"/tried"_s, updates.stage() + u"/ready.json"_s,
                           updates.home() + u"/tried.keep"_s,
                           StateFile::path(u"journal-tags.key.new-%1-0a1b2c3d"_s.arg(::getppid())),
                           StateFile::path(u"uploads.json.ferrow-%1-0a1b2c3d"_s.arg(::getppid()))};
    // A user's own copies, whole files of their kind, as old as the oldest leftover.
    const QStringList copies{
        QSettingsStore::standardPath() + u".backup"_s,
        QSettingsStore::standardPath() + u".before"_s,
        QSettingsStore::standardPath() + u".2025ok"_s,
        StateFile::path(u"uploads.json.backup"_s),
    };
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    for (const QString& path : leftovers + newer + ours + kept + copies) {
        AppUpdateFolders::make(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        if (copies.contains(path))
            file.write(path.contains(u"uploads"_s) ? "[]" : "{\n    \"simultaneousJobs\": 4\n}\n");
        else if (path.endsWith(u"Cv"_s))
            file.write("{\n    \"simultaneousJobs\": ");
        ASSERT_TRUE(file.flush() && file.setFileTime(old, QFileDevice::FileModificationTime))
            << path.toStdString();
    }
    // A torn save younger than a save takes may be another process's, still under way.
    const QString young = QSettingsStore::standardPath() + u".Yo4ng1"_s;
    {
        QFile file(young);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\n    \"simu");
    }

    EXPECT_GE(AppModel::removeSaveLeftovers(updates), leftovers.size() + newer.size() + ours.size());
    for (const QString& path : leftovers + newer + ours)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : kept + copies + QStringList{young})
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : copies + QStringList{young, kept.at(3), kept.at(4)})
        QFile::remove(path);

    // A stage others may write into is left alone.
    QFile planted(updates.stage() + u"/ready.json.Pl4nt3"_s);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    ASSERT_TRUE(planted.setFileTime(old, QFileDevice::FileModificationTime));
    planted.close();
    QFile::setPermissions(updates.stage(), QFile::Permissions(0x7777));
    AppModel::removeSaveLeftovers(updates);
    EXPECT_TRUE(QFileInfo::exists(planted.fileName()));
}

// The log kit's store keeps its own small files beside its chunks; its start sweeps what a killed
// write left beside each, but not a temporary so new that another live session may be writing it.
TEST(SaveLeftovers, TheLogKitsStartRemovesWhatAKilledWriteLeftBesideItsFiles)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(u"VeyLog/ferrow"_s);
    QDir().mkpath(store);
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-600);
    const QStringList leftovers{u"iid.Ab12Cd"_s, u"salt.Xy34Zw"_s, u"mode.Qw12Er"_s, u"seen.Zx98Cv"_s};
    const QStringList kept{u"seen.Fr3sh0"_s, u"iid.keep"_s, u"notes.Ab12Cd"_s, u"seen.Ab12C"_s};
    for (const QString& name : leftovers + kept) {
        QFile file(QDir(store).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        if (name != u"seen.Fr3sh0") {
            ASSERT_TRUE(file.flush() && file.setFileTime(old, QFileDevice::FileModificationTime));
        }
    }

    VeyLogKit::RecorderConfig config;
    config.app = "ferrow";
    config.version = "1.4.2";
    config.build = "77";
    config.directory = QFile::encodeName(store).toStdString();
    const std::unique_ptr<VeyLogKit::Recorder> recorder = VeyLogKit::Recorder::start(config);
    ASSERT_TRUE(recorder);

    for (const QString& name : leftovers)
        EXPECT_FALSE(QFileInfo::exists(QDir(store).filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(QDir(store).filePath(name))) << name.toStdString();
}
