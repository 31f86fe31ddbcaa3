#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/LogLine.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/TransferStats.h"

#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// What the upload check and the folder comparison share: the temporary files of one run, the user's
// flags a check may not get, and one rclone check followed line by line to its end.
namespace RcloneKit::CheckRun {

// Removes its files on every way out of the scope that holds it.
class TempFiles {
public:
    TempFiles() = default;
    ~TempFiles();
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    void add(const QString& path) { m_paths.append(path); }
    void removeAll();

private:
    QStringList m_paths;
};

// Why a temporary file could not be made: the file system's own words.
class FolderError final : public std::exception {
public:
    explicit FolderError(QString sentence) : m_sentence(std::move(sentence)), m_what(m_sentence.toUtf8()) {}
    const QString& sentence() const { return m_sentence; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_sentence;
    QByteArray m_what;
};

// A report that rclone is still writing, read as it grows, so that its lines are taken while the
// check runs rather than all at its end.
class ReportTail {
public:
    explicit ReportTail(QString path) : m_path(std::move(path)) {}

    // The text of the lines ended since the last call (each with its line feed); with `toEnd` also a
    // last line without one. A missing or unreadable file gives nothing. When the file has become
    // shorter than what was read, it is read again from its start and `restarted` is set: what
    // earlier calls gave is void.
    QString next(bool toEnd, bool& restarted);

private:
    QString m_path;
    qint64 m_offset = 0;
    QByteArray m_rest;
};

// Makes an empty "<stem>-<UUID>.txt", readable by this user alone, in the private temporary
// folder and returns its path; throws FolderError.
QString makeReport(const QString& stem);

// The user's flags without the ones that would change what a check proves ("--size-only" makes a
// same-size file with other content read "=") or where it writes its answer, with their values.
QStringList withoutCheckFlags(const QStringList& flags);

// What one check left behind.
struct Outcome {
    // -1 without an exit status (a signal ended it).
    int status = -1;
    QStringList stdoutLines;
    QStringList stderrLines;
    QList<LogLine> lines;
};

// Starts rclone with the arguments, in our environment without the comparison variables
// (RcloneService::comparisonVariables), and reads it to its end: statistics go to `stats`, the other
// log lines that `keep` takes are retained. A cancel stops rclone; once its output has ended the
// cancellation is thrown (RcloneError::cancelled). A start failure throws RcloneError::couldNotStart.
QCoro::Task<Outcome> follow(RcloneService service, QStringList arguments,
                            std::function<void(const TransferStats&)> stats,
                            std::function<bool(const LogLine&)> keep, CancelToken token);

} // namespace RcloneKit::CheckRun
