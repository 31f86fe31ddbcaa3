#pragma once

// The plain-text diagnostic report: what ran and what went wrong, made only from the journal lines
// already on disk. Every line was scrubbed when it was written, so the report names no remote,
// file, folder, person or address.

#include "RcloneKit/Journal/ReadBack/JournalEntry.h"
#include "RcloneKit/Journal/ReadBack/JournalLineView.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

namespace RcloneKit {

// Why a report file could not be made: its folder could not be created, or the file not written.
class JournalReportError final : public std::exception {
public:
    enum class Step { folder, file };

    JournalReportError(Step step, QString path, QString reason);

    Step step() const { return m_step; }
    const QString& path() const { return m_path; }
    // The system's reason.
    const QString& reason() const { return m_reason; }
    // "report_folder" or "report_file".
    QString word() const;
    QString sentence() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Step m_step;
    QString m_path;
    QString m_reason;
    QByteArray m_what;
};

namespace JournalReport {

// How often the window froze, counted from the watchdog's lines in one pass.
struct Freezes {
    // Freezes that ended (a "system.main_stalled" warning), and the longest of them in ms.
    qint64 cameBack = 0;
    qint64 longest = 0;
    // Slow answers while the app was idle in the background: not freezes.
    qint64 idle = 0;
    // Freezes still open when their process quit, and those never closed at all.
    qint64 atQuit = 0;
    qint64 neverBack = 0;

    Freezes() = default;
    explicit Freezes(const QList<JournalEntry>& entries);
    bool operator==(const Freezes&) const = default;
};

// The report of these entries (oldest first), ending with the last `tail` raw lines.
QString make(const QList<JournalEntry>& entries, const QDateTime& now, const QString& appVersion, int tail);
// Reads the journal files of `folder` in one pass, stores the report there as
// "report-yyyyMMdd-HHmmss.txt" (mode 0600, the folder 0700 when it has to be made), keeps the five
// newest reports and returns the new file's path. The caller flushes the writer first.
// Throws JournalReportError; nothing is written when it does.
QString write(const QString& folder, const QString& appVersion, const QDateTime& now);

// The short text that groups like problems: the event name and its telling fields.
QString signature(const JournalEntry& entry);
QString signature(const JournalLineView& line);
// The same with the line's fields already taken apart.
QString signature(const JournalLineView& line, const JournalLineFields& fields);
// Packs items into lines of at most 110 characters after a two-blank indent.
QStringList wrap(const QStringList& items);
// "89 s", "1 min", "1.5 h".
QString duration(double seconds);

} // namespace JournalReport

} // namespace RcloneKit
