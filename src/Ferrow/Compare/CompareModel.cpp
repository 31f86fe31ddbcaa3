#include "Ferrow/Compare/CompareModel.h"

#include "Ferrow/Services/Trash.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Compare/CheckRun.h"
#include "RcloneKit/Compare/CompareReport.h"
#include "RcloneKit/Compare/FolderCompare.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

namespace Ferrow {

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

const QString& onlyProven()
{
    static const QString sentence =
        u"Only a folder that is proven to be on the remote can be moved from here."_s;
    return sentence;
}

const QString& neverMoved()
{
    static const QString sentence = u"A whole disk or your home folder is never moved from here."_s;
    return sentence;
}

void journalEnd(JournalLevel level, JournalFields fields)
{
    Journal::log(level, JournalArea::compare, u"end"_s, std::move(fields));
}

const QString& notThatFolder()
{
    static const QString sentence =
        u"The path now leads to another folder than the one that was compared. Compare again before "
        u"moving it."_s;
    return sentence;
}

// The freedesktop Trash: renamed into the trash of its disk beside a record of its old place, never
// copied or deleted. The pin is looked at on the same worker, just before the move, so that the
// path is followed to the compared folder and nowhere else.
QCoro::Task<std::optional<QString>> moveToFreedesktopTrash(QString folder, FolderPin pin)
{
    auto work = [folder, pin]() -> std::optional<QString> {
        if (FolderPin::of(folder) != pin)
            return notThatFolder();
        try {
            Trash::move(folder);
        } catch (const TrashError& e) {
            return e.errorDescription();
        }
        return std::nullopt;
    };
    co_return co_await runOffMain(std::move(work));
}

} // namespace

CompareModel::TrashTools CompareModel::TrashTools::standard()
{
    return {moveToFreedesktopTrash, QDir::homePath(), TrashGuard::isMountPoint};
}

CompareModel::CompareModel(CompareHost& app, const CompareDraft& draft, Stage stage,
                           std::optional<QString> reportPath, TrashTools tools, QObject* parent)
    : QObject(parent), m_app(app), m_local(draft.local), m_remote(draft.remote), m_stage(std::move(stage)),
      m_reportPath(std::move(reportPath)), m_started(app.now()), m_tools(std::move(tools))
{
    // A model made in its done stage (a picture) has its guard answered at once.
    if (const Done* done = stageAs<Done>())
        m_tooBig = TrashGuard::isTooBigToMove(done->result.local(), m_tools.home, m_tools.isMountPoint);
}

CompareModel::~CompareModel() = default;

// g++ 12 cannot follow the index of a variant through its comparison and warns of its text payload as
// maybe uninitialized; the comparison reads only the alternative both sides hold.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void CompareModel::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = std::move(stage);
    emit changed();
}
#pragma GCC diagnostic pop

void CompareModel::setLocal(const QString& local)
{
    update(m_local, local);
}

void CompareModel::setRemote(const QString& remote)
{
    update(m_remote, remote);
}

void CompareModel::setAsking(bool asking)
{
    update(m_asking, asking);
}

void CompareModel::setTrashProblem(const std::optional<QString>& problem)
{
    update(m_trashProblem, problem);
}

std::optional<RemoteLocation> CompareModel::destination() const
{
    QStringList known;
    for (const Remote& r : m_app.remotes())
        known.append(r.name);
    return RemoteLocation::parse(m_remote, std::nullopt, known, m_app.remotesWithSharedWithMe());
}

bool CompareModel::canStart() const
{
    return !m_local.isEmpty() && destination().has_value() && m_app.service().has_value() &&
           !stageAs<Running>() && !m_app.clientSwitchRunning() && m_app.switching().isEmpty();
}

QString CompareModel::whyNotStart() const
{
    if (m_app.clientSwitchRunning() || !m_app.switching().isEmpty())
        return u"Wait until the client ID switch ends."_s;
    return u"Choose a folder on this computer and name a folder on a remote first."_s;
}

