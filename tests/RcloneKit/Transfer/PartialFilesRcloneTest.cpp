// The partial files a killed run leaves under its job's own suffix (rclone 1.65 and newer), cleared on
// this computer for a download and on an SFTP server for an upload, and nothing else with them.

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Transfer/PartialFiles.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/ServedSftp.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using FerrowTest::write;

namespace {

// Its first eight hex digits, 1a2b3c4d, make the suffix .p1a2b3c4d. The file names in this test
// spell that suffix out, so a change here must reach them too.
const QUuid id = QUuid::fromString(u"{1a2b3c4d-0000-4000-8000-000000000001}"_s);

JobPlan plan(JobPlan::Kind kind, const QString& verb, const QString& from, const QString& to)
{
    JobPlan p;
    p.id = id;
    p.kind = kind;
    p.title = u"test"_s;
    p.source = from;
    p.destination = to;
    p.arguments = {verb, from, to};
    return p;
}

class Partials : public FerrowTest::RcloneRuns {
protected:
    // In `folder`: the job's partial files beside and below, and files that only look like them.
    void fill(const QString& folder)
    {
        for (const QString& name : ours + theirs)
            write(folder + u'/' + name, "x");
    }
    // Returns what still exists in the order of ours, then theirs, so the result compares directly
    // with theirs or with ours + theirs.
    QStringList left(const QString& folder) const
    {
        QStringList names;
        for (const QString& name : ours + theirs)
            if (QFile::exists(folder + u'/' + name))
                names.append(name);
        return names;
    }

    const QStringList ours{u"a.bin.0f1e2d3c.p1a2b3c4d"_s, u"sub/b.txt.89abcdef.p1a2b3c4d"_s};
    // Each is a near miss that must survive: a finished file, another job's suffix, a plain
    // .partial ending, this job's suffix without a hash before it, and an ordinary file below.
    const QStringList theirs{u"a.bin"_s, u"c.bin.0f1e2d3c.p99999999"_s, u"c.bin.0f1e2d3c.partial"_s,
                             u"mine.p1a2b3c4d"_s, u"sub/d.txt"_s};
};

} // namespace

TEST(PartialFileNames, OnlyTheJobsOwnSuffixAfterRclonesHash)
{
    EXPECT_EQ(PartialFiles::suffix(id), u".p1a2b3c4d"_s);
    struct Case {
        const char* name;
        bool own;
    };
    // A name counts only with something before the hash, eight lowercase hex digits, and then
    // exactly this job's suffix. The false cases break one of these at a time: no base name,
    // uppercase digits, six digits, a suffix ending in e, no hash, and .partial.
    for (const Case& c : {Case{"a.bin.0f1e2d3c.p1a2b3c4d", true}, Case{".0f1e2d3c.p1a2b3c4d", false},
                          Case{"a.bin.0F1E2D3C.p1a2b3c4d", false}, Case{"a.bin.0f1e2d.p1a2b3c4d", false},
                          Case{"a.bin.0f1e2d3c.p1a2b3c4e", false}, Case{"a.bin.p1a2b3c4d", false},
                          Case{"a.bin.0f1e2d3c.partial", false}})
        EXPECT_EQ(PartialFiles::isOwn(QString::fromLatin1(c.name), id), c.own) << c.name;
}

TEST_P(Partials, ADownloadsAndAnUploadsOwnPartialFilesGo)
{
    // Without this feature the job has no partial files under its own suffix, so the same calls
    // must remove nothing and leave even the matching names in place.
    const bool suffixed = RcloneFeatures::of(version()).partialSuffix;
    QDir().mkpath(data(u"server"_s));
    FerrowTest::ServedSftp sftp(config, data(u"server"_s), program());
    ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
    fill(data(u"down/Folder"_s));
    fill(data(u"server/Up"_s));
    fill(data(u"loose"_s));

    // Waits up to 30 s for the removal to finish and hands back how many files it removed.
    const auto removed = [&](const JobPlan& p) {
        return runTask(PartialFiles::remove(RcloneService(settings), p), 30s);
    };
    // The count of 2 covers a.bin's partial file in the folder itself and b.txt's in sub, so the
    // removal has to go below the top folder.
    EXPECT_EQ(removed(plan(JobPlan::Kind::download, u"copy"_s, sftp.remote() + u":Folder"_s,
                           data(u"down/Folder"_s))),
              suffixed ? 2 : 0);
    EXPECT_EQ(left(data(u"down/Folder"_s)), suffixed ? theirs : ours + theirs);
    // The server serves the local folder "server", so what was removed through the remote's Up can
    // be checked on disk in server/Up.
    EXPECT_EQ(removed(plan(JobPlan::Kind::upload, u"copy"_s, data(u"up/Up"_s), sftp.remote() + u":Up"_s)),
              suffixed ? 2 : 0);
    EXPECT_EQ(left(data(u"server/Up"_s)), suffixed ? theirs : ours + theirs);

    // Loose files: only the folders of their names, never the tree below.
    JobPlan loose = plan(JobPlan::Kind::download, u"copy"_s, sftp.remote() + u":"_s, data(u"loose"_s));
    // With a.bin as the only name, just the top folder is searched: one file goes, and the partial
    // file in sub stays although its suffix matches.
    loose.filesFrom = QStringList{u"a.bin"_s};
    EXPECT_EQ(removed(loose), suffixed ? 1 : 0);
    EXPECT_EQ(left(data(u"loose"_s)).contains(u"sub/b.txt.89abcdef.p1a2b3c4d"_s), true);
    EXPECT_EQ(left(data(u"loose"_s)).contains(u"a.bin.0f1e2d3c.p1a2b3c4d"_s), !suffixed);
    // A folder the run never made holds nothing of it.
    EXPECT_EQ(removed(plan(JobPlan::Kind::upload, u"copy"_s, data(u"up/Up"_s), sftp.remote() + u":Never"_s)),
              0);
}

FERROW_ON_BOTH_RCLONES(Partials);
