/*
 * Runs one rclone check as a child process and gathers what it prints, with helpers for the report
 * files such a run needs. makeReport creates an empty file, ReportTail reads a growing file piece
 * by piece, and TempFiles deletes the paths that were added to it. withoutCheckFlags filters the
 * user's flags; follow passes its arguments on as they are, so the filtering has to come first.
 * follow is a coroutine that turns the events of the process into an Outcome.
 */
#include "RcloneKit/Compare/CheckRun.h"

#include "RcloneKit/Core/LogParser.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace RcloneKit::CheckRun {

TempFiles::~TempFiles()
{
    removeAll();
}

void TempFiles::removeAll()
{
    for (const QString& path : std::as_const(m_paths))
        QFile::remove(path);
    // Emptied so that a second call, such as the destructor's after an explicit one, finds nothing
    // left to delete.
    m_paths.clear();
}

QString ReportTail::next(bool toEnd, bool& restarted)
{
    restarted = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // If 500 bytes were read and the file now has 120, the offset is past its end. Reading begins
    // again at 0, and the unfinished line in m_rest goes too, because it belongs to the old text.
    if (file.size() < m_offset) {
        m_offset = 0;
        m_rest.clear();
        restarted = true;
    }
    if (!file.seek(m_offset))
        return {};
    const QByteArray read = file.readAll();
    // Counts the bytes read, not the bytes given out: an unfinished line waits in m_rest and is
    // not read from the file a second time.
    m_offset += read.size();
    m_rest += read;
    // A line feed is never part of a longer UTF-8 sequence, so text cut after one decodes alone.
    const qsizetype end = toEnd ? m_rest.size() : m_rest.lastIndexOf('\n') + 1;
    // Without a line feed lastIndexOf gives -1, so end is 0 and the piece waits for a later call.
    // With "a\nbc" end is 2: "a\n" is returned and "bc" stays.
    if (end <= 0)
        return {};
    const QString text = QString::fromUtf8(m_rest.constData(), end);
    m_rest.remove(0, end);
    return text;
}

QString makeReport(const QString& stem)
{
    const std::optional<QString> folder = PrivateFolder::runtime();
    if (!folder)
        throw FolderError(QStringLiteral("Ferrow's private temporary folder could not be made."));
    const QString path = QDir(*folder).filePath(
        stem + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt"));
    QFile file(path);
    // NewOnly makes the open fail when the path exists, so a file already there is not emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FolderError(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

namespace {

// Flags that make a check prove less ("--ignore-size", "--size-only") or something else
// ("--checkfile" reads the source as a list of sums), and the ones that send its answer elsewhere.
const QSet<QString>& checkSwitches()
{
    static const QSet<QString> names{QStringLiteral("--size-only"), QStringLiteral("--one-way"),
                                     QStringLiteral("--dry-run"), QStringLiteral("--ignore-size"),
                                     QStringLiteral("--ignore-checksum")};
    return names;
}

const QSet<QString>& checkValued()
{
    static const QSet<QString> names{QStringLiteral("--combined"),       QStringLiteral("--missing-on-src"),
                                     QStringLiteral("--missing-on-dst"), QStringLiteral("--match"),
                                     QStringLiteral("--differ"),         QStringLiteral("--error"),
                                     QStringLiteral("--checkfile"),      QStringLiteral("-C")};
    return names;
}

} // namespace

QStringList withoutCheckFlags(const QStringList& flags)
{
    const QSet<QString>& switches = checkSwitches();
    const QSet<QString>& withValue = checkValued();
    QStringList out;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const QString& flag = flags.at(i);
        // Only the part before "=" is looked up, so "--size-only=true" is dropped like
        // "--size-only".
        const qsizetype eq = flag.indexOf(u'=');
        const QString name = eq < 0 ? flag : flag.left(eq);
        if (switches.contains(name))
            continue;
        if (withValue.contains(name)) {
            // "--combined=out.txt" carries its value, but in "--combined", "out.txt" the value is
            // the next argument and must go too, or it would be left as a stray path. When the
            // flag comes last, the extra step just ends the loop.
            if (eq < 0)
                ++i;
            continue;
        }
        out.append(flag);
    }
    return out;
}

QCoro::Task<Outcome> follow(RcloneService service, QStringList arguments,
                            std::function<void(const TransferStats&)> stats,
                            std::function<bool(const LogLine&)> keep, CancelToken token)
{
    if (token.isCancelled())
        throw RcloneError::cancelled();
    std::optional<QProcessEnvironment> base =
        RcloneService::withoutComparisonVariables(QProcessEnvironment::systemEnvironment());
    std::unique_ptr<RunningProcess> process =
        co_await service.launch(std::move(arguments), RunningTimings(), std::move(base));
    RunningProcess* running = process.get();
    Outcome outcome;
    {
        // Declared after `process` and in an inner block, so it is destroyed while the process
        // still exists and the raw pointer in its callback stays valid.
        const CancelRegistration stopOnCancel(token, running, [running] { running->stop(); });
        while (true) {
            std::optional<ProcessEvent> event = co_await running->events().next();
            if (!event)
                break;
            const QString* text = nullptr;
            if (const auto* out = event->asStdout()) {
                outcome.stdoutLines.append(out->line);
                text = &out->line;
            } else if (const auto* err = event->asStderr()) {
                outcome.stderrLines.append(err->line);
                text = &err->line;
            } else if (const auto* exited = event->asExited()) {
                outcome.status = exited->end.bySignal() ? -1 : exited->end.status;
            }
            if (!text)
                continue;
            std::optional<LogLine> line = LogParser::parse(*text);
            if (!line)
                continue;
            // Statistics are kept out of outcome.lines even when no `stats` callback was given; an
            // empty `keep` retains every other parsed line.
            if (line->stats) {
                if (stats)
                    stats(*line->stats);
            } else if (!keep || keep(*line)) {
                outcome.lines.append(std::move(*line));
            }
        }
    }
    // Asked again because a stopped process ends its events as a finished one does, and a
    // half-filled outcome would otherwise pass for a full answer.
    if (token.isCancelled())
        throw RcloneError::cancelled();
    co_return outcome;
}

} // namespace RcloneKit::CheckRun
