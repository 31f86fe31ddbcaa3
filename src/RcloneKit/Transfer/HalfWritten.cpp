/*
 * Tells which files at a plan's destination are the unfinished remains of its transfers, and
 * deletes them on request. Each question first fetches facts by name, the modification time in
 * whole seconds and the size, from this computer's disk or through an rclone listing, whichever
 * side of the plan is asked. The names are then judged on those facts alone: by a time window, by
 * being shorter than the source, or by matching what a job recorded. A name without facts counts
 * as not there and is neither reported nor deleted. No state is kept between calls, so every
 * removal starts with a look of its own.
 */
#include "RcloneKit/Transfer/HalfWritten.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/TransferCommand.h"
#include "RcloneKit/Util/RFC3339.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit::HalfWritten {

using namespace Qt::StringLiterals;

namespace {

// A "copyto" plan has the file's own path as each operand, so names must not be appended to it.
// The functions below branch on this for paths, listing flags and the reading of the answer.
bool single(const JobPlan& plan)
{
    return plan.arguments.value(0) == u"copyto"_s;
}

bool hasLineBreak(const QString& name)
{
    return name.contains(u'\n') || name.contains(u'\r');
}

// The file a name stands for under one of the plan's operands: the operand itself for a single-file
// copy, else the name under that folder.
QString under(const JobPlan& plan, const QString& operand, const QString& name)
{
    if (single(plan))
        return operand;
    return nameUnder(operand, name);
}

// Looks without following links: a link, a folder or a path that cannot be read gets no entry, so
// the removal built on this never picks one.
FactsByName onDisk(const JobPlan& plan, const QString& operand, const QStringList& names)
{
    FactsByName found;
    for (const QString& name : names) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(under(plan, operand, name));
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            found.insert(name, {static_cast<qint64>(st.st_mtim.tv_sec), static_cast<qint64>(st.st_size)});
    }
    return found;
}

// Asks rclone for one object with "--stat" in a single-file copy, else for a recursive listing
// limited to the names. A failed listing throws instead of returning empty, so callers can tell
// "not there" from "could not look".
QCoro::Task<FactsByName> onRemote(RcloneService service, JobPlan plan, QString operand, QStringList names,
                                  CancelToken token)
{
    // A remote spells a line break in its own way (SFTP as a symbol), so such a name is not looked for:
    // it cannot stand in a files-from list, and rclone cannot stat it by the name we know.
    QStringList listed;
    for (const QString& name : names)
        if (!hasLineBreak(name))
            listed.append(name);
    // With nothing left to ask, no list is written and rclone is not started.
    if (listed.isEmpty() || (single(plan) && hasLineBreak(operand)))
        co_return {};
    QStringList command{u"lsjson"_s, RcloneService::operand(operand)};
    std::optional<QString> list;
    if (single(plan)) {
        command << u"--stat"_s;
    } else {
        // A fresh id keeps listings that run at the same time from sharing a file. A WriteError
        // leaves from here, before there is a list to remove.
        list = FilesFromList::write(listed, QUuid::createUuid());
        command << u"-R"_s << u"--files-only"_s << u"--files-from-raw"_s << *list;
    }
    RunOptions options{TransferCommand::flagSet(plan.kind), true, token};
    // A listing changes nothing: one cancelled (a stop, a look out of time) ends at once.
    options.letFinish = false;
    // The outcome is held back, result or exception, so that the list file is removed on both
    // paths before anything is returned or thrown.
    std::optional<ProcessResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service.run(command, options);
    } catch (...) {
        failure = std::current_exception();
    }
    if (list)
        QFile::remove(*list);
    if (failure)
        std::rethrow_exception(failure);

    const QJsonDocument document = QJsonDocument::fromJson(result->stdoutText().toUtf8());
    // "--stat" prints a bare object and the listing an array; wrapping the object lets one loop
    // read both.
    const QJsonArray entries = document.isArray() ? document.array() : QJsonArray{document.object()};
    const QSet<QString> asked(listed.begin(), listed.end());
    FactsByName found;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const std::optional<double> modified =
            RFC3339::seconds(entry.value("ModTime"_L1).toString().toUtf8());
        // A single file is filed under the name that was asked for, whatever path rclone prints,
        // because callers look the facts up by their own names.
        const QString name = single(plan) ? listed.value(0) : entry.value("Path"_L1).toString();
        // The folder test matters for "--stat", which runs without "--files-only" and can describe
        // a folder standing at the path.
        if (!modified || !asked.contains(name) || entry.value("IsDir"_L1).toBool())
            continue;
        // Rounded down to match the whole seconds read from the disk: 12.9 becomes 12, as `tv_sec`
        // would give.
        found.insert(name, {static_cast<qint64>(std::floor(*modified)),
                            static_cast<qint64>(entry.value("Size"_L1).toDouble(-1))});
    }
    co_return found;
}