void CompareModel::start()
{
    if (!canStart())
        return;
    const RemoteLocation place = *destination();
    const RcloneService service = *m_app.service();
    if (!QFileInfo(m_local).isDir()) {
        setStage(Failed{u"That folder is not on this computer."_s});
        return;
    }
    QString folder = m_local;
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);

    m_stage = Running{CompareProgress{CompareProgress::Phase::counting, 0, 0}};
    m_reportPath.reset();
    m_asking = false;
    m_trashProblem.reset();
    m_stale = false;
    m_tooBig = true;
    m_started = m_app.now();
    emit changed();

    Journal::info(JournalArea::compare, u"start"_s, {{u"remote"_s, JournalValue::remote(place.remote)}});
    m_app.comparisonStarted();
    const CancelToken token = m_app.tasks().token().child();
    m_runner = token;
    const quint64 runId = ++m_runId;
    m_app.tasks().start(
        run(QPointer<CompareModel>(this), m_app, service, folder, place, m_started, runId, m_tools, token));
}

QCoro::Task<void> CompareModel::run(QPointer<CompareModel> model, CompareHost& app, RcloneService service,
                                    QString folder, RemoteLocation destination, QDateTime started,
                                    quint64 runId, TrashTools tools, CancelToken token)
{
    const auto current = [&model, runId] { return model && model->m_runId == runId; };
    const auto progress = [current, &model](const CompareProgress& p) {
        if (current())
            model->setStage(Running{p});
    };
    const std::function<void(const CompareProgress&)> onProgress = progress;
    std::optional<CompareResult> result;
    try {
        QCoro::Task<CompareResult> comparison =
            FolderCompare::compare(service, folder, destination, onProgress, token);
        result = co_await std::move(comparison);
    } catch (const RcloneError& e) {
        if (e.is<RcloneError::Cancelled>()) {
            journalEnd(JournalLevel::info, {{u"state"_s, JournalValue::word(u"cancelled"_s)}});
            if (current())
                model->setStage(Setup{});
        } else {
            journalEnd(JournalLevel::warning, {{u"state"_s, JournalValue::word(u"failed"_s)},
                                               {u"cause"_s, JournalValue::word(e.word())},
                                               {u"err"_s, JournalValue::message(e.errorDescription())}});
            if (current())
                model->setStage(Failed{e.errorDescription()});
        }
    } catch (const CancellationError&) {
        journalEnd(JournalLevel::info, {{u"state"_s, JournalValue::word(u"cancelled"_s)}});
        if (current())
            model->setStage(Setup{});
    } catch (const CheckRun::FolderError& e) {
        journalEnd(JournalLevel::warning, {{u"state"_s, JournalValue::word(u"failed"_s)},
                                           {u"cause"_s, JournalValue::word(u"error"_s)},
                                           {u"err"_s, JournalValue::message(e.sentence())}});
        if (current())
            model->setStage(Failed{e.sentence()});
    } catch (const std::exception& e) {
        const QString sentence = QString::fromUtf8(e.what());
        journalEnd(JournalLevel::warning, {{u"state"_s, JournalValue::word(u"failed"_s)},
                                           {u"cause"_s, JournalValue::word(u"error"_s)},
                                           {u"err"_s, JournalValue::message(sentence)}});
        if (current())
            model->setStage(Failed{sentence});
    }

    if (result) {
        const QDateTime finished = app.now();
        const QString local = result->local();
        const QString home = tools.home;
        const TrashGuard::MountLookup isMount = tools.isMountPoint;
        const auto guard = [local, home, isMount] {
            return TrashGuard::isTooBigToMove(local, home, isMount);
        };
        const bool tooBig = co_await runOffMain(guard);
        if (current()) {
            model->m_tooBig = tooBig;
            model->setStage(Done{*result});
        }
        // The report is written also when the sheet has gone meanwhile: the run was the user's.
        const QString reports = app.reportsFolder();
        const CompareResult written = *result;
        const auto save = [reports, written, started, finished] {
            return CompareReport::save(reports, written, started, finished, QTimeZone::systemTimeZone());
        };
        const std::optional<QString> path = co_await runOffMain(save);
        if (current())
            model->update(model->m_reportPath, path);
        const auto kind = result->verdict().kind;
        Journal::info(JournalArea::compare, u"end"_s,
                      {{u"state"_s, JournalValue::word(u"done"_s)},
                       {u"verdict"_s, JournalValue::word(RcloneKit::word(kind))}});
    }
    if (current())
        model->m_runner.reset();
    app.comparisonEnded();
}

