#pragma once

// Whether a journal event begins or ends a piece of work that the log sender cares about.

#include "RcloneKit/Journal/JournalTypes.h"

#include <optional>

namespace RcloneKit {

enum class TaskMark { started, ended };

namespace TaskMarks {
// A mark for "compare.start/end", "transfer.start/end", "transfer.tune_start/end" and the
// "upload.state" changes that begin the first pass or finish a task; none for every other event.
std::optional<TaskMark> of(JournalArea area, const QString& name, const JournalFields& fields);
} // namespace TaskMarks

} // namespace RcloneKit
