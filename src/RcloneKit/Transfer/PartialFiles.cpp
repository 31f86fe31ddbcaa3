/*
 * Deletes the temporary files that one plan's transfers left behind, known by a suffix made from
 * the plan's id. remove() turns the plan's arguments into a list of folders; for a download it
 * sweeps them on disk off the main thread, otherwise it hands them one by one to removeOnRemote().
 * Either way the number of deleted files is journaled and returned, and -1 from a remote folder
 * ends the loop.
 */
#include "RcloneKit/Transfer/PartialFiles.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace RcloneKit::PartialFiles {

using namespace Qt::StringLiterals;

namespace {

bool single(const JobPlan& plan)
{
    return plan.arguments.value(0) == u"copyto"_s;
}

// The folder that holds a path or remote location: everything before its last "/", or the remote's
// root ("remote:").
QString parentOf(const QString& place)
{
    // "drive:a/b.mov" gives "drive:a", and "/b.mov" gives "/", since cutting at position 0 would
    // leave nothing.
    const qsizetype slash = place.lastIndexOf(u'/');
    if (slash >= 0)
        return slash == 0 ? u"/"_s : place.left(slash);
    const qsizetype colon = place.indexOf(u':');
    return colon >= 0 ? place.left(colon + 1) : QString();
}

// The folders a plan writes into and whether their sub-folders are its too.
struct Where {
    QStringList folders;
    bool deep = false;
};

// The third argument is the destination. For "copyto" it names a file, so its parent is searched.
// Listed names each contribute their own folder, which is why no descent is needed: "a/x", "a/y"
// and "b/z" give two folders.
Where whereOf(const JobPlan& plan)
{
    const QString target = plan.arguments.value(2);
    if (single(plan))
        return {{parentOf(target)}, false};
    if (!plan.filesFrom)
        return {{target}, true};
    QSet<QString> seen;
    Where where;
    for (const QString& name : *plan.filesFrom) {
        const QString folder = parentOf(nameUnder(target, name));
        if (!seen.contains(folder)) {
            seen.insert(folder);
            where.folders.append(folder);
        }
    }
    return where;
}

int removeOnDisk(const Where& where, const QUuid& plan)
{
    int removed = 0;
    for (const QString& folder : where.folders) {
        // Hidden is needed because a file whose name starts with a dot has a partial file that
        // does too. Without FollowSymlinks the iterator does not descend into linked folders, and
        // a missing folder yields no entries.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        where.deep ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // isFile() looks through a link at its target, so links have to be ruled out
            // separately.
            if (info.isSymLink() || !info.isFile() || !isOwn(info.fileName(), plan))
                continue;
            if (QFile::remove(path))
                ++removed;
        }
    }
    return removed;
}

// A failure is journaled in place of the count, and a sweep that found nothing leaves no entry.
void journalRemoved(const QUuid& plan, int files, const std::optional<QString>& failure)
{
    if (failure) {
        Journal::warning(JournalArea::transfer, u"partial_remove"_s,
                         {{u"id"_s, JournalValue::id(plan)}, {u"err"_s, JournalValue::message(*failure)}});
    } else if (files > 0) {
        Journal::info(JournalArea::transfer, u"partial_removed"_s,
                      {{u"id"_s, JournalValue::id(plan)}, {u"files"_s, JournalValue::integer(files)}});
    }
}

} // namespace

QString suffix(const QUuid& plan)
{
    // The first 8 characters stand before the id's first hyphen, so an id starting 1A2B3C4D- gives
    // ".p1a2b3c4d".
    return u".p"_s + plan.toString(QUuid::WithoutBraces).left(8).toLower();
}

// The suffix alone is not enough: "a.mov.0123abcd.p1a2b3c4d" qualifies, while "notes.p1a2b3c4d"
// does not, as no 8-digit hash is left before the suffix.
bool isOwn(const QString& fileName, const QUuid& plan)
{
    static const QRegularExpression hash(u"^.+\\.[0-9a-f]{8}$"_s);
    const QString end = suffix(plan);
    return fileName.endsWith(end) && hash.match(fileName.chopped(end.size())).hasMatch();
}

// The parameters are taken by value so that the coroutine frame owns them while it is suspended.
QCoro::Task<int> removeOnRemote(RcloneService service, QString folder, bool deep, QUuid plan,
                                CancelToken token)
{
    if (!service.settings().features.partialSuffix)
        co_return 0;
    // The eight question marks stand for the hash. "-v" makes rclone log each deletion, and those
    // log lines are what is counted below.
    QStringList command{u"delete"_s, RcloneService::operand(folder), u"--include"_s,
                        u"*.????????"_s + suffix(plan), u"-v"_s};
    if (!deep)
        command << u"--max-depth"_s << u"1"_s;
    std::optional<QString> failure;
    int removed = 0;
    try {
        // A named value: g++ 12 destroys a braced temporary inside a co_await expression twice, and
        // the token's count with it.
        const RunOptions options{FlagSet::common, true, token};
        const ProcessResult result = co_await service.run(command, options);
        for (const LogLine& line : LogParser::parseAll(result.stderrText()))
            removed += line.message == u"Deleted"_s ? 1 : 0;
    } catch (const RcloneError& error) {
        // A folder the run never made holds nothing of it.
        if (error.errorDescription().contains(u"directory not found"_s, Qt::CaseInsensitive))
            co_return 0;
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    journalRemoved(plan, removed, failure);
    co_return failure ? -1 : removed;
}

QCoro::Task<int> remove(RcloneService service, JobPlan plan, CancelToken token)
{
    // whereOf() reads the third argument, so a shorter list ends here.
    if (!service.settings().features.partialSuffix || plan.kind == JobPlan::Kind::delete_ ||
        plan.arguments.size() < 3)
        co_return 0;
    const Where where = whereOf(plan);
    if (plan.kind == JobPlan::Kind::download) {
        // The lambda holds its own copies because it runs on another thread.
        auto sweep = [where, id = plan.id] { return removeOnDisk(where, id); };
        const int removed = co_await runOffMain(std::move(sweep));
        journalRemoved(plan.id, removed, std::nullopt);
        co_return removed;
    }
    int removed = 0;
    for (const QString& folder : where.folders) {
        // A failure stops the loop and replaces the count; files already deleted in earlier
        // folders stay deleted and journaled.
        const int here = co_await removeOnRemote(service, folder, where.deep, plan.id, token);
        if (here < 0)
            co_return -1;
        removed += here;
    }
    co_return removed;
}

} // namespace RcloneKit::PartialFiles
