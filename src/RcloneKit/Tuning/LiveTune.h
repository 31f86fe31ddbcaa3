#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QList>
#include <cmath>
#include <optional>
#include <variant>

// The values live tuning passes between the legs of a long upload: its thresholds, what one leg
// measured, the legs so far, the move for the next leg and the work left. Plain values; the rules
// that decide a move live with speed tuning.
namespace RcloneKit::LiveTune {

// The thresholds of live tuning; `standard()` is what every job gets.
struct Limits {
    // Time limit of the first leg, in seconds.
    int firstSeconds = 300;
    // Time limit of every later limited leg.
    int probeSeconds = 240;
    // A limited leg is measured over its last seconds.
    double windowSeconds = 150.0;
    // The held leg is measured from this many seconds after its first byte …
    double holdWindowStart = 90.0;
    // … up to this many.
    double holdWindowEnd = 240.0;
    // Seconds before the window that are looked at for movement and waits.
    double movingBefore = 10.0;
    // A step up is tried only when the bytes left need at least this long.
    double leastWorkSeconds = 600.0;
    // No step up once the course has more legs than this.
    int stepsUp = 2;
    // Legs whose mean file sizes differ by more than this factor do not count.
    double sizeRatio = 4.0;
    // A speed this far from the recorded one reopens the record.
    double reopenRatio = 2.0;
    // A record tested longer ago than this is open to live tuning.
    int openDays = 30;
    // No step up once more files than this are behind the job.
    int filesBehind = 20000;

    static Limits standard() { return Limits(); }
    bool operator==(const Limits&) const = default;
};

// What one leg measured.
struct Window {
    // Why a window does not count.
    enum class Void { stalled, fell, shared, waited, sizes, short_ };

    int step = 1;
    qint64 bytes = 0;
    double seconds = 0;
    std::optional<double> meanFileSize;
    bool clean = true;
    bool tooMany = false;
    std::optional<Void> void_;

    // Bytes per second; 0 for a window without length.
    double rate() const { return seconds > 0 ? static_cast<double>(bytes) / seconds : 0; }
    // Megabits per second, halves away from zero; 0 for a window without length.
    qint64 mbps() const
    {
        if (seconds <= 0)
            return 0;
        return std::llround(std::max(rate(), 0.0) * 8 / 1'000'000);
    }
    bool counts() const { return clean && !tooMany && !void_; }

    bool operator==(const Window&) const = default;
};

inline std::span<const EnumWord<Window::Void>> enumWords(Window::Void)
{
    using enum Window::Void;
    static constexpr EnumWord<Window::Void> words[] = {{stalled, "stalled"}, {fell, "fell"},
                                                       {shared, "shared"},   {waited, "waited"},
                                                       {sizes, "sizes"},     {short_, "short"}};
    return words;
}

// The legs of one upload so far.
struct Course {
    // The windows of the limited legs, in order.
    QList<Window> legs;
    // The files at once the course settled on; no later leg is limited.
    std::optional<int> held;
    // The course settled by stepping down.
    bool down = false;
    // The window of the held leg.
    std::optional<Window> holdWindow;

    bool operator==(const Course&) const = default;
};

// The files at once of the next leg: try n, settle on n, or step down to n and settle.
struct Move {
    struct Probe {
        int n = 0;
        bool operator==(const Probe&) const = default;
    };
    struct Hold {
        int n = 0;
        bool operator==(const Hold&) const = default;
    };
    struct Down {
        int n = 0;
        bool operator==(const Down&) const = default;
    };
    std::variant<Probe, Hold, Down> value;

    static Move probe(int n) { return {Probe{n}}; }
    static Move hold(int n) { return {Hold{n}}; }
    static Move down(int n) { return {Down{n}}; }

    int number() const
    {
        return std::visit([](const auto& m) { return m.n; }, value);
    }
    // The leg word: "up", "hold" or "down".
    QString why() const;
    // "probe 4", "hold 8", "down 2".
    QString description() const;

    bool operator==(const Move&) const = default;
};

// What a failure line tells live tuning: too many files at once, or the service's daily limit.
enum class Signal { tooMany, daily };

// The work of a job when a leg ends.
struct Left {
    qint64 bytes = 0;
    int files = 0;
    // Files the job has already handled.
    int behind = 0;
    bool operator==(const Left&) const = default;
};

} // namespace RcloneKit::LiveTune
