/*
 * Turns the reports of one leg into a single measured window. see() collects samples, and note()
 * and noteWait() add marks stamped with the newest sample's time, so a report must be seen before
 * a mark that belongs to it. window() then picks a sample at each edge and takes the differences.
 * A limited leg knows its end from the start, the unlimited one only after its first byte.
 */
#include "RcloneKit/Tuning/LiveSampling.h"

#include <algorithm>

namespace RcloneKit::LiveTune {

namespace {

// The last sample appended with `t` at or before `at`.
const Sampler::Sample* newestBy(const QList<Sampler::Sample>& samples, double at)
{
    for (auto it = samples.crbegin(); it != samples.crend(); ++it)
        if (it->t <= at)
            return &*it;
    return nullptr;
}

} // namespace

Sampler::Sampler(int step_, std::optional<int> limit_, const Limits& limits_)
    : step(step_), limit(limit_), limits(limits_)
{}

std::optional<double> Sampler::end() const
{
    if (limit)
        return *limit;
    if (firstByte)
        return *firstByte + limits.holdWindowEnd;
    return std::nullopt;
}

void Sampler::see(const TransferStats& report, bool shared)
{
    if (!firstByte && report.bytes > 0)
        firstByte = report.elapsedTime;
    const std::optional<double> until = end();
    // The first sample past the end is still kept: it shows that the leg got there, and marks made
    // later take its time and so fall outside the window.
    if (until && !samples.isEmpty() && samples.constLast().t > *until)
        return;
    Sample sample{report.elapsedTime, report.bytes, report.errors, shared, std::nullopt};
    qint64 sizes = 0;
    int sized = 0;
    for (const CurrentTransfer& moving : report.transferring)
        if (moving.size > 0) {
            sizes += moving.size;
            sized += 1;
        }
    if (sized > 0)
        sample.size = static_cast<double>(sizes) / sized;
    // Before the first byte of the unlimited leg every sample has moved nothing, and only the newest of
    // them can start or precede its window: an hour of checks keeps one sample, not seven thousand.
    if (!limit && !firstByte && !samples.isEmpty()) {
        samples.last() = sample;
        return;
    }
    samples.append(sample);
}

void Sampler::mark(Mark kind)
{
    const double at = samples.isEmpty() ? 0 : samples.constLast().t;
    // A run of failure lines between two reports marks the same moment once.
    for (auto it = marks.crbegin(); it != marks.crend() && it->t == at; ++it)
        if (it->mark == kind)
            return;
    marks.append({at, kind});
}

void Sampler::note(Signal signal)
{
    mark(signal == Signal::tooMany ? Mark::tooMany : Mark::waited);
}

void Sampler::noteWait()
{
    mark(Mark::waited);
}

std::optional<Window> Sampler::window() const
{
    double start = 0;
    double stop = 0;
    if (limit) {
        stop = *limit;
        // A limit of 300 with 150 window seconds gives a window from 150 to 300.
        start = stop - limits.windowSeconds;
    } else {
        if (!firstByte)
            return std::nullopt;
        start = *firstByte + limits.holdWindowStart;
        stop = *firstByte + limits.holdWindowEnd;
    }
    const Sample* a = newestBy(samples, start);
    const Sample* b = newestBy(samples, stop);
    // Reports need not land on the end exactly: for an end of 300, one at 299.25 or later is
    // enough.
    const bool reachedEnd =
        std::any_of(samples.cbegin(), samples.cend(), [&](const Sample& s) { return s.t >= stop - 0.75; });
    if (!a || !b || !reachedEnd || !(b->t > a->t))
        return std::nullopt;

    QList<const Sample*> inside;
    for (const Sample& s : samples)
        if (s.t >= a->t && s.t <= b->t)
            inside.append(&s);

    std::optional<Window::Void> voided;
    const auto marked = [&](Mark kind, double from) {
        return std::any_of(marks.cbegin(), marks.cend(),
                           [&](const Marked& m) { return m.mark == kind && m.t >= from && m.t <= stop; });
    };
    const bool fell = [&] {
        for (qsizetype i = 1; i < inside.size(); ++i)
            if (inside[i]->bytes < inside[i - 1]->bytes)
                return true;
        return false;
    }();
    // If 500 bytes had moved by this earlier sample and still 500 by the window's first, the leg
    // was stalled. Without an earlier sample it is stalled only when nothing had moved by then.
    const Sample* before = newestBy(samples, start - limits.movingBefore);
    // The first reason that fits wins. Waits count from `movingBefore` seconds ahead of the
    // window, the tooMany mark below only from its start.
    if (marked(Mark::waited, start - limits.movingBefore))
        voided = Window::Void::waited;
    else if (std::any_of(inside.cbegin(), inside.cend(), [](const Sample* s) { return s->shared; }))
        voided = Window::Void::shared;
    else if (fell)
        voided = Window::Void::fell;
    else if (before ? before->bytes >= a->bytes : a->bytes == 0)
        voided = Window::Void::stalled;

    Window window;
    window.step = step;
    // A counter that fell could give a negative difference; such a window is void already.
    window.bytes = std::max<qint64>(b->bytes - a->bytes, 0);
    window.seconds = b->t - a->t;
    double sizes = 0;
    int sized = 0;
    for (const Sample* s : inside)
        if (s->size) {
            sizes += *s->size;
            sized += 1;
        }
    if (sized > 0)
        window.meanFileSize = sizes / sized;
    // Only errors added between the two edge samples count, not those from earlier in the leg.
    window.clean = b->errors == a->errors;
    window.tooMany = marked(Mark::tooMany, start);
    window.void_ = voided;
    return window;
}

} // namespace RcloneKit::LiveTune