// The facts of the named files at one side of the plan: this computer's disk, or the remote.
QCoro::Task<FactsByName> side(RcloneService service, JobPlan plan, QStringList names, bool destination,
                              CancelToken token)
{
    // The arguments are the command, the source and the destination, in that order.
    const QString operand = plan.arguments.value(destination ? 2 : 1);
    // Local are a download's destination (true == true) and an upload's source (false == false);
    // the two mixed cases are remote. A delete plan does not fit this rule, so the callers turn it
    // away first.
    const bool local = (plan.kind == JobPlan::Kind::download) == destination;
    if (local) {
        // The work runs on another thread, so it owns its plan, operand and names instead of
        // referring to this coroutine's.
        auto look = [plan = std::move(plan), operand, names = std::move(names)] {
            return onDisk(plan, operand, names);
        };
        co_return co_await runOffMain(std::move(look));
    }
    co_return co_await onRemote(std::move(service), std::move(plan), operand, std::move(names),
                                std::move(token));
}

// Whether a file stands as the job's runs may have written it: changed at or after `since`, and not
// after its name's bound.
bool writtenBetween(const QString& name, const Facts& f, qint64 since, const WrittenUntil& until)
{
    // A name without a bound has no upper limit. Whole seconds are compared and both ends count:
    // with `since` at 100 and a bound of 200, times 100 and 200 pass, 99 and 201 do not.
    const auto bound = until.constFind(name);
    return f.modified >= since && (bound == until.cend() || f.modified <= bound->toSecsSinceEpoch());
}

// The names in their given order whose facts pass.
template <typename Test> QStringList kept(const QStringList& names, const FactsByName& facts, Test test)
{
    // Names without facts are dropped before the test runs, and a repeated name is kept once: a,
    // b, a gives a, b when both pass.
    QStringList found;
    for (const QString& name : names) {
        const auto it = facts.constFind(name);
        if (it != facts.cend() && test(name, *it) && !found.contains(name))
            found.append(name);
    }
    return found;
}

// The files a job left behind that are still as it left them, as they stand.
QCoro::Task<FactsByName> stillThere(RcloneService service, JobPlan plan, LeftByName left, CancelToken token)
{
    if (left.isEmpty() || plan.kind == JobPlan::Kind::delete_)
        co_return {};
    QStringList names;
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        // A record of an older version knows neither how the file looked nor when its run ended: no
        // file proves to be the one it left, so whatever is there is the user's.
        if (it->as || it->until)
            names.append(it.key());
    // Sorted so that the order asked does not depend on how the container keeps its keys.
    names.sort();
    if (names.isEmpty())
        co_return {};
    // The service and the plan are copied here because the look at the source below still needs
    // them; only that last use moves them.
    const FactsByName there = co_await side(service, plan, names, true, token);
    // Never seen by the job: its own only when changed while its run wrote and shorter than its source.
    QStringList unseen;
    for (const QString& name : names)
        if (!left.value(name).as && there.contains(name))
            unseen.append(name);
    // The source is asked only for names whose record lacks the file's facts. If there are none,
    // the second look is saved.
    FactsByName source;
    if (!unseen.isEmpty())
        source = co_await side(std::move(service), std::move(plan), unseen, false, std::move(token));
    FactsByName still;
    for (const QString& name : names) {
        const auto now = there.constFind(name);
        if (now == there.cend())
            continue;
        const LeftBehind record = left.value(name);
        const auto from = source.constFind(name);
        // With recorded facts, time and size must both be equal: left as 500 bytes at 100, a file
        // of 500 bytes at 101 is no longer the job's. Without them, a window of 100 to 200 accepts
        // 400 bytes at 150 if the source has 1000, but not 1000 bytes, nor a file whose source is
        // gone. `until` can be dereferenced because the filter above let through only records with
        // `as` or `until`.
        const bool same = record.as ? *now == *record.as
                                    : now->modified >= record.since.toSecsSinceEpoch() &&
                                          now->modified <= record.until->toSecsSinceEpoch() &&
                                          from != source.cend() && now->size < from->size;
        if (same)
            still.insert(name, *now);
    }
    co_return still;
}

