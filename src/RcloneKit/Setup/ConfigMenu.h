#pragma once

#include "RcloneKit/Process/ProcessResult.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// How rclone's configuration menu is fed. rclone before 1.72 reads each answer through a fresh
// buffered reader, so answers written at once are lost after the first; from 1.72 it prints no
// prompt when its output is not a terminal. So each answer goes in only after rclone has written
// something since the last one and then either a prompt ("> ") or nothing for `quiet`; once rclone
// has written a prompt, only at a prompt (its password prompt "password:" among them).
struct MenuTimings {
    std::chrono::milliseconds quiet{300};
    // Longest wait for rclone to answer one step; past it the run is stopped.
    std::chrono::milliseconds stepLimit{std::chrono::seconds(20)};
    // After the last answer, or a stop, how long rclone has to end before it is terminated.
    std::chrono::milliseconds endGrace{std::chrono::seconds(10)};
};

// How a menu run went: how many answers were written, whether it was stopped because rclone refused
// one (the next answer would have gone to the question it asks again) or because a step took too
// long, and how rclone ended.
struct MenuRun {
    int answered = 0;
    bool refused = false;
    bool timedOut = false;
    ProcessEnd end;
};

namespace ConfigMenu {

// Whether what rclone wrote after an answer says it did not take it and asks again.
bool refusal(const QByteArray& output);

// Whether rclone's output ends in one of its prompts, so it reads the next answer now.
bool endsInPrompt(const QByteArray& output);

// Runs the program with the arguments and feeds it the answers, one line each, as above; ends its
// input after the last. Throws ProcessStartError when the program cannot start. Ignores cancellation:
// a menu half answered is worse than one let finish, and every step is bounded.
// `cues`, when given, holds for each answer a text rclone must have written since the answer before
// (empty for none): an answer meant for one question (a secret) never goes to another one, which an
// rclone that asks in another order would otherwise get. A cue missing at a prompt stops the run as
// refused; one missing after a quiet spell is waited for, until the step's limit stops the run.
QCoro::Task<MenuRun> drive(QString executable, QStringList arguments, QProcessEnvironment environment,
                           QStringList answers, MenuTimings timings = MenuTimings(), QStringList cues = {});

} // namespace ConfigMenu

} // namespace RcloneKit
