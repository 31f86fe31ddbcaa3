#include "Ferrow/SelfTest/StateWords.h"

#include "Ferrow/SelfTest/ReportWords.h"

using namespace RcloneKit;

namespace Ferrow::SelfTest::Lines {

using ReportWords::quoted;

QString uploadState(const UploadTask::State& state)
{
    using Case = UploadTask::State::Case;
    const QString name = state.name();
    switch (state.is) {
    case Case::waitingConfig:
        return name + QStringLiteral("(reason: %1)").arg(quoted(state.text));
    case Case::failed:
        return name + QStringLiteral("(message: %1)").arg(quoted(state.text));
    case Case::uploading:
        return name + QStringLiteral("(pass: %1)").arg(state.pass);
    case Case::settling:
        return name + QStringLiteral("(until: %1, check: %2)")
                          .arg(ReportWords::dateTime(state.until))
                          .arg(state.check);
    default:
        return name;
    }
}

QString jobState(const TransferJob::State& state)
{
    using Case = TransferJob::State::Case;
    static const char* const names[] = {"queued", "running", "done", "stopped", "warning", "failed"};
    const QString name = QString::fromLatin1(names[static_cast<int>(state.is)]);
    const QString qualified = ReportWords::qualified(QStringLiteral("Ferrow.TransferJob.State"), name);
    if (state.is == Case::warning || state.is == Case::failed)
        return qualified + u'(' + quoted(state.text) + u')';
    return qualified;
}

QString verdict(CompareVerdict::Kind kind)
{
    switch (kind) {
    case CompareVerdict::Kind::safe:
        return QStringLiteral("safe");
    case CompareVerdict::Kind::notSafe:
        return QStringLiteral("notSafe");
    case CompareVerdict::Kind::notProven:
        return QStringLiteral("notProven");
    case CompareVerdict::Kind::nothing:
        return QStringLiteral("nothing");
    }
    return {};
}

QString compareStage(const CompareModel::Stage& stage)
{
    if (std::holds_alternative<CompareModel::Setup>(stage))
        return QStringLiteral("setup");
    if (const auto* running = std::get_if<CompareModel::Running>(&stage))
        return QStringLiteral("running(%1 of %2)").arg(running->progress.done).arg(running->progress.total);
    if (const auto* done = std::get_if<CompareModel::Done>(&stage))
        return QStringLiteral("done(%1)").arg(verdict(done->result.verdict().kind));
    if (const auto* failed = std::get_if<CompareModel::Failed>(&stage))
        return QStringLiteral("failed(%1)").arg(quoted(failed->sentence));
    return QStringLiteral("trashed");
}

QString phase(const BrowserModel::Phase& phase, bool real)
{
    using Kind = BrowserModel::Phase::Kind;
    switch (phase.kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::loading:
        return QStringLiteral("loading");
    case Kind::loaded:
        return QStringLiteral("loaded");
    case Kind::failed:
        return real ? QStringLiteral("failed (its words are not written here)")
                    : QStringLiteral("failed (%1)").arg(quoted(phase.text));
    }
    return {};
}

} // namespace Ferrow::SelfTest::Lines
