// The compare request a panel makes: which folder of this computer and which remote folder the sheet
// opens with, from the local panel's choice, its open folder or the folder dialog.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"
#include "RcloneKit/Core/RcloneError.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

const RemoteLocation kRemoteFolder(u"cloud"_s, u"Backup"_s);
const RemoteLocation kLocalFolder(u":local"_s, u"/home/u/Movies"_s);

RemoteEntry remoteFolder(const QString& name)
{
    return RemoteEntry(std::nullopt, kRemoteFolder.child(name), true);
}

RemoteEntry localEntry(const QString& name, bool isDir)
{
    const RemoteLocation place = kLocalFolder.child(name);
    return RemoteEntry(place.path, place, isDir, isDir ? std::nullopt : std::optional<qint64>(10));
}

class Drafts : public ::testing::Test {
protected:
    Drafts()
    {
        host.addRemote(u"cloud"_s, u"sftp"_s);
        remote.partner = &local;
        local.partner = &remote;
        remote.loadSample(kRemoteFolder, {remoteFolder(u"Shoot"_s), remoteFolder(u"trip"_s)});
        local.loadSample(kLocalFolder, {localEntry(u"Shoot"_s, true), localEntry(u"Trip"_s, true),
                                        localEntry(u"notes.txt"_s, false)});
    }

    void choose(const QStringList& names)
    {
        QSet<QString> ids;
        for (const QString& n : names)
            ids.insert(kLocalFolder.child(n).path);
        local.choose(ids);
    }

    // The draft of the sheet the remote panel shows, or none.
    std::optional<CompareDraft> draft() const
    {
        if (!remote.sheet())
            return std::nullopt;
        const auto* compare = remote.sheet()->as<BrowserSheet::Compare>();
        if (!compare)
            return std::nullopt;
        return compare->draft;
    }

    FerrowTest::BrowserTestHost host;
    BrowserModel remote{host, BrowserModel::Side::remote};
    BrowserModel local{host, BrowserModel::Side::local};
};

TEST_F(Drafts, FromTheLocalPanel)
{
    const struct {
        const char* name;
        QStringList chosen;
        QString local;
        QString remote;
    } rows[] = {
        // One chosen folder is the folder; the remote child of its name is the copy.
        {"one folder", {u"Shoot"_s}, u"/home/u/Movies/Shoot"_s, u"cloud:Backup/Shoot"_s},
        // Letter case counts: "Trip" is not "trip", so the open remote folder is proposed.
        {"a name in other letter case", {u"Trip"_s}, u"/home/u/Movies/Trip"_s, u"cloud:Backup"_s},
        {"two rows", {u"Shoot"_s, u"Trip"_s}, u"/home/u/Movies"_s, u"cloud:Backup"_s},
        {"a file", {u"notes.txt"_s}, u"/home/u/Movies"_s, u"cloud:Backup"_s},
        {"nothing chosen", {}, u"/home/u/Movies"_s, u"cloud:Backup"_s},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        remote.setSheet(std::nullopt);
        choose(r.chosen);
        // Either panel's Compare tool asks the same.
        for (BrowserModel* panel : {&remote, &local}) {
            remote.setSheet(std::nullopt);
            panel->beginCompare();
            ASSERT_TRUE(draft());
            EXPECT_EQ(draft()->local, r.local);
            EXPECT_EQ(draft()->remote, r.remote);
            EXPECT_FALSE(draft()->id.isNull());
        }
    }
    EXPECT_TRUE(host.pickerOpenedAt.isEmpty());
    EXPECT_FALSE(local.sheet());
}

TEST_F(Drafts, AnEmptyLocalPathIsTheRoot)
{
    local.loadSample(RemoteLocation(u":local"_s, QString()), {});
    remote.beginCompare();
    ASSERT_TRUE(draft());
    EXPECT_EQ(draft()->local, u"/"_s);
    EXPECT_EQ(draft()->remote, u"cloud:Backup"_s);
}

TEST_F(Drafts, WithoutALocalPanelTheFolderDialogAsks)
{
    remote.partner = nullptr;
    host.chosenFolder = std::nullopt; // cancelled
    remote.beginCompare();
    EXPECT_FALSE(remote.sheet());
    host.settings().setUploadFolder(u"/home/u/Renders"_s);
    host.chosenFolder = u"/home/u/Renders/Shoot"_s;
    remote.beginCompare();
    ASSERT_TRUE(draft());
    EXPECT_EQ(draft()->local, u"/home/u/Renders/Shoot"_s);
    EXPECT_EQ(draft()->remote, u"cloud:Backup/Shoot"_s);
    EXPECT_EQ(host.pickerOpenedAt, (QList<std::optional<QString>>{std::nullopt, u"/home/u/Renders"_s}));
}

TEST_F(Drafts, ARemotePanelThatCannotReachItsFolderIgnoresTheTool)
{
    BrowserModel closed{host, BrowserModel::Side::remote};
    closed.partner = &local;
    closed.beginCompare();
    EXPECT_FALSE(closed.sheet());

    remote.loadSampleFailure(kRemoteFolder, RcloneError::signInExpired(u"cloud"_s));
    remote.beginCompare();
    EXPECT_FALSE(draft());
    EXPECT_TRUE(host.pickerOpenedAt.isEmpty());

    // A local panel alone has no remote panel to hand the call to.
    BrowserModel alone{host, BrowserModel::Side::local};
    alone.loadSample(kLocalFolder, {});
    alone.beginCompare();
    EXPECT_FALSE(alone.sheet());
}

} // namespace
