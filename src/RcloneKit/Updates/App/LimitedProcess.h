#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Runs a program of the self-update (the staged copy's own check of itself) to its end within a hard
// time limit, and folds every way it can end into three outcomes. Never used for rclone.
namespace LimitedProcess {

struct Outcome {
    enum class Kind { finished, wouldNotStart, tooSlow };
    Kind kind = Kind::finished;
    // The exit status; 128 + the signal's number when a signal ended it.
    int status = 0;
    // Standard output, then standard error, as UTF-8 (empty when either is not), trimmed at both ends.
    QString output;

    static Outcome finished(int status, QString output)
    {
        return {Kind::finished, status, std::move(output)};
    }
    static Outcome wouldNotStart() { return {Kind::wouldNotStart, 0, {}}; }
    static Outcome tooSlow() { return {Kind::tooSlow, 0, {}}; }
    bool operator==(const Outcome&) const = default;
};

// When the time runs out the program gets SIGTERM, and SIGKILL a second later if it is still there.
// The limit counts on `clock` (the boot clock when none), so time in suspend counts. Cancelling stops
// the program the same way and throws CancellationError.
QCoro::Task<Outcome> run(QString program, QStringList arguments, std::chrono::milliseconds timeout,
                         CancelToken token = {}, std::shared_ptr<ContinuousClock> clock = {});

} // namespace LimitedProcess

} // namespace RcloneKit