// Deletes the named remote files of an upload (one "deletefile" each); `there` holds them as found.
QCoro::Task<Removal> deleteAll(RcloneService service, JobPlan plan, QStringList names, FactsByName there,
                               CancelToken token)
{
    const QString operand = plan.arguments.value(2);
    Removal removal;
    // One name at a time, and a failure does not end the loop, so each name ends up in either
    // `removed` or `left`.
    for (const QString& name : names) {
        // Named values: g++ 12 destroys a braced temporary inside a co_await expression twice.
        const RunOptions options{TransferCommand::flagSet(plan.kind), true, token};
        const QStringList command{u"deletefile"_s, RcloneService::operand(under(plan, operand, name))};
        bool gone = false;
        try {
            co_await service.run(command, options);
            gone = true;
        } catch (const std::exception&) {
        }
        if (gone) {
            removal.removed.append(name);
        } else {
            removal.left.append(name);
            // These are the facts from the look before the deletion, not a new one. They are of
            // the kind `stillThere` compares with a record's `as`, so a later attempt can
            // recognise the file.
            removal.leftAs.insert(name, there.value(name));
        }
    }
    co_return removal;
}

} // namespace

// The plain look without any judgement. No names or a delete plan give an empty answer without
// touching either side.
QCoro::Task<FactsByName> facts(RcloneService service, JobPlan plan, QStringList names, bool destination,
                               CancelToken token)
{
    if (names.isEmpty() || plan.kind == JobPlan::Kind::delete_)
        co_return {};
    co_return co_await side(std::move(service), std::move(plan), std::move(names), destination,
                            std::move(token));
}

// Checks only the earliest time, at the destination: neither a later bound nor the source's size
// plays a part, so a complete file passes too.
QCoro::Task<QStringList> find(RcloneService service, JobPlan plan, QStringList names, QDateTime since,
                              CancelToken token)
{
    if (names.isEmpty() || plan.kind == JobPlan::Kind::delete_)
        co_return {};
    const qint64 seconds = since.toSecsSinceEpoch();
    const FactsByName there =
        co_await side(std::move(service), std::move(plan), names, true, std::move(token));
    co_return kept(names, there, [seconds](const QString&, const Facts& f) { return f.modified >= seconds; });
}

// Needs both signs of a torn file: changed within the window, ends included, and shorter than its
// source. For a window of 100 to 200, 400 of 1000 bytes written at 150 counts; the same file at
// 201 does not.
QCoro::Task<QStringList> cutOff(RcloneService service, JobPlan plan, QStringList names, QDateTime from,
                                QDateTime until, CancelToken token)
{
    if (names.isEmpty() || plan.kind == JobPlan::Kind::delete_)
        co_return {};
    const qint64 first = from.toSecsSinceEpoch(), last = until.toSecsSinceEpoch();
    const FactsByName there = co_await side(service, plan, names, true, token);
    const QStringList inWindow = kept(names, there, [first, last](const QString&, const Facts& f) {
        return f.modified >= first && f.modified <= last;
    });
    // The source is asked only about names that passed the window, and not at all when none did.
    if (inWindow.isEmpty())
        co_return {};
    const FactsByName source =
        co_await side(std::move(service), std::move(plan), inWindow, false, std::move(token));
    co_return kept(inWindow, there, [&source](const QString& name, const Facts& f) {
        const auto it = source.constFind(name);
        return it != source.cend() && f.size < it->size;
    });
}

// Compares sizes alone, whatever the times, so both sides are asked about all the names. Equal
// sizes, or a file missing on either side, do not count.
QCoro::Task<QStringList> smaller(RcloneService service, JobPlan plan, QStringList names, CancelToken token)
{
    if (names.isEmpty() || plan.kind == JobPlan::Kind::delete_)
        co_return {};
    const FactsByName there = co_await side(service, plan, names, true, token);
    const FactsByName source =
        co_await side(std::move(service), std::move(plan), names, false, std::move(token));
    co_return kept(names, there, [&source](const QString& name, const Facts& f) {
        const auto it = source.constFind(name);
        return it != source.cend() && f.size < it->size;
    });
}

QCoro::Task<QStringList> stillLeft(RcloneService service, JobPlan plan, LeftByName left, CancelToken token)
{
    const FactsByName still =
        co_await stillThere(std::move(service), std::move(plan), std::move(left), std::move(token));
    QStringList names = still.keys();
    names.sort();
    co_return names;
}

