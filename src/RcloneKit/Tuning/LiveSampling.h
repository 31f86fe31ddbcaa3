#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Tuning/LiveTune.h"

#include <QList>
#include <optional>

namespace RcloneKit::LiveTune {

// The statistics of one leg of a long upload, closed into the window the leg is judged by. A limited
// leg is measured over the last `windowSeconds` before its limit, the unlimited one from
// `holdWindowStart` to `holdWindowEnd` after its first byte. Reports past the window's end are not
// kept, so an upload held for hours keeps a few hundred samples. A plain value with no clock: times
// are rclone's own elapsed seconds.
struct Sampler {
    struct Sample {
        double t = 0;
        qint64 bytes = 0;
        qint64 errors = 0;
        // Another job ran at the time.
        bool shared = false;
        // The mean size of the files in flight that have one.
        std::optional<double> size;
        bool operator==(const Sample&) const = default;
    };
    enum class Mark { tooMany, waited };
    struct Marked {
        double t = 0;
        Mark mark = Mark::waited;
        bool operator==(const Marked&) const = default;
    };

    int step = 1;
    // None for the unlimited leg.
    std::optional<int> limit;
    Limits limits;
    QList<Sample> samples;
    QList<Marked> marks;
    // rclone's elapsed seconds at the first report with bytes moved.
    std::optional<double> firstByte;

    Sampler(int step, std::optional<int> limit, const Limits& limits);

    void see(const TransferStats& report, bool shared);
    // At the time of the newest sample; the daily limit is a wait.
    void note(Signal signal);
    void noteWait();
    // None when the leg did not cover its window.
    std::optional<Window> window() const;

private:
    std::optional<double> end() const;
    void mark(Mark mark);
};

} // namespace RcloneKit::LiveTune
