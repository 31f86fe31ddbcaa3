#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Tuning/LiveTune.h"
#include "RcloneKit/Tuning/SpeedPlan.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace RcloneKit {

// Measures one leg of a long upload from its statistics lines and the marks the job adds.
class LiveSampler {
public:
    virtual ~LiveSampler() = default;
    // One statistics line of the leg; `shared` when other transfers ran at the same time.
    virtual void see(const TransferStats& line, bool shared) = 0;
    // A failure line named a signal, at the time of the last sample.
    virtual void note(LiveTune::Signal signal) = 0;
    // The connection was lost for a while, at the time of the last sample.
    virtual void noteWait() = 0;
    // The leg closed into a window, or none when nothing usable was measured.
    virtual std::optional<LiveTune::Window> window() = 0;
};

// The rules that choose the files at once from one leg of a long upload to the next. A transfer job
// reaches speed tuning only through this, so the job's legs run the same with the real tuner and with
// the scripted one of the tests.
class LiveTuner {
public:
    struct Decision {
        LiveTune::Move move;
        SpeedWhy why = SpeedWhy::other;
    };

    virtual ~LiveTuner() = default;
    // A sampler for a leg run at `step` files at once with an optional time limit.
    virtual std::unique_ptr<LiveSampler> sampler(int step, std::optional<int> limit,
                                                 const LiveTune::Limits& limits) = 0;
    // The next leg's files at once, from the course so far and the work left.
    virtual Decision decide(const LiveTune::Course& course, TuneBackend backend, const LiveTune::Left& left,
                            const LiveTune::Limits& limits) = 0;
    // A speed record learned from a course, or none.
    virtual std::optional<SpeedRecord> learned(const LiveTune::Course& course,
                                               const std::optional<SpeedRecord>& old, TuneBackend backend,
                                               const QDateTime& now, const LiveTune::Limits& limits) = 0;
    // What a failure text signals, or none.
    virtual std::optional<LiveTune::Signal> signal(const QString& text) = 0;
};

// What a job needs to tune its files at once while it runs; the queue gives one to a job that may.
struct LiveSetup {
    TuneBackend backend = TuneBackend::other;
    // What was known of the kind's speed before.
    std::optional<SpeedRecord> old;
    // The upload may still probe; a settled setup runs one leg at its planned number.
    bool open = false;
    LiveTune::Limits limits = LiveTune::Limits::standard();
    // Keeps a learned record with the speed records; called on the main thread.
    std::function<void(const SpeedRecord&)> write;
    std::shared_ptr<LiveTuner> tuner;
};

} // namespace RcloneKit
