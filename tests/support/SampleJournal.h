#pragma once

// A journal as the other subsystems write it, for the tests of what reads it back: three runs, one
// that quit, one that crashed with the window frozen, and the one still running. Its diagnostic report
// is the golden copy tests/fixtures/journal/report.txt (made 2026-12-16T09:00:00Z, in a zone 5:30
// east, by Ferrow 1.4.2).

#include "RcloneKit/Journal/JournalTypes.h"

#include <QString>

namespace FerrowTest::SampleJournal {

// 2026-12-16T08:00:00Z
constexpr qint64 kBaseMs = 1'797'408'000'000;

QString stampAt(qint64 ms);
// Gives every line of the folder's journal a fixed time, 7 s after the one before, and each run a
// process number of its own, so the report of a journal written just now can be compared.
void settle(const QString& folder);
RcloneKit::JournalFields facts(const QString& app);
RcloneKit::JournalFields cmd(const QString& verb, bool ok, int status, const QString& cause, qint64 ms);
RcloneKit::JournalFields end(const QString& state, qint64 again, qint64 files, qint64 resends, qint64 landed,
                             qint64 sent, qint64 lost, bool capped);
// Writes the sample journal into `folder` through the facade (installing and removing a writer of its
// own), then settles it.
void writeSampleJournal(const QString& folder);

} // namespace FerrowTest::SampleJournal
