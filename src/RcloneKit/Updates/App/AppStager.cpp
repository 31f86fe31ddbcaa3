/*
 * Fetches an update package and turns it into a staged install folder, in two halves: a coroutine
 * downloads the ZIP, then a blocking function on another thread checks, unpacks and moves it. Both
 * halves speak through an optional ending: empty means that all went well so far, a filled one
 * stops what follows. They meet at the fixed name "update.zip" in the work folder, so the download
 * has to be complete before the checks start. The ending holds one text for the caller and one for
 * the log, and the log is written in a single place at the end.
 */
#include "RcloneKit/Updates/App/AppStager.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Updates/App/AppVerifier.h"
#include "RcloneKit/Updates/App/AppZip.h"
#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Updates/UpdateNetwork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// What stopped the work: `result` goes back to the caller and `note` to the log. They differ where
// the log should say more: for a wrong size the caller gets "size", the log both byte counts.
struct Ending {
    AppStager::Result result;
    QString note;
};

// An update failure as text: its journal word, and the value it carries in parentheses.
QString described(const UpdateFailure& failure)
{
    // A site error with status 404 ends in "(404)"; a failure that has neither a status nor a text
    // stays the bare word.
    QString text = failure.word();
    if (failure.kind() == UpdateFailure::Case::siteError)
        text += u'(' + QString::number(failure.status()) + u')';
    else if (!failure.text().isEmpty())
        text += u'(' + failure.text() + u')';
    return text;
}

// Steps on the disk after the download; none when the package is staged.
std::optional<Ending> checkAndStage(const AppUpdateConfig& config, const AppUpdateFolders& folders,
                                    const AppManifest& manifest, const CancelToken& token)
{
    using Result = AppStager::Result;
    const QString zip = folders.work() + u"/update.zip"_s;
    const QFileInfo facts(zip);
    // A missing ZIP counts as -1, which keeps it apart from an empty one of 0 bytes in the note.
    const qint64 size = facts.exists() ? facts.size() : -1;
    // The size comes first because it costs one look at the folder, while the hash has to read the
    // whole file.
    if (size != manifest.size) {
        return Ending{Result::refused(u"size"_s), u"the ZIP is "_s + QString::number(size) +
                                                      u" bytes, not "_s + QString::number(manifest.size)};
    }
    const std::optional<QString> digest = AppZip::sha256(zip);
    // A ZIP that gives no digest is refused just like one with another digest. The comparison is
    // exact text, so upper-case and lower-case hex digits would not match.
    if (!digest || *digest != manifest.sha256)
        return Ending{Result::refused(u"hash"_s), u"the ZIP's hash is not the manifest's"_s};
    // Looked at before anything is unpacked, so a refused archive has written no files.
    if (const std::optional<QString> problem = AppZip::problem(zip, config))
        return Ending{Result::refused(*problem), *problem};

    // A folder of its own, so that the listing further down finds what the archive brought and not
    // the ZIP itself.
    const QString x = folders.work() + u"/x"_s;
    AppUpdateFolders::make(x);
    switch (AppZip::unpack(zip, x, AppStager::unpackCap(manifest.size, config), token)) {
    case AppZip::Unpacked::done:
        break;
    case AppZip::Unpacked::wroteTooMuch:
        return Ending{Result::refused(u"the ZIP unpacks to far more than the app"_s),
                      u"the ZIP unpacks to far more than the app (cut off at the limit)"_s};
    case AppZip::Unpacked::failed:
        // A cancelled unpacking says nothing against the package, so it ends as offline and not as
        // refused.
        if (token.isCancelled())
            return Ending{Result::offline(u"cancelled"_s), u"the ZIP did not finish"_s};
        return Ending{Result::refused(u"the ZIP would not unpack"_s), u"the ZIP would not unpack"_s};
    }
    // The archive check admits only names under the one folder; this looks at what is really there.
    const QStringList items =
        QDir(x).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The whole listing must equal this one name. Hidden and system entries are listed too, so a
    // stray dot file beside the app folder is enough to refuse, and so is an empty folder.
    if (items != QStringList{config.appName})
        return Ending{Result::refused(u"the ZIP does not hold one app"_s),
                      u"the ZIP does not hold one app"_s};
    const QString unpacked = x + u'/' + config.appName;
    if (const std::optional<QString> problem = AppVerifier::problem(unpacked, config, manifest.version)) {
        return Ending{Result::refused(*problem),
                      u"version "_s + manifest.version.text() + u" is refused: "_s + *problem};
    }
    // Asked a second time: `bring` asked before the download, and the folders may have changed
    // since.
    if (const std::optional<QString> problem = folders.problem())
        return Ending{Result::failed(u"stage"_s), u"the app is not staged: "_s + *problem};
    if (const std::optional<QString> problem = AppVerifier::treeProblem(unpacked))
        return Ending{Result::failed(u"stage"_s), u"the app is not staged: "_s + *problem};
    // Taken before the move, from the tree just unpacked from the package the signed manifest named.
    const std::optional<QString> tree = AppVerifier::treeDigest(unpacked);
    // Without a digest the mark in the stage folder could not be written in full, so this ends
    // before the earlier staged copy is removed.
    if (!tree)
        return Ending{Result::refused(u"the ZIP does not hold one app"_s),
                      u"the unpacked app holds something that is not a folder or a file"_s};
    // The earlier staged copy is given up only here. Its mark goes with it, so an old mark can
    // never stand beside the new tree, and the rename finds its target name free, which it needs
    // because QFile::rename does not overwrite. The new mark comes last, once the tree is in
    // place.
    QDir(folders.stage()).removeRecursively();
    AppUpdateFolders::make(folders.stage());
    if (!QFile::rename(unpacked, folders.stagedApp(config)))
        return Ending{Result::failed(u"stage"_s), u"the unpacked app could not be put in its folder"_s};
    // Unmarked, the staged copy is simply not offered at the next launch.
    folders.markStaged({manifest.version, manifest.sha256, *tree});
    return std::nullopt;
}

} // namespace

