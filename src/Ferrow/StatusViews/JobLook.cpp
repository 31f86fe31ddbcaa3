#include "Ferrow/StatusViews/JobLook.h"

#include "RcloneKit/Util/Format.h"

namespace Ferrow {

using Case = RcloneKit::TransferJob::State::Case;

JobLook JobLook::of(const RcloneKit::TransferJob& job, const QDateTime& wallNow,
                    RcloneKit::ContinuousClock::Instant now)
{
    JobLook look;
    look.plan = job.plan();
    look.state = job.state();
    look.stats = job.stats();
    look.stalledMinutes = job.stalledMinutes();
    look.held = job.waitsToTryAgain();
    look.hold = RcloneKit::HoldState::of(job, wallNow, now);
    look.googleSaidStop = job.googleSaidStop();
    look.kept = job.kept();
    look.crashResumes = job.crashResumes();
    look.landedBytes = job.ledger().landedBytes();
    look.sentAgainCount = job.ledger().sentAgainCount();
    look.connectionLost = job.connectionLost();
    look.standsStill = job.standsStill();
    for (const RcloneKit::CurrentTransfer& file : job.stats().transferring)
        if (const RcloneKit::FileRecord* record = job.ledger().find(file.name); record && record->tries >= 2)
            ++look.startedOver;
    if (const auto& planned = job.planned(); planned && !planned->isEmpty()) {
        qint64 sum = 0;
        bool known = true;
        for (const RcloneKit::PlannedFile& file : *planned) {
            known = known && file.size >= 0;
            sum += std::max<qint64>(0, file.size);
        }
        if (known)
            look.plannedBytes = sum;
    }
    look.thrownAway = job.bytesThrownAway();
    look.toSend = look.plannedBytes && *look.plannedBytes > 0
                      ? std::min(job.bytesToSend(), std::max(*look.plannedBytes, look.shownBytes()))
                      : job.bytesToSend();
    look.elapsed = job.elapsed();
    look.hasPlanned = job.planned().has_value();
    look.halfLeft = job.halfLeft();
    return look;
}

std::optional<QString> halfLeftWords(const RcloneKit::TransferJob::HalfLeft& left)
{
    const QStringList& names = left.names;
    if (names.isEmpty())
        return std::nullopt;
    constexpr qsizetype shown = 3;
    QString text = names.size() == 1 ? (left.sure ? QStringLiteral("A partial file was left: ")
                                                  : QStringLiteral("A partial file may be left: "))
                                     : RcloneKit::Format::number(names.size()) +
                                           (left.sure ? QStringLiteral(" partial files were left: ")
                                                      : QStringLiteral(" partial files may be left: "));
    text += names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" and ") + RcloneKit::Format::number(names.size() - shown) +
                QStringLiteral(" more");
    return text;
}

namespace {

StatusGroup groupOf(Case state, bool stalled)
{
    if (state == Case::warning || state == Case::failed || stalled)
        return StatusGroup::needsYou;
    if (state == Case::queued)
        return StatusGroup::waiting;
    if (state == Case::running)
        return StatusGroup::moving;
    return StatusGroup::finished;
}

} // namespace

StatusGroup statusGroup(const JobLook& look)
{
    return groupOf(look.state.is, look.isStalled());
}

StatusGroup statusGroup(const RcloneKit::TransferJob& job)
{
    return groupOf(job.state().is, job.stalledMinutes().has_value());
}

} // namespace Ferrow