// Joins two kinds of proof: a record of what a run left, then, if a cut-off window is given, time
// and size for the names the records did not settle.
QCoro::Task<QStringList> ownOf(RcloneService service, JobPlan plan, QStringList names, Own own,
                               CancelToken token)
{
    QStringList half;
    if (names.isEmpty())
        co_return half;
    // A name begun in this process is told by what its own run left, never by an older record.
    LeftByName left;
    // A name in neither collection gets no record here and can only be found through the window
    // below.
    for (const QString& name : names) {
        if (own.begun.contains(name))
            left.insert(name, own.begun.value(name));
        else if (own.uploaded.contains(name))
            left.insert(name, own.uploaded.value(name));
    }
    if (!left.isEmpty()) {
        const QStringList still = co_await stillLeft(service, plan, left, token);
        // Goes through `names`, not `still`, to keep the caller's order and drop repeats.
        for (const QString& name : names)
            if (still.contains(name) && !half.contains(name))
                half.append(name);
    }
    if (own.cutOff) {
        // Names already proven are left out, so none is reported twice. Those whose record did not
        // match get this second test.
        QStringList others;
        for (const QString& name : names)
            if (!half.contains(name))
                others.append(name);
        const QStringList torn =
            co_await cutOff(service, plan, others, own.cutOff->first, own.cutOff->second, token);
        // The torn names follow the recorded ones, so the whole result need not be in the order of
        // `names`.
        half += torn;
    }
    co_return half;
}

QCoro::Task<bool> anySmaller(RcloneService service, JobPlan plan, QStringList names, CancelToken token)
{
    // Declared outside the try block: when a look throws, it stays empty and the answer is false.
    QStringList found;
    try {
        found = co_await smaller(std::move(service), std::move(plan), std::move(names), std::move(token));
    } catch (const std::exception&) {
        // Without the sizes the question is asked as any other.
    }
    co_return !found.isEmpty();
}

// Looks and deletes in one piece of work off the calling thread, without rclone, since a
// download's destination is on this disk. The source's size is not compared: a complete file
// changed in the window goes too, so `names` must hold only files meant to be removed.
QCoro::Task<QStringList> removeDownloaded(JobPlan plan, QStringList names, QDateTime since,
                                          WrittenUntil until)
{
    if (names.isEmpty() || plan.kind != JobPlan::Kind::download)
        co_return {};
    const qint64 seconds = since.toSecsSinceEpoch();
    auto remove = [plan = std::move(plan), names = std::move(names), seconds, until = std::move(until)] {
        const QString operand = plan.arguments.value(2);
        const FactsByName there = onDisk(plan, operand, names);
        const auto own = [seconds, &until](const QString& name, const Facts& f) {
            return writtenBetween(name, f, seconds, until);
        };
        QStringList removed;
        // A file that cannot be unlinked is simply missing from the result, which lists only what
        // was really deleted.
        for (const QString& name : kept(names, there, own))
            if (::unlink(QFile::encodeName(under(plan, operand, name)).constData()) == 0)
                removed.append(name);
        return removed;
    };
    co_return co_await runOffMain(std::move(remove));
}

// The upload's counterpart to `removeDownloaded`, judged by the same time rule without comparing
// sizes, but deleting through rclone and also reporting what could not be deleted.
QCoro::Task<Removal> removeUploaded(RcloneService service, JobPlan plan, QStringList names, QDateTime since,
                                    WrittenUntil until, CancelToken token)
{
    if (names.isEmpty() || plan.kind != JobPlan::Kind::upload)
        co_return {};
    const qint64 seconds = since.toSecsSinceEpoch();
    // One look serves twice: it picks the files, and it supplies the facts reported for any that
    // stay.
    const FactsByName there = co_await side(service, plan, names, true, token);
    const QStringList half = kept(names, there, [seconds, &until](const QString& name, const Facts& f) {
        return writtenBetween(name, f, seconds, until);
    });
    co_return co_await deleteAll(std::move(service), std::move(plan), half, there, std::move(token));
}

// Goes by the records a job left instead of a time window for all names. `stillThere` returns only
// files that still match, so every key may be deleted; a file changed since then is absent and
// stays.
QCoro::Task<Removal> removeLeft(RcloneService service, JobPlan plan, LeftByName left, CancelToken token)
{
    if (left.isEmpty() || plan.kind != JobPlan::Kind::upload)
        co_return {};
    const FactsByName there = co_await stillThere(service, plan, std::move(left), token);
    QStringList still = there.keys();
    still.sort();
    co_return co_await deleteAll(std::move(service), std::move(plan), still, there, std::move(token));
}

} // namespace RcloneKit::HalfWritten
