/*
 * Decides from measured windows whether a running transfer should try a higher step, go lower or
 * stay, and what speed record to keep afterwards. decide() and learned() both pass the legs
 * through judged() first, so a leg measured on files of very different size counts in neither, and
 * both pick the winner with best(). reopened() marks an old record as doubtful, and isOpen() later
 * reads that mark. The current time comes in as an argument, so the same input gives the same age.
 */
#include "RcloneKit/Tuning/LiveRules.h"

#include "RcloneKit/Core/DriveLimit.h"
#include "RcloneKit/Tuning/Tuner.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit::LiveTune {

namespace {

// A higher step must be at least a tenth faster to win.
constexpr double faster = 1.1;

// Ratios are compared by division: 110 over 100 is 1.1 exactly, while 100 × 1.1 rounds above 110.
bool atLeast(double rate, double than, double ratio)
{
    // Avoids dividing by zero: any speed beats none, but 0 does not beat 0.
    if (than <= 0)
        return rate > 0;
    return rate / than >= ratio;
}

// The first rung above `step` that the kind allows.
std::optional<int> rungAbove(const KindRules& rules, int step)
{
    // Takes the first match, so the ladder must be in rising order; the way down in decide()
    // relies on that too.
    for (const int rung : rules.ladder)
        if (rung > step && rung <= rules.most)
            return rung;
    return std::nullopt;
}

SpeedRecord made(const std::optional<SpeedRecord>& old, int filesAtOnce, int mbps, const QDateTime& now,
                 StopReason stop)
{
    // What the speed test measured of downloads, and where it measures, stay as they were.
    SpeedRecord record = old.value_or(SpeedRecord{});
    record.filesAtOnce = filesAtOnce;
    record.mbps = mbps;
    record.testedAt = now;
    record.stop = word(stop);
    // Both marks make isOpen() true on their own, so leaving an old one set would keep the fresh
    // record open.
    record.carried.reset();
    record.reopen.reset();
    record.learned = true;
    return record;
}

} // namespace

std::optional<Signal> signal(const QString& text)
{
    // The daily limit is tested first, so a text that fits both tests counts as daily.
    if (DriveLimits::of(text) == DriveLimit::daily)
        return Signal::daily;
    if (Tuner::mentionsRateLimit(text))
        return Signal::tooMany;
    return std::nullopt;
}

// True when there is no usable record or the one there is should be measured again: no test time,
// carried, marked for reopening, stopped by the budget, or too old.
bool isOpen(const std::optional<SpeedRecord>& record, const QDateTime& now, const Limits& limits)
{
    if (!record || !record->testedAt || record->carried.value_or(false) || record->reopen.value_or(false) ||
        record->stop == u"budget"_s)
        return true;
    // Widened to 64 bits before multiplying, as 30 days already make 2,592,000,000 ms, too many
    // for a 32-bit int. A record exactly openDays old is not open yet.
    return record->testedAt->msecsTo(now) > qint64(limits.openDays) * 86'400'000;
}

// Works on a copy and voids a leg whose mean file size is too far from that of the leg just before
// it, larger or smaller. A voided leg still serves as the measure for the next one. With a
// sizeRatio of 4, means of 10 and 50 give 5 and void the second leg. Legs with an unknown size are
// left as they are, and the first is never voided here.
QList<Window> judged(const QList<Window>& legs, const Limits& limits)
{
    QList<Window> out = legs;
    for (qsizetype i = 1; i < legs.size(); ++i) {
        const std::optional<double> was = legs[i - 1].meanFileSize;
        const std::optional<double> is = legs[i].meanFileSize;
        if (out[i].void_ || !was || !is || *was <= 0 || *is <= 0)
            continue;
        if (std::max(*was, *is) / std::min(*was, *is) > limits.sizeRatio)
            out[i].void_ = Window::Void::sizes;
    }
    return out;
}

// A later window replaces the one found only when it is at least 1.1 times as fast, so near ties
// go to the earlier. For rates 100, 108 and 115 the second loses at 1.08 and the third wins at
// 1.15, measured against 100.
std::optional<Window> best(const QList<Window>& windows)
{
    std::optional<Window> found;
    for (const Window& w : windows)
        if (w.counts() && (!found || atLeast(w.rate(), found->rate(), faster)))
            found = w;
    return found;
}

