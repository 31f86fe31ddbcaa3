/*
 * Decides after each measured try what a speed test sends next, and works out the best rates from
 * the tries kept. The constructor queues the first try: a lone file where the kind's rules are
 * stream-sized, otherwise the first ladder step. The caller runs what is upcoming and reports it
 * through took(), which books the bytes and queues the next try, until Done is queued.
 * Stream-sized kinds go from singles to the ladder; the others climb the ladder first and may end
 * with one single. Rates measured so far set the size of later files.
 */
#include "RcloneKit/Tuning/TunePass.h"

#include <algorithm>

namespace RcloneKit {

namespace {

// The fastest of the tries that `usable` accepts, the earliest of equals.
template <typename T, typename Usable> std::optional<T> fastest(const QList<T>& tries, Usable usable)
{
    std::optional<T> found;
    for (const T& t : tries)
        if (usable(t) && t.rate() > 0 && (!found || t.rate() > found->rate()))
            found = t;
    return found;
}

} // namespace

TuneOutcome::TuneOutcome(TuneBackend kind)
    : TuneOutcome(kind, TuneRules::memoryBudget(TuneRules::physicalMemory()))
{}

TuneOutcome::TuneOutcome(TuneBackend kind, qint64 budget) : backend(kind), memoryBudget(budget) {}

int TuneOutcome::bestStep() const
{
    return TuneRules::best(steps);
}

double TuneOutcome::bestRate() const
{
    const int bestOne = bestStep();
    const auto found = std::find_if(steps.begin(), steps.end(),
                                    [&](const StepResult& s) { return s.clean() && s.step == bestOne; });
    return found != steps.end() ? found->rate() : 0;
}

std::optional<StepResult> TuneOutcome::bestSingle() const
{
    return fastest(singles, [](const StepResult& s) { return s.clean() && s.seconds > 0; });
}

double TuneOutcome::streamRate() const
{
    const std::optional<StepResult> single = bestSingle();
    return single ? single->rate() : 0;
}

double TuneOutcome::lineRate() const
{
    // Either rate is 0 when no clean try gave one, so the larger still stands when only singles or
    // only steps succeeded.
    return std::max(bestRate(), streamRate());
}

std::optional<VariantResult> TuneOutcome::bestStreams() const
{
    return fastest(streams, [](const VariantResult& v) { return v.errors == 0 && v.seconds > 0; });
}

bool TuneOutcome::hasCleanStep() const
{
    return std::any_of(steps.begin(), steps.end(), [](const StepResult& s) { return s.clean(); });
}

TunePass::TunePass(TuneBackend backend, qint64 limit, const TuneSizes& sizes, int topStep,
                   qint64 memoryBudget, const std::optional<QList<int>>& ladder)
    : m_backend(backend), m_sizes(sizes), m_outcome(backend, memoryBudget), m_upcoming(Done{})
{
    const KindRules kind = rules(backend);
    for (const int step : ladder.value_or(kind.ladder))
        if (step <= topStep)
            m_ladder.append(step);
    // The ladder must hold at least one step, because first() is called on it here and in
    // afterSingle.
    if (m_ladder.isEmpty())
        m_ladder = {kind.ladder.value(0, 1)};
    if (streamSized()) {
        m_budget = limit;
        m_upcoming = Single{sizes.singleFirst};
    } else {
        m_budget = TuneRules::share(limit);
        m_upcoming = Step{m_ladder.first(), sizes.fileMin};
    }
}

bool TunePass::streamSized() const
{
    return rules(m_backend).streamSized;
}

void TunePass::took(const StepResult& result, qint64 moved)
{
    // Booked before the result is judged, so every budget check below already counts the try that
    // just ended.
    m_used += moved;
    m_outcome.uploaded += moved;
    // The file size is passed by value because afterStep replaces m_upcoming, which `step` points
    // into.
    if (std::holds_alternative<Single>(m_upcoming))
        afterSingle(result);
    else if (const auto* step = std::get_if<Step>(&m_upcoming))
        afterStep(result, step->fileBytes);
}

void TunePass::afterSingle(const StepResult& result)
{
    m_outcome.singles.append(result);
    // For a kind that is not stream-sized, this single follows the ladder, so the stop reason set
    // there stays.
    if (!streamSized() || m_ladderDone) {
        m_upcoming = Done{};
        return;
    }
    const auto stop = [this](StopReason reason) {
        m_outcome.stopReason = reason;
        m_upcoming = Done{};
    };
    if (result.cut)
        return stop(StopReason::cut);
    if (result.rateLimited)
        return stop(StopReason::rateLimited);
    if (result.errors > 0 || result.bytes == 0)
        return stop(StopReason::errors);
    // Size 1 means only the first single can be repeated; the larger repeat must also fit in what
    // is left of the budget.
    if (m_outcome.singles.size() == 1 && result.seconds < TuneRules::singleAgainSeconds &&
        m_sizes.singleFirst < m_sizes.singleAgain && m_used + m_sizes.singleAgain <= m_budget) {
        m_upcoming = Single{m_sizes.singleAgain};
        return;
    }
    const double rate = m_outcome.streamRate();
    if (TuneRules::mbps(rate) < KindRules::slowMbps)
        return stop(StopReason::slow);
    const qint64 fileBytes = TuneRules::streamFileBytes(rate, m_sizes);
    const int first = m_ladder.first();
    if (m_used + TuneRules::files(first) * fileBytes <= m_budget)
        m_upcoming = Step{first, fileBytes};
    else
        stop(StopReason::budget);
}

void TunePass::afterStep(const StepResult& result, qint64 fileBytes)
{
    if (!streamSized()) {
        const std::optional<qint64> bigger = TuneRules::biggerFile(result, m_sizes);
        // The counter is tested before it is raised, so 0, 1, 2 and 3 each allow a repeat: a step
        // runs at most five times, and the fifth result is kept. Results that lead to a repeat
        // never reach m_outcome.steps, though their bytes stay counted.
        if (bigger && m_used + TuneRules::files(result.step) * *bigger <= m_budget && m_again <= 3) {
            ++m_again;
            m_upcoming = Step{result.step, *bigger};
            return;
        }
    }
    m_again = 0;
    m_outcome.steps.append(result);
    const LadderDecision decision =
        TuneRules::decide(m_outcome.steps, m_used, m_budget, m_sizes, m_ladder,
                          streamSized() ? std::optional<qint64>(fileBytes) : std::nullopt);
    if (const auto* next = std::get_if<LadderDecision::Next>(&decision.value)) {
        m_upcoming =
            Step{next->step,
                 streamSized() ? fileBytes : TuneRules::fileBytes(next->step, m_outcome.bestRate(), m_sizes)};
        return;
    }
    const auto& stop = std::get<LadderDecision::Stop>(decision.value);
    m_ladderDone = true;
    m_outcome.stopReason = stop.reason;
    // Only these endings lead to a closing single; after any other reason the pass is done at
    // once.
    const bool bigFile = stop.reason == StopReason::flat || stop.reason == StopReason::topOfLadder ||
                         stop.reason == StopReason::budget;
    if (streamSized() || !bigFile)
        m_upcoming = Done{};
    else
        m_upcoming = Single{TuneRules::bigFileBytes(m_outcome.bestRate(), m_budget, m_sizes)};
}

} // namespace RcloneKit
