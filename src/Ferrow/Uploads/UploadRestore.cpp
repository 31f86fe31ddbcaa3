#include "Ferrow/Uploads/UploadRestore.h"

#include "RcloneKit/Journal/Journal.h"

#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow::UploadRestore {

using State = UploadTask::State;
using Case = UploadTask::State::Case;

UploadTaskCenter::Save saver(std::shared_ptr<UploadTaskStore> store, bool soon)
{
    return [store = std::move(store), soon](const QList<UploadTask*>& tasks) {
        QList<StoredUpload> list;
        list.reserve(tasks.size());
        for (const UploadTask* task : tasks)
            list.append(StoredUpload::of(*task));
        if (soon)
            store->saveSoon(list);
        else
            store->save(list);
    };
}

Rebuilt rebuild(const StoredUpload& stored, bool afterCrash, const WallClock& wall)
{
    const QDateTime now = wall.now();
    Rebuilt out;
    State state = State::interrupted();
    const std::optional<Case> named = fromWord<Case>(stored.state);
    if (named == Case::scheduled) {
        if (stored.fireDate && *stored.fireDate > now) {
            state = State::scheduled();
        } else {
            state = State::overdue();
            out.isNew = true;
        }
    } else if (named == Case::overdue || named == Case::finished || named == Case::cancelled ||
               named == Case::interrupted) {
        state = State{*named, {}, 0, {}, 0};
    } else if (named == Case::failed) {
        state = State::failed(stored.message.value_or(u"It did not finish."_s));
    } else if (!afterCrash && stored.stoppedByQuit &&
               UploadTaskCenter::runningStates().contains(stored.state)) {
        // The quit stopped it cleanly where a crash would have cut it off: it goes on the same way,
        // and it is no crash to count.
        state = State::waitingQuiet();
        out.resumes = true;
        out.afterQuit = true;
    } else if (afterCrash && stored.crashResumes <= 0 &&
               UploadTaskCenter::runningStates().contains(stored.state)) {
        state = State::waitingQuiet();
        out.resumes = true;
    } else {
        state = State::interrupted();
        out.isNew = true;
    }

    auto* task = new UploadTask(stored.spec, state, wall, stored.id, stored.createdAt);
    task->setFireDate(stored.fireDate);
    task->setScheduledFor(stored.scheduledFor);
    task->setStartedAt(stored.startedAt);
    std::optional<QDateTime> finished = stored.finishedAt;
    if (!finished && state.is == Case::interrupted)
        finished = now;
    task->setFinishedAt(finished);
    task->setSummary(stored.summary);
    task->setQuiet(stored.quiet);
    task->setReportPath(stored.reportPath);
    task->setReportNote(stored.reportNote);
    task->setChecksum(stored.checksum);
    task->setNameKept(stored.nameKept);
    task->setAnsweredBy(stored.answeredBy);
    task->setAgainPass(stored.againPass);
    task->setCrashResumes(stored.crashResumes);
    task->setLandings(stored.landings);
    task->passSoFar = stored.passSoFar;
    task->passPlans = stored.passPlans;
    task->notesLeft = stored.notesLeft;
    if (out.resumes)
        task->cutOffUntil = now;
    out.task = task;
    return out;
}

QList<UploadTask*> restore(UploadTaskCenter& center, const QList<StoredUpload>& stored, bool afterCrash,
                           const WallClock& wall)
{
    if (!center.tasks().isEmpty())
        return {};
    QList<Rebuilt> rebuilt;
    rebuilt.reserve(stored.size());
    for (const StoredUpload& upload : stored) {
        // A file that names one task twice (written by hand, or by an older copy) would run it twice.
        if (std::ranges::any_of(rebuilt, [&](const Rebuilt& r) { return r.task->id() == upload.id; }))
            continue;
        rebuilt.append(rebuild(upload, afterCrash, wall));
    }

    QList<UploadTask*> ordered;
    for (const Rebuilt& r : rebuilt)
        ordered.append(r.task);
    std::ranges::stable_sort(
        ordered, [](const UploadTask* a, const UploadTask* b) { return a->createdAt() > b->createdAt(); });
    center.adopt(ordered);

    int fresh = 0;
    int resumed = 0;
    for (qsizetype i = 0; i < rebuilt.size(); ++i) {
        const Rebuilt& r = rebuilt.at(i);
        fresh += r.isNew ? 1 : 0;
        if (r.task->state().is == Case::scheduled) {
            center.launch(*r.task, false);
        } else if (r.resumes) {
            ++resumed;
            if (!r.afterQuit) {
                r.task->setCrashResumes(r.task->crashResumes() + 1);
                Journal::warning(JournalArea::upload, u"crash_resume"_s,
                                 {{u"id"_s, JournalValue::id(r.task->id())},
                                  {u"from"_s, JournalValue::word(stored.at(i).state)},
                                  {u"passes"_s, JournalValue::integer(r.task->summary().passes.size())}});
            }
            center.launch(*r.task, true);
        }
    }
    center.changed();

    const QList<UploadTask*>& tasks = center.tasks();
    const auto count = [&](Case is) {
        return static_cast<qint64>(
            std::ranges::count_if(tasks, [is](const UploadTask* t) { return t->state().is == is; }));
    };
    Journal::log(fresh + resumed > 0 ? JournalLevel::warning : JournalLevel::info, JournalArea::upload,
                 u"restored"_s,
                 {{u"count"_s, JournalValue::integer(tasks.size())},
                  {u"scheduled"_s, JournalValue::integer(count(Case::scheduled))},
                  {u"overdue"_s, JournalValue::integer(count(Case::overdue))},
                  {u"interrupted"_s, JournalValue::integer(count(Case::interrupted))},
                  {u"finished"_s, JournalValue::integer(count(Case::finished))},
                  {u"failed"_s, JournalValue::integer(count(Case::failed))},
                  {u"new"_s, JournalValue::integer(fresh)},
                  {u"resumed"_s, JournalValue::integer(resumed)},
                  {u"after_crash"_s, JournalValue::boolean(afterCrash)}});

    QList<UploadTask*> owed;
    for (UploadTask* task : tasks) {
        if (task->state().is == Case::finished && task->reportNote() &&
            task->reportNote()->startsWith(QLatin1StringView(unsentReportStart)) && task->reportPath() &&
            QFileInfo(*task->reportPath()).isFile())
            owed.append(task);
    }
    return owed;
}

} // namespace Ferrow::UploadRestore
