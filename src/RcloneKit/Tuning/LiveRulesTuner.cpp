/*
 * Joins the job's tuning interface to the plain functions of live tuning. Each call of sampler()
 * makes a new object that gathers the reports of one leg, while decide(), learned() and signal()
 * work only from their arguments. State therefore lives in the samplers alone, and nothing carries
 * over from one leg to the next.
 */
#include "RcloneKit/Tuning/LiveRulesTuner.h"

#include "RcloneKit/Tuning/LiveRules.h"
#include "RcloneKit/Tuning/LiveSampling.h"
#include "RcloneKit/Tuning/TuneRules.h"

namespace RcloneKit {

namespace {

class RulesSampler final : public LiveSampler {
public:
    RulesSampler(int step, std::optional<int> limit, const LiveTune::Limits& limits)
        : m_sampler(step, limit, limits)
    {}
    void see(const TransferStats& line, bool shared) override { m_sampler.see(line, shared); }
    void note(LiveTune::Signal signal) override { m_sampler.note(signal); }
    void noteWait() override { m_sampler.noteWait(); }
    std::optional<LiveTune::Window> window() override { return m_sampler.window(); }

private:
    LiveTune::Sampler m_sampler;
};

} // namespace

std::unique_ptr<LiveSampler> LiveRulesTuner::sampler(int step, std::optional<int> limit,
                                                     const LiveTune::Limits& limits)
{
    return std::make_unique<RulesSampler>(step, limit, limits);
}

LiveTuner::Decision LiveRulesTuner::decide(const LiveTune::Course& course, TuneBackend backend,
                                           const LiveTune::Left& left, const LiveTune::Limits& limits)
{
    // The kind is turned into its rules here, and the result is rebuilt because the interface has
    // a Decision type of its own.
    const LiveTune::Decision decided = LiveTune::decide(course, rules(backend), left, limits);
    return {decided.move, decided.why};
}

std::optional<SpeedRecord> LiveRulesTuner::learned(const LiveTune::Course& course,
                                                   const std::optional<SpeedRecord>& old, TuneBackend backend,
                                                   const QDateTime& now, const LiveTune::Limits& limits)
{
    return LiveTune::learned(course, old, backend, now, limits);
}

std::optional<LiveTune::Signal> LiveRulesTuner::signal(const QString& text)
{
    // Without the namespace the name would resolve to this method, and the call would recurse
    // without end.
    return LiveTune::signal(text);
}

} // namespace RcloneKit
