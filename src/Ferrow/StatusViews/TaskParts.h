#pragma once

#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/StatusViews/DetailFigures.h"
#include "Ferrow/StatusViews/JobLook.h"
#include "Ferrow/StatusViews/StatusGroup.h"
#include "Ferrow/Uploads/UploadTask.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace Ferrow {

// Everything a task row reads of its upload task and the task's pass jobs at one moment, taken in one
// go so that the row's texts are pure functions of a value; tests and pictures set any state by hand.
struct TaskLook {
    RcloneKit::UploadSpec spec;
    UploadTask::State state;
    std::optional<QDateTime> fireDate;
    std::optional<QDateTime> scheduledFor;
    // The pass jobs in pass order.
    QList<JobLook> jobs;
    // The pass job that waits to try again and comes back first, by its place in `jobs`.
    std::optional<qsizetype> held;
    RcloneKit::UploadSummary summary;
    RcloneKit::TransferJob::HalfLeft halfLeft;
    // The names of the folders whose note still says they are uploading (UploadTask::notesLeft).
    QStringList notesLeft;
    std::optional<RcloneKit::ChecksumTally> checksum;
    std::optional<CheckProgress> checkProgress;
    std::optional<int> againPass;
    std::optional<int> resumedPass;
    std::optional<QString> reportPath;
    std::optional<QString> reportNote;
    std::optional<NameKept> nameKept;
    std::optional<qint64> elapsed;
    bool verified = false;
    std::optional<QString> verifiedNote;
    bool hasProblems = false;
    bool needsAttention = false;
    // A later upload of the same items finished well.
    bool answered = false;
    // The root model is still there (the held job can be tried at once only then).
    bool hasApp = true;
    // How the destination's remote is called in stall sentences.
    QString remoteLabel;

    // `label` names a remote as the root model shows it; none once that model is gone.
    static TaskLook of(const UploadTask& task, const QDateTime& wallNow,
                       RcloneKit::ContinuousClock::Instant now,
                       const std::function<std::optional<QString>(const QString&)>& label);

    bool isGoing() const { return !state.isEnded(); }
    bool isEnded() const { return state.isEnded(); }
    bool is(UploadTask::State::Case c) const { return state.is == c; }
    const JobLook* heldJob() const { return held ? &jobs.at(*held) : nullptr; }

    bool operator==(const TaskLook&) const = default;
};

// Needs attention first, then a held pass waits, then moving, waiting and finished.
StatusGroup statusGroup(const TaskLook& look);
StatusGroup statusGroup(const UploadTask& task);

// The texts, marks, buttons and menu of one task row, each a pure function of the task's look and,
// for countdowns and hold sentences, the present time.
namespace TaskParts {

struct Icon {
    QString glyph;
    QColor color;
    bool operator==(const Icon&) const = default;
};
struct State {
    QString word;
    QStringList figures;
    bool operator==(const State&) const = default;
};

// What a button or a menu entry of the row does; the row ties each to the center, the held job, the
// panel's Run again or the desktop.
enum class Act { startNow, tryNow, checkNow, skip, share, cancel, openReport, runAgain, show, clear };
struct Button {
    Act act;
    QString title;
    QString icon;
    bool emphasis = false;
    QString help;
    bool operator==(const Button&) const = default;
};
struct MenuEntry {
    Act act;
    QString title;
    bool operator==(const MenuEntry&) const = default;
};

Icon statusIcon(const TaskLook& look);
// "1 check, nothing new. 12 files match their checksums": only a finished task has one.
std::optional<QString> glyphTip(const TaskLook& look);
State stateParts(const TaskLook& look, const QDateTime& now,
                 const QTimeZone& zone = QTimeZone::systemTimeZone());
// The state word is bold while the task needs the user or moves.
bool strong(const TaskLook& look);
// Only scheduled and settling tasks count down, so only their rows tick.
bool ticks(const TaskLook& look);
// Over every pass job: bytes sent of the bytes planned, at most 1; none without a planned total.
std::optional<double> fraction(const TaskLook& look);
bool showsProgress(const TaskLook& look);
// "To " and the destination as shown.
QString place(const TaskLook& look);
// The first item's path, " and 2 more", then the arrow and the destination.
QString route(const TaskLook& look);
std::optional<QString> problem(const TaskLook& look);
bool problemStalled(const TaskLook& look);
std::optional<MovingLines> moving(const TaskLook& look);
QList<DetailLine> details(const TaskLook& look, const QDateTime& now,
                          const QTimeZone& zone = QTimeZone::systemTimeZone());
bool detailsOpen(const TaskLook& look, bool showsDetails);
// The bytes sent and the files that went again, for an ended task whose landed bytes differ.
std::optional<std::pair<qint64, qint64>> sentAgain(const TaskLook& look);
// The plain words of a note that leaves the proof standing, and the note itself as its tip.
std::optional<std::pair<QString, QString>> verifiedLine(const TaskLook& look);
std::optional<QString> keptName(const TaskLook& look);
// What an ended task could not take away from the remote (a partial file, a note that still says the
// folder is uploading), in whole sentences on a line of its own: a state figure that long would be
// dropped for want of room.
std::optional<QString> leftBehind(const TaskLook& look);
// `sharing`: the launch has status links.
QList<Button> buttons(const TaskLook& look, bool sharing);
QList<MenuEntry> menu(const TaskLook& look, bool sharing);

} // namespace TaskParts

// The upload-task form of a detail's figures: every pass job summed.
DetailFigures taskDetailFigures(const TaskLook& look, const RcloneKit::TransferFiles& files);

} // namespace Ferrow