void CompareModel::stopRunner()
{
    if (!m_runner)
        return;
    m_runner->cancel();
    m_runner.reset();
}

void CompareModel::again()
{
    if (stageAs<Running>())
        return;
    m_stage = Setup{};
    m_asking = false;
    m_trashProblem.reset();
    m_stale = false;
    emit changed();
}

bool CompareModel::canTrash() const
{
    const Done* done = stageAs<Done>();
    return done && done->result.verdict().kind == CompareVerdict::Kind::safe && !m_stale && !m_trashing &&
           !m_tooBig;
}

QString CompareModel::whyNotTrash() const
{
    const Done* done = stageAs<Done>();
    if (!done)
        return onlyProven();
    if (m_stale)
        return u"The folder changed after it was compared. Compare again first."_s;
    switch (done->result.self().kind) {
    case SelfCheck::Kind::apart:
        break;
    case SelfCheck::Kind::same:
        return u"Cannot confirm: the remote folder is this folder."_s;
    case SelfCheck::Kind::inside:
        return u"Cannot confirm: the remote folder is inside this folder."_s;
    case SelfCheck::Kind::holds:
        return u"Cannot confirm: the remote folder holds this folder."_s;
    case SelfCheck::Kind::untold:
        return u"Cannot confirm that the remote folder is not this folder."_s;
    }
    if (done->result.verdict().kind != CompareVerdict::Kind::safe)
        return onlyProven();
    if (m_tooBig)
        return neverMoved();
    return onlyProven();
}

void CompareModel::trash()
{
    const Done* done = stageAs<Done>();
    if (!m_asking || !canTrash() || !done)
        return;
    update(m_trashing, true);
    m_app.tasks().start(tryTrash(QPointer<CompareModel>(this), done->result, m_tools));
}

QCoro::Task<void> CompareModel::tryTrash(QPointer<CompareModel> model, CompareResult result, TrashTools tools)
{
    const QString folder = result.local();
    const QString home = tools.home;
    const TrashGuard::MountLookup isMount = tools.isMountPoint;
    // Checked again on the disk as it is now: a parent swapped for a link since the comparison must
    // not carry the move elsewhere.
    const auto look = [folder, home, isMount] {
        return std::make_pair(TrashGuard::isTooBigToMove(folder, home, isMount), LocalScan::of(folder));
    };
    const auto [tooBig, fresh] = co_await runOffMain(look);
    if (!model)
        co_return;
    const auto finish = [&model] {
        model->m_asking = false;
        model->m_trashing = false;
        emit model->changed();
    };
    if (tooBig) {
        model->m_tooBig = true;
        model->m_trashProblem = neverMoved();
        finish();
        co_return;
    }
    const std::optional<FolderPin> pin = result.scan().root;
    if (!pin || fresh.root != pin) {
        model->m_stale = true;
        model->m_trashProblem = notThatFolder();
        finish();
        co_return;
    }
    if (!fresh.sameFiles(result.scan())) {
        model->m_stale = true;
        model->m_trashProblem =
            u"The folder on this computer changed after it was compared. Compare again before moving it."_s;
        finish();
        co_return;
    }
    const Mover mover = tools.moveToTrash;
    const std::optional<QString> why = co_await mover(folder, *pin);
    if (!model)
        co_return;
    if (why)
        model->m_trashProblem = u"The folder could not be moved to the Trash. "_s + *why;
    else
        model->m_stage = Trashed{};
    finish();
}

} // namespace Ferrow
