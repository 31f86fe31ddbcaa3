#pragma once

// The few facts about the journal that the settings window shows: how much room its files take,
// how many there are, and the newest warning or error with its time. Cheap enough to compute while
// the writer appends: sizes come from the file system, and only the end of each file is read.

#include "RcloneKit/Journal/JournalWriter.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace RcloneKit {

struct JournalSummary {
    struct Problem {
        QDateTime time;
        // The problem's signature, as the diagnostic report groups it.
        QString what;
        // The words the user was shown for it (a message's text, a failure's title), when the event
        // carries them: what the settings window shows instead of the signature.
        std::optional<QString> shown;
        bool operator==(const Problem&) const = default;
    };

    qint64 bytes = 0;
    int files = 0;
    std::optional<Problem> lastProblem;

    // Looks at the slots "ferrow.log" to "ferrow.N.log" of the limits' file count, newest first, and
    // searches the last 256 KiB of each for a problem until one is found. Never fails: a file that
    // cannot be read is left out of the part of the work it failed in.
    static JournalSummary read(const QString& folder, const JournalWriter::Limits& limits = {});

    bool operator==(const JournalSummary&) const = default;
};

} // namespace RcloneKit
