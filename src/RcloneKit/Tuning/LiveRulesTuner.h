#pragma once

#include "RcloneKit/Tuning/LiveSetup.h"

namespace RcloneKit {

// The tuner every job of the application gets: live tuning's rules and samplers behind the job's
// interface. Holds nothing between calls, so one serves every job.
class LiveRulesTuner final : public LiveTuner {
public:
    std::unique_ptr<LiveSampler> sampler(int step, std::optional<int> limit,
                                         const LiveTune::Limits& limits) override;
    Decision decide(const LiveTune::Course& course, TuneBackend backend, const LiveTune::Left& left,
                    const LiveTune::Limits& limits) override;
    std::optional<SpeedRecord> learned(const LiveTune::Course& course, const std::optional<SpeedRecord>& old,
                                       TuneBackend backend, const QDateTime& now,
                                       const LiveTune::Limits& limits) override;
    std::optional<LiveTune::Signal> signal(const QString& text) override;
};

} // namespace RcloneKit