// The network is kept by reference, so it must outlive this object and every running `bring`.
AppStager::AppStager(AppUpdateConfig config, AppUpdateFolders folders, UpdateNetwork& network)
    : m_config(std::move(config)), m_folders(std::move(folders)), m_network(network)
{}

qint64 AppStager::unpackCap(qint64 packageSize, const AppUpdateConfig& config)
{
    // Compared by division so that the multiplication cannot overflow. With a limit of 104,857,600
    // the border is 5,242,880: a package of 1,000,000 bytes gets 20,000,000, one of 6,000,000 gets
    // the limit.
    const qint64 twenty = packageSize > config.maxUnpacked / 20 ? config.maxUnpacked : packageSize * 20;
    // A package of 100,000 bytes would get 2,000,000 and is raised to 8,388,608. The outer minimum
    // keeps a configured limit below that floor in force.
    return std::min(std::max<qint64>(twenty, 8'388'608), config.maxUnpacked);
}

QCoro::Task<AppStager::Result> AppStager::bring(AppManifest manifest, Progress progress, CancelToken token)
{
    // Comes before the first removal, so nothing is deleted or written while the folders are not
    // acceptable.
    if (const std::optional<QString> problem = m_folders.problem()) {
        m_folders.log(u"the update is not fetched: "_s + *problem);
        co_return Result::failed(u"stage"_s);
    }
    const QString work = m_folders.work();
    // Leftovers of an interrupted run would otherwise mix with the new files.
    QDir(work).removeRecursively();
    AppUpdateFolders::make(work);

    std::optional<Ending> ending;
    try {
        // Holds its own copy of the callback, as it is called on the network's thread.
        const UpdateNetwork::Progress reports = [progress](qint64 received, std::optional<qint64> total) {
            if (!progress)
                return;
            // A total of zero counts as unknown, which also avoids dividing by it. 5 of 20 bytes
            // gives 0.25.
            if (total && *total >= 1)
                progress(double(received) / double(*total));
            else
                progress(std::nullopt);
        };
        const QString zip = work + u"/update.zip"_s;
        co_await m_network.download(manifest.url, zip, reports, token);
    } catch (const CancellationError&) {
        ending = Ending{Result::offline(u"cancelled"_s), u"the ZIP did not finish"_s};
    } catch (const UpdateFailure& failure) {
        // A forbidden redirect and an oversized file count against the package and are refused;
        // the remaining failures are troubles of the connection or the site and end as offline.
        if (failure.kind() == UpdateFailure::Case::insecureRedirect) {
            ending = Ending{Result::refused(u"the ZIP is somewhere that is not ours"_s),
                            u"the ZIP was sent somewhere that is not ours"_s};
        } else if (failure.kind() == UpdateFailure::Case::tooBig) {
            ending = Ending{Result::refused(u"the ZIP is too big"_s), u"the ZIP is bigger than the limit"_s};
        } else {
            ending = Ending{Result::offline(described(failure)),
                            u"the ZIP would not come ("_s + described(failure) + u')'};
        }
    } catch (const std::exception&) {
        // Other exceptions are first turned into an update failure, so their text has the same
        // form as above.
        const QString text = described(UpdateFailure::from(std::current_exception()));
        ending = Ending{Result::offline(text), u"the ZIP would not come ("_s + text + u')'};
    }
    // Catches a cancel that came when the download had already finished. Later ones reach the
    // unpacking through the token.
    if (!ending && token.isCancelled())
        ending = Ending{Result::offline(u"cancelled"_s), u"the ZIP did not finish"_s};
    if (!ending) {
        // Hashing and unpacking up to 100 MiB would hold up the caller's thread.
        auto steps = [config = m_config, folders = m_folders, manifest, token] {
            return checkAndStage(config, folders, manifest, token);
        };
        // The steps carry copies of the configuration, folders and manifest, so the other thread
        // does not reach into this object.
        ending = co_await runOffMain(std::move(steps));
    }
    // Runs for success and failure alike; after a success the app has already been moved out.
    QDir(work).removeRecursively();
    if (ending) {
        m_folders.log(ending->note);
        co_return ending->result;
    }
    m_folders.log(u"version "_s + manifest.version.text() + u" is here and checked"_s);
    co_return Result::ready(manifest.version);
}

} // namespace RcloneKit