// Goes through the cases in order: a step already held stays, no legs means the starting step, one
// leg may lead down, and several legs must show a gain over the earlier ones. Only a course that
// passes all this reaches the question of whether a higher rung exists and enough work is left to
// measure it.
Decision decide(const Course& course, const KindRules& rules, const Left& left, const Limits& limits)
{
    if (course.held)
        return {Move::hold(*course.held), SpeedWhy::settled};
    const QList<Window> legs = judged(course.legs, limits);
    if (legs.isEmpty())
        return {Move::hold(rules.start), SpeedWhy::void_};
    const Window& last = legs.constLast();
    if (legs.size() == 1) {
        // Too many requests on the very first leg means the start was too high. The ladder is
        // searched from the top for the nearest rung below: from step 8 on 2, 4, 8 that is 4,
        // raised to `least` if that is higher. If nothing lower is allowed, the step is held.
        if (!last.void_ && last.tooMany) {
            int lower = rules.least;
            for (auto rung = rules.ladder.crbegin(); rung != rules.ladder.crend(); ++rung)
                if (*rung < last.step) {
                    lower = std::max(*rung, rules.least);
                    break;
                }
            if (lower < last.step)
                return {Move::down(lower), SpeedWhy::tooMany};
            return {Move::hold(last.step), SpeedWhy::tooMany};
        }
        if (!last.counts())
            return {Move::hold(last.step), SpeedWhy::void_};
    } else {
        // The last leg is compared with the best of all earlier ones, and the task falls back to
        // that step when the last is void or not faster.
        const std::optional<Window> before = best(legs.mid(0, legs.size() - 1));
        if (!before)
            return {Move::hold(legs.constFirst().step), SpeedWhy::void_};
        if (!last.counts())
            return {Move::hold(before->step), SpeedWhy::void_};
        if (!atLeast(last.rate(), before->rate(), faster))
            return {Move::hold(before->step), SpeedWhy::notFaster};
        // The first leg is no climb, so with stepsUp 2 a probe may follow legs one and two, and
        // the third is the last.
        if (legs.size() > limits.stepsUp)
            return {Move::hold(last.step), SpeedWhy::best};
    }
    const std::optional<int> up = rungAbove(rules, last.step);
    if (!up)
        return {Move::hold(last.step), SpeedWhy::top};
    // A probe needs at least two files for each unit of the next step, so going to 8 takes 16
    // files, and enough bytes to last leastWorkSeconds at the present rate. The test for a rate of
    // 0 must come before the division.
    const bool littleLeft = left.behind > limits.filesBehind || left.files < 2 * qint64(*up) ||
                            last.rate() <= 0 ||
                            static_cast<double>(left.bytes) / last.rate() < limits.leastWorkSeconds;
    if (littleLeft)
        return {Move::hold(last.step), SpeedWhy::leastWork};
    return {Move::probe(*up), SpeedWhy::probe};
}

Move next(const Course& course, const KindRules& rules, const Left& left, const Limits& limits)
{
    return decide(course, rules, left, limits).move;
}

// Tries three sources in turn: the held step after a way down, a climb of two or more legs without
// a void one, and last a mere check of the old record against the windows. None means there is
// nothing new to store.
std::optional<SpeedRecord> learned(const Course& course, const std::optional<SpeedRecord>& old,
                                   TuneBackend backend, const QDateTime& now, const Limits& limits)
{
    const QList<Window> legs = judged(course.legs, limits);
    if (course.down && course.held) {
        const int held = *course.held;
        const std::optional<Window>& hold = course.holdWindow;
        // The hold window must count and belong to the held step; otherwise its speed says nothing
        // about that step, and the old record is just reopened.
        if (hold && hold->counts() && hold->step == held) {
            const int mbps = static_cast<int>(hold->mbps());
            return made(old, filesAtOnce(backend, held, mbps), mbps, now, StopReason::rateLimited);
        }
        return reopened(old);
    }
    const bool anyVoid = std::any_of(legs.cbegin(), legs.cend(), [](const Window& w) { return w.void_; });
    if (legs.size() >= 2 && !anyVoid)
        if (const std::optional<Window> top = best(legs)) {
            const KindRules kind = rules(backend);
            // The order decides which reason wins. A rate limit in any leg comes first, then a
            // winner with no rung above it. If the winner is the last leg and a rung is left, the
            // climb ended before the speed levelled off; any other winner means a higher step
            // brought too little.
            StopReason stop = StopReason::flat;
            if (std::any_of(legs.cbegin(), legs.cend(), [](const Window& w) { return w.tooMany; }))
                stop = StopReason::rateLimited;
            else if (!rungAbove(kind, top->step))
                stop = StopReason::topOfLadder;
            else if (top->step == legs.constLast().step)
                stop = StopReason::budget;
            const int mbps = static_cast<int>(top->mbps());
            return made(old, filesAtOnce(backend, top->step, mbps), mbps, now, stop);
        }
    QList<Window> all;
    if (course.holdWindow)
        all.append(*course.holdWindow);
    all.append(legs);
    // Without a result worth storing, a rate limit in any window is still enough to doubt the old
    // record.
    if (std::any_of(all.cbegin(), all.cend(), [](const Window& w) { return w.tooMany; }))
        return reopened(old);
    if (!old || all.isEmpty() || !old->mbps || *old->mbps <= 0)
        return std::nullopt;
    const double was = *old->mbps;
    // One counting window is enough. With an old speed of 100 and a reopenRatio of 2, anything
    // below 50 or above 200 reopens the record; the edges themselves do not.
    const bool strayed = std::any_of(all.cbegin(), all.cend(), [&](const Window& w) {
        const double mbps = static_cast<double>(w.mbps());
        return w.counts() && (mbps < was / limits.reopenRatio || mbps > was * limits.reopenRatio);
    });
    return strayed ? reopened(old) : std::nullopt;
}

// Keeps the old measurements and sets just the mark. A record already marked gives none, so it
// isn't stored again unchanged.
std::optional<SpeedRecord> reopened(const std::optional<SpeedRecord>& old)
{
    if (!old || old->reopen.value_or(false))
        return std::nullopt;
    SpeedRecord record = *old;
    record.reopen = true;
    return record;
}

} // namespace RcloneKit::LiveTune
