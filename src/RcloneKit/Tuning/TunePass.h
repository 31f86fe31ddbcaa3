#pragma once

#include "RcloneKit/Tuning/TuneRules.h"

#include <QList>
#include <limits>
#include <optional>
#include <variant>

// One pass of a speed test as a state machine: what to send next (one file, or a ladder step), what
// each measured try leads to, and what the pass measured. It runs nothing itself; the runner performs
// each upcoming try and hands the result back.
namespace RcloneKit {

// What a pass has measured.
struct TuneOutcome {
    TuneBackend backend = TuneBackend::other;
    // The ladder steps kept, in the order they ran.
    QList<StepResult> steps;
    // Absent while the pass runs and when it was ended without one.
    std::optional<StopReason> stopReason;
    QList<StepResult> singles;
    QList<VariantResult> streams;
    qint64 uploaded = 0;
    qint64 downloaded = 0;
    qint64 memoryBudget = 0;

    TuneOutcome() = default;
    // The memory budget of this machine.
    explicit TuneOutcome(TuneBackend kind);
    TuneOutcome(TuneBackend kind, qint64 budget);

    int bestStep() const;
    // The rate of the first clean step at the best step; 0 without one.
    double bestRate() const;
    // The fastest clean single with time and bytes, the earliest of equals.
    std::optional<StepResult> bestSingle() const;
    double streamRate() const;
    double lineRate() const;
    std::optional<VariantResult> bestStreams() const;
    bool hasCleanStep() const;

    bool operator==(const TuneOutcome&) const = default;
};

class TunePass {
public:
    // What the runner does next.
    struct Single {
        qint64 bytes = 0;
        bool operator==(const Single&) const = default;
    };
    struct Step {
        int step = 1;
        qint64 fileBytes = 0;
        bool operator==(const Step&) const = default;
    };
    struct Done {
        bool operator==(const Done&) const = default;
    };
    using Next = std::variant<Single, Step, Done>;

    // `limit` is the test's data limit in bytes; `topStep` caps the ladder (the real test passes no cap);
    // an absent ladder is the kind's.
    TunePass(TuneBackend backend, qint64 limit, const TuneSizes& sizes,
             int topStep = std::numeric_limits<int>::max(), qint64 memoryBudget = 0,
             const std::optional<QList<int>>& ladder = std::nullopt);

    // The result of the try that was upcoming and the bytes it sent to the remote.
    void took(const StepResult& result, qint64 moved);
    // Ends the pass at once.
    void finish() { m_upcoming = Done{}; }

    TuneBackend backend() const { return m_backend; }
    const QList<int>& ladder() const { return m_ladder; }
    qint64 budget() const { return m_budget; }
    const TuneSizes& sizes() const { return m_sizes; }
    const TuneOutcome& outcome() const { return m_outcome; }
    const Next& upcoming() const { return m_upcoming; }
    bool isDone() const { return std::holds_alternative<Done>(m_upcoming); }

private:
    void afterSingle(const StepResult& result);
    void afterStep(const StepResult& result, qint64 fileBytes);
    bool streamSized() const;

    TuneBackend m_backend;
    QList<int> m_ladder;
    qint64 m_budget = 0;
    TuneSizes m_sizes;
    TuneOutcome m_outcome;
    Next m_upcoming;
    qint64 m_used = 0;
    int m_again = 0;
    bool m_ladderDone = false;
};

} // namespace RcloneKit
